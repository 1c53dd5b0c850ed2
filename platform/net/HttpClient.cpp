/*
 * Runs form, multipart and GET requests over a lazily made access manager and turns each reply
 * into one success or one failure callback. send() stores a Pending record under a fresh id, and
 * start() builds the request, bounds the body and arms a time-out timer. Finish, time-out, size
 * overflow and receiver destruction each end a request through take(), which removes the record,
 * so whichever comes later finds nothing and does nothing. onFinished() judges status, transport
 * error, body size, media type and JSON, in that order, all on the client's own thread.
 */
#include "platform/net/HttpClient.h"
#include "platform/net/AccessManager.h"
#include "platform/net/BoundedBody.h"
#include "platform/net/TextCodec.h"

#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QThread>
#include <cstdio>

namespace net {

// Everything one request in flight needs until it ends. It is owned by m_pending and leaves it
// only through take().
struct HttpClient::Pending {
    HttpRequest request;
    QPointer<const QObject> receiver;
    // Kept apart from receiver because a null QPointer cannot tell "no receiver was given" from
    // "the receiver was destroyed".
    bool hasReceiver = false;
    Success success;
    Failure failure;
    QPointer<QNetworkReply> reply;
    core::TimerHandle timer = 0;
    QMetaObject::Connection receiverGone;

    // True when no receiver was given; with one, true only while it still exists, so a destroyed
    // receiver gets no callback.
    bool receiverAlive() const { return !hasReceiver || !receiver.isNull(); }
};

namespace {

const char *const kFormType = "application/x-www-form-urlencoded";

// Header values must stay printable ASCII.
QByteArray asciiHeader(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        // Control characters and anything past ASCII are dropped rather than escaped, so a name
        // with accented letters simply loses them.
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += char(c.unicode());
    }
    return out;
}

QString machineProductName()
{
    // Worked out once per process: the DMI product name, else the OS product type, else a fixed
    // word, so the result is never empty.
    static const QString name = [] {
        QFile f(QStringLiteral("/sys/class/dmi/id/product_name"));
        QString n;
        if (f.open(QIODevice::ReadOnly))
            n = QString::fromUtf8(f.readAll()).trimmed();
        if (n.isEmpty())
            n = QSysInfo::productType();
        return n.isEmpty() ? QStringLiteral("PC") : n;
    }();
    return name;
}

// The limit goes into the message as given; onFinished clamps it to at least zero before calling.
Error tooLarge(qint64 limit)
{
    return Error::http(Error::ReplyTooLarge,
                       QStringLiteral("服务器返回的数据过大（超过 %1 字节），已中止。").arg(limit));
}

} // namespace

void HttpClient::splitContentType(const QString &header, QString *mediaType, QString *charset)
{
    // E.g. `Text/HTML; Charset="UTF-8"` gives the media type text/html and the charset utf-8. A
    // later charset parameter overrides an earlier one, and a header with none leaves the charset
    // empty.
    const QStringList parts = header.split(QLatin1Char(';'));
    *mediaType = parts.value(0).trimmed().toLower();
    charset->clear();
    for (int i = 1; i < parts.size(); ++i) {
        const QString p = parts.at(i).trimmed();
        const int eq = p.indexOf(QLatin1Char('='));
        if (eq > 0 && p.left(eq).trimmed().compare(QLatin1String("charset"), Qt::CaseInsensitive) == 0) {
            QString v = p.mid(eq + 1).trimmed();
            if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                v = v.mid(1, v.size() - 2);
            *charset = v.toLower();
        }
    }
}

QString HttpResponse::text() const { return TextCodec::decode(body, charset); }

bool HttpClient::readBody(HttpResponse &r, Error *error)
{
    // Reset first, so a body that fails to parse leaves json undefined rather than holding a stale
    // value.
    r.json = QJsonValue(QJsonValue::Undefined);
    // An empty body, or the single space some servers send for "nothing", is not an error here.
    if (r.body.isEmpty() || r.body == " ")
        return true;
    // The text in its declared charset, as UTF-8, parsed. A UTF-8 body is tried as it came: when it
    // fails and its text reads otherwise (bad bytes become U+FFFD), that text is parsed instead.
    QJsonParseError pe;
    QJsonDocument doc;
    if (TextCodec::readsAsUtf8(r.charset)) {
        doc = QJsonDocument::fromJson(r.body, &pe);
        if (pe.error != QJsonParseError::NoError) {
            const QByteArray text = TextCodec::toUtf8(r.body, r.charset);
            // Parsed again only when the converted text is a different buffer; the same bytes
            // would fail the same way.
            if (text.constData() != r.body.constData())
                doc = QJsonDocument::fromJson(text, &pe);
        }
    } else {
        doc = QJsonDocument::fromJson(TextCodec::toUtf8(r.body, r.charset), &pe);
    }
    if (pe.error != QJsonParseError::NoError) {
        if (error)
            *error = Error::http(Error::NotJson, QStringLiteral("服务器返回的数据格式无效：") + pe.errorString());
        return false;
    }
    // A parse without error is stored as an object when it is one, otherwise as an array.
    r.json = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    return true;
}

HttpClient &HttpClient::shared()
{
    // Made on first use and never deleted; as a QObject it lives on the thread that first calls
    // shared().
    static HttpClient *instance = new HttpClient;
    return *instance;
}

HttpClient::HttpClient(QObject *parent) : QObject(parent) {}

HttpClient::~HttpClient() = default;

QNetworkAccessManager &HttpClient::manager()
{
    // Made lazily and parented to the client, so it shares the client's thread and lifetime.
    if (!m_manager)
        m_manager = new AccessManager(this);
    return *m_manager;
}

HttpClient::RequestId HttpClient::post(const QString &url, const QVariantMap &parameters, double timeout,
                                       const QSet<QString> &acceptedTypes, const QObject *receiver,
                                       Success success, Failure failure)
{
    HttpRequest r;
    r.kind = HttpRequest::Kind::FormPost;
    r.url = url;
    r.parameters = parameters;
    r.timeout = timeout;
    r.acceptedTypes = acceptedTypes;
    return send(r, receiver, std::move(success), std::move(failure));
}

HttpClient::RequestId HttpClient::postMultipart(const QString &url, const QVariantMap &parameters,
                                                const QList<FilePart> &files, double timeout,
                                                const QSet<QString> &acceptedTypes, const QObject *receiver,
                                                Success success, Failure failure)
{
    HttpRequest r;
    r.kind = HttpRequest::Kind::MultipartPost;
    r.url = url;
    r.parameters = parameters;
    r.files = files;
    r.timeout = timeout;
    r.acceptedTypes = acceptedTypes;
    return send(r, receiver, std::move(success), std::move(failure));
}

HttpClient::RequestId HttpClient::get(const QString &url, const QVariantMap &parameters, double timeout,
                                      const QSet<QString> &acceptedTypes, const QObject *receiver,
                                      Success success, Failure failure)
{
    HttpRequest r;
    r.kind = HttpRequest::Kind::Get;
    r.url = url;
    r.parameters = parameters;
    r.timeout = timeout;
    r.acceptedTypes = acceptedTypes;
    return send(r, receiver, std::move(success), std::move(failure));
}

HttpClient::RequestId HttpClient::send(const HttpRequest &request, const QObject *receiver, Success success,
                                       Failure failure)
{
    // Its requests, timers and callbacks all live on its thread; a call from another would race
    // with them. Checked in every build.
    if (QThread::currentThread() != thread())
        qFatal("HttpClient::send called off the thread the client lives on");
    const RequestId id = m_next++;
    auto p = std::make_unique<Pending>();
    p->request = request;
    // Normalised to trimmed lower case to match the lower-cased media type that splitContentType
    // gives onFinished, so "Application/JSON " accepts a reply of type application/json.
    for (const QString &t : request.acceptedTypes) {
        p->request.acceptedTypes.remove(t);
        p->request.acceptedTypes.insert(t.trimmed().toLower());
    }
    p->receiver = receiver;
    p->hasReceiver = receiver != nullptr;
    p->success = std::move(success);
    p->failure = std::move(failure);
    if (receiver) {
        // A gone receiver gets no callback; the transfer it asked for is dropped with it.
        p->receiverGone = connect(receiver, &QObject::destroyed, this, [this, id] {
            if (auto gone = take(id); gone && gone->reply) {
                gone->reply->abort();
                gone->reply->deleteLater();
            }
        });
    }
    m_pending.emplace(id, std::move(p));
    // start() never runs a callback itself; its early failures are queued, so the caller has the
    // id before any callback.
    start(id);
    return id;
}

void HttpClient::start(RequestId id)
{
    Pending &p = *m_pending.at(id);
    const HttpRequest &r = p.request;

    QUrl url(r.url);
    const QString scheme = url.scheme().toLower();
    // Only absolute http or https URLs with a host are sent; anything else fails as BadUrl before
    // a reply exists.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Callbacks never run inside send(): report on the next turn of the loop.
        const Error e = Error::http(Error::BadUrl, QStringLiteral("无效的地址：") + r.url);
        QMetaObject::invokeMethod(this, [this, id, e] { fail(id, e, false); }, Qt::QueuedConnection);
        return;
    }
    if (r.kind == HttpRequest::Kind::Get && !r.parameters.isEmpty()) {
        const QByteArray q = FormEncoding::query(r.parameters);
        url = QUrl::fromEncoded(url.toEncoded() + (url.hasQuery() ? "&" : "?") + q);
    }

    QNetworkRequest req(url);
    req.setRawHeader("Accept-Language", asciiHeader(acceptLanguage()));
    req.setRawHeader("User-Agent", asciiHeader(userAgent()));

    // Qt writes header values as they are: a line break would start a header of its own.
    if (!AccessManager::hasSafeHeaders(req)) {
        const Error e = Error::http(Error::Unknown, QStringLiteral("请求头含有换行或空字符，未发送。"));
        QMetaObject::invokeMethod(this, [this, id, e] { fail(id, e, false); }, Qt::QueuedConnection);
        return;
    }

    QNetworkReply *reply = nullptr;
    switch (r.kind) {
    case HttpRequest::Kind::FormPost:
        req.setRawHeader("Content-Type", kFormType);
        // The form body uses the same encoding and key order as a GET query.
        reply = manager().post(req, FormEncoding::query(r.parameters));
        break;
    case HttpRequest::Kind::MultipartPost: {
        // A fresh boundary for each request, so a fixed one can never turn up inside the file
        // bytes.
        const QByteArray boundary = FormEncoding::newBoundary();
        req.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        reply = manager().post(req, FormEncoding::multipart(r.parameters, r.files, boundary));
        break;
    }
    case HttpRequest::Kind::Get:
        reply = manager().get(req);
        break;
    }
    p.reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, id] { onFinished(id); });
    // The body is taken as it arrives and the reply aborted once it passes the limit, so a reply
    // that never ends costs no more than the limit and fails at once rather than at the time-out.
    const qint64 limit = r.maxReplySize;
    // Size overflow fails with abortReply true, so the transfer is stopped and not left to run to
    // its end.
    BoundedBody::attach(reply, limit, [this, id, limit] { fail(id, tooLarge(limit), true); });
    // A negative timeout is clamped to zero. The timer is cancelled by take() when the request
    // ends any other way.
    p.timer = core::Scheduler::shared().after(
        std::max(0.0, r.timeout),
        [this, id] { fail(id, Error::http(Error::TimedOut, QStringLiteral("请求超时。")), true); }, this);
}

std::unique_ptr<HttpClient::Pending> HttpClient::take(RequestId id)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return nullptr;
    std::unique_ptr<Pending> p = std::move(it->second);
    m_pending.erase(it);
    // Cancelling the timer and cutting both connections leaves no second path that could end the
    // same request. A null return for an id already ended is how every late event is ignored.
    if (p->timer)
        core::Scheduler::shared().cancel(p->timer);
    disconnect(p->receiverGone);
    // Whatever the reply does from now on (a late finish, an abort, more data) reaches nobody.
    if (p->reply)
        disconnect(p->reply, nullptr, this, nullptr);
    return p;
}

void HttpClient::fail(RequestId id, const Error &error, bool abortReply)
{
    std::unique_ptr<Pending> p = take(id);
    if (!p)
        return;
    if (p->reply) {
        // Aborted only when the transfer may still be running (time-out, overflow). In every case
        // it is deleted later, since one of its signals may still be on the stack.
        if (abortReply)
            p->reply->abort();
        p->reply->deleteLater();
    }
    // The callback runs once the record is gone, so it may send new requests or delete its
    // receiver without touching this one.
    if (p->receiverAlive() && p->failure)
        p->failure(error);
}

void HttpClient::onFinished(RequestId id)
{
    std::unique_ptr<Pending> p = take(id);
    if (!p || !p->reply)
        return;
    QNetworkReply &reply = *p->reply;
    // Deleted later, since this runs inside the reply's own finished signal.
    reply.deleteLater();
    if (!p->receiverAlive())
        return;

    auto failWith = [&](const Error &e) {
        if (p->failure)
            p->failure(e);
    };

    const QVariant statusAttr = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    // Status is judged before the transport error: a reply whose status is outside 200-299 fails
    // as BadServerResponse even when it also carries a network error. Only a reply with no status
    // falls through to transportError.
    if (statusAttr.isValid() && (status < 200 || status > 299)) {
        QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        if (reason.isEmpty())
            reason = QStringLiteral("HTTP");
        failWith(Error::http(Error::BadServerResponse,
                             QStringLiteral("请求失败：%1 (%2)").arg(reason).arg(status)));
        return;
    }
    if (reply.error() != QNetworkReply::NoError) {
        failWith(transportError(reply));
        return;
    }

    // An empty optional means the body passed maxReplySize.
    std::optional<QByteArray> body = BoundedBody::of(&reply)->take();
    if (!body) {
        failWith(tooLarge(std::max<qint64>(0, p->request.maxReplySize)));
        return;
    }

    HttpResponse r;
    r.url = reply.url();
    r.statusCode = status;
    r.body = std::move(*body);
    splitContentType(QString::fromLatin1(reply.rawHeader("Content-Type")), &r.mediaType, &r.charset);
    const QSet<QString> &accepted = p->request.acceptedTypes;
    // An empty body with no Content-Type passes any filter. E.g. a 204 without a content type
    // succeeds even when only application/json is accepted.
    if (!accepted.isEmpty() && !accepted.contains(r.mediaType) && !(r.mediaType.isEmpty() && r.body.isEmpty())) {
        failWith(Error::http(Error::UnacceptableContentType,
                             QStringLiteral("请求失败：不可接受的内容类型：%1")
                                 .arg(r.mediaType.isEmpty() ? QStringLiteral("(无)") : r.mediaType)));
        return;
    }
    Error notJson;
    if (!readBody(r, &notJson)) {
        failWith(notJson);
        return;
    }
    if (p->success)
        p->success(r);
}

// Takes at most six languages, weighted 1, 0.9, 0.8 and on in their order. Empty entries, C and
// POSIX are skipped without using up a weight. E.g. ["zh-CN", "C", "en"] gives "zh-CN;q=1,
// en;q=0.9".
QString HttpClient::acceptLanguageFor(const QStringList &languages)
{
    QStringList parts;
    for (const QString &lang : languages) {
        if (parts.size() >= 6)
            break;
        if (lang.isEmpty() || lang == QLatin1String("C") || lang == QLatin1String("POSIX"))
            continue;
        const float q = 1.0f - float(parts.size()) * 0.1f;
        char buf[256];
        // %0.1g prints one significant digit, so the first weight reads 1 and the sixth 0.5.
        // snprintf cuts a language longer than the buffer rather than overrunning it.
        std::snprintf(buf, sizeof buf, "%s;q=%0.1g", lang.toUtf8().constData(), double(q));
        parts << QString::fromUtf8(buf);
    }
    if (parts.isEmpty())
        return QStringLiteral("en;q=1");
    return parts.join(QStringLiteral(", "));
}

QString HttpClient::acceptLanguage() { return acceptLanguageFor(QLocale().uiLanguages()); }

QString HttpClient::userAgent()
{
    // Without a GUI application the scale reads 1.00.
    const double scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    char buf[512];
    // The scale is printed with two decimals (2 becomes 2.00). start() strips non-ASCII from the
    // result before it becomes a header.
    std::snprintf(buf, sizeof buf, "%s/%s (%s; iOS %s; Scale/%0.2f)",
                  core::Bundle::executableName().toUtf8().constData(),
                  core::Bundle::shortVersion().toUtf8().constData(), machineProductName().toUtf8().constData(),
                  QSysInfo::productVersion().toUtf8().constData(), scale);
    return QString::fromUtf8(buf);
}

} // namespace net
