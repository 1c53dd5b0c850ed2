#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>

namespace testsupport {

// An HTTP server on loopback, on a thread of its own so it sends as fast as the client takes the
// bytes (at memory speed), whose replies never end:
// headers with `contentType`, then the body close-delimited, in chunks, or announced with a
// Content-Length of `limit`, for as long as the client reads, up to `limit` bytes per reply.
class EndlessHttpServer {
public:
    // Head: the header lines themselves never end.
    enum class Framing { CloseDelimited, Chunked, Announced, Head };
    explicit EndlessHttpServer(const QByteArray &contentType, Framing framing = Framing::CloseDelimited,
                               qint64 limit = 256LL << 20);
    // Compressed bodies that decode to (next to) nothing, with the Content-Encoding each needs.
    enum class Compressed {
        EmptyDeflateBlocks, // "deflate": a zlib header, then empty stored blocks
        EndlessGzipName,    // "gzip": a member's head whose name field never ends
        EmptyGzipMembers,   // "gzip": empty members one after another
        Trickle,            // "gzip": one byte out for every 32 KiB in
    };
    EndlessHttpServer(const QByteArray &contentType, Compressed shape, Framing framing = Framing::CloseDelimited,
                      qint64 limit = 256LL << 20);
    // A shape's body: its Content-Encoding, then `prefix` once and `unit` without end.
    struct Shape {
        QByteArray encoding, prefix, unit;
    };
    static Shape shapeOf(Compressed shape);
    ~EndlessHttpServer();
    EndlessHttpServer(const EndlessHttpServer &) = delete;
    EndlessHttpServer &operator=(const EndlessHttpServer &) = delete;

    // What the socket buffers on both ends may hold beyond what a client has read: a client that
    // stops reading at N bytes has been sent less than N + kBuffered.
    static constexpr qint64 kBuffered = 32LL << 20;

    bool isListening() const { return m_port != 0; }
    QString url(const QString &path = QStringLiteral("/")) const;
    // Body bytes handed to the socket so far.
    qint64 sent() const { return m_sent; }
    // Connections accepted so far.
    int connections() const { return m_connections; }

private:
    // Serves `head` (the status and header lines so far), then `prefix` once and `unit` over and
    // over, as the body in `framing`.
    void serve(QByteArray head, const QByteArray &prefix, const QByteArray &unit, Framing framing, qint64 limit);

    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread, parent of the server and its sockets
    quint16 m_port = 0;
    std::atomic<qint64> m_sent{0};
    std::atomic<int> m_connections{0};
};

// An HTTP server on loopback, on a thread of its own, that answers every request with a redirect
// to `location` whose body never ends (announced with a length no peer reaches, the connection
// kept), sent as fast as the client reads it.
class EndlessRedirectServer {
public:
    explicit EndlessRedirectServer(const QByteArray &location);
    ~EndlessRedirectServer();
    EndlessRedirectServer(const EndlessRedirectServer &) = delete;
    EndlessRedirectServer &operator=(const EndlessRedirectServer &) = delete;

    bool isListening() const { return m_port != 0; }
    QString url(const QString &path = QStringLiteral("/")) const;
    // Body bytes handed to the socket so far.
    qint64 sent() const { return m_sent; }

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent{0};
};

// The process's resident memory at its peak, in bytes, since the last resetPeakMemory() (or the
// start); 0 where the system does not tell. resetPeakMemory() says whether the system took it.
qint64 peakMemory();
bool resetPeakMemory();
// Descriptors the process holds open now.
int openDescriptors();

} // namespace testsupport
