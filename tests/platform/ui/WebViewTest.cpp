// The web view: pages of the local service with their titles, links offered to the delegate,
// refused schemes, history, failures and the load time-out on the manual clock.
#include "platform/ui/WebView.h"

#include "platform/core/Scheduler.h"
#include "platform/net/AccessManager.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTextBrowser>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

using ui::URLRequest;
using ui::WebView;
using ui::WebViewNavigationType;

// Records every callback; answers `allow` to the should-start question.
class Recorder : public QObject, public ui::WebViewDelegate {
public:
    bool allow = true;
    QList<std::pair<QUrl, WebViewNavigationType>> asked;
    int started = 0, finished = 0, failed = 0;
    net::Error lastError;

    bool webViewShouldStartLoadWithRequest(WebView *, const URLRequest &r, WebViewNavigationType t) override
    {
        asked << std::make_pair(r.url, t);
        return allow;
    }
    void webViewDidStartLoad(WebView *) override { ++started; }
    void webViewDidFinishLoad(WebView *) override { ++finished; }
    void webViewDidFailLoadWithError(WebView *, const net::Error &e) override
    {
        ++failed;
        lastError = e;
    }
};

const QString kLinks = QStringLiteral(
    "<html><head><title>链接</title></head><body>"
    "<p><a href=\"/web/activity.html\">活动</a> <a href=\"velmora://room?id=1\">房间</a>"
    " <a href=\"file:///etc/hostname\">文件</a> <a href=\"#end\">底部</a></p><p><a name=\"end\">end</a></p>"
    "<img src=\"file:///etc/hostname\"></body></html>");

TEST(UiWebView, PageGivenAsTextShowsTitleAndLinks)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    const QUrl base(QStringLiteral("http://127.0.0.1:1/index.html"));
    web.loadHTMLString(kLinks, base);
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title")), QStringLiteral("链接"));
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString(QStringLiteral(" document.title; ")), QStringLiteral("链接"));
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString(QStringLiteral("document.URL")), base.toString());
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString(QStringLiteral("alert(1)")), QString());
    const QList<QUrl> links = web.links();
    ASSERT_GE(links.size(), 3);
    EXPECT_EQ(links.at(0), QUrl(QStringLiteral("http://127.0.0.1:1/web/activity.html")));
    EXPECT_EQ(links.at(1), QUrl(QStringLiteral("velmora://room?id=1")));
    EXPECT_FALSE(web.clickLink(QUrl(QStringLiteral("/not/on/the/page"))));
    EXPECT_TRUE(r.asked.isEmpty());
}

TEST(UiWebView, OtherSchemesAreOfferedThenRefused)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadHTMLString(kLinks, QUrl(QStringLiteral("http://127.0.0.1:1/")));
    const QString before = web.plainText();
    for (const QString &link : {QStringLiteral("velmora://room?id=1"), QStringLiteral("file:///etc/hostname")}) {
        SCOPED_TRACE(link.toStdString());
        r.asked.clear();
        r.failed = 0;
        // The delegate sees the tap (a screen may handle its own scheme) ...
        ASSERT_TRUE(web.clickLink(QUrl(link)));
        ASSERT_EQ(r.asked.size(), 1);
        EXPECT_EQ(r.asked.at(0).first, QUrl(link));
        EXPECT_EQ(r.asked.at(0).second, WebViewNavigationType::LinkClicked);
        // ... but nothing outside http(s) loads.
        QCoreApplication::processEvents();
        EXPECT_EQ(r.failed, 1);
        EXPECT_EQ(r.lastError.code, WebView::kUnsupportedURL);
        EXPECT_EQ(r.started, 0);
        EXPECT_EQ(web.plainText(), before);
        EXPECT_FALSE(web.canGoBack());
    }
    // Nor when loaded directly; a refusing delegate stops it before anything happens.
    web.loadRequest(QUrl(QStringLiteral("javascript:alert(1)")));
    QCoreApplication::processEvents();
    EXPECT_EQ(r.failed, 2);
    r.allow = false;
    web.loadRequest(QUrl(QStringLiteral("ftp://127.0.0.1/x")));
    QCoreApplication::processEvents();
    EXPECT_EQ(r.failed, 2);
}

TEST(UiWebView, PagesNeverReadLocalFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secret.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    WebView web(QRectF(0, 0, 375, 600));
    web.loadHTMLString(QStringLiteral("<html><body><img src=\"%1\"><link rel=\"stylesheet\" href=\"%1\"></body></html>")
                           .arg(QUrl::fromLocalFile(path).toString()),
                       QUrl::fromLocalFile(dir.path() + QStringLiteral("/")));
    const QUrl file = QUrl::fromLocalFile(path);
    EXPECT_FALSE(web.browser()->loadResource(QTextDocument::ImageResource, file).isValid());
    EXPECT_FALSE(web.browser()->loadResource(QTextDocument::StyleSheetResource, file).isValid());
    EXPECT_FALSE(web.browser()->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("secret.png"))).isValid());
}

TEST(UiWebView, AnchorWithinThePageScrollsWithoutLoading)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadHTMLString(kLinks, QUrl(QStringLiteral("http://127.0.0.1:1/")));
    ASSERT_TRUE(web.clickLink(QUrl(QStringLiteral("#end"))));
    ASSERT_EQ(r.asked.size(), 1);
    EXPECT_EQ(r.asked.at(0).second, WebViewNavigationType::LinkClicked);
    EXPECT_EQ(r.started, 0);
    EXPECT_FALSE(web.isLoading());
}

// The deepest nesting of frames (tables included) in the laid-out page.
int frameDepth(QTextFrame *root)
{
    int deepest = 0;
    QList<std::pair<QTextFrame *, int>> todo{{root, 0}};
    while (!todo.isEmpty()) {
        const auto [frame, depth] = todo.takeLast();
        deepest = std::max(deepest, depth);
        for (QTextFrame *child : frame->childFrames())
            todo.append({child, depth + 1});
    }
    return deepest;
}

// Thousands of nested containers held the window for minutes and a huge page for seconds: what is
// laid out stops at the nesting and size limits, and what came before shows.
TEST(UiWebView, DeepOrHugePagesShowWhatFits)
{
    WebView web(QRectF(0, 0, 375, 600));
    const QUrl base(QStringLiteral("http://127.0.0.1:1/deep.html"));
    const QString open = QStringLiteral("<div><ul><li>");
    const QString close = QStringLiteral("</li></ul></div>");
    web.loadHTMLString(QStringLiteral("<html><body><p>开头</p>") + open.repeated(3000) + QStringLiteral("深处") +
                           close.repeated(3000) + QStringLiteral("<p>结尾</p></body></html>"),
                       base);
    EXPECT_TRUE(web.plainText().contains(QStringLiteral("开头")));
    EXPECT_LE(frameDepth(web.browser()->document()->rootFrame()), WebView::kMaxPageNesting);
    EXPECT_FALSE(web.plainText().contains(QStringLiteral("深处")));

    // Within the limits nothing is cut.
    web.loadHTMLString(open.repeated(5) + QStringLiteral("深处") + close.repeated(5) + QStringLiteral("<p>结尾</p>"), base);
    EXPECT_TRUE(web.plainText().contains(QStringLiteral("深处")));
    EXPECT_TRUE(web.plainText().contains(QStringLiteral("结尾")));

    const QString words = QStringLiteral("<b>字</b> ").repeated(WebView::kMaxPageCharacters / 9 + 10);
    web.loadHTMLString(QStringLiteral("<p>开头</p>") + words + QStringLiteral("<p>结尾</p>"), base);
    EXPECT_TRUE(web.plainText().contains(QStringLiteral("开头")));
    EXPECT_FALSE(web.plainText().contains(QStringLiteral("结尾")));
    EXPECT_FALSE(web.plainText().contains(QLatin1Char('<'))); // no tag cut in half
}

// Tables nested in tables, their depth counted from the page, and their cells.
struct TableShape {
    int depth = 0;
    int cells = 0;
};
TableShape tableShape(QTextFrame *root)
{
    TableShape shape;
    QList<std::pair<QTextFrame *, int>> todo{{root, 0}};
    while (!todo.isEmpty()) {
        auto [frame, depth] = todo.takeLast();
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            ++depth;
            shape.cells += table->rows() * table->columns();
        }
        shape.depth = std::max(shape.depth, depth);
        for (QTextFrame *child : frame->childFrames())
            todo.append({child, depth});
    }
    return shape;
}

// Layout time doubled with each table level and thousands of levels crashed it. Past a small depth
// tables are flattened (their text stays, their grid goes), however their tags are written, and
// what looks like a tag inside a comment, a quoted value or a script is not one.
TEST(UiWebView, DeepTablesAreFlattenedWithTheirTextKept)
{
    WebView web(QRectF(0, 0, 375, 600));
    const QUrl base(QStringLiteral("http://127.0.0.1:1/tables.html"));
    const QString close = QStringLiteral("</td></tr></table>");
    const auto nest = [&](const QString &open, int levels, bool closed = true) {
        return QStringLiteral("<p>开头</p>") + open.repeated(levels) + QStringLiteral("深处") +
               (closed ? close.repeated(levels) : QString()) + QStringLiteral("<p>结尾</p>");
    };
    const QString plain = QStringLiteral("<table><tr><td>");
    const struct {
        const char *name;
        QString html;
    } cases[] = {
        {"8 levels", nest(plain, 8)},
        {"20 levels", nest(plain, 20)},
        {"32 levels", nest(plain, 32)},
        {"5000 quoted />", nest(QStringLiteral("<table title=\"/>\"><tr><td>"), 5000, false)},
        {"single quotes", nest(QStringLiteral("<table title='/>' alt=\"'>\"><tr><td>"), 40)},
        {"unquoted /", nest(QStringLiteral("<table class=a/><tr class=b/><td>"), 40)},
        {"self-closed", nest(QStringLiteral("<table/><tr><td>"), 40)},
        {"upper case, spaces", nest(QStringLiteral("<TABLE\n  border = \"1\" ><TR><TD >"), 40)},
        {"close tag with a quote", nest(QStringLiteral("</p title=\"><table><tr><td>"), 40)},
        {"cell tags left open", nest(QStringLiteral("<table><tbody><tr><th>"), 40)},
        // A cell outside any table gets a table of its own from the parser.
        {"stray cell", QStringLiteral("<td>") + nest(plain, WebView::kMaxTableNesting)},
        {"stray cell closed", QStringLiteral("<tr><td>x</td></tr>") + nest(plain, 8)},
        // Tag names are whole words, quoted or with references; an end tag's name starts at once.
        {"quoted name", nest(QStringLiteral("<\"table\"><tr><td>"), 8)},
        {"reference in a name", nest(QStringLiteral("<t&#97;ble><tr><td>"), 8)},
        {"control character in an end tag", nest(QStringLiteral("<table><tr><td></table\x16><table><tr><td>"), 8)},
        {"space after </", nest(QStringLiteral("<table><tr><td></ table><table><tr><td>"), 8)},
        // An empty attribute word or a '/' ends the attributes: the tag ends at the next '>'.
        {"empty attribute", nest(QStringLiteral("<p \"\" title=\"><table><tr><td>\">"), 8)},
        {"slash before attributes", nest(QStringLiteral("<p title=\"x\"/ alt=\"><table><tr><td>\">"), 8)},
        {"< in a value", nest(QStringLiteral("<p a=b<c title=\"><table><tr><td>\">"), 8)},
        {"= for a name", nest(QStringLiteral("<p =x title='><table><tr><td>'>"), 8)},
        // Tags in a script are parsed: a cell there lacking its row leaves the script, shown.
        {"cell in a script", nest(QStringLiteral("<script><td><table><tr><td>"), 8)},
        {"paragraph in a script", nest(QStringLiteral("<p><script><p><table><tr><td>"), 8)},
        // A table out of a cell (after a "</td>" or a self-closed cell) is one "</table>" may not end.
        {"table after </td>", QStringLiteral("<table><tr><td></td><table><tr><td></table>") + nest(plain, 4)},
        {"self-closed cell", QStringLiteral("<table><tr><td>x<td/><table><tr><td></table>") + nest(plain, 4)},
    };
    for (const auto &c : cases) {
        web.loadHTMLString(c.html, base);
        QTextDocument *doc = web.browser()->document();
        doc->setTextWidth(375);
        EXPECT_GT(doc->size().height(), 0) << c.name; // laid out in full
        const TableShape shape = tableShape(doc->rootFrame());
        EXPECT_GE(shape.depth, 1) << c.name;
        EXPECT_LE(shape.depth, WebView::kMaxTableNesting) << c.name;
        EXPECT_TRUE(web.plainText().contains(QStringLiteral("开头"))) << c.name;
        EXPECT_TRUE(web.plainText().contains(QStringLiteral("深处"))) << c.name;
        EXPECT_TRUE(web.plainText().contains(QStringLiteral("结尾"))) << c.name;
    }

    // Tables side by side add up: a row of many cells keeps its text, not all its cells.
    web.loadHTMLString(QStringLiteral("<table><tr>") + QStringLiteral("<td>格</td>").repeated(10000) +
                           QStringLiteral("</tr></table><p>结尾</p>"),
                       base);
    web.browser()->document()->setTextWidth(375);
    EXPECT_GT(web.browser()->document()->size().height(), 0);
    EXPECT_LE(tableShape(web.browser()->document()->rootFrame()).cells, WebView::kMaxTableCells);
    EXPECT_EQ(web.plainText().count(QStringLiteral("格")), 10000);
    EXPECT_TRUE(web.plainText().contains(QStringLiteral("结尾")));

    // Tags in comments, scripts and styles are text to the parser, so they take nothing from the
    // page's allowance: the real tables after them stay tables.
    const QString fake = QStringLiteral("<table><tr><td>").repeated(40);
    for (const QString &wrapped :
         {QStringLiteral("<!--") + fake + QStringLiteral("-->"), QStringLiteral("<script>") + fake + QStringLiteral("</script>"),
          QStringLiteral("<STYLE type=\"text/css\">") + fake + QStringLiteral("</style >"),
          QStringLiteral("<p title=\"") + fake + QStringLiteral("\">x</p>"),
          QStringLiteral("<p title='") + fake + QStringLiteral("'>x</p>")}) {
        web.loadHTMLString(wrapped + nest(plain, WebView::kMaxTableNesting), base);
        EXPECT_EQ(tableShape(web.browser()->document()->rootFrame()).depth, WebView::kMaxTableNesting)
            << wrapped.left(30).toStdString();
        EXPECT_TRUE(web.plainText().contains(QStringLiteral("结尾"))) << wrapped.left(30).toStdString();
    }
}

// Found by the page fuzz driver: odd bytes in and around tags that the scan reads otherwise than the
// parser, which built tables 11 deep. The parsed page is checked as well, and shown as its text.
TEST(UiWebView, TablesThatGetPastTheScanAreShownAsText)
{
    static const char page[] =
        "<p \042\042it tle=\042><table>\042>\377\377<\042ta<p>a</p><table><tr><td><table><tr><td><ta"
        "ble><tr><t\001\000\000\000\000\000\000\000><tr><td><table><trtl&type#9\027;2ble>DFMing>dabd"
        "f<td><td><table><tr><td><t \042\042><tr><table \042\042><tr><td><td><able><tr><td><table><t"
        "r><td><table><tr><td><table><tr><td><table><tr><td><table><tr><td>x</td></tr></table></td><"
        "/tr></tab><tr><td><table><tr><td><>table><tr><td><table><tr><td><table><tr><td><table><tr><"
        "td><table><tr><td><table><tr><td>x</td></tr></table><PMingLiU/td></tr></table></td></tr></t"
        "able></tdle></td></tr></table></td></tr></table></td></tr></table></td></tr></table></td></"
        "tr></table></td></tr></table></td></tr></table></td></tr></table></td></tr></table></td></t"
        "r></table>";
    WebView web(QRectF(0, 0, 375, 600));
    web.loadHTMLString(QString::fromUtf8(page, sizeof(page) - 1), QUrl(QStringLiteral("http://127.0.0.1:1/p.html")));
    QTextDocument *doc = web.browser()->document();
    doc->setTextWidth(375);
    EXPECT_GT(doc->size().height(), 0);
    EXPECT_LE(tableShape(doc->rootFrame()).depth, WebView::kMaxTableNesting);
    EXPECT_TRUE(web.plainText().contains(QLatin1Char('x')));
}

class PeerWebView : public testsupport::ServiceSuite<> {
protected:
    static QUrl url(const QString &path) { return QUrl(service->baseUrl() + path); }
};

TEST_F(PeerWebView, LoadsAPageWithItsTitle)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadRequest(url(QStringLiteral("/agreement.html")));
    ASSERT_EQ(r.asked.size(), 1);
    EXPECT_EQ(r.asked.at(0).second, WebViewNavigationType::Other);
    EXPECT_EQ(r.started, 1);
    EXPECT_TRUE(web.isLoading());
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 1; }));
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(web.isLoading());
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title")), QStringLiteral("注册协议"));
    EXPECT_TRUE(web.plainText().contains(QStringLiteral("注册即表示您同意遵守本协议")));
    EXPECT_EQ(web.request().url, url(QStringLiteral("/agreement.html")));
    EXPECT_FALSE(web.canGoBack());
}

TEST_F(PeerWebView, LinkClickLoadsTheLinkAndBackReturns)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadHTMLString(kLinks, url(QStringLiteral("/index.html")));
    ASSERT_TRUE(web.clickLink(QUrl(QStringLiteral("/web/activity.html"))));
    ASSERT_EQ(r.asked.size(), 1);
    EXPECT_EQ(r.asked.at(0).first, url(QStringLiteral("/web/activity.html")));
    EXPECT_EQ(r.asked.at(0).second, WebViewNavigationType::LinkClicked);
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 1; }));
    EXPECT_EQ(web.pageTitle(), QStringLiteral("新春直播季"));
    ASSERT_TRUE(web.canGoBack());

    web.goBack();
    EXPECT_EQ(r.asked.last().second, WebViewNavigationType::BackForward);
    EXPECT_EQ(web.pageTitle(), QStringLiteral("链接"));
    EXPECT_FALSE(web.canGoBack());
    ASSERT_TRUE(web.canGoForward());
    web.goForward();
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 3; }));
    EXPECT_EQ(web.pageTitle(), QStringLiteral("新春直播季"));

    // A refused link leaves the page and history alone.
    web.loadRequest(url(QStringLiteral("/web/recruit.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 4; }));
    r.allow = false;
    web.goBack();
    web.reload();
    EXPECT_EQ(r.started, 4);
    EXPECT_EQ(web.pageTitle(), QStringLiteral("主播招募"));
    r.allow = true;
    web.reload();
    EXPECT_EQ(r.asked.last().second, WebViewNavigationType::Reload);
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 5; }));
    web.goBack();
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 6; }));
    EXPECT_EQ(web.pageTitle(), QStringLiteral("新春直播季"));
}

// A page that never ends is cut off at the page limit, whatever its framing, and the page shown stays.
TEST_F(PeerWebView, EndlessPageIsCutOffAndThePageKept)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadRequest(url(QStringLiteral("/agreement.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 1; }));
    using Framing = testsupport::EndlessHttpServer::Framing;
    int failures = 0;
    for (const Framing framing : {Framing::CloseDelimited, Framing::Chunked}) {
        testsupport::EndlessHttpServer endless("text/html", framing);
        ASSERT_TRUE(endless.isListening());
        web.loadRequest(QUrl(endless.url()));
        ++failures;
        ASSERT_TRUE(testsupport::waitUntil([&] { return r.failed == failures; }, 30000)) << int(framing);
        EXPECT_EQ(r.lastError.code, WebView::kPageTooLarge);
        EXPECT_LT(endless.sent(), WebView::kMaxPageBytes + testsupport::EndlessHttpServer::kBuffered) << int(framing);
        EXPECT_FALSE(web.isLoading());
        EXPECT_EQ(web.pageTitle(), QStringLiteral("注册协议"));
    }
}

TEST_F(PeerWebView, FailuresKeepThePage)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadRequest(url(QStringLiteral("/agreement.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 1; }));

    // Nobody listens on the port the silent server had.
    quint16 freePort = 0;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost));
        freePort = s.serverPort();
    }
    web.loadRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(freePort)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.failed == 1; }));
    EXPECT_EQ(r.lastError.code, net::Error::CannotConnect);
    EXPECT_EQ(web.pageTitle(), QStringLiteral("注册协议"));
    EXPECT_FALSE(web.canGoBack());

    // A server that never answers: the load times out on the manual clock.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    URLRequest slow{QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())), 10};
    web.loadRequest(slow);
    ASSERT_TRUE(testsupport::waitUntil([&] { return silent.hasPendingConnections(); }));
    core::Scheduler::shared().advance(9.9);
    EXPECT_EQ(r.failed, 1);
    core::Scheduler::shared().advance(0.1);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.lastError.code, net::Error::TimedOut);
    EXPECT_FALSE(web.isLoading());
    EXPECT_EQ(web.pageTitle(), QStringLiteral("注册协议"));

    // A missing page is shown as the server sent it, as a browser would.
    web.loadRequest(url(QStringLiteral("/web/none.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 2; }));
    EXPECT_EQ(r.failed, 2);

    // A page cut short after its status line is a failed load, not a page.
    QTcpServer cut;
    ASSERT_TRUE(cut.listen(QHostAddress::LocalHost));
    QObject::connect(&cut, &QTcpServer::newConnection, &cut, [&cut] {
        QTcpSocket *s = cut.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n"
                     "<title>half</title><p>a page cut");
            s->disconnectFromHost();
        });
    });
    web.loadRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/cut.html").arg(cut.serverPort())));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.failed == 3; }));
    EXPECT_EQ(r.finished, 2);
    EXPECT_EQ(r.lastError.code, net::Error::ConnectionLost);
    EXPECT_NE(web.pageTitle(), QStringLiteral("half"));
}

} // namespace
