#include "platform/net/AccessManager.h"
#include "platform/net/CurlReply.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkProxyFactory>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>

namespace net {

namespace {

// The reply of a request that was not sent: fails on the next turn of the loop, as a transfer
// that could not start would.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request, const QString &message,
                 QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setError(ProtocolInvalidOperationError, message);
        QMetaObject::invokeMethod(
            this,
            [this] {
                setFinished(true);
                emit errorOccurred(error());
                emit finished();
            },
            Qt::QueuedConnection);
    }
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// The method a request goes out with.
QByteArray verbOf(QNetworkAccessManager::Operation op, const QNetworkRequest &request)
{
    switch (op) {
    case QNetworkAccessManager::HeadOperation: return "HEAD";
    case QNetworkAccessManager::GetOperation: return "GET";
    case QNetworkAccessManager::PutOperation: return "PUT";
    case QNetworkAccessManager::PostOperation: return "POST";
    case QNetworkAccessManager::DeleteOperation: return "DELETE";
    default: return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    }
}

} // namespace

AccessManager::AccessManager(QObject *parent) : QNetworkAccessManager(parent), m_curl(&CurlEngine::shared())
{
    // Process-wide in Qt; our managers ask the system (libproxy: the desktop's settings, then
    // http_proxy, https_proxy and no_proxy) unless the application has set a proxy of its own,
    // which Qt's call would drop. Once: a proxy set later replaces the system's factory itself.
    static const bool once = [] {
        const QNetworkProxy::ProxyType type = QNetworkProxy::applicationProxy().type();
        if (type == QNetworkProxy::NoProxy || type == QNetworkProxy::DefaultProxy)
            QNetworkProxyFactory::setUseSystemConfiguration(true);
        return true;
    }();
    Q_UNUSED(once);
}

bool AccessManager::isSafeHeaderValue(const QByteArray &value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

bool AccessManager::hasSafeHeaders(const QNetworkRequest &request)
{
    const QList<QByteArray> names = request.rawHeaderList();
    return std::all_of(names.begin(), names.end(), [&](const QByteArray &name) {
        return isSafeHeaderValue(name) && isSafeHeaderValue(request.rawHeader(name));
    });
}

QNetworkReply *AccessManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    if (!hasSafeHeaders(request))
        return new RefusedReply(op, request, QStringLiteral("请求头含有换行或空字符，未发送。"), this);
    const QString scheme = request.url().scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    // What is sent is taken whole now (our bodies are byte arrays); a stream that may still grow
    // cannot be.
    QByteArray body;
    if (outgoingData) {
        if (outgoingData->isSequential())
            return new RefusedReply(op, request, QStringLiteral("请求的内容无法一次读出，未发送。"), this);
        body = outgoingData->readAll();
    }
    const QByteArray verb = verbOf(op, request);
    if (verb.isEmpty() || !isSafeHeaderValue(verb) || verb.contains(' '))
        return new RefusedReply(op, request, QStringLiteral("请求方法无效，未发送。"), this);
    // TLS is set up by the engine, for every request alike: a request's own settings are not
    // silently ignored.
    if (scheme == QLatin1String("https") && request.sslConfiguration() != QSslConfiguration::defaultConfiguration())
        return new RefusedReply(op, request, QStringLiteral("不支持请求自带的 TLS 设置，未发送。"), this);
    const qint64 timeout = request.transferTimeout() > 0 ? request.transferTimeout() : transferTimeout();
    QNetworkReply *reply = new CurlReply(*m_curl, op, request, verb, std::move(body), timeout, this);
    reply->setReadBufferSize(kReadAhead);
    return reply;
}

} // namespace net
