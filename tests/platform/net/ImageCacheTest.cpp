// The image loader against the local service's drawn covers and avatars: placeholder first, memory
// and disk hits, clearing, failures that keep the placeholder, superseded loads, time-outs.
#include "platform/net/ImageCache.h"

#include "platform/core/Scheduler.h"
#include "tests/support/EndlessHttpServer.h"
#include "tests/support/LoopbackWeb.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using net::Error;
using net::ImageCache;
using net::ImageCacheType;

// Stands in for a view: what was applied to it, in order.
class Sink : public QObject {
public:
    QList<QImage> applied;
    QImage image() const { return applied.isEmpty() ? QImage() : applied.last(); }
};

struct Outcome {
    int calls = 0;
    QImage image;
    std::optional<Error> error;
    ImageCacheType type = ImageCacheType::None;
    QUrl url;
};

QImage placeholder()
{
    QImage p(4, 4, QImage::Format_ARGB32_Premultiplied);
    p.fill(Qt::magenta);
    return p;
}

// Empties both caches and waits for the worker to delete the old folders, or a test that looks
// for leftovers would find this clear's.
void clearCaches()
{
    ImageCache::shared().clearMemory();
    auto cleared = std::make_shared<bool>(false);
    ImageCache::shared().clearDisk([cleared] { *cleared = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return *cleared; }));
}

class PeerImageCache : public testsupport::ServiceSuite<> {
protected:
    void SetUp() override
    {
        ServiceSuite::SetUp();
        clearCaches();
    }

    static ImageCache &cache() { return ImageCache::shared(); }
    static QUrl url(const QString &path) { return QUrl(service->baseUrl() + path); }

    std::shared_ptr<Outcome> set(Sink &sink, const QUrl &u, const QImage &ph = placeholder(),
                                 const QString &slot = QStringLiteral("image"))
    {
        auto o = std::make_shared<Outcome>();
        cache().setImage(
            &sink, slot, u, ph, [&sink](const QImage &i) { sink.applied << i; },
            [o](const QImage &i, const std::optional<Error> &e, ImageCacheType t, const QUrl &u) {
                ++o->calls;
                o->image = i;
                o->error = e;
                o->type = t;
                o->url = u;
            });
        return o;
    }

};

TEST_F(PeerImageCache, PlaceholderThenImageThenMemoryForASecondView)
{
    Sink first;
    const QUrl cover = url(QStringLiteral("/static/covers/room1.png"));
    auto o = set(first, cover);
    // The placeholder shows at once; the image comes later.
    ASSERT_EQ(first.applied.size(), 1);
    EXPECT_EQ(first.image(), placeholder());
    EXPECT_EQ(o->calls, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return o->calls == 1; }));
    EXPECT_FALSE(o->error.has_value());
    EXPECT_EQ(o->type, ImageCacheType::None);
    EXPECT_EQ(o->url, cover);
    ASSERT_EQ(first.applied.size(), 2);
    EXPECT_EQ(first.image().size(), QSize(640, 360));

    // A second view gets it from memory before the call returns, with no placeholder flash.
    Sink second;
    auto o2 = set(second, cover);
    EXPECT_EQ(o2->calls, 1);
    EXPECT_EQ(o2->type, ImageCacheType::Memory);
    ASSERT_EQ(second.applied.size(), 1);
    EXPECT_EQ(second.image(), first.image());
}

TEST_F(PeerImageCache, DiskHitAfterMemoryClearedAndNetworkAfterBothCleared)
{
    const QUrl avatar = url(QStringLiteral("/static/avatars/anchor1.png"));
    Sink a;
    auto o = set(a, avatar);
    ASSERT_TRUE(testsupport::waitUntil([&] { return o->calls == 1; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return cache().isInDiskCache(avatar); }));
    const qint64 size = cache().diskSize();
    EXPECT_GT(size, 0);
    EXPECT_GE(cache().diskFileCount(), 1);

    cache().clearMemory();
    EXPECT_TRUE(cache().imageFromMemoryCache(avatar).isNull());
    Sink b;
    auto fromDisk = set(b, avatar);
    ASSERT_TRUE(testsupport::waitUntil([&] { return fromDisk->calls == 1; }));
    EXPECT_EQ(fromDisk->type, ImageCacheType::Disk);
    EXPECT_EQ(b.image().size(), QSize(200, 200));

    bool cleared = false;
    cache().clearMemory();
    cache().clearDisk([&] { cleared = true; });
    EXPECT_FALSE(cleared); // never inside the call
    EXPECT_FALSE(cache().isInDiskCache(avatar)); // empty at once; the files go on a worker
    ASSERT_TRUE(testsupport::waitUntil([&] { return cleared; }));
    EXPECT_EQ(cache().diskSize(), 0);
    EXPECT_FALSE(cache().isInDiskCache(avatar));
    // Nothing of the old files is left anywhere once the completion ran.
    const QFileInfo root(cache().diskCachePath());
    EXPECT_EQ(QDir(root.absolutePath()).entryList({root.fileName() + "*"}, QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{root.fileName()});

    Sink c;
    auto again = set(c, avatar);
    ASSERT_TRUE(testsupport::waitUntil([&] { return again->calls == 1; }));
    EXPECT_EQ(again->type, ImageCacheType::None);
    EXPECT_FALSE(c.image().isNull());
}

TEST_F(PeerImageCache, FailuresKeepThePlaceholder)
{
    struct Case {
        const char *what;
        QUrl url;
        QString domain;
        int code;
    };
    const QList<Case> cases{
        {"missing image", url(QStringLiteral("/static/covers/nobody.png")), Error::kDomain, Error::BadServerResponse},
        {"not an image", url(QStringLiteral("/agreement.html")), ImageCache::kDomain, ImageCache::DecodeFailed},
        {"other scheme", QUrl(QStringLiteral("ftp://127.0.0.1/a.png")), Error::kDomain, Error::BadUrl},
        {"no address", QUrl(), Error::kDomain, Error::BadUrl},
        {"missing file", QUrl::fromLocalFile(QStringLiteral("/nonexistent/velmora.png")), ImageCache::kDomain,
         ImageCache::FileUnreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sink sink;
        auto o = set(sink, c.url);
        ASSERT_TRUE(testsupport::waitUntil([&] { return o->calls == 1; }));
        ASSERT_TRUE(o->error.has_value());
        EXPECT_EQ(o->error->domain, c.domain);
        EXPECT_EQ(o->error->code, c.code);
        EXPECT_TRUE(o->image.isNull());
        ASSERT_EQ(sink.applied.size(), 1);
        EXPECT_EQ(sink.image(), placeholder());
    }
    EXPECT_EQ(cache().diskSize(), 0); // nothing failed is kept
}

TEST_F(PeerImageCache, LateReplyForAnEarlierUrlIsIgnored)
{
    Sink sink;
    auto first = set(sink, url(QStringLiteral("/static/covers/room2.png")));
    auto second = set(sink, url(QStringLiteral("/static/avatars/anchor2.png")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->calls == 1 && cache().pendingCount() == 0; }));
    EXPECT_EQ(first->calls, 0);
    // Two placeholders and the avatar; never the cover, whichever reply came first.
    ASSERT_EQ(sink.applied.size(), 3);
    EXPECT_EQ(sink.image().size(), QSize(200, 200));

    // Other slots of the same object are separate.
    Sink button;
    auto normal = set(button, url(QStringLiteral("/static/covers/room3.png")), {}, QStringLiteral("image:0"));
    auto background = set(button, url(QStringLiteral("/static/avatars/anchor3.png")), {}, QStringLiteral("background:0"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return normal->calls == 1 && background->calls == 1; }));
    EXPECT_EQ(button.applied.size(), 2);

    // A cancelled slot is left as it is.
    Sink cancelled;
    auto c = set(cancelled, url(QStringLiteral("/static/covers/room4.png")));
    cache().cancel(&cancelled, QStringLiteral("image"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return cache().pendingCount() == 0; }));
    EXPECT_EQ(c->calls, 0);
    EXPECT_EQ(cancelled.applied.size(), 1);
}

TEST_F(PeerImageCache, GoneTargetGetsNothing)
{
    auto sink = std::make_unique<Sink>();
    auto o = set(*sink, url(QStringLiteral("/static/covers/room5.png")));
    sink.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return cache().pendingCount() == 0; }));
    EXPECT_EQ(o->calls, 0);
}

TEST_F(PeerImageCache, SizeMeasuredOffTheMainThread)
{
    Sink sink;
    auto o = set(sink, url(QStringLiteral("/static/covers/room1.png")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return o->calls == 1 && cache().diskSize() > 0; }));
    int files = -1;
    qint64 bytes = -1;
    cache().calculateSize(nullptr, [&](int f, qint64 b) {
        files = f;
        bytes = b;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return bytes >= 0; }));
    EXPECT_EQ(bytes, cache().diskSize());
    EXPECT_EQ(files, cache().diskFileCount());

    // A screen that went away is not called back.
    auto screen = std::make_unique<QObject>();
    bool called = false;
    cache().calculateSize(screen.get(), [&](int, qint64) { called = true; });
    screen.reset();
    bool other = false;
    cache().calculateSize(nullptr, [&](int, qint64) { other = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return other; }));
    EXPECT_FALSE(called);
}

TEST_F(PeerImageCache, SilentServerTimesOutOnTheManualClock)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Sink sink;
    auto o = set(sink, QUrl(QStringLiteral("http://127.0.0.1:%1/a.png").arg(silent.serverPort())));
    ASSERT_TRUE(testsupport::waitUntil([&] { return silent.hasPendingConnections(); }));
    core::Scheduler::shared().advance(29);
    EXPECT_EQ(o->calls, 0);
    core::Scheduler::shared().advance(1);
    ASSERT_EQ(o->calls, 1);
    EXPECT_EQ(o->error->code, Error::TimedOut);
    EXPECT_EQ(sink.image(), placeholder());
    EXPECT_EQ(cache().pendingCount(), 0);
}

// A link that carries the login token, and a photo the caller keeps off the disk (ID photos), are
// shown but never written to the disk cache; a plain link beside them is.
TEST_F(PeerImageCache, TokenedLinksAndIdPhotosStayOffTheDisk)
{
    const QUrl tokened = url(QStringLiteral("/static/avatars/anchor1.png?timestamp=1700000000&token=s3cret"));
    const QUrl idPhoto = url(QStringLiteral("/static/covers/room2.png?timestamp=1700000001"));
    const QUrl plain = url(QStringLiteral("/static/covers/room3.png"));
    cache().keepOffDisk(idPhoto);
    Sink a, b, c;
    auto oa = set(a, tokened);
    auto ob = set(b, idPhoto);
    auto oc = set(c, plain);
    ASSERT_TRUE(testsupport::waitUntil([&] { return oa->calls == 1 && ob->calls == 1 && oc->calls == 1; }));
    EXPECT_FALSE(oa->error.has_value());
    EXPECT_FALSE(ob->error.has_value());
    EXPECT_FALSE(a.image().isNull());
    EXPECT_FALSE(b.image().isNull());
    ASSERT_TRUE(testsupport::waitUntil([&] { return cache().isInDiskCache(plain); }));
    EXPECT_FALSE(cache().isInDiskCache(tokened));
    EXPECT_FALSE(cache().isInDiskCache(idPhoto));
    EXPECT_EQ(cache().diskFileCount(), 1);
}

// A download that never ends is cut off at the image limit instead of being buffered to the
// time-out, whatever its framing, sent at memory speed, with the process far from holding it.
TEST_F(PeerImageCache, EndlessReplyIsCutOff)
{
    using Framing = testsupport::EndlessHttpServer::Framing;
    testsupport::resetPeakMemory();
    const qint64 before = testsupport::peakMemory();
    for (const Framing framing : {Framing::CloseDelimited, Framing::Chunked, Framing::Announced}) {
        testsupport::EndlessHttpServer endless("image/png", framing);
        ASSERT_TRUE(endless.isListening());
        Sink sink;
        auto o = set(sink, QUrl(endless.url(QStringLiteral("/a.png"))));
        ASSERT_TRUE(testsupport::waitUntil([&] { return o->calls == 1; })) << int(framing);
        ASSERT_TRUE(o->error.has_value());
        EXPECT_EQ(o->error->code, ImageCache::TooLarge);
        EXPECT_LT(endless.sent(), ImageCache::kMaxImageBytes + testsupport::EndlessHttpServer::kBuffered) << int(framing);
        EXPECT_EQ(sink.image(), placeholder());
        EXPECT_EQ(ImageCache::shared().pendingCount(), 0);
    }
    EXPECT_LT(testsupport::peakMemory() - before, 64LL << 20);
}

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid PNG header promising width x height pixels (a decompression bomb's first bytes).
QByteArray pngHeader(quint32 width, quint32 height)
{
    QByteArray ihdr("IHDR");
    for (quint32 v : {width, height})
        for (int b = 3; b >= 0; --b)
            ihdr.append(char((v >> (8 * b)) & 0xff));
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&out](const QByteArray &typeAndData) {
        const quint32 length = quint32(typeAndData.size() - 4);
        const quint32 crc = crc32(typeAndData);
        for (int b = 3; b >= 0; --b)
            out.append(char((length >> (8 * b)) & 0xff));
        out.append(typeAndData);
        for (int b = 3; b >= 0; --b)
            out.append(char((crc >> (8 * b)) & 0xff));
    };
    chunk(ihdr);
    chunk(QByteArray("IDAT\x78\x9c\x03\x00\x00\x00\x00\x01", 12)); // the reader reads up to the data
    return out;
}

std::shared_ptr<Outcome> setSized(Sink &sink, const QUrl &u, QSize points)
{
    if (points.isValid())
        sink.setProperty("size", points);
    auto o = std::make_shared<Outcome>();
    ImageCache::shared().setImage(
        &sink, QStringLiteral("image"), u, placeholder(), [&sink](const QImage &i) { sink.applied << i; },
        [o](const QImage &i, const std::optional<Error> &e, ImageCacheType t, const QUrl &) {
            ++o->calls;
            o->image = i;
            o->error = e;
            o->type = t;
        });
    return o;
}

// A large picture is decoded at the size its view shows (once: the small decode fits the memory
// cache), again larger for a larger view, never above the pixel cap, and refused when its header
// promises more than the reader will allocate.
TEST(ImageCacheDecode, DecodesToTheShownSizeAndCapsThePixels)
{
    ImageCache &cache = ImageCache::shared();
    cache.clearMemory();
    QTemporaryDir dir;
    QImage big(3000, 2000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    const QString bigPath = dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(big.save(bigPath));
    const QUrl bigUrl = QUrl::fromLocalFile(bigPath);

    Sink small;
    auto o = setSized(small, bigUrl, QSize(100, 50));
    ASSERT_TRUE(testsupport::waitUntil([&] { return o->calls == 1; }));
    ASSERT_FALSE(o->image.isNull());
    EXPECT_EQ(o->image.width(), 100); // covers 100 x 50, keeping 3:2
    EXPECT_NEAR(o->image.height(), 67, 1);

    Sink again;
    auto hit = setSized(again, bigUrl, QSize(100, 50));
    EXPECT_EQ(hit->calls, 1);
    EXPECT_EQ(hit->type, ImageCacheType::Memory);

    Sink larger;
    auto wide = setSized(larger, bigUrl, QSize(600, 300));
    ASSERT_TRUE(testsupport::waitUntil([&] { return wide->calls == 1; }));
    EXPECT_NE(wide->type, ImageCacheType::Memory);
    EXPECT_EQ(wide->image.size(), QSize(600, 400));

    // No view: the pixel cap alone.
    cache.clearMemory();
    Sink plain;
    auto capped = setSized(plain, bigUrl, QSize());
    ASSERT_TRUE(testsupport::waitUntil([&] { return capped->calls == 1; }));
    ASSERT_FALSE(capped->image.isNull());
    EXPECT_LE(qint64(capped->image.width()) * capped->image.height(), ImageCache::kMaxDecodedPixels);
    EXPECT_GT(qint64(capped->image.width()) * capped->image.height(), ImageCache::kMaxDecodedPixels * 9 / 10);
    EXPECT_NEAR(capped->image.width() * 2, capped->image.height() * 3, 3);

    const QString bombPath = dir.filePath(QStringLiteral("bomb.png"));
    QFile bomb(bombPath);
    ASSERT_TRUE(bomb.open(QIODevice::WriteOnly));
    bomb.write(pngHeader(30000, 30000));
    bomb.close();
    Sink refused;
    auto r = setSized(refused, QUrl::fromLocalFile(bombPath), QSize(100, 100));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r->calls == 1; }));
    ASSERT_TRUE(r->error.has_value());
    EXPECT_EQ(r->error->code, ImageCache::TooLarge);
    EXPECT_EQ(refused.image(), placeholder());
}

TEST(ImageCacheFiles, KeyFilesStayInTheirFolder)
{
    ImageCache &c = ImageCache::shared();
    for (const QString &key : {QStringLiteral("../../etc/passwd"), QStringLiteral("/abs/path"), QStringLiteral("a/b"),
                              QStringLiteral("http://x/y.png?z=1")}) {
        const QFileInfo f(c.defaultCachePathForKey(key));
        EXPECT_EQ(f.absolutePath(), QDir(c.diskCachePath() + QStringLiteral("/files")).absolutePath());
        EXPECT_EQ(f.fileName().size(), 32);
    }
}

// Six cells reused down a list of 200 covers, as a fast fling does: only the six covers the cells
// show at the end are fetched and decoded; every other load leaves the queue, its transfer
// aborted, and nothing of it reaches the memory or the disk cache.
TEST(PeerImageQueue, CellsReusedDownALongListFetchOnlyWhatTheyShow)
{
    clearCaches();
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    testsupport::LoopbackWebServer server([jpeg](const testsupport::LoopbackWebServer::Request &) {
        testsupport::LoopbackWebServer::Response r;
        r.contentType = "image/jpeg";
        r.body = jpeg;
        return r;
    });
    ASSERT_TRUE(server.isListening());

    constexpr int kCovers = 200, kCells = 6;
    std::vector<std::unique_ptr<Sink>> cells;
    for (int i = 0; i < kCells; ++i)
        cells.push_back(std::make_unique<Sink>());
    QList<QUrl> urls;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < kCovers; ++i) {
        urls << QUrl(server.url(QStringLiteral("/cover/%1.jpg").arg(i)));
        outcomes.push_back(setSized(*cells[size_t(i % kCells)], urls.last(), QSize(172, 97)));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return ImageCache::shared().pendingCount() == 0; }, 60000));

    QSet<QByteArray> asked;
    for (const auto &r : server.received())
        asked.insert(r.target);
    QList<int> shown, answered, decoded, stored, fetched;
    for (int i = 0; i < kCovers; ++i) {
        if (i >= kCovers - kCells)
            shown << i;
        if (outcomes[size_t(i)]->calls)
            answered << i;
        if (!ImageCache::shared().imageFromMemoryCache(urls[i]).isNull())
            decoded << i;
        if (ImageCache::shared().isInDiskCache(urls[i]))
            stored << i;
        if (asked.contains(urls[i].path().toLatin1()))
            fetched << i;
    }
    EXPECT_EQ(answered, shown);
    EXPECT_EQ(decoded, shown);
    EXPECT_EQ(stored, shown);
    for (int i : shown) {
        EXPECT_TRUE(fetched.contains(i)) << i;
        EXPECT_FALSE(outcomes[size_t(i)]->error.has_value()) << i;
        EXPECT_EQ(cells[size_t(i % kCells)]->image().width(), 172) << i; // decoded at the cell's size
    }
    // Nothing went out for a cover the cells had moved past within the same turn of the loop.
    EXPECT_EQ(server.requests(), kCells);
}

// A load nobody waits for any more leaves at once, running or queued, whichever way its waiter
// went: a view destroyed, a view given another URL, a cancelled slot, a receiver gone. A load that
// another view still waits for goes on, and the slots freed go to the loads waiting in line.
TEST(PeerImageQueue, ALoadNobodyWaitsForLeavesAtOnce)
{
    clearCaches();
    testsupport::EndlessHttpServer endless("image/jpeg"); // every load runs to the image cap
    ASSERT_TRUE(endless.isListening());
    ImageCache &cache = ImageCache::shared();
    const auto at = [&](const char *path) { return QUrl(endless.url(QString::fromLatin1(path))); };

    auto gone = std::make_unique<Sink>();
    auto receiver = std::make_unique<QObject>();
    Sink reused, sharing1, sharing2, cancelled, waiting1, waiting2;
    auto goneOutcome = setSized(*gone, at("/gone.jpg"), {});
    auto first = setSized(reused, at("/first.jpg"), {});
    auto shared1 = setSized(sharing1, at("/shared.jpg"), {});
    auto shared2 = setSized(sharing2, at("/shared.jpg"), {});
    auto cancelledOutcome = setSized(cancelled, at("/cancelled.jpg"), {});
    int loaded = 0;
    cache.load(at("/loaded.jpg"), receiver.get(), [&loaded](const QImage &, const std::optional<Error> &, ImageCacheType,
                                                            const QUrl &) { ++loaded; });
    // Six running (the host's limit); the seventh waits for a slot.
    auto w1 = setSized(waiting1, at("/w1.jpg"), {});
    auto w2 = setSized(waiting2, at("/w2.jpg"), {});
    ASSERT_EQ(cache.pendingCount(), 7);

    gone.reset();
    EXPECT_EQ(cache.pendingCount(), 6);
    auto again = setSized(reused, at("/w2.jpg"), {}); // joins a queued load
    EXPECT_EQ(cache.pendingCount(), 5);
    cache.cancel(&cancelled, QStringLiteral("image"));
    EXPECT_EQ(cache.pendingCount(), 4);
    receiver.reset();
    EXPECT_EQ(cache.pendingCount(), 3);
    auto moved = setSized(sharing1, at("/w1.jpg"), {}); // the shared load goes on for sharing2
    EXPECT_EQ(cache.pendingCount(), 3);

    ASSERT_TRUE(testsupport::waitUntil([&] { return cache.pendingCount() == 0; }, 60000));
    for (const auto &o : {shared2, w1, w2, again, moved}) {
        ASSERT_EQ(o->calls, 1);
        ASSERT_TRUE(o->error.has_value());
        EXPECT_EQ(o->error->code, ImageCache::TooLarge); // each ran, to the cap
    }
    for (const auto &o : {goneOutcome, first, shared1, cancelledOutcome})
        EXPECT_EQ(o->calls, 0);
    EXPECT_EQ(loaded, 0);
}

} // namespace
