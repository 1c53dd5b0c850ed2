/*
 * Loopback test tools: gzip and deflate encoders for response bodies, a throwaway certificate
 * authority made by running openssl, an HTTP/1.1 server and a forwarding proxy, and a scoped
 * environment override. The server and proxy create their listening socket inside a context object
 * moved to their own QThread. Constructors and destructors reach it through blocking queued calls,
 * so the port is known when the constructor returns, and sockets are deleted on the thread that
 * owns them. Requests are parsed and answered on that thread. The list of received requests is
 * copied out under a mutex.
 */
#include "tests/support/LoopbackWeb.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <zlib.h>

namespace testsupport {

namespace {

// Lowest byte first. For example, v = 0x1234 with bytes = 2 appends 0x34, then 0x12.
void appendLe(QByteArray &out, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xff);
}

// Runs `body` on `context`'s thread and waits for it.
void onThread(QObject *context, const std::function<void()> &body)
{
    // BlockingQueuedConnection deadlocks if called from the context's own thread, so callers must
    // be on another thread.
    QMetaObject::invokeMethod(context, body, Qt::BlockingQueuedConnection);
}

} // namespace

// Builds a gzip stream without compression: after the ten-byte header come deflate stored blocks
// of at most 65535 bytes. Each block starts with a byte whose low bit marks the last block, then
// the length and its ones' complement, little-endian. The trailer is the CRC-32 and the size
// modulo 2^32. For example, 70000 bytes give blocks of 65535 (flag 0) and 4465 (flag 1). The
// do/while still writes one final zero-length block for empty data.
QByteArray gzipStored(const QByteArray &data)
{
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    qsizetype at = 0;
    do {
        const qsizetype n = std::min<qsizetype>(65535, data.size() - at);
        const bool last = at + n >= data.size();
        out += char(last ? 1 : 0);
        appendLe(out, quint32(n), 2);
        appendLe(out, quint32(~n & 0xffff), 2);
        out += data.mid(at, n);
        at += n;
    } while (at < data.size());
    appendLe(out, quint32(crc32_z(0, reinterpret_cast<const Bytef *>(data.constData()), size_t(data.size()))), 4);
    appendLe(out, quint32(data.size()), 4);
    return out;
}

// Here `bits` is zlib's windowBits (up to 15 for a zlib wrapper, negative for raw deflate, plus 16
// for gzip) and `level` is the compression level. The buffer is deflateBound plus slack, so one
// Z_FINISH call should finish. An empty array means init failed or the stream did not end.
QByteArray deflated(const QByteArray &data, int bits, int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const bool whole = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return whole ? out : QByteArray();
}

TestCa::TestCa()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString d = m_dir.path() + QLatin1Char('/');
    QFile ext(d + QStringLiteral("ext.cnf"));
    if (ext.open(QIODevice::WriteOnly))
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:*.velmora.test\nbasicConstraints=CA:FALSE\n");
    ext.close();
    const QList<QStringList> steps{
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out", d + "ca.pem", "-days",
         "2", "-subj", "/CN=Velmora Test CA"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "server.key", "-out", d + "server.csr", "-subj",
         "/CN=127.0.0.1"},
        {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key", "-CAcreateserial",
         "-out", d + "server.pem", "-days", "2", "-extfile", d + "ext.cnf"},
    };
    for (const QStringList &args : steps) {
        QProcess p;
        p.start(programPath(QStringLiteral("openssl")), args);
        // A timeout, a crash or a nonzero exit stops the chain. The command and its stderr go into
        // m_error, and the certificates stay null.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error = QStringLiteral("openssl %1: %2").arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAllStandardError()));
            return;
        }
    }
    auto read = [&](const QString &name) {
        QFile f(d + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    m_ca = QSslCertificate(read(QStringLiteral("ca.pem")));
    m_cert = QSslCertificate(read(QStringLiteral("server.pem")));
    // The key is read as RSA, matching the rsa:2048 requested above.
    m_key = QSslKey(read(QStringLiteral("server.key")), QSsl::Rsa);
}

// Changes the process-wide default SSL configuration, so sockets configured from the default
// afterwards trust this CA. That includes the server's, which copies the default in the
// constructor.
void TestCa::trustInProcess() const
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.addCaCertificate(m_ca);
    QSslConfiguration::setDefaultConfiguration(c);
}

// The name is lowercased because serve() stores header names lowercased. The first match wins. A
// missing header gives an empty array, which toLongLong turns into 0.
QByteArray LoopbackWebServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first == name.toLower())
            return h.second;
    }
    return {};
}

LoopbackWebServer::LoopbackWebServer(Handler handler, const TestCa *tls) : m_handler(std::move(handler)), m_tls(tls)
{
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    onThread(m_context, [this, tls] {
        QTcpServer *server = nullptr;
        if (tls) {
            auto *ssl = new QSslServer(m_context);
            QSslConfiguration c = QSslConfiguration::defaultConfiguration();
            c.setLocalCertificate(tls->certificate());
            c.setPrivateKey(tls->key());
            ssl->setSslConfiguration(c);
            server = ssl;
            // QSslServer offers a socket only after its handshake, hence this signal instead of
            // newConnection.
            QObject::connect(ssl, &QSslServer::pendingConnectionAvailable, ssl, [this, ssl] {
                while (QTcpSocket *s = ssl->nextPendingConnection())
                    serve(s);
            });
        } else {
            server = new QTcpServer(m_context);
            QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
                while (QTcpSocket *s = server->nextPendingConnection())
                    serve(s);
            });
        }
        // If listening fails, m_port stays 0.
        if (server->listen(QHostAddress::LocalHost))
            m_port = server->serverPort();
    });
}

void LoopbackWebServer::serve(QTcpSocket *s)
{
    ++m_connections;
    const int open = ++m_open;
    // Raises m_peak to the number of open connections without a lock. A failed
    // compare_exchange_weak reloads `peak`, and the loop ends once the stored peak is at least
    // `open`. For example, with peak 2 and open 3, it stores 3.
    for (int peak = m_peak; open > peak && !m_peak.compare_exchange_weak(peak, open);) {
    }
    // The buffer is shared with the readyRead lambda, so a request split over several reads is put
    // back together.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
        --m_open;
        s->deleteLater();
    });
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
        *buffer += s->readAll();
        // Handles every complete request already buffered, pipelined ones included. Anything
        // incomplete waits for the next readyRead.
        for (;;) {
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request r;
            // Splitting on '\n' and then trimming also drops each '\r'. Header lines without a
            // colon, or with it in first place, are ignored.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    r.headers.append({lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed()});
            }
            const qsizetype length = r.header("content-length").toLongLong();
            // Without Content-Length the body is empty. With it, the request waits until that many
            // bytes follow the blank line.
            if (buffer->size() < end + 4 + length)
                return;
            r.body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            ++m_requests;
            {
                std::lock_guard lock(m_mutex);
                m_received.append(r);
            }
            const Response out = m_handler(r);
            const QByteArray body = out.gzip ? gzipStored(out.body) : out.body;
            const bool close = r.header("connection").toLower() == "close";
            // The reason phrase is always "X". Content-Length is the size of the encoded body,
            // also for HEAD, whose body is left out below.
            QByteArray head = "HTTP/1.1 " + QByteArray::number(out.status) + " X\r\nContent-Type: " + out.contentType +
                              "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
            if (out.gzip)
                head += "Content-Encoding: gzip\r\n";
            if (close)
                head += "Connection: close\r\n";
            for (const auto &h : out.headers)
                head += h.first + ": " + h.second + "\r\n";
            s->write(head + "\r\n" + (r.method == "HEAD" ? QByteArray() : body));
            // Requests still buffered after a "Connection: close" request are never answered.
            if (close) {
                s->disconnectFromHost();
                return;
            }
        }
    });
    // Data that arrived during the handshake, before the lambdas were connected, would raise no
    // new readyRead. Emitting it here reads that data.
    if (auto *ssl = qobject_cast<QSslSocket *>(s); ssl && ssl->isEncrypted() && ssl->bytesAvailable())
        emit s->readyRead();
}

LoopbackWebServer::~LoopbackWebServer()
{
    // Servers and sockets are deleted on their own thread before that thread stops. The context
    // object is deleted only afterwards.
    onThread(m_context, [this] { qDeleteAll(m_context->children()); });
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

QString LoopbackWebServer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port).arg(path);
}

QList<LoopbackWebServer::Request> LoopbackWebServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

namespace {

// Hands what `from` receives to `to`, `delayMs` later, and closes `to` once `from` is closed and
// everything has gone over.
void relay(QTcpSocket *from, QTcpSocket *to, int delayMs, QByteArray first = {})
{
    // The QPointer becomes null when `to` is destroyed, so later writes to a closed peer do
    // nothing.
    QPointer<QTcpSocket> target(to);
    auto forward = [target, delayMs](const QByteArray &bytes) {
        if (bytes.isEmpty())
            return;
        if (delayMs <= 0) {
            if (target)
                target->write(bytes);
            return;
        }
        // Each chunk gets its own timer with `target` as context, so the timer is dropped if the
        // target goes away first.
        QTimer::singleShot(delayMs, target, [target, bytes] {
            if (target)
                target->write(bytes);
        });
    };
    forward(first);
    QObject::connect(from, &QTcpSocket::readyRead, from, [from, forward] { forward(from->readAll()); });
    QObject::connect(from, &QTcpSocket::disconnected, from, [target, delayMs] {
        // Behind the bytes still held back.
        QTimer::singleShot(std::max(0, delayMs) + 1, target, [target] {
            if (target)
                target->disconnectFromHost();
        });
    });
}

} // namespace

LoopbackProxy::LoopbackProxy(QList<quint16> connectPorts, int delayMs)
    : m_connectPorts(std::move(connectPorts)), m_delayMs(delayMs)
{
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    onThread(m_context, [this] {
        auto *server = new QTcpServer(m_context);
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
            while (QTcpSocket *client = server->nextPendingConnection()) {
                client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                auto head = std::make_shared<QByteArray>();
                auto conn = std::make_shared<QMetaObject::Connection>();
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                *conn = QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, head, conn] {
                    *head += client->readAll();
                    const qsizetype end = head->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    QObject::disconnect(*conn);
                    const qsizetype lineEnd = head->indexOf("\r\n");
                    const QList<QByteArray> line = head->left(lineEnd).split(' ');
                    const QByteArray method = line.value(0), target = line.value(1);
                    QString host;
                    quint16 port = 0;
                    QByteArray toSend;
                    if (method == "CONNECT") {
                        // Splits at the last colon. For example, "a.test:443" gives host "a.test"
                        // and port 443.
                        const qsizetype colon = target.lastIndexOf(':');
                        host = QString::fromLatin1(target.left(colon));
                        port = quint16(target.mid(colon + 1).toUInt());
                        if (!m_connectPorts.contains(port)) {
                            ++m_refused;
                            client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                            client->disconnectFromHost();
                            return;
                        }
                        ++m_tunnels;
                    } else {
                        const QUrl url(QString::fromLatin1(target));
                        if (url.scheme() != QLatin1String("http") || url.host().isEmpty()) {
                            ++m_refused;
                            client->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                            client->disconnectFromHost();
                            return;
                        }
                        ++m_forwarded;
                        host = url.host();
                        // Port 80 is used when the URL names none.
                        port = quint16(url.port(80));
                        // One request a connection: the origin closes after its reply.
                        QByteArray rest;
                        // Drops the connection headers and blank lines. Each header is trimmed of
                        // its '\r' and ended with CRLF again.
                        for (const QByteArray &h : head->mid(lineEnd + 2).split('\n')) {
                            const QByteArray name = h.left(h.indexOf(':')).trimmed().toLower();
                            if (name != "connection" && name != "proxy-connection" && !h.trimmed().isEmpty())
                                rest += h.trimmed() + "\r\n";
                        }
                        toSend = method + ' ' + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + ' ' +
                                 line.value(2) + "\r\n" + rest + "Connection: close\r\n\r\n" + head->mid(end + 4);
                    }
                    // Parented to the client, so it is deleted along with it.
                    auto *upstream = new QTcpSocket(client);
                    upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    const bool tunnel = method == "CONNECT";
                    // Bytes the client sent right after the CONNECT header go upstream first,
                    // ahead of anything relayed later.
                    const QByteArray early = tunnel ? head->mid(end + 4) : QByteArray();
                    // The 200 goes out only once upstream has connected, so an unreachable target
                    // never looks established.
                    QObject::connect(upstream, &QTcpSocket::connected, client, [this, client, upstream, tunnel, toSend, early] {
                        if (tunnel)
                            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                        relay(client, upstream, m_delayMs, tunnel ? early : toSend);
                        relay(upstream, client, m_delayMs);
                    });
                    QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream] {
                        // A failed connect closes the client, unless it still has bytes to write.
                        if (upstream->state() != QAbstractSocket::ConnectedState && client->bytesToWrite() == 0)
                            client->disconnectFromHost();
                    });
                    // Names under .test exist only here: the tests' servers on loopback.
                    upstream->connectToHost(host.endsWith(QLatin1String(".test")) ? QStringLiteral("127.0.0.1") : host,
                                            port);
                });
            }
        });
        if (server->listen(QHostAddress::LocalHost))
            m_port = server->serverPort();
    });
}

LoopbackProxy::~LoopbackProxy()
{
    onThread(m_context, [this] { qDeleteAll(m_context->children()); });
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

QString LoopbackProxy::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

// A null value unsets the variable, while an empty non-null value sets it empty. Each name's
// earlier state is kept, whether set and with which value.
ScopedEnv::ScopedEnv(std::map<QByteArray, QByteArray> values)
{
    for (const auto &[name, value] : values) {
        m_old[name] = {qEnvironmentVariableIsSet(name.constData()), qgetenv(name.constData())};
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

// Puts each variable back as it was before: set to its old value, or unset.
ScopedEnv::~ScopedEnv()
{
    for (const auto &[name, old] : m_old) {
        if (old.first)
            qputenv(name.constData(), old.second);
        else
            qunsetenv(name.constData());
    }
}

} // namespace testsupport
