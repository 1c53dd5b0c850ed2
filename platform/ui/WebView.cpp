#include "platform/ui/WebView.h"

#include "platform/net/HttpClient.h"
#include "platform/net/ImageCache.h"
#include "platform/net/AccessManager.h"
#include "platform/net/BoundedBody.h"
#include "platform/net/TextCodec.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace ui {

// The page surface: QTextBrowser whose resources come only through the web view.
class WebPageBrowser : public QTextBrowser {
public:
    WebPageBrowser(WebView *owner) : QTextBrowser(owner), m_owner(owner)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    QVariant loadResource(int type, const QUrl &name) override
    {
        // Never local files or style sheets: only the page's own web images.
        if (type == QTextDocument::ImageResource)
            return m_owner->imageResource(name);
        return {};
    }

private:
    WebView *m_owner;
};

namespace {

bool isWebScheme(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return (s == QLatin1String("http") || s == QLatin1String("https")) && !url.host().isEmpty();
}

// The charset a page declares in its first bytes (<meta charset> or http-equiv), else empty.
QString declaredCharset(const QByteArray &body)
{
    static const QRegularExpression re(QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?([A-Za-z0-9_.:-]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(body.left(2048)));
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

void splitContentType(const QString &header, QString *mediaType, QString *charset)
{
    const QStringList parts = header.split(QLatin1Char(';'));
    *mediaType = parts.value(0).trimmed().toLower();
    charset->clear();
    for (int i = 1; i < parts.size(); ++i) {
        const QString p = parts.at(i).trimmed();
        if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
            *charset = p.mid(8).remove(QLatin1Char('"')).trimmed().toLower();
    }
}

// Block containers whose nesting QTextDocument lays out at a cost that grows with the depth;
// elements closed implicitly (p, li ...) are not counted. Tables have their own, smaller limits.
bool isNestingContainer(QStringView name)
{
    static const QStringList names{
        QStringLiteral("div"),     QStringLiteral("ul"),       QStringLiteral("ol"),     QStringLiteral("dl"),
        QStringLiteral("blockquote"), QStringLiteral("center"), QStringLiteral("dir"),   QStringLiteral("menu"),
        QStringLiteral("section"), QStringLiteral("article"),  QStringLiteral("nav"),    QStringLiteral("aside"),
        QStringLiteral("header"),  QStringLiteral("footer"),   QStringLiteral("main"),   QStringLiteral("figure"),
        QStringLiteral("form"),    QStringLiteral("fieldset"), QStringLiteral("pre")};
    for (const QString &n : names)
        if (name == n)
            return true;
    return false;
}

bool isOneOf(QStringView name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// The parser's own space: QChar::isSpace() but for the paragraph separator, which it keeps as text.
bool isParserSpace(QChar c)
{
    return c.isSpace() && c != QChar::ParagraphSeparator;
}

// One tag as the HTML parser reads it.
struct Tag {
    qsizetype begin = 0, end = 0; // '<' and one past '>' (the page's end when the tag is left open)
    QString name;                 // lower case, entities resolved
    bool closing = false;
    bool selfClosed = false; // a '/' after the attributes: the element ends where it starts
    int colspan = 1;
};

// The character reference after the '&' at `amp`, as the parser resolves it: only numeric ones
// can give a letter or a digit, so a named one is kept as written. `*pos` moves past what it took.
void appendEntity(const QString &page, qsizetype amp, qsizetype *pos, QString *word)
{
    const qsizetype n = page.size();
    const qsizetype from = amp + 1;
    qsizetype k = from, length = 0;
    bool ok = false;
    while (k < n) {
        const QChar c = page.at(k++);
        if (c.isSpace() || k - from > 9) {
            length = 0;
            break;
        }
        if (c == QLatin1Char(';'))
            break;
        ++length;
    }
    if (length > 1 && page.at(from) == QLatin1Char('#')) {
        QStringView digits = QStringView(page).mid(from + 1, length - 1);
        int base = 10;
        if (!digits.isEmpty() && digits.front().toLower() == QLatin1Char('x')) {
            digits = digits.mid(1);
            base = 16;
        }
        const uint code = digits.toUInt(&ok, base);
        if (ok) {
            word->append(code < 0x80 ? QChar(char16_t(code)) : QChar(QChar::ReplacementCharacter));
            *pos = k;
            return;
        }
    }
    // A named reference resolves to no ASCII letter or digit; where the word ends is the same.
    word->append(QLatin1Char('&'));
    *pos = from;
}

// A word of a tag as the parser reads it from `*pos`: quoted (" or ', to the closing quote or the
// page's end) or bare, up to a space, '<', '=', '>' or "/>"; references resolved.
QString parseWord(const QString &page, qsizetype *pos)
{
    const qsizetype n = page.size();
    qsizetype p = *pos;
    QString word;
    if (p < n && (page.at(p) == QLatin1Char('"') || page.at(p) == QLatin1Char('\''))) {
        const QChar quote = page.at(p++);
        while (p < n) {
            const QChar c = page.at(p);
            if (c == quote) {
                ++p;
                break;
            }
            if (c == QLatin1Char('&'))
                appendEntity(page, p, &p, &word);
            else
                word.append(c), ++p;
        }
    } else {
        while (p < n) {
            const QChar c = page.at(p);
            if (c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('=') || c.isSpace() ||
                (c == QLatin1Char('/') && p + 1 < n && page.at(p + 1) == QLatin1Char('>')))
                break;
            if (c == QLatin1Char('&'))
                appendEntity(page, p, &p, &word);
            else
                word.append(c), ++p;
        }
    }
    *pos = p;
    return word;
}

// Reads the markup from `i` to the next tag (comments and declarations are skipped), the way the
// HTML parser does; false when the rest of the page holds none. After '<' the parser skips spaces,
// then "!--" opens a comment to "-->", any other '!' a declaration to the first '>', and '/' an
// end tag whose name follows at once (no space) and which ends at the first '>'. A start tag's
// name is a whole word (quotes and references included: `<"t&#97;ble">` is a table, `<table\x16>`
// is not). Its attributes are words too; a word that is empty or starts with '/' ends them, and
// the tag then ends at the first '>', inside quotes or not. A tag left open runs to the page's end.
bool nextTag(const QString &page, qsizetype i, Tag *tag)
{
    const qsizetype n = page.size();
    const auto skipSpace = [&](qsizetype p) {
        while (p < n && isParserSpace(page.at(p)))
            ++p;
        return p;
    };
    const auto pastGreater = [&](qsizetype p) {
        const qsizetype gt = page.indexOf(QLatin1Char('>'), p);
        return gt < 0 ? n : gt + 1;
    };
    while ((i = page.indexOf(QLatin1Char('<'), i)) >= 0) {
        const qsizetype lt = i;
        qsizetype j = skipSpace(lt + 1);
        if (j < n && page.at(j) == QLatin1Char('!')) {
            if (QStringView(page).mid(j + 1, 2) == QLatin1String("--")) {
                const qsizetype end = page.indexOf(QLatin1String("-->"), j + 3);
                i = end < 0 ? n : end + 3;
            } else {
                i = pastGreater(j + 1);
            }
            continue;
        }
        if (j < n && page.at(j) == QLatin1Char('/')) {
            ++j;
            const QString name = parseWord(page, &j).toLower().trimmed();
            *tag = Tag{lt, pastGreater(j), name, true, false, 1};
            return true;
        }
        Tag t{lt, 0, parseWord(page, &j).toLower(), false, false, 1};
        if (t.name.isEmpty()) {
            i = pastGreater(j); // no element, but all up to the next '>' is gone
            continue;
        }
        while (j < n) {
            j = skipSpace(j);
            if (j >= n || page.at(j) == QLatin1Char('>') || page.at(j) == QLatin1Char('/'))
                break;
            const QString attr = parseWord(page, &j).toLower();
            if (attr.isEmpty())
                break;
            j = skipSpace(j);
            if (j >= n || page.at(j) != QLatin1Char('='))
                continue;
            j = skipSpace(j + 1);
            const QString value = parseWord(page, &j);
            if (attr == QLatin1String("colspan")) {
                // The parser reads the leading digits; anything else is one column.
                qsizetype d = 0;
                while (d < value.size() && value.at(d).isSpace())
                    ++d;
                qint64 span = 0;
                while (d < value.size() && value.at(d) >= QLatin1Char('0') && value.at(d) <= QLatin1Char('9') &&
                       span < 1000000)
                    span = span * 10 + (value.at(d++).unicode() - '0');
                t.colspan = int(std::clamp<qint64>(span, 1, 1000000));
            }
        }
        t.end = pastGreater(j);
        t.selfClosed = page.indexOf(QLatin1Char('/'), j) >= 0 && page.indexOf(QLatin1Char('/'), j) < t.end;
        *tag = t;
        return true;
    }
    return false;
}

// Whether a tag met inside a script, style or title stays in it, given the tags opened there: the
// parser moves a table part or a list term lacking its parent, a paragraph or list item, and an end
// tag of an element around, out of the hidden element, and all that follows is shown.
bool staysHidden(const Tag &t, QStringList *opened)
{
    const QString &name = t.name;
    if (t.closing) {
        const qsizetype at = opened->lastIndexOf(name);
        if (at < 0)
            return false; // the hidden element's own end tag included: the caller ends it
        opened->resize(at);
        return true;
    }
    const auto inside = [&](std::initializer_list<const char *> parents) {
        for (const QString &o : *opened)
            if (isOneOf(o, parents))
                return true;
        return false;
    };
    if (t.selfClosed && isOneOf(name, {"table", "tr", "td", "th", "thead", "tbody", "tfoot", "caption"}))
        return false; // the scan drops it, out of the hidden element
    if (isOneOf(name, {"td", "th"}) && !inside({"tr"}))
        return false;
    if (name == QLatin1String("tr") && !inside({"table", "thead", "tbody", "tfoot"}))
        return false;
    if (isOneOf(name, {"thead", "tbody", "tfoot", "caption"}) && !inside({"table"}))
        return false;
    if (name == QLatin1String("dt") && !inside({"dl"}))
        return false;
    if (isOneOf(name, {"p", "li"}))
        return false; // may close one of its kind around the hidden element
    if (name == QLatin1String("dd") && !inside({"dl", "dt"}))
        return false;
    if (t.selfClosed)
        return true;
    if (opened->size() >= 64)
        return false; // past this the scan shows the rest rather than follow it at a cost per tag
    // A table part goes into its nearest parent, which ends what was open in that parent.
    const auto into = [&](std::initializer_list<const char *> parents) {
        qsizetype at = opened->size();
        while (at > 0 && !isOneOf(opened->at(at - 1), parents))
            --at;
        opened->resize(at);
    };
    if (isOneOf(name, {"td", "th"}))
        into({"tr"});
    else if (name == QLatin1String("tr"))
        into({"table", "thead", "tbody", "tfoot"});
    else if (isOneOf(name, {"thead", "tbody", "tfoot", "caption"}))
        into({"table"});
    opened->append(name);
    return true;
}

// What is known of a table left open, for the cost of what goes into it.
struct OpenTable {
    bool kept = false;
    bool rowOpen = false;  // a cell goes into this table only while one of its rows is open
    bool cellOpen = false; // and a table only while one of its cells is
    qint64 rows = 0, columns = 0, widest = 0;
};

} // namespace

QString WebView::fitPage(const QString &html, bool plain)
{
    QString page = html;
    if (page.size() > kMaxPageCharacters) {
        // Cut before the last tag that would be split, so what is kept parses as it did.
        qsizetype cut = kMaxPageCharacters;
        if (!plain) {
            const qsizetype open = page.lastIndexOf(QLatin1Char('<'), cut);
            if (open > page.lastIndexOf(QLatin1Char('>'), cut))
                cut = open;
        }
        page.truncate(cut);
    }
    if (plain)
        return page;

    QString out;
    out.reserve(page.size());
    qsizetype copied = 0; // page[copied..] is not in `out` yet
    const auto drop = [&](const Tag &t, QLatin1String instead) {
        out.append(QStringView(page).mid(copied, t.begin - copied));
        out.append(instead);
        copied = t.end;
    };
    int depth = 0;
    std::vector<OpenTable> tables;
    int keptTables = 0;
    qint64 budget = kMaxTableCells;
    qint64 textBudget = kMaxTableText;
    // A table opens kept while the limits allow it, else flattened along with everything in it.
    const auto openTable = [&] {
        const qint64 cost = qint64(4) << keptTables;
        // A table straight in a table or a row, out of a cell, is one whose end the parser may miss.
        const bool kept = (tables.empty() || (tables.back().kept && tables.back().cellOpen)) &&
                          keptTables < kMaxTableNesting && cost <= budget;
        tables.push_back(OpenTable{kept});
        if (kept) {
            ++keptTables;
            budget -= cost;
        }
        return kept;
    };
    // The script, style or title open (its content is not shown, its tags are still parsed).
    QString hidden;
    QStringList hiddenOpened;
    Tag t;
    qsizetype i = 0;
    while (nextTag(page, i, &t)) {
        if (!hidden.isEmpty()) {
            if (staysHidden(t, &hiddenOpened)) {
                i = t.end;
                continue;
            }
            const bool ownEnd = t.closing && t.name == hidden;
            if (!ownEnd) {
                // Shown from this tag on, whatever becomes of it here: the hidden element ends first.
                out.append(QStringView(page).mid(copied, t.begin - copied));
                out.append(QLatin1String("</") + hidden + QLatin1Char('>'));
                copied = t.begin;
            }
            hidden.clear();
            hiddenOpened.clear();
            if (ownEnd) {
                i = t.end;
                continue;
            }
            i = t.begin;
        }
        // Text in a cell is laid out again for every table level around it: past its allowance the
        // tables left open are closed here and the rest of the page flows below them.
        if (keptTables > 0) {
            textBudget -= qint64(t.begin - i) << (keptTables - 1);
            if (textBudget < 0) {
                out.append(QStringView(page).mid(copied, t.begin - copied));
                copied = t.begin;
                for (; keptTables > 0; --keptTables)
                    out.append(QLatin1String("</td></tr></table>"));
                for (OpenTable &open : tables)
                    open.kept = false;
                budget = 0;
            }
        }
        i = t.end;
        const QString &name = t.name;
        if (!t.closing && !t.selfClosed && isOneOf(name, {"script", "style", "title"})) {
            hidden = name;
            continue;
        }
        if (isNestingContainer(name)) {
            // The page is shown up to the tag that would nest past the limit; the parser closes the rest.
            if (t.closing) {
                depth = std::max(0, depth - 1);
            } else if (++depth > kMaxPageNesting) {
                out.append(QStringView(page).mid(copied, t.begin - copied));
                return out;
            }
        } else if (name == QLatin1String("table")) {
            if (t.selfClosed) {
                // Ends where it starts; like the other self-closed table parts the parser never sees it.
                drop(t, QLatin1String(" "));
                continue;
            }
            if (t.closing) {
                if (tables.empty())
                    continue;
                const bool kept = tables.back().kept;
                tables.pop_back();
                if (kept)
                    --keptTables;
                else
                    drop(t, QLatin1String(" "));
                continue;
            }
            if (!openTable())
                drop(t, QLatin1String(" "));
        } else if (isOneOf(name, {"tr", "td", "th", "thead", "tbody", "tfoot", "caption", "col", "colgroup"})) {
            if (t.selfClosed) {
                // The parser's tree goes wrong past a self-closed table part (a "</table>" after it
                // may not end the table it closes), so it never sees one.
                drop(t, QLatin1String(" "));
                continue;
            }
            const bool row = name == QLatin1String("tr");
            const bool cell = isOneOf(name, {"td", "th"});
            if (!t.closing && cell && (tables.empty() || (tables.back().kept && !tables.back().rowOpen))) {
                // A cell outside a row makes the parser open a table (with a row) around it, which
                // lasts to a "</table>" (a "</td>" does not end it).
                if (!openTable()) {
                    drop(t, QLatin1String(" "));
                    continue;
                }
                tables.back().rowOpen = true;
            }
            if (tables.empty())
                continue;
            OpenTable &table = tables.back();
            if (!table.kept) {
                drop(t, QLatin1String(" "));
                continue;
            }
            if (!cell && (t.closing || !row))
                table.rowOpen = false; // the end of a row or of its group, or a new group or caption
            if (!(cell && !t.closing))
                table.cellOpen = false;
            if (t.closing || (!row && !cell))
                continue;
            // The grid the layout fills is rows x widest row, each cell weighted by its depth.
            qint64 rows = table.rows, columns = table.columns;
            if (row || rows == 0) {
                ++rows;
                columns = 0;
            }
            if (cell)
                columns += t.colspan;
            const qint64 widest = std::max(table.widest, columns);
            const qint64 cost = (rows * std::max<qint64>(widest, 1) - table.rows * std::max<qint64>(table.widest, 1))
                                << (keptTables - 1);
            if (cost > budget) {
                drop(t, QLatin1String(" "));
                continue;
            }
            budget -= cost;
            if (row)
                table.rowOpen = true;
            if (cell)
                table.cellOpen = true;
            table.rows = rows;
            table.columns = columns;
            table.widest = widest;
        }
    }
    out.append(QStringView(page).mid(copied));
    return out;
}

WebView::WebView(View *superview) : View(superview) { init(); }

WebView::WebView(const QRectF &frame, View *superview) : View(frame, superview) { init(); }

WebView::~WebView()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void WebView::init()
{
    setBackgroundColor(Qt::white);
    m_browser = new WebPageBrowser(this);
    m_browser->setGeometry(rect());
    connect(m_browser, &QTextBrowser::anchorClicked, this, &WebView::onLinkActivated);
}

void WebView::layoutSubviews() { m_browser->setGeometry(QRectF(QPointF(0, 0), frame().size()).toRect()); }

QTextBrowser *WebView::browser() const { return m_browser; }

QNetworkAccessManager &WebView::manager()
{
    static QNetworkAccessManager *m = new net::AccessManager;
    return *m;
}

void WebView::loadRequest(const URLRequest &request) { begin(request, WebViewNavigationType::Other, -1); }

void WebView::loadHTMLString(const QString &html, const QUrl &baseURL)
{
    stopLoading();
    Entry e;
    e.url = baseURL;
    e.html = html;
    e.fromString = true;
    show(html, false, baseURL);
    commit(e);
}

void WebView::begin(const URLRequest &request, WebViewNavigationType type, int targetIndex)
{
    if (auto *d = m_delegate.get(); d && !d->webViewShouldStartLoadWithRequest(this, request, type))
        return;
    stopLoading();
    if (!isWebScheme(request.url)) {
        const net::Error e = net::Error::http(kUnsupportedURL, QStringLiteral("不支持的地址：") + request.url.toString());
        QMetaObject::invokeMethod(this, [this, e] { fail(e); }, Qt::QueuedConnection);
        return;
    }
    m_pending = request;
    m_pendingType = type;
    m_pendingIndex = targetIndex;

    QNetworkRequest req(request.url);
    req.setRawHeader("User-Agent", net::HttpClient::userAgent().toLatin1());
    req.setRawHeader("Accept-Language", net::HttpClient::acceptLanguage().toLatin1());
    req.setRawHeader("Accept", "text/html,text/plain;q=0.9,image/*;q=0.8");
    // Redirects may not leave http(s) nor go from https to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = manager().get(req);
    connect(m_reply, &QNetworkReply::finished, this, &WebView::onReplyFinished);
    // A page larger than any page of ours (or one that never ends) is cut off, not buffered.
    net::BoundedBody::attach(m_reply, kMaxPageBytes, [this] {
        stopLoading();
        fail(net::Error::http(kPageTooLarge, QStringLiteral("页面过大")));
    });
    m_timer = core::Scheduler::shared().after(
        std::max(0.0, request.timeoutInterval),
        [this] {
            m_timer = 0;
            stopLoading();
            fail(net::Error::http(net::Error::TimedOut, QStringLiteral("请求超时。")));
        },
        this);
    if (auto *d = m_delegate.get())
        d->webViewDidStartLoad(this);
}

void WebView::stopLoading()
{
    if (m_timer) {
        core::Scheduler::shared().cancel(m_timer);
        m_timer = 0;
    }
    if (QNetworkReply *r = m_reply) {
        m_reply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
}

void WebView::onReplyFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    if (m_timer) {
        core::Scheduler::shared().cancel(m_timer);
        m_timer = 0;
    }
    // An HTTP error page is still a page (as a browser shows it); transport errors fail, also
    // after a status line came (a body cut short or malformed is not the page).
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const QNetworkReply::NetworkError error = reply->error();
    const bool transportError = error != QNetworkReply::NoError &&
                                (error < QNetworkReply::ContentAccessDenied ||
                                 error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure);
    if (error != QNetworkReply::NoError && (!hasStatus || transportError)) {
        const int code = reply->error() == QNetworkReply::ConnectionRefusedError ||
                                 reply->error() == QNetworkReply::HostNotFoundError
                             ? net::Error::CannotConnect
                             : net::Error::ConnectionLost;
        fail(net::Error::http(code, QStringLiteral("网络错误：") + reply->errorString()));
        return;
    }
    const QUrl url = reply->url(); // after redirects
    const std::optional<QByteArray> taken = net::BoundedBody::of(reply)->take();
    if (!taken) {
        fail(net::Error::http(kPageTooLarge, QStringLiteral("页面过大")));
        return;
    }
    const QByteArray &body = *taken;
    QString mediaType, charset;
    splitContentType(QString::fromLatin1(reply->rawHeader("Content-Type")), &mediaType, &charset);
    if (mediaType.isEmpty())
        mediaType = QStringLiteral("text/html");

    QString html;
    bool plain = false;
    if (mediaType == QLatin1String("text/html") || mediaType == QLatin1String("application/xhtml+xml")) {
        html = net::TextCodec::decode(body, charset.isEmpty() ? declaredCharset(body) : charset);
    } else if (mediaType.startsWith(QLatin1String("text/"))) {
        html = net::TextCodec::decode(body, charset);
        plain = true;
    } else if (mediaType.startsWith(QLatin1String("image/"))) {
        html = QStringLiteral("<html><body><p align=\"center\"><img src=\"%1\"></p></body></html>")
                   .arg(QString::fromLatin1(url.toEncoded()).toHtmlEscaped());
    } else {
        fail(net::Error::http(net::Error::UnacceptableContentType, QStringLiteral("不支持的内容类型：") + mediaType));
        return;
    }
    show(html, plain, url);
    Entry e;
    e.url = url;
    if (m_pendingType == WebViewNavigationType::Reload || m_pendingIndex >= 0) {
        m_index = m_pendingIndex >= 0 ? m_pendingIndex : m_index;
        if (m_index >= 0)
            m_history[size_t(m_index)].url = url;
    } else {
        commit(e);
    }
    if (auto *d = m_delegate.get())
        d->webViewDidFinishLoad(this);
}

void WebView::fail(const net::Error &error)
{
    if (auto *d = m_delegate.get())
        d->webViewDidFailLoadWithError(this, error);
}

void WebView::show(const QString &html, bool plain, const QUrl &url)
{
    m_pageUrl = url;
    m_requestedImages.clear();
    QTextDocument *doc = m_browser->document();
    doc->clear();
    doc->setBaseUrl(url);
    if (plain) {
        m_browser->setPlainText(fitPage(html, true));
    } else {
        const QString fitted = fitPage(html, false);
        // The scan reads markup as the parser does, but odd bytes can still fool it. Parsing alone
        // is cheap (layout is what doubles per table level), so the page is parsed once apart and
        // shown as its text when its tables nest past the limit all the same.
        QTextDocument parsed;
        parsed.setHtml(fitted);
        if (tableNesting(parsed.rootFrame()) > kMaxTableNesting)
            m_browser->setPlainText(parsed.toPlainText());
        else
            m_browser->setHtml(fitted);
    }
    m_browser->moveCursor(QTextCursor::Start);
}

int WebView::tableNesting(QTextFrame *root)
{
    int deepest = 0;
    QList<std::pair<QTextFrame *, int>> todo{{root, 0}};
    while (!todo.isEmpty()) {
        auto [frame, depth] = todo.takeLast();
        if (qobject_cast<QTextTable *>(frame))
            ++depth;
        deepest = std::max(deepest, depth);
        for (QTextFrame *child : frame->childFrames())
            todo.append({child, depth});
    }
    return deepest;
}

void WebView::commit(const Entry &entry)
{
    if (m_index + 1 < int(m_history.size()))
        m_history.erase(m_history.begin() + (m_index + 1), m_history.end());
    m_history.push_back(entry);
    m_index = int(m_history.size()) - 1;
}

void WebView::showEntry(int index, WebViewNavigationType type)
{
    if (index < 0 || index >= int(m_history.size()))
        return;
    const Entry &e = m_history[size_t(index)];
    if (!e.fromString) {
        begin(URLRequest{e.url}, type, index);
        return;
    }
    if (auto *d = m_delegate.get(); d && !d->webViewShouldStartLoadWithRequest(this, URLRequest{e.url}, type))
        return;
    stopLoading();
    show(e.html, false, e.url);
    m_index = index;
    if (auto *d = m_delegate.get()) {
        d->webViewDidStartLoad(this);
        d->webViewDidFinishLoad(this);
    }
}

void WebView::reload()
{
    if (m_index >= 0)
        showEntry(m_index, WebViewNavigationType::Reload);
}

void WebView::goBack()
{
    if (canGoBack())
        showEntry(m_index - 1, WebViewNavigationType::BackForward);
}

void WebView::goForward()
{
    if (canGoForward())
        showEntry(m_index + 1, WebViewNavigationType::BackForward);
}

URLRequest WebView::request() const { return URLRequest{m_index >= 0 ? m_history[size_t(m_index)].url : QUrl()}; }

QString WebView::pageTitle() const { return m_browser->document()->metaInformation(QTextDocument::DocumentTitle); }

QString WebView::stringByEvaluatingJavaScriptFromString(const QString &script) const
{
    QString s = script.trimmed();
    while (s.endsWith(QLatin1Char(';')))
        s.chop(1);
    s = s.trimmed();
    if (s == QLatin1String("document.title"))
        return pageTitle();
    if (s == QLatin1String("document.URL") || s == QLatin1String("location.href") ||
        s == QLatin1String("window.location.href") || s == QLatin1String("document.location.href"))
        return request().url.toString();
    return {};
}

QList<QUrl> WebView::links() const
{
    QList<QUrl> out;
    const QTextDocument *doc = m_browser->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isAnchor())
                continue;
            const QStringList hrefs = f.anchorHref().isEmpty() ? QStringList() : QStringList{f.anchorHref()};
            for (const QString &h : hrefs) {
                const QUrl u = m_pageUrl.resolved(QUrl(h));
                if (!out.contains(u))
                    out << u;
            }
        }
    }
    return out;
}

bool WebView::clickLink(const QUrl &href)
{
    const QUrl target = m_pageUrl.resolved(href);
    if (!links().contains(target))
        return false;
    onLinkActivated(href);
    return true;
}

QString WebView::plainText() const { return m_browser->toPlainText(); }

void WebView::onLinkActivated(const QUrl &href)
{
    const QUrl target = m_pageUrl.resolved(href);
    // A jump within the page scrolls; it is still a link the delegate may refuse.
    if (target.matches(m_pageUrl, QUrl::RemoveFragment) && target.hasFragment() && !m_pageUrl.isEmpty()) {
        if (auto *d = m_delegate.get();
            d && !d->webViewShouldStartLoadWithRequest(this, URLRequest{target}, WebViewNavigationType::LinkClicked))
            return;
        m_browser->scrollToAnchor(target.fragment());
        return;
    }
    begin(URLRequest{target}, WebViewNavigationType::LinkClicked, -1);
}

QVariant WebView::imageResource(const QUrl &name)
{
    const QUrl url = m_pageUrl.resolved(name);
    if (!isWebScheme(url))
        return {};
    const QImage cached = net::ImageCache::shared().imageFromMemoryCache(url);
    if (!cached.isNull())
        return cached;
    if (!m_requestedImages.contains(url)) {
        m_requestedImages.insert(url);
        const QUrl page = m_pageUrl;
        net::ImageCache::shared().load(url, this,
                                       [this, name, page](const QImage &image, const std::optional<net::Error> &,
                                                          net::ImageCacheType, const QUrl &) {
                                           if (image.isNull() || page != m_pageUrl)
                                               return;
                                           QTextDocument *doc = m_browser->document();
                                           doc->addResource(QTextDocument::ImageResource, name, image);
                                           doc->markContentsDirty(0, doc->characterCount());
                                       });
    }
    return {};
}

} // namespace ui
