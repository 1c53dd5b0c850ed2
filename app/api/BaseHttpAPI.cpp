/*
 * Sends the service's HTTP requests and turns their replies into callbacks. Signed POSTs and
 * multipart uploads work on a copy of the caller's parameters, to which ostype, version, appver, a
 * timestamp and an MD5 sign are added. The reply's JSON envelope is then read: status 1 passes
 * "data" on either raw or mapped to models, and any other status becomes an AppError that carries
 * "failed". Plain GETs carry no signature and hand back the whole JSON. Transport failures reach
 * the error callback through fromNet, and an empty callback is simply skipped.
 */
#include "app/api/BaseHttpAPI.h"

#include "app/api/ApiConstants.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVStringCategory.h"
#include "platform/core/Variant.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/Digest.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Content types accepted for signed POST and upload replies; the set is built once on first use.
const QSet<QString> &formReplyTypes()
{
    static const QSet<QString> types{QStringLiteral("text/html")};
    return types;
}

const QSet<QString> &getReplyTypes()
{
    // Content types accepted for plain GET replies.
    static const QSet<QString> types{QStringLiteral("text/plain"), QStringLiteral("application/json")};
    return types;
}

int clampToInt(qint64 v)
{
    // Saturates rather than wraps: 3000000000 becomes 2147483647.
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A status written as text reads like the platform's integer-from-text: leading white space, an
// optional sign, then the leading digits; no digits reads 0; too large saturates.
int statusFromText(const QString &text)
{
    // Worked case: "  -12ab" skips the spaces, reads the sign and the digits 1 and 2, stops at 'a'
    // and returns -12; "abc" returns 0.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            break;
        // The value stops growing once it reaches 2^40, far above the int range, so the qint64
        // cannot overflow; clampToInt then saturates, so "99999999999" gives 2147483647.
        if (value < (qint64(1) << 40))
            value = value * 10 + (c - u'0');
    }
    return clampToInt(negative ? -value : value);
}

int statusFromNumber(double d)
{
    // NaN reads 0 and values beyond the int range saturate; anything else truncates toward zero,
    // so 1.9 gives 1 and -1.9 gives -1.
    if (std::isnan(d))
        return 0;
    if (d >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (d <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(std::trunc(d));
}

// A reply that is not an envelope at all (root not an object, "status" of no readable kind).
AppError notAnEnvelope() { return AppError::parseFailed(); }

// The envelope's "status" value as a code (missing reads 0); none for a null, array or object.
std::optional<int> statusOf(const QJsonValue &s)
{
    switch (s.type()) {
    case QJsonValue::Undefined:
        // A missing "status" reads 0, so such a reply fails with code 0 rather than being treated
        // as not an envelope.
        return 0;
    case QJsonValue::Double:
        return statusFromNumber(s.toDouble());
    case QJsonValue::Bool:
        // A boolean true reads 1, so it counts as success.
        return s.toBool() ? 1 : 0;
    case QJsonValue::String:
        return statusFromText(s.toString());
    default:
        return std::nullopt;
    }
}

QVariant rawData(const QJsonValue &data)
{
    // A missing payload and a JSON null both become an invalid QVariant.
    if (data.isUndefined() || data.isNull())
        return {};
    return data.toVariant();
}

AppError fromNet(const net::Error &e) { return AppError(e.code, e.message, e.domain); }

QString valueText(const QVariant &value) { return net::FormEncoding::valueText(value); }

QString linkFrom(const QString &url, const QVariantMap &parameters)
{
    QStringList pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + QRVStringCategory::URLValueEncoding(valueText(it.value()));
    return url + QLatin1Char('?') + pairs.join(QLatin1Char('&'));
}

} // namespace

BaseHttpAPI::BaseHttpAPI(QObject *parent) : QObject(parent) {}

QString BaseHttpAPI::apiUrl(const QString &path)
{
    // Always plain http; the path is expected to start with a slash, as the api paths do.
    return QStringLiteral("http://") + core::Bundle::apiHost() + path;
}

// --- requests ---------------------------------------------------------------------------------

void BaseHttpAPI::postSigned(const QString &url, const QVariantMap &parameters, ReplyKind kind,
                             const ModelClass *modelClass, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap signedParameters = parameters; // the caller's map stays as it was
    // Signing fills the copy with ostype, version, appver, timestamp and sign.
    postRequestSign(url, signedParameters);
    net::HttpRequest request;
    request.kind = net::HttpRequest::Kind::FormPost;
    request.url = url;
    request.parameters = signedParameters;
    request.timeout = kFormTimeout;
    request.acceptedTypes = formReplyTypes();
    net::HttpClient::shared().send(
        request, this,
        [kind, modelClass, complete = std::move(complete), error](const net::HttpResponse &response) {
            // The reply goes through the envelope reader, and kind and modelClass decide how
            // "data" is delivered.
            handleReply(response, kind, modelClass, complete, error);
        },
        [error](const net::Error &e) {
            // A transport failure skips the envelope and reaches the error callback with its code,
            // message and domain.
            if (error)
                error(fromNet(e));
        });
}

void BaseHttpAPI::postRequest(const QString &url, const QVariantMap &parameters, CompleteBlock complete,
                              ErrorBlock error)
{
    // The three POST forms differ only in ReplyKind: Raw ignores the class, while Model and Models
    // map "data" through it.
    postSigned(url, parameters, ReplyKind::Raw, nullptr, std::move(complete), std::move(error));
}

void BaseHttpAPI::postModelRequest(const QString &url, const QVariantMap &parameters, const ModelClass *modelClass,
                                   CompleteBlock complete, ErrorBlock error)
{
    postSigned(url, parameters, ReplyKind::Model, modelClass, std::move(complete), std::move(error));
}

void BaseHttpAPI::postModelArrayRequest(const QString &url, const QVariantMap &parameters,
                                        const ModelClass *modelClass, CompleteBlock complete, ErrorBlock error)
{
    postSigned(url, parameters, ReplyKind::Models, modelClass, std::move(complete), std::move(error));
}

void BaseHttpAPI::uploadSigned(const QString &url, const QVariantMap &parameters, const QList<net::FilePart> &files,
                               CompleteBlock complete, ErrorBlock error)
{
    QVariantMap signedParameters = parameters;
    postRequestSign(url, signedParameters);
    net::HttpClient::shared().postMultipart(
        url, signedParameters, files, kUploadTimeout, formReplyTypes(), this,
        [complete = std::move(complete), error](const net::HttpResponse &response) {
            // Upload replies are read as envelopes and delivered raw.
            success(response, complete, error);
        },
        [error](const net::Error &e) {
            if (error)
                error(fromNet(e));
        });
}

void BaseHttpAPI::uploadFilesFileDataArray(const QString &url, const QVariantMap &parameters,
                                           const QList<QByteArray> &fileDataArray, CompleteBlock complete,
                                           ErrorBlock error)
{
    QList<net::FilePart> files;
    for (qsizetype i = 0; i < fileDataArray.size(); ++i) {
        // Every part is named "filename", and the file names count from 1: the third image goes
        // out as "filename3.jpg".
        files.append({QStringLiteral("filename"), QStringLiteral("filename%1.jpg").arg(i + 1),
                      QStringLiteral("image/jpeg"), fileDataArray.at(i)});
    }
    uploadSigned(url, parameters, files, std::move(complete), std::move(error));
}

void BaseHttpAPI::uploadKeyFiles(const QString &url, const QVariantMap &parameters,
                                 const QMap<QString, QByteArray> &fileDataArray, CompleteBlock complete,
                                 ErrorBlock error)
{
    QList<net::FilePart> files;
    for (auto it = fileDataArray.cbegin(); it != fileDataArray.cend(); ++it)
        files.append({it.key(), it.key() + QStringLiteral(".jpg"), QStringLiteral("image/jpeg"), it.value()});
    uploadSigned(url, parameters, files, std::move(complete), std::move(error));
}

void BaseHttpAPI::uploadFilesFileDataDict(const QString &url, const QVariantMap &parameters,
                                          const QMap<QString, QByteArray> &fileDataDict, CompleteBlock complete,
                                          ErrorBlock error)
{
    QList<net::FilePart> files;
    for (auto it = fileDataDict.cbegin(); it != fileDataDict.cend(); ++it) {
        const QFileInfo info(it.key());
        // Each key is a path: "a/b.png" sends the file name "b.png", with the bare suffix "png" in
        // the field that the other uploads fill with "image/jpeg".
        files.append({QStringLiteral("filename"), info.fileName(), info.suffix(), it.value()});
    }
    uploadSigned(url, parameters, files, std::move(complete), std::move(error));
}

void BaseHttpAPI::getReqeust(const QString &url, const QVariantMap &parameters, CompleteBlock complete,
                             ErrorBlock error)
{
    // A plain GET adds no signature or token, and its reply skips the envelope: the whole JSON
    // goes to the completion.
    net::HttpClient::shared().get(
        url, parameters, kFormTimeout, getReplyTypes(), this,
        [complete = std::move(complete)](const net::HttpResponse &response) {
            if (complete)
                complete(rawData(response.json));
        },
        [error](const net::Error &e) {
            if (error)
                error(fromNet(e));
        });
}

// --- envelope and models ------------------------------------------------------------------------

namespace {

EnvelopeResult notParsed(const QJsonParseError &parseError)
{
    EnvelopeResult result;
    // Reports the parser's message and byte offset with code NotJson in the net error domain.
    result.error = AppError(net::Error::NotJson,
                            QStringLiteral("JSON text did not parse: %1 at offset %2")
                                .arg(parseError.errorString())
                                .arg(parseError.offset),
                            net::Error::kDomain);
    return result;
}

} // namespace

EnvelopeResult BaseHttpAPI::readEnvelope(const QString &text)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return notParsed(parseError);
    // A top-level array is passed on, so the next overload rejects it as not an envelope.
    return readEnvelope(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
}

EnvelopeResult BaseHttpAPI::readEnvelope(const QJsonValue &root)
{
    EnvelopeResult result;
    if (root.isUndefined()) {
        // What the client let through unparsed: an empty body or one space, which is no JSON text.
        QJsonParseError parseError;
        // Parsing an empty byte array yields the same error an empty body would give.
        QJsonDocument::fromJson(QByteArray(), &parseError);
        return notParsed(parseError);
    }
    if (!root.isObject()) {
        result.error = notAnEnvelope();
        return result;
    }
    const QJsonObject envelope = root.toObject();
    const std::optional<int> status = statusOf(envelope.value(QStringLiteral("status")));
    // For example {"status": null} or {"status": []}.
    if (!status) {
        result.error = notAnEnvelope();
        return result;
    }
    // {"status":"1","data":{...}} succeeds because the text "1" reads 1; a missing "data" is later
    // delivered raw as an invalid QVariant.
    if (*status == 1) {
        result.data = envelope.value(QStringLiteral("data"));
        return result;
    }
    const QJsonValue failed = envelope.value(QStringLiteral("failed"));
    QString message = api::kDataFormatError;
    if (failed.isString())
        message = failed.toString();
    else if (failed.isDouble())
        message = QString::number(failed.toDouble(), 'g', 16);
    // The error code is the status itself: {"status":0,"failed":"x"} gives code 0 with the text
    // "x".
    result.error = AppError(*status, message);
    return result;
}

void BaseHttpAPI::handleReply(const net::HttpResponse &response, ReplyKind kind, const ModelClass *modelClass,
                              const CompleteBlock &complete, const ErrorBlock &error)
{
    const EnvelopeResult e = readEnvelope(response.json);
    // Every envelope failure, whether parse or status, ends here and never reaches complete.
    if (!e.ok()) {
        if (error)
            error(*e.error);
        return;
    }
    switch (kind) {
    case ReplyKind::Raw:
        if (complete)
            complete(rawData(e.data));
        break;
    case ReplyKind::Model:
        parseModel(e.data, modelClass, complete, error);
        break;
    case ReplyKind::Models:
        parseModels(e.data, modelClass, complete, error);
        break;
    }
}

void BaseHttpAPI::success(const net::HttpResponse &response, const CompleteBlock &complete, const ErrorBlock &error)
{
    // Handled like a Raw POST reply: the envelope is read and "data" is delivered unmapped.
    handleReply(response, ReplyKind::Raw, nullptr, complete, error);
}

namespace {

// The payload mapped by `map` (one model or a list) to the completion, or raw without a class; a
// payload the class does not fit fails with 1005.
template <typename Map>
void deliverMapped(const QJsonValue &payload, const ModelClass *modelClass, Map map, const CompleteBlock &complete,
                   const ErrorBlock &error)
{
    // With no completion nothing is mapped, so a payload that does not fit reports no error
    // either.
    if (!complete)
        return;
    if (!modelClass) {
        // Without a class the payload goes out raw, as with ReplyKind::Raw.
        complete(rawData(payload));
        return;
    }
    const ModelParseResult r = map(*modelClass, payload);
    if (!r.ok()) {
        BaseHttpAPI::didError(AppErrorCodeParseFailed, kParseFailedText, error);
        return;
    }
    complete(r.value);
}

} // namespace

void BaseHttpAPI::parseModel(const QJsonValue &payload, const ModelClass *modelClass, const CompleteBlock &complete,
                             const ErrorBlock &error)
{
    deliverMapped(payload, modelClass, ModelMapper::parseModel, complete, error);
}

void BaseHttpAPI::parseModels(const QJsonValue &payload, const ModelClass *modelClass, const CompleteBlock &complete,
                              const ErrorBlock &error)
{
    deliverMapped(payload, modelClass, ModelMapper::parseModels, complete, error);
}

void BaseHttpAPI::didError(int code, const QString &text, const ErrorBlock &error)
{
    if (error)
        error(AppError(code, text));
}

bool BaseHttpAPI::addCurrentUserToken(QVariantMap *parameters, bool must, const ErrorBlock &error)
{
    // With no map, the call fails only when a token is required.
    if (!parameters)
        return !must;
    CurrentUserHelper &user = CurrentUserHelper::shared();
    if (user.isLogin()) {
        const QString token = user.token();
        // A signed-in user always gets a "token" key, which is empty when the token is null.
        parameters->insert(QStringLiteral("token"), token.isNull() ? QStringLiteral("") : token);
        return true;
    }
    if (must) {
        // Not signed in while a token is required: the error callback gets AppErrorCodeNotToken,
        // and false tells the caller to stop.
        didError(AppErrorCodeNotToken, api::kNotTokenText, error);
        return false;
    }
    // Not signed in and no token needed: returns true without adding a key.
    return true;
}

// --- signature and links ------------------------------------------------------------------------

QString BaseHttpAPI::md5(const QString &text) { return core::Digest::md5Upper(text.toUtf8()); }

QString BaseHttpAPI::applicationDigest()
{
    // Computed once per run from the bundle identifier and appended to every signature text.
    static const QString digest = md5(core::Bundle::bundleIdentifier());
    return digest;
}

void BaseHttpAPI::requestSignWithMethod(const QString &method, const QString &url, QVariantMap &parameters)
{
    parameters.insert(QStringLiteral("ostype"), api::kOsType);
    parameters.insert(QStringLiteral("version"), core::Bundle::shortVersion());
    parameters.insert(QStringLiteral("appver"), core::Bundle::shortVersion());
    parameters.insert(QStringLiteral("timestamp"), qint64(std::trunc(core::Clock::now())));
    // The four keys above go in before signing, so the sign covers them; "sign" goes in afterwards
    // and is not part of its own text.
    const QString sign = requestSign(method, url, parameters);
    parameters.insert(QStringLiteral("sign"), sign);
}

void BaseHttpAPI::postRequestSign(const QString &url, QVariantMap &parameters)
{
    requestSignWithMethod(QStringLiteral("POST"), url, parameters);
}

QString BaseHttpAPI::signatureText(const QString &method, const QString &url, const QVariantMap &parameters)
{
    // QVariantMap iterates its keys in QString order: UTF-16 code units, as the server sorts them.
    QString text = method + url;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        text += it.key() + QLatin1Char('=') + valueText(it.value());
    text += applicationDigest();
    return text;
}

QString BaseHttpAPI::requestSign(const QString &method, const QString &url, const QVariantMap &parameters)
{
    // The whole text is URL-encoded before hashing.
    return md5(QRVStringCategory::URLEncoding(signatureText(method, url, parameters)));
}

QString BaseHttpAPI::urlGetRequestSign(const QString &url, QVariantMap &parameters)
{
    // Only ostype is added, so the link carries no timestamp and no sign.
    parameters.insert(QStringLiteral("ostype"), api::kOsType);
    return linkFrom(url, parameters);
}

QString BaseHttpAPI::getRequestSign(const QString &url, QVariantMap &parameters)
{
    // Signs as a GET, then puts every parameter, the sign included, into the link.
    requestSignWithMethod(QStringLiteral("GET"), url, parameters);
    return linkFrom(url, parameters);
}
