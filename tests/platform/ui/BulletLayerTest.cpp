#include "platform/ui/BulletLayer.h"

#include "platform/core/Scheduler.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>

using ui::BulletDirection;
using ui::BulletLayer;
using ui::BulletSprite;

namespace {

void advance(double seconds) { core::Scheduler::shared().advance(seconds); }

BulletSprite sprite(const QString &text, double speed,
                    BulletDirection direction = BulletDirection::RightToLeft)
{
    BulletSprite s;
    s.text = text;
    s.speed = speed;
    s.direction = direction;
    return s;
}

struct Layer {
    BulletLayer layer;
    explicit Layer(QSize size = {400, 300})
    {
        layer.resize(size);
        layer.start();
    }
};

} // namespace

TEST(UiBulletLayer, WalksSpeedTimesElapsedFromItsStartEdgeInEveryDirection)
{
    struct Case {
        BulletDirection direction;
        // Expected top-left after 2.5 s at 80 points per second, given the sprite's size.
        std::function<QPointF(QSizeF)> expected;
    };
    const Case cases[] = {
        {BulletDirection::RightToLeft, [](QSizeF) { return QPointF(400 - 200, 0); }},
        {BulletDirection::LeftToRight, [](QSizeF s) { return QPointF(-s.width() + 200, 0); }},
        {BulletDirection::TopToBottom, [](QSizeF s) { return QPointF(0, -s.height() + 200); }},
        {BulletDirection::BottomToTop, [](QSizeF) { return QPointF(0, 300 - 200); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.direction));
        Layer l;
        const auto id = l.layer.addSprite(sprite(QStringLiteral("弹幕 hello"), 80, c.direction));
        ASSERT_NE(id, 0u);
        const QSizeF size = l.layer.spriteFrame(id).size();
        EXPECT_GT(size.width(), 40);
        advance(2.5);
        const QRectF frame = l.layer.spriteFrame(id);
        EXPECT_NEAR(frame.x(), c.expected(size).x(), 1e-6);
        EXPECT_NEAR(frame.y(), c.expected(size).y(), 1e-6);
        EXPECT_EQ(frame.size(), size);
    }
}

TEST(UiBulletLayer, SpeedFactorScalesEverySpriteWithoutJumps)
{
    Layer l;
    l.layer.setSpeedFactor(2.0);
    const auto a = l.layer.addSprite(sprite(QStringLiteral("a"), 50));
    advance(1.0);
    EXPECT_NEAR(l.layer.spriteFrame(a).x(), 400 - 100, 1e-6);

    // Changing the factor mid-walk keeps the sprite where it is; only the pace changes.
    l.layer.setSpeedFactor(0.5);
    EXPECT_NEAR(l.layer.spriteFrame(a).x(), 300, 1e-6);
    advance(2.0);
    EXPECT_NEAR(l.layer.spriteFrame(a).x(), 300 - 50, 1e-6);

    // Zero freezes; a negative or non-finite factor never walks sprites backwards or away.
    l.layer.setSpeedFactor(-3);
    EXPECT_EQ(l.layer.speedFactor(), 0.0);
    l.layer.setSpeedFactor(std::nan(""));
    EXPECT_EQ(l.layer.speedFactor(), 0.0);
    advance(5.0);
    EXPECT_NEAR(l.layer.spriteFrame(a).x(), 250, 1e-6);
}

TEST(UiBulletLayer, LeaveHookRunsOnceAfterTheSpriteHasFullyLeftAndIsRemoved)
{
    Layer l;
    std::vector<std::pair<BulletLayer::SpriteId, QString>> left;
    l.layer.setLeaveHandler([&](BulletLayer::SpriteId id, const BulletSprite &s) {
        EXPECT_FALSE(l.layer.hasSprite(id)); // already off the canvas when told
        left.emplace_back(id, s.text);
    });
    const auto id = l.layer.addSprite(sprite(QStringLiteral("再见"), 100));
    const double width = l.layer.spriteFrame(id).width();
    const double exit = (400 + width) / 100; // its right edge reaches x = 0

    advance(exit - 0.05);
    EXPECT_TRUE(l.layer.hasSprite(id)); // its tail is still on screen
    EXPECT_TRUE(left.empty());
    advance(0.1);
    EXPECT_FALSE(l.layer.hasSprite(id));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].first, id);
    EXPECT_EQ(left[0].second, QStringLiteral("再见"));

    advance(30);
    EXPECT_EQ(left.size(), 1u);
    // With nothing on screen the frame timer idles.
    EXPECT_EQ(core::Scheduler::shared().pendingCount(), 0);
}

TEST(UiBulletLayer, LeaveHandlerMayAddSpritesOrStopTheLayer)
{
    // Adding from the handler (a waiting comment takes the freed place).
    {
        Layer l;
        int left = 0;
        l.layer.setLeaveHandler([&](BulletLayer::SpriteId, const BulletSprite &) {
            if (++left == 1)
                l.layer.addSprite(sprite(QStringLiteral("next"), 100));
        });
        l.layer.addSprite(sprite(QStringLiteral("first"), 100));
        advance(10);
        EXPECT_EQ(left, 2);
        EXPECT_EQ(l.layer.spriteCount(), 0);
    }
    // Stopping from the handler while two sprites leave in the same frame: the second notice is
    // not sent, since stop() already dropped every sprite.
    {
        Layer l;
        int left = 0;
        l.layer.setLeaveHandler([&](BulletLayer::SpriteId, const BulletSprite &) {
            ++left;
            l.layer.stop();
        });
        BulletSprite a = sprite(QStringLiteral("same"), 100);
        a.position = 0;
        BulletSprite b = a;
        b.position = 100;
        l.layer.addSprite(a);
        l.layer.addSprite(b);
        advance(20);
        EXPECT_EQ(left, 1);
        EXPECT_FALSE(l.layer.isRunning());
        EXPECT_EQ(l.layer.spriteCount(), 0);
    }
}

TEST(UiBulletLayer, StopClearsEverySpriteSilentlyAndRefusesNewOnesUntilStarted)
{
    Layer l;
    int left = 0;
    l.layer.setLeaveHandler([&](BulletLayer::SpriteId, const BulletSprite &) { ++left; });
    for (int i = 0; i < 5; ++i)
        l.layer.addSprite(sprite(QStringLiteral("m%1").arg(i), 60));
    advance(1);
    l.layer.stop();
    EXPECT_EQ(l.layer.spriteCount(), 0);
    EXPECT_EQ(l.layer.addSprite(sprite(QStringLiteral("late"), 60)), 0u);
    advance(60);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(core::Scheduler::shared().pendingCount(), 0);

    l.layer.start();
    const auto id = l.layer.addSprite(sprite(QStringLiteral("again"), 60));
    EXPECT_NE(id, 0u);
    EXPECT_NEAR(l.layer.spriteFrame(id).x(), 400, 1e-6);
}

TEST(UiBulletLayer, AutomaticLanesKeepSimultaneousSpritesApart)
{
    Layer l({600, 400});
    std::vector<BulletLayer::SpriteId> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(l.layer.addSprite(sprite(QStringLiteral("第%1条弹幕").arg(i), 50 + 10 * i)));
    // And two walking the other way, which must not share a lane with anything.
    ids.push_back(l.layer.addSprite(sprite(QStringLiteral("反向"), 80, BulletDirection::LeftToRight)));
    ids.push_back(l.layer.addSprite(sprite(QStringLiteral("反向2"), 80, BulletDirection::LeftToRight)));

    auto bands = [&] {
        std::vector<std::pair<double, double>> out;
        for (auto id : ids)
            if (l.layer.hasSprite(id)) {
                const QRectF r = l.layer.spriteFrame(id);
                out.emplace_back(r.top(), r.bottom());
            }
        return out;
    };
    const auto start = bands();
    ASSERT_EQ(start.size(), ids.size());
    for (size_t i = 0; i < start.size(); ++i) {
        EXPECT_GE(start[i].first, 0);
        EXPECT_LE(start[i].second, 400 + 1e-6);
        for (size_t j = i + 1; j < start.size(); ++j)
            EXPECT_TRUE(start[i].second <= start[j].first + 1e-6 || start[j].second <= start[i].first + 1e-6)
                << i << " and " << j << " share a band";
    }

    // Once the first lane's sprite has moved on, a slower one may follow it there, but a faster
    // one would catch it up and takes another lane.
    advance(4);
    const QRectF first = l.layer.spriteFrame(ids[0]); // 50 pt/s, lane 0
    const auto slow = l.layer.addSprite(sprite(QStringLiteral("慢"), 40));
    const auto fast = l.layer.addSprite(sprite(QStringLiteral("快快快"), 300));
    EXPECT_EQ(l.layer.spriteFrame(slow).top(), first.top());
    EXPECT_FALSE(l.layer.spriteFrame(fast).intersects(
        QRectF(0, first.top(), 600, first.height())));
}

TEST(UiBulletLayer, CrowdedCanvasStillPlacesEverySpriteInside)
{
    Layer l({300, 60});
    for (int i = 0; i < 20; ++i) {
        const auto id = l.layer.addSprite(sprite(QStringLiteral("挤一挤 %1").arg(i), 100));
        const QRectF r = l.layer.spriteFrame(id);
        EXPECT_GE(r.top(), 0);
        EXPECT_LE(r.bottom(), 60 + 1e-6);
    }
    // An explicit position is kept as given.
    BulletSprite fixed = sprite(QStringLiteral("fixed"), 100);
    fixed.position = 33.5;
    EXPECT_EQ(l.layer.spriteFrame(l.layer.addSprite(fixed)).top(), 33.5);
}

TEST(UiBulletLayer, SpriteImagesCarryTextFrameAndBackground)
{
    Layer l;
    BulletSprite own = sprite(QStringLiteral(" hi "), 100);
    own.borderColor = Qt::yellow;
    own.borderWidth = 1;
    BulletSprite boxed = sprite(QStringLiteral("x"), 100);
    boxed.backgroundColor = QColor(20, 40, 200);
    const BulletSprite plain = sprite(QStringLiteral("hi"), 100);

    const QImage ownImage = l.layer.spriteImage(l.layer.addSprite(own)).convertToFormat(QImage::Format_ARGB32);
    const QImage boxedImage = l.layer.spriteImage(l.layer.addSprite(boxed)).convertToFormat(QImage::Format_ARGB32);
    const QImage plainImage = l.layer.spriteImage(l.layer.addSprite(plain)).convertToFormat(QImage::Format_ARGB32);

    EXPECT_EQ(QColor(ownImage.pixel(0, ownImage.height() / 2)), QColor(Qt::yellow));
    EXPECT_EQ(QColor(ownImage.pixel(ownImage.width() / 2, 0)), QColor(Qt::yellow));
    EXPECT_EQ(QColor(boxedImage.pixel(0, 0)), QColor(20, 40, 200));
    EXPECT_EQ(qAlpha(plainImage.pixel(0, 0)), 0);
    // The padded text makes the framed sprite wider than the bare one.
    EXPECT_GT(ownImage.width(), plainImage.width());
    // Some white text pixels in the middle.
    bool white = false;
    for (int x = 0; x < plainImage.width() && !white; ++x)
        for (int y = 0; y < plainImage.height() && !white; ++y)
            white = QColor(plainImage.pixel(x, y)) == QColor(Qt::white);
    EXPECT_TRUE(white);

    // A pasted wall of text is cut down to a bounded image.
    const auto huge = l.layer.addSprite(sprite(QString(20000, QChar(u'长')), 100));
    EXPECT_LE(l.layer.spriteFrame(huge).width(), 4096);
    EXPECT_GT(l.layer.spriteFrame(huge).width(), 3000);
}

TEST(UiBulletLayer, LetsMouseEventsThroughToThePlayerBelow)
{
    QWidget player;
    player.resize(400, 300);
    auto *button = new QPushButton(QStringLiteral("play"), &player);
    button->setGeometry(10, 10, 100, 40);
    auto *layer = new BulletLayer(&player);
    layer->setGeometry(0, 0, 400, 300);
    layer->raise();
    EXPECT_EQ(player.childAt(20, 20), button);
}

TEST(UiBulletLayer, RecordsAddedSpritesOnlyWhileRecording)
{
    Layer l;
    l.layer.addSprite(sprite(QStringLiteral("before"), 100));
    l.layer.setRecording(true);
    advance(1.5);
    l.layer.addSprite(sprite(QStringLiteral("during"), 100));
    l.layer.setRecording(false);
    l.layer.addSprite(sprite(QStringLiteral("after"), 100));
    ASSERT_EQ(l.layer.records().size(), 1u);
    EXPECT_EQ(l.layer.records()[0].sprite.text, QStringLiteral("during"));
    EXPECT_NEAR(l.layer.records()[0].offset, 1.5, 1e-6);
}

TEST(UiBulletLayer, RendersAFrameOfChineseCommentsOverVideo)
{
    Layer l({667, 375});
    const QStringList texts{QStringLiteral("主播太强了！"), QStringLiteral("666666"),
                            QStringLiteral("这波操作可以的"), QStringLiteral("前方高能预警"),
                            QStringLiteral("晚上好各位 👋")};
    std::vector<BulletLayer::SpriteId> ids;
    for (int i = 0; i < texts.size(); ++i) {
        BulletSprite s = sprite(texts[i], 60 + 25 * i);
        if (i == 2) {
            s.text = QStringLiteral(" %1 ").arg(s.text);
            s.borderColor = Qt::yellow;
            s.borderWidth = 1;
        }
        ids.push_back(l.layer.addSprite(s));
        advance(0.8);
    }
    advance(2);

    QImage frame(l.layer.size(), QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(18, 22, 30));
    {
        QPainter p(&frame);
        l.layer.paintSprites(p);
    }
    ASSERT_TRUE(frame.save(testsupport::imagePath(QStringLiteral("bullet-frame.png"))));

    // Every sprite on screen left white text inside its frame.
    for (auto id : l.layer.spriteIds()) {
        const QRect r = l.layer.spriteFrame(id).toAlignedRect().intersected(frame.rect());
        ASSERT_FALSE(r.isEmpty());
        int bright = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                bright += qGray(frame.pixel(x, y)) > 200;
        EXPECT_GT(bright, 10) << "sprite " << id;
    }

    // The colour emoji is drawn too (an outline pass must not knock colour glyphs out).
    if (QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"))) {
        const QImage wave = l.layer.spriteImage(ids.back()).convertToFormat(QImage::Format_ARGB32);
        int coloured = 0;
        for (int x = 0; x < wave.width(); ++x)
            for (int y = 0; y < wave.height(); ++y) {
                const QColor c(wave.pixel(x, y));
                coloured += c.alpha() > 200 && c.red() - c.blue() > 80;
            }
        EXPECT_GT(coloured, 5);
    }
}

// A frame repaints where sprites were and are, not the whole canvas: the video under the rest of
// the layer is not drawn again 60 times a second. Sprites that leave are wiped where they were.
TEST(UiBulletLayer, FramesRepaintOnlyWhereSpritesMove)
{
    struct Under : QWidget {
        QRegion painted;
        void paintEvent(QPaintEvent *e) override { painted += e->region(); }
    } video;
    video.resize(1280, 720);
    auto *layer = new BulletLayer(&video);
    layer->resize(video.size());
    layer->start();
    video.show();
    QCoreApplication::processEvents();
    const auto id = layer->addSprite(sprite(QStringLiteral("只有这里"), 200));
    advance(1.0);
    QCoreApplication::processEvents();
    video.painted = QRegion();
    advance(1.0 / 30);
    QCoreApplication::processEvents();
    const QRect where = layer->spriteFrame(id).toAlignedRect();
    ASSERT_FALSE(video.painted.isEmpty());
    EXPECT_TRUE(video.painted.contains(where)) << "the sprite's place is repainted";
    const QRect bounds = video.painted.boundingRect();
    EXPECT_LT(double(bounds.width()) * bounds.height(), 0.1 * 1280 * 720) << "only around the sprite";

    // Once it has left, its last place is cleared once, and then nothing more is repainted.
    advance(10);
    QCoreApplication::processEvents();
    EXPECT_FALSE(layer->hasSprite(id));
    video.painted = QRegion();
    advance(1.0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(video.painted.isEmpty());
}
