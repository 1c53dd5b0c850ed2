#pragma once
#include "platform/net/Error.h"
#include "platform/net/FormEncoding.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace net {

// A reply the client accepted.
struct HttpResponse {
    QUrl url;
    int statusCode = 0;
    QString mediaType; // lower case, without parameters ("text/html")
    QString charset;   // as declared, lower case; empty when none
    QByteArray body;   // the bytes as received
    // The JSON document of the body, parsed once from its text in the declared charset (UTF-8 when
    // none or unknown); undefined when the body is empty or one space.
    QJsonValue json = QJsonValue(QJsonValue::Undefined);

    // The body decoded in its declared charset, made on each call.
    QString text() const;
};

// One request: what to send and how to judge the reply.
struct HttpRequest {
    enum class Kind { FormPost, MultipartPost, Get };
    Kind kind = Kind::FormPost;
    QString url;
    QVariantMap parameters;   // texts or integers, written as text
    QList<FilePart> files;    // multipart only, in this order after the text parts
    double timeout = 60.0;    // seconds, run on core::Scheduler
    QSet<QString> acceptedTypes; // accepted reply media types; empty accepts any
    // The largest reply body taken, in bytes, whatever its framing; a longer one (or one announced
    // longer) is aborted with Error::ReplyTooLarge as soon as it shows. API replies are small JSON
    // texts.
    qint64 maxReplySize = kApiReplyLimit;

    static constexpr qint64 kApiReplyLimit = 4 * 1024 * 1024;
};

// The HTTP client under the API layer, over one shared QNetworkAccessManager. Every request keeps
// its own options and callbacks; exactly one of the two callbacks runs, once, on the main thread,
// and none once the receiver is gone (the request is then aborted). Callbacks never run inside
// send().
class HttpClient : public QObject {
    Q_OBJECT
public:
    using Success = std::function<void(const HttpResponse &)>;
    using Failure = std::function<void(const Error &)>;
    using RequestId = quint64;

    static HttpClient &shared();

    // `receiver` may be null: the callbacks then always run.
    RequestId send(const HttpRequest &request, const QObject *receiver, Success success, Failure failure);

    RequestId post(const QString &url, const QVariantMap &parameters, double timeout,
                   const QSet<QString> &acceptedTypes, const QObject *receiver, Success success,
                   Failure failure);
    RequestId postMultipart(const QString &url, const QVariantMap &parameters, const QList<FilePart> &files,
                            double timeout, const QSet<QString> &acceptedTypes, const QObject *receiver,
                            Success success, Failure failure);
    RequestId get(const QString &url, const QVariantMap &parameters, double timeout,
                  const QSet<QString> &acceptedTypes, const QObject *receiver, Success success,
                  Failure failure);

    // What the client does with the body of a reply it accepted: reads it in its declared charset
    // and parses the JSON once into `response.json`. False, with `error` set, when a body that is
    // neither empty nor one space is not JSON.
    static bool readBody(HttpResponse &response, Error *error);
    // "text/html; charset=GBK" -> ("text/html", "gbk").
    static void splitContentType(const QString &header, QString *mediaType, QString *charset);

    // Requests sent and not yet answered.
    int pendingCount() const { return int(m_pending.size()); }

    // The default headers that go with every request.
    static QString acceptLanguage();
    static QString userAgent();
    // For tests and odd locales: the languages Accept-Language is built from.
    static QString acceptLanguageFor(const QStringList &languages);

private:
    struct Pending;
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;
    QNetworkAccessManager &manager();
    void start(RequestId id);
    void onFinished(RequestId id);
    void fail(RequestId id, const Error &error, bool abortReply);
    std::unique_ptr<Pending> take(RequestId id);

    QNetworkAccessManager *m_manager = nullptr;
    std::map<RequestId, std::unique_ptr<Pending>> m_pending;
    RequestId m_next = 1;
};

} // namespace net
