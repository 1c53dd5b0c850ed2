#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

namespace testsupport {

// A scripted chat server on a loopback port, on its own thread, for what a real server will not
// do: send a client whatever bytes a test gives (a hostile or broken server), or a backlog as fast
// as the socket takes it. It answers one client at a time with the least of XMPP a libstrophe
// client needs: stream header, SASL ANONYMOUS, resource binding, and a room join (the client's own
// presence comes back with status 110). Everything the client sends is kept.
class FakeChatServer {
public:
    explicit FakeChatServer(const QString &domain = QStringLiteral("localhost"));
    ~FakeChatServer();
    FakeChatServer(const FakeChatServer &) = delete;
    FakeChatServer &operator=(const FakeChatServer &) = delete;

    bool start();
    // Listens on `address` (IPv4 or IPv6) instead of loopback.
    bool startOn(const QString &address);
    // An address of this machine that is not loopback (IPv4 first), or none.
    static QString nonLoopbackAddress();
    quint16 port() const { return m_port; }
    QString domain() const { return m_domain; }
    // The full JID the client is bound to.
    QString boundJid() const { return QStringLiteral("viewer@") + m_domain + QStringLiteral("/fake"); }

    // Joins answered so far, and the last room address joined (room@service/nick).
    int joins() const { return m_joins; }
    QString lastJoin() const;
    // Bytes written before each stream header after the login (the stream restarted after SASL),
    // in place of the XML declaration: a DOCTYPE, say.
    void setPrologAfterLogin(const QByteArray &bytes);
    // Bytes to write to the connected client (now, or as soon as one is connected).
    void write(const QByteArray &bytes);
    // Bytes queued by write() and not yet taken by the socket.
    qint64 unwritten() const;
    // Forgets what write() queued and no socket took (a client that left), so the next client does
    // not get it.
    void dropUnwritten();
    // Bytes of write() the sockets took.
    qint64 written() const { return m_written; }
    // Everything the clients sent, and how many connections were accepted and have ended.
    QByteArray received() const;
    int connections() const { return m_connections; }
    int closedConnections() const { return m_closed; }

private:
    void run();
    void drainWake();
    void serve(int fd);
    void handle(int fd, QByteArray &buf);
    void keepLastWords(int fd);
    void sendAll(int fd, const QByteArray &bytes);

    QString m_domain;
    quint16 m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_joins{0};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_closed{0};
    std::atomic<qint64> m_written{0};
    mutable std::mutex m_mutex;
    QByteArray m_outbox;
    QByteArray m_received;
    QString m_lastJoin;
    int m_streams = 0; // stream headers seen on the current connection
    QByteArray m_prologAfterLogin;
};

} // namespace testsupport
