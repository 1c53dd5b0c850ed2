// Transfers as the product sets them up: through a proxy that tunnels only to TLS ports, shared
// connections, gzip, cookies, the bodies that end short or break their framing, header values
// that would split a request, and a reply deleted where it finishes.
#include "platform/net/AccessManager.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ImageCache.h"

#include "platform/core/Scheduler.h"
#include "tests/support/EndlessHttpServer.h"
#include "tests/support/LoopbackWeb.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslConfiguration>
#include <QImage>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

namespace {

using net::Error;
using net::HttpClient;
using net::HttpResponse;
using testsupport::LoopbackProxy;
using testsupport::LoopbackWebServer;

struct TransferOutcome {
    int successes = 0;
    int failures = 0;
    HttpResponse response;
    Error error;
    int calls() const { return successes + failures; }
};

std::shared_ptr<TransferOutcome> post(const QString &url, const QVariantMap &params = {})
{
    auto o = std::make_shared<TransferOutcome>();
    HttpClient::shared().post(
        url, params, 8.0, {QStringLiteral("text/html")}, nullptr,
        [o](const HttpResponse &r) {
            ++o->successes;
            o->response = r;
        },
        [o](const Error &e) {
            ++o->failures;
            o->error = e;
        });
    EXPECT_TRUE(testsupport::waitUntil([&] { return o->calls() > 0; }));
    return o;
}

// A square of one colour, encoded as `format` ("PNG", "JPEG").
QByteArray squareImage(int side, QRgb colour, const char *format = "PNG")
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

LoopbackWebServer::Response jsonReply(const QByteArray &json)
{
    LoopbackWebServer::Response r;
    r.contentType = "text/html; charset=utf-8";
    r.body = json;
    return r;
}

// Loads `urls` through the image cache at once; answers how many came back with an image.
int loadImages(const QList<QUrl> &urls)
{
    auto done = std::make_shared<int>(0);
    auto good = std::make_shared<int>(0);
    for (const QUrl &u : urls) {
        net::ImageCache::shared().load(u, nullptr,
                                       [done, good](const QImage &i, const std::optional<Error> &, net::ImageCacheType,
                                                    const QUrl &) {
                                           ++*done;
                                           *good += i.isNull() ? 0 : 1;
                                       });
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return *done == urls.size(); }, 60000));
    return *good;
}

class PeerTransfer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ca = std::make_unique<testsupport::TestCa>();
        ASSERT_TRUE(ca->isValid()) << ca->error().toStdString();
        ca->trustInProcess();
    }
    static void TearDownTestSuite() { ca.reset(); }
    void SetUp() override
    {
        net::ImageCache::shared().clearMemory();
        net::ImageCache::shared().clearDisk();
    }
    static inline std::unique_ptr<testsupport::TestCa> ca;
};

// A proxy that tunnels only to TLS ports, as most do: an API call over http:// goes through it as
// a plain request, and an https image through https_proxy as a tunnel. The hosts exist only for the
// proxy, so nothing can have gone around it.
TEST_F(PeerTransfer, ApiOverHttpAndImagesOverHttpsGoThroughAProxy)
{
    LoopbackWebServer api([](const LoopbackWebServer::Request &) { return jsonReply("{\"status\":1}"); });
    const QByteArray picture = squareImage(8, qRgb(0, 128, 255));
    LoopbackWebServer images(
        [picture](const LoopbackWebServer::Request &) {
            LoopbackWebServer::Response r;
            r.contentType = "image/png";
            r.body = picture;
            return r;
        },
        ca.get());
    ASSERT_TRUE(api.isListening() && images.isListening());
    LoopbackProxy proxy({images.port()});
    ASSERT_TRUE(proxy.isListening());
    {
        testsupport::ScopedEnv env({{"http_proxy", proxy.url().toLatin1()}, {"https_proxy", QByteArray()},
                                    {"no_proxy", QByteArray()}, {"HTTP_PROXY", QByteArray()}, {"HTTPS_PROXY", QByteArray()},
                                    {"NO_PROXY", QByteArray()}, {"all_proxy", QByteArray()}});
        const auto o = post(QStringLiteral("http://api.velmora.test:%1/mobile/live/live.html").arg(api.port()),
                            {{QStringLiteral("id"), 42}});
        ASSERT_EQ(o->successes, 1) << o->error.message.toStdString();
        EXPECT_EQ(o->response.json.toObject().value(QStringLiteral("status")).toInt(), 1);
        EXPECT_EQ(proxy.forwarded(), 1);
        EXPECT_EQ(proxy.refused(), 0);
        ASSERT_EQ(api.received().size(), 1);
        EXPECT_EQ(api.received().at(0).body, QByteArray("id=42"));
    }
    {
        testsupport::ScopedEnv env({{"http_proxy", QByteArray()}, {"https_proxy", proxy.url().toLatin1()},
                                    {"no_proxy", QByteArray()}, {"HTTP_PROXY", QByteArray()}, {"HTTPS_PROXY", QByteArray()},
                                    {"NO_PROXY", QByteArray()}, {"all_proxy", QByteArray()}});
        const QUrl url(QStringLiteral("https://images.velmora.test:%1/cover.png").arg(images.port()));
        EXPECT_EQ(loadImages({url}), 1);
        EXPECT_EQ(net::ImageCache::shared().imageFromMemoryCache(url).pixel(1, 1), qRgb(0, 128, 255));
        EXPECT_EQ(proxy.tunnels(), 1);
        EXPECT_EQ(proxy.refused(), 0);
    }
}

// The proxy is chosen for each hop: loopback goes direct, and its redirect to a name only the proxy
// knows goes through the proxy (a POST followed as a GET, as after a 302).
TEST_F(PeerTransfer, EachRedirectHopTakesItsOwnProxy)
{
    LoopbackWebServer target([](const LoopbackWebServer::Request &) { return jsonReply("{\"status\":1}"); });
    ASSERT_TRUE(target.isListening());
    const QByteArray onward = QStringLiteral("http://api.velmora.test:%1/landed.html").arg(target.port()).toLatin1();
    LoopbackWebServer local([onward](const LoopbackWebServer::Request &) {
        LoopbackWebServer::Response r;
        r.status = 302;
        r.headers.append({QByteArray("Location"), onward});
        return r;
    });
    ASSERT_TRUE(local.isListening());
    LoopbackProxy proxy({});
    ASSERT_TRUE(proxy.isListening());
    testsupport::ScopedEnv env({{"http_proxy", proxy.url().toLatin1()}, {"https_proxy", QByteArray()},
                                {"no_proxy", QByteArray()}, {"HTTP_PROXY", QByteArray()}, {"HTTPS_PROXY", QByteArray()},
                                {"NO_PROXY", QByteArray()}, {"all_proxy", QByteArray()}});
    const auto o = post(local.url(QStringLiteral("/start.html")), {{QStringLiteral("id"), 7}});
    ASSERT_EQ(o->successes, 1) << o->error.message.toStdString();
    EXPECT_EQ(local.requests(), 1);
    EXPECT_EQ(proxy.forwarded(), 1);
    ASSERT_EQ(target.received().size(), 1);
    EXPECT_EQ(target.received().at(0).method, QByteArray("GET"));
    EXPECT_EQ(target.received().at(0).target, QByteArray("/landed.html"));
}

// A grid of 200 images from one host never holds more than six connections, the connections are
// kept for the next images (one TLS handshake per connection, not per image), and a thousand
// transfers leave no descriptor behind.
TEST_F(PeerTransfer, ImagesFromOneHostShareSixConnections)
{
    const QByteArray picture = squareImage(4, qRgb(10, 20, 30));
    LoopbackWebServer images(
        [picture](const LoopbackWebServer::Request &) {
            LoopbackWebServer::Response r;
            r.contentType = "image/png";
            r.body = picture;
            return r;
        },
        ca.get());
    ASSERT_TRUE(images.isListening());
    auto batch = [&](int from, int count) {
        QList<QUrl> urls;
        for (int i = from; i < from + count; ++i)
            urls << QUrl(images.url(QStringLiteral("/cover/%1.png").arg(i)));
        return urls;
    };
    EXPECT_EQ(loadImages(batch(0, 200)), 200);
    EXPECT_LE(images.peakConnections(), net::ImageCache::kMaxPerHost);
    EXPECT_LE(images.connections(), net::ImageCache::kMaxPerHost);
    EXPECT_EQ(images.requests(), 200);

    const int descriptors = testsupport::openDescriptors();
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(loadImages(batch(1000 + round * 200, 200)), 200);
    EXPECT_LE(images.peakConnections(), net::ImageCache::kMaxPerHost);
    // Connections close on the network thread after their transfers end: waited for, not guessed.
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::openDescriptors() <= descriptors + 2; }))
        << testsupport::openDescriptors() << " descriptors open against " << descriptors << " before";
    EXPECT_EQ(net::ImageCache::shared().pendingCount(), 0);
}

// A server that compresses whether asked or not: the client asks for gzip and gets the body
// decoded, the JSON parsed as sent, in every form a server sends it (gzip, zlib-wrapped and bare
// deflate); a body that does not decode fails.
TEST_F(PeerTransfer, GzipBodiesAreDecoded)
{
    const QByteArray json = "{\"status\":1,\"data\":\"" + QByteArray(300000, 'z') + "\"}";
    const QByteArray zlib = qCompress(json).mid(4); // Qt's 4-byte length, then a zlib stream
    const std::tuple<const char *, QByteArray, QByteArray> cases[] = {
        {"gzip", "", ""}, // the server's own gzip
        {"zlib", "deflate", zlib},
        {"bare deflate", "deflate", zlib.mid(2).chopped(4)},
        {"broken", "gzip", QByteArray("\x1f\x8b\x08\x00garbage", 12)},
    };
    for (const auto &[what, encoding, body] : cases) {
        LoopbackWebServer server([&, encoding = encoding, body = body](const LoopbackWebServer::Request &) {
            LoopbackWebServer::Response r = jsonReply(body.isEmpty() ? json : body);
            r.gzip = body.isEmpty();
            if (!encoding.isEmpty())
                r.headers.append({QByteArray("Content-Encoding"), encoding});
            return r;
        });
        ASSERT_TRUE(server.isListening());
        const auto o = post(server.url(QStringLiteral("/mobile/x.html")));
        EXPECT_TRUE(server.received().value(0).header("accept-encoding").contains("gzip")) << what;
        if (std::string_view(what) == "broken") {
            EXPECT_EQ(o->failures, 1) << what;
            continue;
        }
        ASSERT_EQ(o->successes, 1) << what << ": " << o->error.message.toStdString();
        EXPECT_EQ(o->response.body, json) << what;
        EXPECT_EQ(o->response.json.toObject().value(QStringLiteral("status")).toInt(), 1) << what;
    }
}

// A small compressed body that decodes past the cap (64 MiB of zeros, 64 KB sent) stops at the
// cap, for the API as for an image: the cap counts decoded bytes, and the process never holds the
// whole.
TEST_F(PeerTransfer, ACompressedBodyStopsAtTheCapItDecodesTo)
{
    const QByteArray bomb = qCompress(QByteArray(64 << 20, '\0'), 9).mid(4); // zlib: HTTP's "deflate"
    LoopbackWebServer server([bomb](const LoopbackWebServer::Request &r) {
        LoopbackWebServer::Response out = jsonReply(bomb);
        if (r.target.endsWith(".png"))
            out.contentType = "image/png";
        out.headers.append({QByteArray("Content-Encoding"), QByteArray("deflate")});
        return out;
    });
    ASSERT_TRUE(server.isListening());
    // Counted from here: the zeros compressed above are gone.
    testsupport::resetPeakMemory();
    const qint64 before = testsupport::peakMemory();
    const auto o = post(server.url(QStringLiteral("/mobile/x.html")));
    ASSERT_EQ(o->failures, 1);
    EXPECT_EQ(o->error.code, Error::ReplyTooLarge) << o->error.message.toStdString();
    const QUrl image(server.url(QStringLiteral("/cover.png")));
    EXPECT_EQ(loadImages({image}), 0);
    EXPECT_FALSE(net::ImageCache::shared().isInDiskCache(image));
    EXPECT_LT(testsupport::peakMemory() - before, 64LL << 20);
}

// The cookies the service sets go back with the next requests. (The jar lives as long as the
// process: a value of its own per run keeps the test true when repeated.)
TEST_F(PeerTransfer, CookiesSetByTheServiceAreSentBack)
{
    const QByteArray session = "session=" + QUuid::createUuid().toByteArray(QUuid::Id128);
    LoopbackWebServer server([session](const LoopbackWebServer::Request &r) {
        LoopbackWebServer::Response out = jsonReply("{\"status\":1}");
        if (r.target.startsWith("/login"))
            out.headers.append(std::make_pair(QByteArray("Set-Cookie"), session + "; Path=/; HttpOnly"));
        return out;
    });
    ASSERT_TRUE(server.isListening());
    ASSERT_EQ(post(server.url(QStringLiteral("/login.html")))->successes, 1);
    ASSERT_EQ(post(server.url(QStringLiteral("/mobile/next.html")))->successes, 1);
    ASSERT_EQ(server.received().size(), 2);
    EXPECT_FALSE(server.received().at(0).header("cookie").contains(session));
    EXPECT_EQ(server.received().at(1).header("cookie"), session);
}

// A peer that answers once with `reply` as it stands, then closes.
class RawServer : public QObject {
public:
    explicit RawServer(QByteArray reply) : m_reply(std::move(reply))
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_request += s->readAll();
                    if (m_request.contains("\r\n\r\n")) {
                        s->write(m_reply);
                        s->disconnectFromHost();
                    }
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/x.png").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_reply, m_request;
};

// A body cut short of its Content-Length (the connection closed early), a chunked body closed
// before its last chunk, and chunking that does not parse are failed transfers, for the API as for
// an image, never a good reply; the same body whole passes.
TEST_F(PeerTransfer, BodiesShortOfTheirLengthFail)
{
    const QByteArray json = "{\"status\":1,\"data\":\"" + QByteArray(200, 'a') + "\"}";
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n";
    const QByteArray length = head + "Content-Length: ";
    const QByteArray chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    const QByteArray chunk = QByteArray::number(json.size(), 16) + "\r\n" + json + "\r\n";
    {
        RawServer whole(length + QByteArray::number(json.size()) + "\r\n\r\n" + json);
        EXPECT_EQ(post(whole.url())->successes, 1);
        RawServer wholeChunked(chunked + chunk + "0\r\n\r\n");
        EXPECT_EQ(post(wholeChunked.url())->successes, 1);
    }
    const std::pair<const char *, QByteArray> bad[] = {
        {"short of its length", length + QByteArray::number(json.size() + 100) + "\r\n\r\n" + json},
        {"no last chunk", chunked + chunk},
        {"chunk size not hex", chunked + "zz\r\n" + json + "\r\n0\r\n\r\n"},
        {"chunk size of 20 digits", chunked + "10000000000000000000\r\n" + json + "\r\n0\r\n\r\n"},
        {"chunk longer than its size", chunked + "4\r\n" + json + "\r\n0\r\n\r\n"},
    };
    for (const auto &[what, reply] : bad) {
        RawServer server(reply);
        const auto o = post(server.url());
        EXPECT_EQ(o->failures, 1) << what << ": " << o->response.body.size();
    }
    // A JPEG cut in half still decodes (its lower half grey): only the length tells.
    const QByteArray picture = squareImage(64, qRgb(200, 0, 0), "JPEG");
    RawServer cutImage("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                       QByteArray::number(picture.size()) + "\r\n\r\n" + picture.left(picture.size() / 2));
    const QUrl url(cutImage.url());
    EXPECT_EQ(loadImages({url}), 0);
    EXPECT_TRUE(net::ImageCache::shared().imageFromMemoryCache(url).isNull());
    EXPECT_FALSE(net::ImageCache::shared().isInDiskCache(url));
}

// Qt writes header values as they are; one holding CR, LF or NUL never leaves the process, and a
// request after it goes out as usual.
TEST_F(PeerTransfer, HeaderValuesThatWouldSplitTheRequestAreRefused)
{
    LoopbackWebServer server([](const LoopbackWebServer::Request &) { return jsonReply("{}"); });
    ASSERT_TRUE(server.isListening());
    net::AccessManager manager;
    for (const QByteArray &value : {QByteArray("a\r\nInjected: 1"), QByteArray("a\nInjected: 1"),
                                    QByteArray("a\0b", 3)}) {
        QNetworkRequest bad(QUrl(server.url(QStringLiteral("/bad"))));
        bad.setRawHeader("X-Test", value);
        QNetworkReply *reply = manager.get(bad);
        ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
        EXPECT_NE(reply->error(), QNetworkReply::NoError);
        delete reply;
    }
    QNetworkRequest good(QUrl(server.url(QStringLiteral("/good"))));
    good.setRawHeader("X-Test", "fine");
    QNetworkReply *reply = manager.get(good);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    delete reply;
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received().at(0).target, QByteArray("/good"));
}

// A reply may be deleted inside its own finished signal, however it ended: a close-delimited end,
// a body cut short, a TLS failure (a certificate nobody trusts), a refused connection.
TEST_F(PeerTransfer, AReplyDeletedInItsFinishedSlotIsSafe)
{
    testsupport::EndlessHttpServer closing("text/html", testsupport::EndlessHttpServer::Framing::CloseDelimited, 1 << 20);
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nshort");
    testsupport::TestCa stranger;
    ASSERT_TRUE(stranger.isValid()) << stranger.error().toStdString();
    LoopbackWebServer untrusted([](const LoopbackWebServer::Request &) { return jsonReply("{}"); }, &stranger);
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const QList<QUrl> urls{QUrl(closing.url()), QUrl(cut.url()), QUrl(untrusted.url()),
                           QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))};
    net::AccessManager manager;
    for (const QUrl &url : urls) {
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        bool finished = false;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->readAll(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &finished] {
            finished = true;
            delete reply;
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished; }, 30000)) << url.toString().toStdString();
    }
    // The manager goes on working after all of them.
    LoopbackWebServer after([](const LoopbackWebServer::Request &) { return jsonReply("{\"ok\":1}"); });
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(after.url())));
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), QByteArray("{\"ok\":1}"));
    delete reply;
}

} // namespace

namespace {

struct WatchedReply {
    QList<QUrl> redirects;
    QByteArray body;
    qint64 received = -1, total = 0;
    int progress = 0;
    bool finished = false;
};

// Runs `reply` to its end, keeping what it signalled.
std::shared_ptr<WatchedReply> watchToEnd(QNetworkReply *reply)
{
    auto w = std::make_shared<WatchedReply>();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [w](const QUrl &to) { w->redirects << to; });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [w](qint64 received, qint64 total) {
        ++w->progress;
        w->received = received;
        w->total = total;
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [w, reply] { w->body += reply->readAll(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [w, reply] {
        w->body += reply->readAll();
        w->finished = true;
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return w->finished; }, 30000));
    return w;
}

// A redirect is signalled and followed, progress is reported to the last byte; oversized headers
// are a protocol failure, not a closed connection; a request's own TLS settings are refused rather
// than ignored; its transfer time-out ends a transfer that stops moving.
TEST_F(PeerTransfer, RepliesSignalAndFailAsACallerExpects)
{
    const QByteArray big(600 * 1024, 'p');
    LoopbackWebServer server([&](const LoopbackWebServer::Request &r) {
        LoopbackWebServer::Response out;
        if (r.target == "/start") {
            out.status = 302;
            out.headers.append({QByteArray("Location"), QByteArray("/final")});
            return out;
        }
        out.body = big;
        return out;
    });
    ASSERT_TRUE(server.isListening());
    net::AccessManager manager;
    {
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(server.url(QStringLiteral("/start")))));
        const auto w = watchToEnd(reply);
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(w->redirects, QList<QUrl>{QUrl(server.url(QStringLiteral("/final")))});
        EXPECT_EQ(reply->url(), QUrl(server.url(QStringLiteral("/final"))));
        EXPECT_EQ(w->body, big);
        EXPECT_GT(w->progress, 0);
        EXPECT_EQ(w->received, big.size());
        EXPECT_EQ(w->total, big.size());
        delete reply;
    }
    {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
        for (int i = 0; head.size() < 400 * 1024; ++i)
            head += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(100, 'f') + "\r\n";
        RawServer bloated(head + "\r\nok");
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(bloated.url())));
        watchToEnd(reply);
        EXPECT_EQ(reply->error(), QNetworkReply::ProtocolFailure) << reply->errorString().toStdString();
        delete reply;
    }
    {
        LoopbackWebServer secure([](const LoopbackWebServer::Request &) { return jsonReply("{}"); }, ca.get());
        QNetworkRequest request(QUrl(secure.url(QStringLiteral("/own-tls"))));
        QSslConfiguration own = QSslConfiguration::defaultConfiguration();
        own.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(own);
        QNetworkReply *reply = manager.get(request);
        watchToEnd(reply);
        EXPECT_EQ(reply->error(), QNetworkReply::ProtocolInvalidOperationError);
        EXPECT_EQ(secure.requests(), 0);
        delete reply;
    }
    {
        QTcpServer silent; // takes the connection, never answers
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())));
        request.setTransferTimeout(200);
        QNetworkReply *reply = manager.get(request);
        watchToEnd(reply);
        EXPECT_EQ(reply->error(), QNetworkReply::TimeoutError) << reply->errorString().toStdString();
        delete reply;
    }
}

// `redirected` is sent only for a hop that is followed: not for one past the redirect limit, nor
// for one from https to http; both fail as Qt's stack fails them.
TEST_F(PeerTransfer, OnlyAFollowedRedirectIsSignalled)
{
    QByteArray plainUrl;
    auto redirects = [&](const LoopbackWebServer::Request &r) {
        LoopbackWebServer::Response out;
        out.status = 302;
        if (r.target == "/a")
            out.headers.append({QByteArray("Location"), QByteArray("/b")});
        else if (r.target == "/b")
            out.headers.append({QByteArray("Location"), QByteArray("/c")});
        else if (r.target == "/down")
            out.headers.append({QByteArray("Location"), plainUrl});
        else
            out.status = 200;
        return out;
    };
    LoopbackWebServer plain(redirects);
    LoopbackWebServer secure(redirects, ca.get());
    ASSERT_TRUE(plain.isListening() && secure.isListening());
    plainUrl = plain.url(QStringLiteral("/c")).toLatin1();
    net::AccessManager manager;
    {
        QNetworkRequest request(QUrl(plain.url(QStringLiteral("/a"))));
        request.setMaximumRedirectsAllowed(1);
        QNetworkReply *reply = manager.get(request);
        const auto w = watchToEnd(reply);
        EXPECT_EQ(reply->error(), QNetworkReply::TooManyRedirectsError) << reply->errorString().toStdString();
        EXPECT_EQ(w->redirects, QList<QUrl>{QUrl(plain.url(QStringLiteral("/b")))});
        delete reply;
    }
    {
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(secure.url(QStringLiteral("/down")))));
        const auto w = watchToEnd(reply);
        EXPECT_EQ(reply->error(), QNetworkReply::InsecureRedirectError) << reply->errorString().toStdString();
        EXPECT_TRUE(w->redirects.isEmpty());
        delete reply;
    }
    EXPECT_EQ(plain.requests(), 2);
}

// A redirect whose body never ends is followed after a small part of it, on a fresh connection,
// and signalled once; one past the redirect limit fails as soon, signalling nothing.
TEST_F(PeerTransfer, AnEndlessRedirectBodyIsCut)
{
    LoopbackWebServer target([](const LoopbackWebServer::Request &) { return jsonReply("{\"status\":1}"); });
    ASSERT_TRUE(target.isListening());
    const QUrl landed(target.url(QStringLiteral("/landed.html")));
    testsupport::EndlessRedirectServer endless(landed.toEncoded());
    ASSERT_TRUE(endless.isListening());
    net::AccessManager manager;
    for (const int limit : {50, 0}) {
        SCOPED_TRACE(limit);
        QNetworkRequest request(QUrl(endless.url(QStringLiteral("/start.html"))));
        request.setMaximumRedirectsAllowed(limit);
        QNetworkReply *reply = manager.get(request);
        const auto w = watchToEnd(reply);
        if (limit > 0) {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
            EXPECT_EQ(w->redirects, QList<QUrl>{landed});
            EXPECT_EQ(w->body, QByteArray("{\"status\":1}"));
        } else {
            EXPECT_EQ(reply->error(), QNetworkReply::TooManyRedirectsError) << reply->errorString().toStdString();
            EXPECT_TRUE(w->redirects.isEmpty());
        }
        EXPECT_LT(endless.sent(), testsupport::EndlessHttpServer::kBuffered);
        delete reply;
    }
    EXPECT_EQ(target.requests(), 1);
}

// A server that answers each request on a connection kept alive, and writes past the length it
// announced: a few bytes a moment after the reply, bytes without end after it, or a few bytes just
// before the next reply on that connection.
class SpoilingServer : public QObject {
public:
    enum class Stray { Later, Endless, BeforeNextReply };
    explicit SpoilingServer(Stray stray) : m_stray(stray)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++m_connections;
                s->setParent(this);
                auto request = std::make_shared<QByteArray>();
                auto answered = std::make_shared<int>(0);
                connect(s, &QTcpSocket::readyRead, s, [this, s, request, answered] {
                    *request += s->readAll();
                    const qsizetype end = request->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = request->left(end).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
                    if (request->size() < end + 4 + length)
                        return;
                    request->remove(0, end + 4 + length);
                    const QByteArray stray = "\r\nstray bytes\r\n";
                    if (m_stray == Stray::BeforeNextReply && (*answered)++ > 0)
                        s->write(stray);
                    const QByteArray body = "{\"status\":1}";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->flush();
                    if (m_stray == Stray::BeforeNextReply)
                        return;
                    QTimer::singleShot(0, s, [this, s, stray] {
                        s->write(m_stray == Stray::Endless ? QByteArray(64 * 1024, ' ') : stray);
                        s->flush(); // sent now: the client has them before the test goes on
                        ++m_spoiled;
                    });
                });
                connect(s, &QTcpSocket::bytesWritten, s, [this, s] {
                    if (m_stray == Stray::Endless && m_spoiled > 0 && s->bytesToWrite() < 64 * 1024)
                        s->write(QByteArray(64 * 1024, ' '));
                });
            }
        });
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }
    int connections() const { return m_connections; }
    int spoiled() const { return m_spoiled; }

private:
    QTcpServer m_server;
    Stray m_stray;
    int m_connections = 0;
    int m_spoiled = 0;
};

// Bytes a server writes past a reply's end spoil its connection: the next request, an API post or
// a get, goes out on a fresh one and succeeds, whether the bytes came a moment later or never end.
// Bytes that come only with the next reply fail that request; a get is then sent once more, on a
// fresh connection, as Qt's stack does (a post is not: its server may have acted on it).
TEST_F(PeerTransfer, AConnectionSpoiledByBytesPastItsReplyIsNotUsedAgain)
{
    net::AccessManager manager;
    auto get = [&](const SpoilingServer &server) {
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(server.url(QStringLiteral("/cover.png")))));
        const auto w = watchToEnd(reply);
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(w->body, QByteArray("{\"status\":1}"));
        delete reply;
    };
    for (const auto stray : {SpoilingServer::Stray::Later, SpoilingServer::Stray::Endless}) {
        SCOPED_TRACE(int(stray));
        SpoilingServer server(stray);
        for (int i = 0; i < 3; ++i) {
            const auto o = post(server.url(QStringLiteral("/mobile/x.html")), {{QStringLiteral("i"), i}});
            EXPECT_EQ(o->successes, 1) << i << " " << o->error.message.toStdString();
            ASSERT_TRUE(testsupport::waitUntil([&] { return server.spoiled() > i; }));
        }
        for (int i = 3; i < 6; ++i) {
            get(server);
            ASSERT_TRUE(testsupport::waitUntil([&] { return server.spoiled() > i; }));
        }
        EXPECT_EQ(server.connections(), 6);
    }
    SpoilingServer server(SpoilingServer::Stray::BeforeNextReply);
    get(server);
    get(server);
    EXPECT_EQ(server.connections(), 2);
}

// A head past the bounds is one protocol failure with one text, whatever its form: many lines, one
// line of a megabyte, a status line as long. The same from a proxy answering CONNECT is the proxy's
// failure, its answer unreadable, as its endless refusal is.
TEST_F(PeerTransfer, AnOversizedHeadIsOneProtocolFailureInEveryForm)
{
    QByteArray lines = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; lines.size() < 400 * 1024; ++i)
        lines += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(100, 'f') + "\r\n";
    const QByteArray longLine = "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(1 << 20, 'l') + "\r\n";
    const QByteArray longStatus = "HTTP/1.1 200 " + QByteArray(1 << 20, 's') + "\r\n";
    const QByteArray ends = "Content-Length: 2\r\n\r\nok";
    net::AccessManager manager;
    for (const bool fromProxy : {false, true}) {
        for (const QByteArray &head : {lines, longLine, longStatus}) {
            SCOPED_TRACE(std::string(fromProxy ? "proxy " : "server ") + head.left(20).toStdString());
            RawServer bloated(head + ends);
            std::unique_ptr<testsupport::ScopedEnv> env;
            QUrl url(bloated.url());
            if (fromProxy) {
                const QByteArray proxy = QStringLiteral("http://127.0.0.1:%1").arg(url.port()).toLatin1();
                env = std::make_unique<testsupport::ScopedEnv>(std::map<QByteArray, QByteArray>{
                    {"http_proxy", QByteArray()}, {"https_proxy", proxy}, {"no_proxy", QByteArray()},
                    {"HTTP_PROXY", QByteArray()}, {"HTTPS_PROXY", QByteArray()}, {"NO_PROXY", QByteArray()},
                    {"all_proxy", QByteArray()}});
                url = QUrl(QStringLiteral("https://images.velmora.test/x.png"));
            }
            QNetworkReply *reply = manager.get(QNetworkRequest(url));
            watchToEnd(reply);
            EXPECT_EQ(reply->error(), fromProxy ? QNetworkReply::UnknownProxyError : QNetworkReply::ProtocolFailure)
                << reply->errorString().toStdString();
            EXPECT_EQ(net::transportError(*reply).message.toStdString(),
                      fromProxy ? "代理服务器的回应无法读取。" : "网络错误：对方的响应头过大。");
            delete reply;
        }
    }
}

// In a process of its own (below): an application proxy set before the first manager is used,
// and SSLKEYLOGFILE gets no TLS secret.
TEST_F(PeerTransfer, AFreshProcessKeepsTheApplicationsProxyAndItsTlsSecrets)
{
    const QString keyLog = QDir::tempPath() + QStringLiteral("/velmora-keys-%1.log").arg(QCoreApplication::applicationPid());
    QFile::remove(keyLog);
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SSLKEYLOGFILE"), keyLog);
    env.insert(QStringLiteral("VELMORA_FRESH_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FreshProcessChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_TRUE(!QFile::exists(keyLog) || QFileInfo(keyLog).size() == 0);
    QFile::remove(keyLog);
}

TEST(FreshProcessChild, TheApplicationsProxyAndNoKeyLog)
{
    if (qEnvironmentVariableIsEmpty("VELMORA_FRESH_CHILD"))
        GTEST_SKIP() << "runs only as the child of PeerTransfer.AFreshProcessKeepsTheApplicationsProxyAndItsTlsSecrets";
    testsupport::TestCa ca;
    ASSERT_TRUE(ca.isValid()) << ca.error().toStdString();
    ca.trustInProcess();
    LoopbackWebServer secure([](const LoopbackWebServer::Request &) { return jsonReply("{\"tls\":1}"); }, &ca);
    LoopbackProxy proxy({secure.port()});
    ASSERT_TRUE(secure.isListening() && proxy.isListening());
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                                     quint16(QUrl(proxy.url()).port())));
    net::AccessManager manager;
    QNetworkReply *reply = manager.get(
        QNetworkRequest(QUrl(QStringLiteral("https://secure.velmora.test:%1/").arg(secure.port()))));
    const auto w = watchToEnd(reply);
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(w->body, QByteArray("{\"tls\":1}"));
    EXPECT_EQ(proxy.tunnels(), 1);
    delete reply;
}

} // namespace
