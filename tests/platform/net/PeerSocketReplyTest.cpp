// The socket transfer behind AccessManager against loopback servers: every framing, the errors Qt's
// own stack would give, redirects as the policy says, TLS verification, and what goes out.
#include "platform/net/AccessManager.h"
#include "platform/net/SocketReply.h"

#include "tests/support/TestSupport.h"

#include <QMap>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Answers each connection with the bytes scripted for the request's path (read up to the end of
// its head and body), then closes; records every request.
class ScriptedServer : public QTcpServer {
public:
    // Listens on a free loopback port as soon as it is made. For TLS, the certificate and key are
    // used on every accepted socket.
    explicit ScriptedServer(bool tls = false, QSslCertificate cert = QSslCertificate(), QSslKey key = QSslKey())
        : m_tls(tls), m_cert(std::move(cert)), m_key(std::move(key))
    {
        EXPECT_TRUE(listen(QHostAddress::LocalHost, 0));
    }
    QString url(const QString &path) const
    {
        // Builds an https or http URL for the listening port, with the path and any query appended
        // as given.
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(serverPort()).arg(path);
    }
    // Keyed by the request target exactly as sent, including any query, such as "/form?q=a%20b".
    QMap<QByteArray, QByteArray> replies;
    // Each complete request is stored raw, head and body, in arrival order. Redirect tests index
    // into this list.
    QList<QByteArray> requests;

protected:
    void incomingConnection(qintptr fd) override
    {
        // Sockets are parented to the server and are never deleted early, so each one lives as
        // long as the server.
        QTcpSocket *s = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
        s->setSocketDescriptor(fd);
        if (m_tls) {
            auto *ssl = static_cast<QSslSocket *>(s);
            ssl->setLocalCertificate(m_cert);
            ssl->setPrivateKey(m_key);
            // Starts the handshake on the accepted socket. Data is read only after encryption
            // succeeds, so a failed handshake records no request.
            ssl->startServerEncryption();
        }
        // Shared by the lambda so bytes build up across readyRead calls on this socket.
        auto received = std::make_shared<QByteArray>();
        connect(s, &QTcpSocket::readyRead, s, [this, s, received] {
            *received += s->readAll();
            const qsizetype end = received->indexOf("\r\n\r\n");
            // Waits until the whole head has arrived.
            if (end < 0)
                return;
            const QByteArray head = received->left(end);
            qint64 length = 0;
            // Splitting on LF leaves a trailing CR on each line, which trimmed() removes from the
            // number. 15 is the length of "content-length:".
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // Waits until the announced body has fully arrived as well. Without a Content-Length,
            // length stays 0 and the request counts as complete at the end of the head.
            if (received->size() < end + 4 + length)
                return;
            requests << *received;
            // The second space-separated token of the head is the request target from the request
            // line.
            const QByteArray path = head.split(' ').value(1);
            // A path with no script gets a 500, so a request to the wrong target shows up as an
            // error.
            s->write(replies.value(path, "HTTP/1.1 500 Unscripted\r\nContent-Length: 0\r\n\r\n"));
            // Closes after every reply, so each request uses its own connection.
            s->disconnectFromHost();
        });
    }

private:
    bool m_tls;
    QSslCertificate m_cert;
    QSslKey m_key;
};

// What one reply reported, collected from its signals.
struct Result {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QVariant status;
    QByteArray body;
    QUrl url;
    QList<QUrl> redirects;
    // Counted so a reply that emits finished twice fails the check.
    int finishedCount = 0;
};

Result fetch(QNetworkAccessManager &manager, QNetworkRequest request, const QByteArray &postBody = QByteArray(),
             bool post = false)
{
    QNetworkReply *reply = post ? manager.post(request, postBody) : manager.get(request);
    // Confirms that AccessManager gave a SocketReply, so the tests exercise that class rather than
    // Qt's stock HTTP stack.
    EXPECT_NE(dynamic_cast<net::SocketReply *>(reply), nullptr);
    auto r = std::make_shared<Result>();
    // The body is gathered as it arrives and again on finished, so data read before and at the end
    // are both kept.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [r, reply] { r->body += reply->readAll(); });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [r](const QUrl &u) { r->redirects << u; });
    QObject::connect(reply, &QNetworkReply::finished, reply, [r, reply] {
        ++r->finishedCount;
        r->body += reply->readAll();
        r->error = reply->error();
        r->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        r->url = reply->url();
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return r->finishedCount > 0; }));
    // Runs the event loop for 50 ms more so that a second finished signal, if any, is counted.
    testsupport::waitUntil([] { return false; }, 50); // a second finished would show
    EXPECT_EQ(r->finishedCount, 1);
    // Deleted later because the reply's own signals may still be in flight.
    reply->deleteLater();
    return *r;
}

TEST(PeerSocketReply, FramingsAndTheirErrors)
{
    ScriptedServer server;
    // A shared status line and Content-Type; each case appends its own framing headers.
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    const struct {
        const char *path;
        QByteArray reply;
        QNetworkReply::NetworkError error;
        QByteArray body;
    } cases[] = {
        {"/length", ok + "Content-Length: 5\r\n\r\nhello", QNetworkReply::NoError, "hello"},
        {"/chunked", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1;x\r\n!\r\n0\r\nX-T: y\r\n\r\n",
         QNetworkReply::NoError, "hello!"},
        {"/close", "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(300000, 'c'), QNetworkReply::NoError, QByteArray(300000, 'c')},
        {"/short", ok + "Content-Length: 10\r\n\r\nhello", QNetworkReply::RemoteHostClosedError, "hello"},
        {"/badchunk", ok + "Transfer-Encoding: chunked\r\n\r\nxyz\r\nhello\r\n0\r\n\r\n", QNetworkReply::ProtocolFailure,
         ""},
        {"/bighead", ok + "X-Big: " + QByteArray(net::HttpResponseParser::kMaxHeadBytes, 'h') + "\r\n\r\n",
         QNetworkReply::ProtocolFailure, ""},
        {"/nothttp", "<html>hello</html>", QNetworkReply::ProtocolFailure, ""},
        {"/empty", "", QNetworkReply::RemoteHostClosedError, ""},
        {"/missing", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", QNetworkReply::ContentNotFoundError,
         "gone"},
        {"/broken", "HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\n:(", QNetworkReply::InternalServerError, ":("},
    };
    // One manager serves every case, so the cases also check that each reply ends on its own.
    net::AccessManager manager;
    for (const auto &c : cases) {
        // Each case is scripted under its own path on the same server.
        server.replies[c.path] = c.reply;
        const Result r = fetch(manager, QNetworkRequest(QUrl(server.url(QLatin1String(c.path)))));
        EXPECT_EQ(r.error, c.error) << c.path;
        // Failed transfers keep what arrived before the error, as /short keeps "hello", while
        // parse failures report an empty body.
        EXPECT_EQ(r.body, c.body) << c.path;
    }

    // What the callers read besides the body.
    server.replies["/meta"] = "HTTP/1.1 201 Made It\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: 2\r\n"
                              "X-Twice: a\r\nX-Twice: b\r\n\r\nhi";
    // This reply is read directly instead of through fetch, so its headers and attributes can be
    // checked before it is deleted.
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(server.url(QStringLiteral("/meta")))));
    int metaSeen = 0;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        ++metaSeen;
        // Headers, including Content-Length, must be available by the time metaDataChanged fires.
        EXPECT_EQ(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 2);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
    // Metadata is announced exactly once, even with a duplicated header.
    EXPECT_EQ(metaSeen, 1);
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), QStringLiteral("Made It"));
    // The raw header lookup ignores case, and the value is returned unparsed.
    EXPECT_EQ(reply->rawHeader("content-type"), "text/html; charset=gbk");
    // Repeated headers are joined with ", " in the order received.
    EXPECT_EQ(reply->rawHeader("X-Twice"), "a, b");
    EXPECT_EQ(reply->readAll(), "hi");
    delete reply;
}

// Nothing past the read buffer is taken from the socket while the caller does not read, however
// long it waits; once it reads, the transfer goes on.
TEST(PeerSocketReply, TakesNoMoreThanTheReadBufferAhead)
{
    using Framing = testsupport::EndlessHttpServer::Framing;
    // Only framings whose bodies never end. An announced length is left out of this loop.
    for (const Framing framing : {Framing::CloseDelimited, Framing::Chunked}) {
        testsupport::EndlessHttpServer endless("text/plain", framing);
        net::AccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(endless.url()))));
        constexpr qint64 kAhead = 10000;
        // Caps the bytes the reply may hold ahead of the caller at 10000.
        reply->setReadBufferSize(kAhead);
        ASSERT_TRUE(testsupport::waitUntil([&] { return reply->bytesAvailable() > 0; })) << int(framing);
        // Waits 300 ms without reading, giving the reply time to overrun the buffer if it were
        // going to.
        testsupport::waitUntil([] { return false; }, 300);
        EXPECT_LE(reply->bytesAvailable(), kAhead) << int(framing);
        // Twenty read-and-refill rounds show the transfer resumes after each read and stays within
        // the cap each time.
        for (int i = 0; i < 20; ++i) {
            EXPECT_FALSE(reply->readAll().isEmpty());
            ASSERT_TRUE(testsupport::waitUntil([&] { return reply->bytesAvailable() > 0; })) << int(framing);
            EXPECT_LE(reply->bytesAvailable(), kAhead) << int(framing);
        }
        // The endless body never completes on its own.
        EXPECT_FALSE(reply->isFinished());
        // Closing the reply stops the download as aborting it does.
        if (framing == Framing::Chunked)
            reply->close();
        else
            reply->abort();
        // Either way of stopping gives the same cancel error and finishes the reply.
        EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
        EXPECT_TRUE(reply->isFinished());
    }
}

TEST(PeerSocketReply, RequestsCarryTheirHeadersAndBodyAndNothingElse)
{
    ScriptedServer server;
    // The fragment is absent from the scripted key, so a request that included "#frag" would get
    // the 500.
    server.replies["/form?q=a%20b"] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    net::AccessManager manager;
    QNetworkRequest request(QUrl(server.url(QStringLiteral("/form?q=a%20b#frag"))));
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setRawHeader("User-Agent", "Tester/1");
    // A value with a line break would add a header of the peer's choosing: it is not sent.
    request.setRawHeader("X-Evil", "a\r\nInjected: 1");
    const Result r = fetch(manager, request, "a=1&b=2", true);
    EXPECT_EQ(r.error, QNetworkReply::NoError);
    ASSERT_EQ(server.requests.size(), 1);
    const QByteArray sent = server.requests.at(0);
    // The request line carries the path and query, still percent-encoded, without the fragment.
    EXPECT_TRUE(sent.startsWith("POST /form?q=a%20b HTTP/1.1\r\n")) << sent.toStdString();
    // Host includes the explicit port.
    EXPECT_TRUE(sent.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(server.serverPort()) + "\r\n"));
    EXPECT_TRUE(sent.contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    EXPECT_TRUE(sent.contains("\r\nUser-Agent: Tester/1\r\n"));
    // "a=1&b=2" is 7 bytes.
    EXPECT_TRUE(sent.contains("\r\nContent-Length: 7\r\n"));
    // Every request asks the peer to close afterward.
    EXPECT_TRUE(sent.contains("\r\nConnection: close\r\n"));
    EXPECT_TRUE(sent.endsWith("\r\n\r\na=1&b=2"));
    EXPECT_FALSE(sent.contains("Injected"));
    // No compression is requested, so the body is received exactly as the server sends it.
    EXPECT_FALSE(sent.toLower().contains("accept-encoding"));
}

TEST(PeerSocketReply, RedirectsFollowThePolicy)
{
    ScriptedServer server;
    ScriptedServer other;
    const QByteArray final = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal";
    other.replies["/final"] = final;
    server.replies["/r1"] = "HTTP/1.1 302 Found\r\nLocation: /r2\r\nContent-Length: 0\r\n\r\n";
    server.replies["/r2"] =
        "HTTP/1.1 301 Moved\r\nLocation: " + other.url(QStringLiteral("/final")).toLatin1() + "\r\n\r\n";
    server.replies["/ftp"] = "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/x\r\n\r\n";
    // Redirects back to itself, so the loop ends only through the redirect limit.
    server.replies["/loop"] = "HTTP/1.1 307 Again\r\nLocation: /loop\r\n\r\n";
    server.replies["/see"] = "HTTP/1.1 303 See Other\r\nLocation: /target\r\n\r\n";
    server.replies["/keep"] = "HTTP/1.1 307 Temporary\r\nLocation: /target\r\n\r\n";
    server.replies["/target"] = final;
    net::AccessManager manager;

    // A chain of relative and absolute moves ends on the last address.
    const Result chain = fetch(manager, QNetworkRequest(QUrl(server.url(QStringLiteral("/r1")))));
    // No error is reported for the 302 and 301 on the way.
    EXPECT_EQ(chain.error, QNetworkReply::NoError);
    EXPECT_EQ(chain.body, "final");
    EXPECT_EQ(chain.status.toInt(), 200);
    // The reply's URL becomes the final address on the other server.
    EXPECT_EQ(chain.url, QUrl(other.url(QStringLiteral("/final"))));
    // One redirected signal for each hop: r1 to r2, then r2 to /final.
    EXPECT_EQ(chain.redirects.size(), 2);

    // Manual: the redirect itself is the answer.
    QNetworkRequest manual(QUrl(server.url(QStringLiteral("/r1"))));
    manual.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const Result m = fetch(manager, manual);
    EXPECT_EQ(m.error, QNetworkReply::NoError);
    // With the manual policy, the 302 is returned as a normal reply.
    EXPECT_EQ(m.status.toInt(), 302);

    const Result ftp = fetch(manager, QNetworkRequest(QUrl(server.url(QStringLiteral("/ftp")))));
    // A redirect to a non-HTTP scheme fails instead of being followed.
    EXPECT_EQ(ftp.error, QNetworkReply::ProtocolUnknownError);

    QNetworkRequest loop(QUrl(server.url(QStringLiteral("/loop"))));
    loop.setMaximumRedirectsAllowed(3);
    // Requests are counted from here, because the list already holds every earlier request.
    const int before = int(server.requests.size());
    const Result tooMany = fetch(manager, loop);
    EXPECT_EQ(tooMany.error, QNetworkReply::TooManyRedirectsError);
    // The original request plus three follows makes 4. The fourth redirect exceeds the limit of 3
    // and fails without a fifth request.
    EXPECT_EQ(server.requests.size() - before, 4);

    // 303 asks again with GET and no body; 307 sends the POST again.
    const int sent = int(server.requests.size());
    // This adds two requests: sent is the POST to /see and sent + 1 is the follow to /target.
    EXPECT_EQ(fetch(manager, QNetworkRequest(QUrl(server.url(QStringLiteral("/see")))), "x=1", true).body, "final");
    EXPECT_TRUE(server.requests.at(sent + 1).startsWith("GET /target "));
    EXPECT_FALSE(server.requests.at(sent + 1).contains("x=1"));
    EXPECT_EQ(fetch(manager, QNetworkRequest(QUrl(server.url(QStringLiteral("/keep")))), "x=1", true).body, "final");
    // The second pair starts at sent + 2, so sent + 3 is the repeated request to /target.
    EXPECT_TRUE(server.requests.at(sent + 3).startsWith("POST /target "));
    EXPECT_TRUE(server.requests.at(sent + 3).endsWith("\r\n\r\nx=1"));
}

// A key and a certificate for 127.0.0.1 made for this run.
struct TestCertificate {
    QSslCertificate cert;
    QSslKey key;
    static TestCertificate make(const QString &dir)
    {
        QProcess openssl;
        // "-nodes" leaves the key unencrypted so QSslKey can load it without a passphrase.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                       dir + QStringLiteral("/cert.pem")});
        EXPECT_TRUE(openssl.waitForFinished(30000));
        TestCertificate t;
        QFile c(dir + QStringLiteral("/cert.pem")), k(dir + QStringLiteral("/key.pem"));
        if (c.open(QIODevice::ReadOnly))
            t.cert = QSslCertificate(&c, QSsl::Pem);
        if (k.open(QIODevice::ReadOnly))
            t.key = QSslKey(&k, QSsl::Rsa, QSsl::Pem);
        return t;
    }
};

TEST(PeerSocketReply, TlsIsVerifiedAndNeverDowngradedByARedirect)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    // The temporary directory holds the key and certificate files and is removed when the test
    // ends.
    QTemporaryDir dir;
    const TestCertificate tc = TestCertificate::make(dir.path());
    ASSERT_FALSE(tc.cert.isNull());
    ASSERT_FALSE(tc.key.isNull());
    ScriptedServer tls(true, tc.cert, tc.key);
    ScriptedServer plain;
    plain.replies["/final"] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain";
    tls.replies["/page"] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nsecret\r\n0\r\n\r\n";
    tls.replies["/down"] = "HTTP/1.1 302 Found\r\nLocation: " + plain.url(QStringLiteral("/final")).toLatin1() + "\r\n\r\n";
    tls.replies["/same"] = "HTTP/1.1 302 Found\r\nLocation: /page\r\n\r\n";
    net::AccessManager manager;

    // Not trusted: the handshake fails and nothing is sent.
    const Result untrusted = fetch(manager, QNetworkRequest(QUrl(tls.url(QStringLiteral("/page")))));
    // The self-signed certificate is not in the default CA set, so verification rejects it.
    EXPECT_EQ(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    // No request was recorded, because the server reads only after the handshake completes.
    EXPECT_TRUE(tls.requests.isEmpty());

    // Builds a request that trusts the test certificate as a CA, on top of the default
    // configuration.
    const auto trusted = [&](const QString &path) {
        QNetworkRequest r{QUrl(tls.url(path))};
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(tc.cert);
        r.setSslConfiguration(config);
        return r;
    };
    const Result page = fetch(manager, trusted(QStringLiteral("/page")));
    EXPECT_EQ(page.error, QNetworkReply::NoError);
    EXPECT_EQ(page.body, "secret");
    // A relative redirect stays on https and keeps the trusted configuration, so the second hop
    // also succeeds.
    const Result same = fetch(manager, trusted(QStringLiteral("/same")));
    EXPECT_EQ(same.body, "secret");

    // https to http is refused under the default policy.
    const Result down = fetch(manager, trusted(QStringLiteral("/down")));
    EXPECT_EQ(down.error, QNetworkReply::InsecureRedirectError);
    // The refused redirect still reports the 302 status it received.
    EXPECT_EQ(down.status.toInt(), 302);
    // The plain server was never contacted.
    EXPECT_TRUE(plain.requests.isEmpty());
}

} // namespace
