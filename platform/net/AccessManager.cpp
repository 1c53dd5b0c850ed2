#include "platform/net/AccessManager.h"
#include "platform/net/SocketReply.h"

#include <QThread>
#include <algorithm>
#include <atomic>

namespace net {

namespace {

std::atomic<qint64> g_stallMs{0};

bool isToken(const QByteArray &verb)
{
    return !verb.isEmpty() && std::all_of(verb.begin(), verb.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

} // namespace

AccessManager::AccessManager(QObject *parent) : QNetworkAccessManager(parent) {}

void AccessManager::setStallAfterCreate(std::chrono::milliseconds stall) { g_stallMs = stall.count(); }

QNetworkReply *AccessManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool knownVerb =
        op != CustomOperation || isToken(request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray());
    // What is sent is ours and small (forms, pictures): taken whole, so it has a length to announce.
    const bool wholeBody = !outgoingData || !outgoingData->isSequential();
    QNetworkReply *reply = nullptr;
    if (web && knownVerb && wholeBody && op != UnknownOperation) {
        QByteArray body;
        if (outgoingData)
            body = outgoingData->readAll();
        reply = new SocketReply(op, request, std::move(body), redirectPolicy(), this);
    } else {
        reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    }
    if (const qint64 ms = g_stallMs.load(); ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
    return reply;
}

} // namespace net
