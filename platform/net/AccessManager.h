#pragma once
#include <QNetworkAccessManager>
#include <chrono>

namespace net {

// The network access manager every download of ours goes through. http and https transfers run
// as SocketReply on the main thread, so a reply's read buffer bounds what is taken from the peer
// from the first byte on; every other scheme goes to Qt's own handlers.
class AccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit AccessManager(QObject *parent = nullptr);

    // For tests: the main thread stalls this long right after each transfer is created, before the
    // caller sees the reply, as a loaded machine may stall it.
    static void setStallAfterCreate(std::chrono::milliseconds stall);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

} // namespace net
