#pragma once
#include "app/models/AppError.h"
#include "app/models/BaseModel.h"
#include "platform/net/HttpClient.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

// The success callback: the envelope's "data" (QJsonValue::toVariant; a null QVariant when missing
// or null), one model (core::wrap of a QSharedPointer<Model>) or a QVariantList of wrapped models.
using CompleteBlock = std::function<void(const QVariant &)>;
// The failure callback. Errors of the HTTP client keep its domain and code.
using ErrorBlock = std::function<void(const AppError &)>;

// What a reply envelope held: the "data" value on status 1, else the error to report.
struct EnvelopeResult {
    QJsonValue data = QJsonValue(QJsonValue::Undefined); // undefined when missing
    std::optional<AppError> error;
    bool ok() const { return !error.has_value(); }
};

// The base of the four endpoint groups: signed form and multipart POSTs with the common
// parameters, the reply envelope, the model step, the unsigned GET to outside services, the
// token rule and the link builders. Holds no state; every call is one request of its own.
class BaseHttpAPI : public QObject {
    Q_OBJECT
public:
    explicit BaseHttpAPI(QObject *parent = nullptr);

    // Signed form POST (8 s); `complete` gets the envelope's "data" as it is.
    void postRequest(const QString &url, const QVariantMap &parameters, CompleteBlock complete, ErrorBlock error);
    // Signed form POST; "data" mapped to one model of `modelClass` (null class: "data" as it is).
    void postModelRequest(const QString &url, const QVariantMap &parameters, const ModelClass *modelClass,
                          CompleteBlock complete, ErrorBlock error);
    // Signed form POST; "data" mapped to a list of models of `modelClass`.
    void postModelArrayRequest(const QString &url, const QVariantMap &parameters, const ModelClass *modelClass,
                               CompleteBlock complete, ErrorBlock error);

    // Signed multipart POSTs (60 s). JPEG files as parts "filename", named filename1.jpg, ...
    void uploadFilesFileDataArray(const QString &url, const QVariantMap &parameters,
                                  const QList<QByteArray> &fileDataArray, CompleteBlock complete, ErrorBlock error);
    // One JPEG part per entry, named by its key, file name key + ".jpg", in key order.
    void uploadKeyFiles(const QString &url, const QVariantMap &parameters, const QMap<QString, QByteArray> &fileDataArray,
                        CompleteBlock complete, ErrorBlock error);
    // Parts "filename", file name the key's last path component, media type the key's extension.
    void uploadFilesFileDataDict(const QString &url, const QVariantMap &parameters,
                                 const QMap<QString, QByteArray> &fileDataDict, CompleteBlock complete,
                                 ErrorBlock error);

    // Unsigned GET (8 s) to an outside service; `complete` gets the parsed JSON reply, no envelope.
    void getReqeust(const QString &url, const QVariantMap &parameters, CompleteBlock complete, ErrorBlock error);

    // What a signed POST hands its success callback: "data" as it is, one model or a list.
    enum class ReplyKind { Raw, Model, Models };
    // The whole handling of an accepted reply: the envelope, then the model step for `kind`.
    static void handleReply(const net::HttpResponse &response, ReplyKind kind, const ModelClass *modelClass,
                            const CompleteBlock &complete, const ErrorBlock &error);

    // The reply envelope over an accepted reply.
    static void success(const net::HttpResponse &response, const CompleteBlock &complete, const ErrorBlock &error);
    // The envelope read from the reply's document as the HTTP client parsed it: a JSON object,
    // "status" 1 gives "data", any other status the error with that code and "failed" (or
    // "数据格式错误"). An undefined document (an empty body) fails as JSON that did not parse.
    static EnvelopeResult readEnvelope(const QJsonValue &root);
    // The same over a text (parsed here).
    static EnvelopeResult readEnvelope(const QString &text);
    // The model step: nothing without `complete`; the payload as it is without a class.
    static void parseModel(const QJsonValue &payload, const ModelClass *modelClass, const CompleteBlock &complete,
                           const ErrorBlock &error);
    static void parseModels(const QJsonValue &payload, const ModelClass *modelClass, const CompleteBlock &complete,
                            const ErrorBlock &error);
    // Calls `error`, when given, with the app's domain, `code` and `text`.
    static void didError(int code, const QString &text, const ErrorBlock &error);

    // The token rule: adds "token" when a user is signed in; with nobody signed in and `must`,
    // reports 1001 "not token" and answers false (the caller sends nothing).
    static bool addCurrentUserToken(QVariantMap *parameters, bool must, const ErrorBlock &error);

    // Adds "ostype", "version", "appver", "timestamp" and then "sign".
    static void requestSignWithMethod(const QString &method, const QString &url, QVariantMap &parameters);
    static void postRequestSign(const QString &url, QVariantMap &parameters);
    // The signature over method, URL, the parameters in key order and the application digest.
    static QString requestSign(const QString &method, const QString &url, const QVariantMap &parameters);
    // The text that requestSign escapes and digests (for tests and diagnostics).
    static QString signatureText(const QString &method, const QString &url, const QVariantMap &parameters);
    // MD5 of the UTF-8 bytes as 32 upper-case hex digits.
    static QString md5(const QString &text);
    // Upper-case MD5 of the bundle identifier, computed once.
    static QString applicationDigest();

    // Share link: sets "ostype" = "2" in `parameters`, then url?key=value&... with every value
    // escaped (RFC 3986 unreserved set), no signature.
    static QString urlGetRequestSign(const QString &url, QVariantMap &parameters);
    // Signed GET link over all parameters, "sign" included, values escaped the same way.
    static QString getRequestSign(const QString &url, QVariantMap &parameters);

    // "http://" + API host + path.
    static QString apiUrl(const QString &path);

    static constexpr double kFormTimeout = 8.0;
    static constexpr double kUploadTimeout = 60.0;

private:
    void postSigned(const QString &url, const QVariantMap &parameters, ReplyKind kind, const ModelClass *modelClass,
                    CompleteBlock complete, ErrorBlock error);
    void uploadSigned(const QString &url, const QVariantMap &parameters, const QList<net::FilePart> &files,
                      CompleteBlock complete, ErrorBlock error);
};
