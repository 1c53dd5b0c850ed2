// The image loader against the local service's drawn covers and avatars: placeholder first, memory
// and disk hits, clearing, failures that keep the placeholder, superseded loads, time-outs.
#include "platform/net/ImageCache.h"

#include "platform/core/Scheduler.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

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

class PeerImageCache : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        service = new testsupport::DevService;
        ASSERT_TRUE(service->start()) << service->error().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }
    void SetUp() override
    {
        cache().clearMemory();
        cache().clearDisk();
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

    static inline testsupport::DevService *service = nullptr;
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
    ASSERT_TRUE(testsupport::waitUntil([&] { return cleared; }));
    EXPECT_EQ(cache().diskSize(), 0);
    EXPECT_FALSE(cache().isInDiskCache(avatar));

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

} // namespace
