#include "platform/net/AccessManager.h"

#include <QThread>
#include <atomic>

namespace net {

namespace {
std::atomic<qint64> g_stallMs{0};
} // namespace

AccessManager::AccessManager(QObject *parent) : QNetworkAccessManager(parent) {}

void AccessManager::setStallAfterCreate(std::chrono::milliseconds stall) { g_stallMs = stall.count(); }

QNetworkReply *AccessManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    if (const qint64 ms = g_stallMs.load(); ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
    return reply;
}

} // namespace net
