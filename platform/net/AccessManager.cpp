#include "platform/net/AccessManager.h"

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
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        const QString message = QStringLiteral("请求头含有换行或空字符，未发送。");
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

} // namespace

AccessManager::AccessManager(QObject *parent) : QNetworkAccessManager(parent)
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
        return new RefusedReply(op, request, this);
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    // Qt hands a transfer without a body to send to its network thread inside the call above; one
    // with a body it starts on the next turn of the loop, and a read buffer set before that never
    // reaches the network thread. Start it here instead, so both are in the same state.
    if (outgoingData)
        QCoreApplication::sendPostedEvents(reply, QEvent::MetaCall);
    // The size goes to the network thread queued right behind the transfer's start: to read past it,
    // that thread would have to connect, send and read between two statements of this one.
    reply->setReadBufferSize(kReadAhead);
    return reply;
}

} // namespace net
