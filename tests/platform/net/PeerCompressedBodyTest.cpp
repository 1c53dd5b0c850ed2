// Compressed bodies from a hostile server, sent at memory speed and without end, through the image
// cache and the API client: those that decode to nothing fail at once, one that yields next to
// nothing stops at its encoded cap, and the process's memory and the window's loop stay free of
// them. Honest compressed bodies (many members, a large one) read as before.
#include "platform/net/BodyDecoder.h"
#include "platform/net/BoundedBody.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ImageCache.h"

#include "tests/support/EndlessHttpServer.h"
#include "tests/support/LoopbackWeb.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

namespace {

using net::Error;
using net::HttpClient;
using net::HttpResponse;
using Compressed = testsupport::EndlessHttpServer::Compressed;
using Framing = testsupport::EndlessHttpServer::Framing;
using testsupport::deflated;

// What one load or request ended with.
struct Ended {
    int calls = 0;
    bool succeeded = false;
    QByteArray body; // the API's body
    QImage image;
    std::optional<Error> error;
};

std::shared_ptr<Ended> startApiGet(const QString &url)
{
    auto e = std::make_shared<Ended>();
    HttpClient::shared().get(
        url, {}, 8.0, {QStringLiteral("text/html")}, nullptr,
        [e](const HttpResponse &r) {
            ++e->calls;
            e->succeeded = true;
            e->body = r.body;
        },
        [e](const Error &error) {
            ++e->calls;
            e->error = error;
        });
    return e;
}

std::shared_ptr<Ended> startImageLoad(const QString &url)
{
    auto e = std::make_shared<Ended>();
    net::ImageCache::shared().load(QUrl(url), nullptr,
                                   [e](const QImage &image, const std::optional<Error> &error, net::ImageCacheType,
                                       const QUrl &) {
                                       ++e->calls;
                                       e->succeeded = !image.isNull();
                                       e->image = image;
                                       e->error = error;
                                   });
    return e;
}

// How the window's loop fared while a test waited.
struct LoopWatch {
    bool done = false;
    qint64 worstGapMs = 0; // the longest time between two turns of the loop
    qint64 grewBytes = 0;  // the process's peak memory over what it was at the start
};

// Waits for `done` as waitUntil does (its 10 ms tick turns a free loop at least that often), and
// measures every turn: a late one is a held loop. Gives up early once the process has grown by
// `memoryCap`, which a body held without bound would pass long before the wait's ceiling.
LoopWatch watchUntil(const std::function<bool()> &done, qint64 memoryCap = 256LL << 20)
{
    LoopWatch w;
    testsupport::resetPeakMemory();
    const qint64 before = testsupport::peakMemory();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, measured = -10;
    w.done = testsupport::waitUntil([&] {
        const qint64 now = clock.elapsed();
        w.worstGapMs = std::max(w.worstGapMs, now - last);
        last = now;
        if (now - measured >= 5) {
            measured = now;
            w.grewBytes = std::max(w.grewBytes, testsupport::peakMemory() - before);
        }
        return done() || w.grewBytes > memoryCap;
    }) && done();
    w.grewBytes = std::max(w.grewBytes, testsupport::peakMemory() - before);
    return w;
}

const char *nameOf(Compressed shape)
{
    switch (shape) {
    case Compressed::EmptyDeflateBlocks: return "empty deflate blocks";
    case Compressed::EndlessGzipName: return "endless gzip name";
    case Compressed::EmptyGzipMembers: return "empty gzip members";
    case Compressed::Trickle: return "a byte per 32 KiB";
    }
    return "?";
}

class PeerCompressedBody : public testing::Test {
protected:
    void SetUp() override
    {
        net::ImageCache::shared().clearMemory();
        net::ImageCache::shared().clearDisk();
    }
};

// Each shape that decodes to nothing, in each framing, through the image cache and the API
// client: the load fails as soon as the decoder has taken its dry limit (the manual clock stands
// still, so no time-out ends it), no more than that and the socket buffers is ever taken from the
// server, the process does not grow, and the window's loop is never held long. (The gap bounded
// here is the worst turn on a shared, loaded machine; a body kept whole held it for seconds. The
// 50 ms target is bench_transfer's.)
TEST_F(PeerCompressedBody, BodiesThatDecodeToNothingFailAtOnce)
{
    for (const Compressed shape : {Compressed::EmptyDeflateBlocks, Compressed::EndlessGzipName,
                                   Compressed::EmptyGzipMembers}) {
        for (const Framing framing : {Framing::CloseDelimited, Framing::Chunked, Framing::Announced}) {
            for (const bool image : {true, false}) {
                const std::string what = std::string(nameOf(shape)) + ", framing " + std::to_string(int(framing)) +
                                         (image ? ", image" : ", api");
                testsupport::EndlessHttpServer endless(image ? "image/png" : "text/html", shape, framing);
                ASSERT_TRUE(endless.isListening());
                const auto ended = image ? startImageLoad(endless.url(QStringLiteral("/cover.png")))
                                         : startApiGet(endless.url(QStringLiteral("/x.html")));
                const LoopWatch w = watchUntil([&] { return ended->calls > 0; });
                ASSERT_TRUE(w.done) << what << ": grew " << (w.grewBytes >> 20) << " MB without an end";
                EXPECT_EQ(ended->calls, 1) << what;
                EXPECT_FALSE(ended->succeeded) << what;
                ASSERT_TRUE(ended->error.has_value()) << what;
                EXPECT_NE(ended->error->code, Error::TimedOut) << what;
                EXPECT_LT(endless.sent(), net::BodyDecoder::kMaxDry + testsupport::EndlessHttpServer::kBuffered)
                    << what;
                EXPECT_LT(w.grewBytes, 64LL << 20) << what;
                EXPECT_LT(w.worstGapMs, 500) << what;
            }
        }
    }
    EXPECT_EQ(net::ImageCache::shared().pendingCount(), 0);
    EXPECT_EQ(HttpClient::shared().pendingCount(), 0);
}

// A body that yields a byte now and then never reaches the decoded cap: its encoded bytes stop
// it, at twice the cap, reported as a body too large; the process never holds them.
TEST_F(PeerCompressedBody, ABodyThatYieldsNextToNothingStopsAtItsEncodedCap)
{
    for (const bool image : {true, false}) {
        const std::string what = image ? "image" : "api";
        testsupport::EndlessHttpServer endless(image ? "image/png" : "text/html", Compressed::Trickle);
        ASSERT_TRUE(endless.isListening());
        const auto ended = image ? startImageLoad(endless.url(QStringLiteral("/cover.png")))
                                 : startApiGet(endless.url(QStringLiteral("/x.html")));
        const LoopWatch w = watchUntil([&] { return ended->calls > 0; });
        ASSERT_TRUE(w.done) << what;
        ASSERT_TRUE(ended->error.has_value()) << what;
        const qint64 cap = image ? net::ImageCache::kMaxImageBytes : net::HttpRequest::kApiReplyLimit;
        if (image)
            EXPECT_EQ(ended->error->code, net::ImageCache::TooLarge) << what;
        else
            EXPECT_EQ(ended->error->code, Error::ReplyTooLarge) << what;
        EXPECT_GT(endless.sent(), cap) << what << ": stopped before its encoded cap";
        EXPECT_LT(endless.sent(), net::BoundedBody::encodedLimit(cap) + testsupport::EndlessHttpServer::kBuffered)
            << what;
        EXPECT_LT(w.grewBytes, 64LL << 20) << what;
        EXPECT_LT(w.worstGapMs, 500) << what;
    }
}

// Honest bodies near the limits of the new bounds read as before: many small gzip members (more
// encoded bytes than decoded), a member whose extra field is the largest gzip allows, one body
// that fills the API cap, and a picture stored uncompressed inside gzip, near the image cap.
TEST_F(PeerCompressedBody, HonestCompressedBodiesReadAsBefore)
{
    QByteArray text;
    for (quint32 seed = 1; text.size() < 200000; seed = seed * 1664525u + 1013904223u)
        text += char('a' + (seed >> 24) % 26);
    const QByteArray json = "{\"status\":1,\"data\":\"" + text + "\"}";
    QByteArray members;
    for (qsizetype at = 0; at < json.size(); at += 64)
        members += deflated(json.mid(at, 64), 15 + 16);
    ASSERT_GT(members.size(), json.size());
    // FEXTRA: the length, then that many bytes, then the deflate stream as usual.
    QByteArray extra = deflated(json, 15 + 16);
    extra[3] = char(extra[3] | 0x04);
    extra.insert(10, QByteArray("\xff\xff", 2) + QByteArray(0xffff, 'e'));
    QByteArray full = "{\"status\":1,\"data\":\"";
    for (int i = 0; full.size() < net::HttpRequest::kApiReplyLimit - 64; ++i)
        full += QByteArray::number(i * 7919 % 1000003) + ' ';
    full = full.left(net::HttpRequest::kApiReplyLimit - 2) + "\"}";
    const struct {
        const char *what;
        QByteArray json, body;
    } apiCases[] = {
        {"many members", json, members},
        {"the largest extra field", json, extra},
        {"a body at the cap", full, deflated(full, 15 + 16)},
    };
    for (const auto &c : apiCases) {
        testsupport::LoopbackWebServer server([&](const testsupport::LoopbackWebServer::Request &) {
            testsupport::LoopbackWebServer::Response r;
            r.body = c.body;
            r.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
            return r;
        });
        ASSERT_TRUE(server.isListening());
        const auto ended = startApiGet(server.url(QStringLiteral("/x.html")));
        ASSERT_TRUE(testsupport::waitUntil([&] { return ended->calls > 0; })) << c.what;
        ASSERT_TRUE(ended->succeeded) << c.what << ": " << ended->error->message.toStdString();
        EXPECT_EQ(ended->body, c.json) << c.what;
    }

    // Noise does not compress: stored in gzip it is larger than itself, with the image cap's room.
    QImage noise(1600, 1200, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "PNG", 0));
    ASSERT_GT(png.size(), 4 << 20);
    ASSERT_LT(png.size(), net::ImageCache::kMaxImageBytes);
    testsupport::LoopbackWebServer images([&](const testsupport::LoopbackWebServer::Request &) {
        testsupport::LoopbackWebServer::Response r;
        r.contentType = "image/png";
        r.body = png;
        r.gzip = true;
        return r;
    });
    ASSERT_TRUE(images.isListening());
    const auto loaded = startImageLoad(images.url(QStringLiteral("/noise.png")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded->calls > 0; }, 60000));
    ASSERT_TRUE(loaded->succeeded) << (loaded->error ? loaded->error->message.toStdString() : std::string());
    EXPECT_EQ(loaded->image.size(), noise.size());
}

} // namespace
