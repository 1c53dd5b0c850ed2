#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

class QTcpSocket;

namespace testsupport {

// A certificate authority of the test's own, made with the openssl command line in a temporary
// folder, and a server certificate it signed for 127.0.0.1, localhost and *.velmora.test.
class TestCa {
public:
    TestCa();
    bool isValid() const { return !m_ca.isNull() && !m_key.isNull(); }
    QSslCertificate ca() const { return m_ca; }
    QSslCertificate certificate() const { return m_cert; }
    QSslKey key() const { return m_key; }
    QString error() const { return m_error; }
    // Makes every new request of the process trust this authority (besides the system's).
    void trustInProcess() const;

private:
    QTemporaryDir m_dir;
    QSslCertificate m_ca, m_cert;
    QSslKey m_key;
    QString m_error;
};

// A small HTTP/1.1 server on loopback, on a thread of its own, plain or over TLS, keeping
// connections alive. Every request is answered by `handler` (run on the server's thread); a reply
// body is sent gzip-encoded when `gzip` is set, whatever the request asked. It counts what a test
// checks: connections open now and at most, connections and requests in all.
class LoopbackWebServer {
public:
    struct Request {
        QByteArray method, target;
        QList<std::pair<QByteArray, QByteArray>> headers; // names lower case
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };
    struct Response {
        int status = 200;
        QByteArray contentType = "text/html";
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool gzip = false;
    };
    using Handler = std::function<Response(const Request &)>;

    // `tls`: the CA whose certificate and key the server presents; null for plain HTTP.
    explicit LoopbackWebServer(Handler handler, const TestCa *tls = nullptr);
    ~LoopbackWebServer();
    LoopbackWebServer(const LoopbackWebServer &) = delete;
    LoopbackWebServer &operator=(const LoopbackWebServer &) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString url(const QString &path = QStringLiteral("/")) const;
    int openConnections() const { return m_open; }
    int peakConnections() const { return m_peak; }
    int connections() const { return m_connections; }
    int requests() const { return m_requests; }
    // The requests received so far, oldest first.
    QList<Request> received() const;

private:
    void serve(QTcpSocket *socket);
    Handler m_handler;
    bool m_tls = false;
    QThread m_thread;
    QObject *m_context = nullptr;
    quint16 m_port = 0;
    std::atomic<int> m_open{0}, m_peak{0}, m_connections{0}, m_requests{0};
    mutable std::mutex m_mutex;
    QList<Request> m_received;
};

// An HTTP proxy on loopback, on a thread of its own, as most are set up: CONNECT only to the ports
// in `connectPorts` (TLS), any other CONNECT refused with 403; plain requests in absolute form
// ("GET http://host:port/path") forwarded. A host name under .test is taken to be 127.0.0.1 (Qt
// never sends a loopback address through a proxy; a name only the proxy knows also shows that the
// request went through it). Every byte it relays in either direction is held
// `delayMs` first (a slow network).
class LoopbackProxy {
public:
    explicit LoopbackProxy(QList<quint16> connectPorts, int delayMs = 0);
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy &) = delete;
    LoopbackProxy &operator=(const LoopbackProxy &) = delete;

    bool isListening() const { return m_port != 0; }
    QString url() const; // "http://127.0.0.1:PORT"
    int tunnels() const { return m_tunnels; }
    int refused() const { return m_refused; }
    int forwarded() const { return m_forwarded; }

private:
    QList<quint16> m_connectPorts;
    int m_delayMs;
    QThread m_thread;
    QObject *m_context = nullptr;
    quint16 m_port = 0;
    std::atomic<int> m_tunnels{0}, m_refused{0}, m_forwarded{0};
};

// Sets environment variables for the life of the object, and puts back what was there.
class ScopedEnv {
public:
    explicit ScopedEnv(std::map<QByteArray, QByteArray> values);
    ~ScopedEnv();

private:
    std::map<QByteArray, std::pair<bool, QByteArray>> m_old;
};

// `data` as a gzip member (stored blocks; what a decoder must take whatever the compression).
QByteArray gzipStored(const QByteArray &data);
// `data` compressed by zlib: `bits` 15 + 16 for gzip, 15 for zlib-wrapped deflate, -15 for raw.
QByteArray deflated(const QByteArray &data, int bits, int level = 6);

} // namespace testsupport
