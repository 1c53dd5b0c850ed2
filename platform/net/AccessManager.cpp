#include "platform/net/AccessManager.h"
#include "platform/net/CurlReply.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkProxyFactory>
#include <QNetworkReply>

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

AccessManager::AccessManager(QObject *parent) : QNetworkAccessManager(parent), m_curl(new CurlEngine(this))
{
    // Process-wide in Qt; every manager of ours asks the system (libproxy: the desktop's settings,
    // then http_proxy, https_proxy and no_proxy).
    QNetworkProxyFactory::setUseSystemConfiguration(true);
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
    QNetworkReply *reply = new CurlReply(m_curl, op, request, verb, std::move(body), this);
    reply->setReadBufferSize(kReadAhead);
    return reply;
}

} // namespace net
