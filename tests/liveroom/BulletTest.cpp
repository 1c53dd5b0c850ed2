// Bullet comments in manual time: who flies at once, who waits, who is dropped, how sprites look.
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVMovieViewController.h"
#include "liveroom/BulletScreenController.h"
#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// One frame at 60 frames a second; run() steps the manual scheduler by this much, so a sprite's
// leave is seen within one frame of when it happens.
constexpr double kFrame = 1.0 / 60;

// Each test gets a fresh controller on a 667x375 canvas, plus every sprite that left, in leave
// order, with the peak live count seen by run().
class BulletScreen : public testing::Test {
protected:
    void SetUp() override
    {
        // Clears any signed-in user, so a sign-in from another test cannot make a message count as
        // the viewer's own.
        CurrentUserHelper::resetForTests();
        layer.resize(667, 375);
        // The handler keeps a copy of each leaving sprite, so the tests can check text and style
        // after the sprite is off the canvas; stop() sends none (see the fourth test).
        layer.setLeaveHandler([this](ui::BulletLayer::SpriteId, const ui::BulletSprite &s) { left.push_back(s); });
    }
    void TearDown() override
    {
        // Logs out only when someone is logged in, then resets, so the next test starts signed out
        // either way.
        if (CurrentUserHelper::shared().isLogin())
            CurrentUserHelper::shared().logout();
        CurrentUserHelper::resetForTests();
    }
    static void signIn(const QString &uid)
    {
        // The uid set here is what isCurrentUserSendWithChatMsg compares a message's fromid with;
        // it must match exactly, so "420" is not "42".
        auto user = QSharedPointer<CurrentUserInfo>::create();
        user->uid = uid;
        user->token = QStringLiteral("token-") + uid;
        user->nickName = QStringLiteral("me");
        CurrentUserHelper::shared().login(nullptr, user);
    }
    // A chat message as the chat helper hands it over: received now unless told otherwise.
    static QSharedPointer<ChatMsg> msg(const QString &content, const QString &fromid = QStringLiteral("7"),
                                       double age = 0)
    {
        auto m = ChatMsg::chatMsgWithType(ChatMsgTypeText, content, {});
        m->fromid = fromid;
        m->name = QStringLiteral("viewer") + fromid;
        m->status = ChatMsgStatusReceived;
        // The time is the current manual time minus age, so age 12 gives a message received twelve
        // seconds ago, which the controller can treat as stale while it waits.
        m->time = core::Clock::now() - age;
        return m;
    }
    void fill(int n)
    {
        // Distinct texts m0, m1, … from sender "7", so none of them is the viewer's own unless a
        // test signs in as "7".
        for (int i = 0; i < n; ++i)
            layer.didReceiveMessage(msg(QStringLiteral("m%1").arg(i)));
    }
    // Moves time on frame by frame, checking the live count against the canvas at every step.
    void run(double seconds)
    {
        // t gathers kFrame steps, so run(30) takes about 1800 steps; rounding in the sum can add
        // one more step.
        for (double t = 0; t < seconds; t += kFrame) {
            core::Scheduler::shared().advance(kFrame);
            // The controller's count of flying bullets must match the canvas at every frame, never
            // only at the end. An ASSERT here returns from run() alone, hence the
            // ASSERT_NO_FATAL_FAILURE around some calls.
            ASSERT_EQ(layer.barrageAddCount(), layer.spriteCount());
            // The peak is kept across every run() call in a test, so it covers the whole test.
            maxLive = std::max(maxLive, layer.barrageAddCount());
        }
    }
    QStringList leftTexts() const
    {
        QStringList out;
        for (const auto &s : left)
            out << s.text;
        return out;
    }

    // Declared before left, and the leave handler writes into left through this.
    BulletScreenController layer;
    std::vector<ui::BulletSprite> left;
    qint64 maxLive = 0;
};

TEST_F(BulletScreen, FifteenLiveThenOthersWaitButOwnMessagesFlyFramed)
{
    signIn(QStringLiteral("42"));
    EXPECT_FALSE(layer.isRunBarrage());
    layer.start();
    EXPECT_TRUE(layer.isRunBarrage());
    EXPECT_FALSE(layer.isRecording());

    // Fifteen is the cap: all of them fly at once and nothing waits.
    fill(15);
    EXPECT_EQ(layer.barrageAddCount(), 15);
    EXPECT_EQ(layer.spriteCount(), 15);
    EXPECT_TRUE(layer.waitChatMsgs().isEmpty());

    const auto waiting = msg(QStringLiteral("sixteenth"));
    // The sixteenth goes to the queue, held as the same pointer, not drawn.
    layer.didReceiveMessage(waiting);
    EXPECT_EQ(layer.spriteCount(), 15);
    ASSERT_EQ(layer.waitChatMsgs().size(), 1);
    EXPECT_EQ(layer.waitChatMsgs().first(), waiting);

    // Sent from "42", the signed-in uid, so it skips the queue and flies above the cap, making 16
    // live while the queued one keeps waiting.
    layer.didReceiveMessage(msg(QStringLiteral("hi"), QStringLiteral("42")));
    EXPECT_EQ(layer.barrageAddCount(), 16);
    EXPECT_EQ(layer.spriteCount(), 16);
    EXPECT_EQ(layer.waitChatMsgs().size(), 1);

    run(30); // every sprite crosses; the waiting one flies when the first leaves
    EXPECT_EQ(layer.barrageAddCount(), 0);
    EXPECT_TRUE(layer.waitChatMsgs().isEmpty());
    // 15 first messages, plus the viewer's own, plus the queued one that flew later, gives 17.
    ASSERT_EQ(left.size(), 17u);
    // The peak stays 16: the queued message starts only in the place a leaving sprite frees, so
    // the live count never goes past 15 plus the own one.
    EXPECT_EQ(maxLive, 16);

    for (const ui::BulletSprite &s : left) {
        SCOPED_TRACE(s.text.toStdString());
        // The viewer's own text comes back padded with a space on each side; that padding and a
        // border width of 1 are what mark it.
        const bool own = s.text == QStringLiteral(" hi ");
        EXPECT_EQ(s.fontSize, 17);
        EXPECT_EQ(s.textColor, QColor(Qt::white));
        EXPECT_EQ(s.backgroundColor, QColor(Qt::transparent));
        EXPECT_EQ(s.borderColor, QColor(Qt::yellow));
        EXPECT_EQ(s.borderWidth, own ? 1 : 0);
        EXPECT_GE(s.speed, 50);
        EXPECT_LE(s.speed, 150);
        EXPECT_EQ(s.direction, ui::BulletDirection::RightToLeft);
    }
    EXPECT_TRUE(leftTexts().contains(QStringLiteral(" hi ")));
    EXPECT_TRUE(leftTexts().contains(QStringLiteral("sixteenth")));
    // Speeds are drawn afresh for every sprite.
    double lo = 1e9, hi = 0;
    for (const auto &s : left) {
        lo = std::min(lo, s.speed);
        hi = std::max(hi, s.speed);
    }
    // With 17 sprites, a spread of more than one unit shows the speeds are not one shared value.
    EXPECT_GT(hi - lo, 1.0);
}

TEST_F(BulletScreen, EachEndedSpriteReleasesOneYoungMessageAndDropsStaleOnes)
{
    // A narrow canvas: every sprite crosses within a second or two.
    layer.resize(40, 375);
    // On a 40-wide canvas the first leave comes soon, while the queue still holds all seven.
    layer.start();
    fill(15);
    const double start = core::Clock::now();
    // Received 12 and 11 seconds ago: old enough that the controller drops them, while the one
    // aged 3 is still young enough to show.
    layer.didReceiveMessage(msg(QStringLiteral("twelve"), QStringLiteral("7"), 12));
    layer.didReceiveMessage(msg(QStringLiteral("eleven"), QStringLiteral("7"), 11));
    layer.didReceiveMessage(msg(QStringLiteral("three"), QStringLiteral("7"), 3));
    for (int i = 0; i < 4; ++i)
        layer.didReceiveMessage(msg(QStringLiteral("young%1").arg(i)));
    ASSERT_EQ(layer.waitChatMsgs().size(), 7);

    // Up to the first leave, nothing moves out of the queue.
    while (left.empty())
        ASSERT_NO_FATAL_FAILURE(run(kFrame));
    // The first leave must come within two seconds of manual time, before the young messages age
    // much.
    ASSERT_LT(core::Clock::now() - start, 2.0);
    // The first leave drops the two stale messages and shows "three"; each further leave one more.
    const qsizetype expectedQueue = 7 - 3 - qsizetype(left.size() - 1);
    EXPECT_EQ(layer.waitChatMsgs().size(), std::max<qsizetype>(0, expectedQueue));

    run(10);
    // No own messages here, so the cap is never passed.
    EXPECT_EQ(maxLive, 15);
    EXPECT_EQ(layer.barrageAddCount(), 0);
    EXPECT_TRUE(layer.waitChatMsgs().isEmpty());
    const QStringList texts = leftTexts();
    // 15 first messages, plus "three", plus four young ones gives 20; the two stale ones never
    // show.
    EXPECT_EQ(texts.size(), 15 + 5);
    EXPECT_FALSE(texts.contains(QStringLiteral("twelve")));
    EXPECT_FALSE(texts.contains(QStringLiteral("eleven")));
    EXPECT_TRUE(texts.contains(QStringLiteral("three")));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(texts.contains(QStringLiteral("young%1").arg(i)));
    // Queued messages fly in arrival order.
    EXPECT_LT(texts.indexOf(QStringLiteral("three")), texts.indexOf(QStringLiteral("young0")));
}

TEST_F(BulletScreen, MessagesWaitingTooLongAreAllDropped)
{
    // A wide canvas: nothing ends for the first ten seconds.
    layer.resize(5000, 375);
    // At width 5000 no sprite ends within ten seconds, so "late" waits the whole time.
    layer.start();
    fill(15);
    layer.didReceiveMessage(msg(QStringLiteral("late")));
    run(10);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(layer.waitChatMsgs().size(), 1);
    // The viewer's own message on a collapsed canvas ends at once; the late one is dropped.
    layer.resize(0, 375);
    signIn(QStringLiteral("42"));
    // An own message flies above the cap (16 live). On a canvas of width 0 it leaves almost at
    // once, and its leave finds "late" too old and drops it.
    layer.didReceiveMessage(msg(QStringLiteral("mine"), QStringLiteral("42")));
    EXPECT_EQ(layer.barrageAddCount(), 16);
    run(1.5);
    EXPECT_EQ(leftTexts(), QStringList{" mine "});
    EXPECT_TRUE(layer.waitChatMsgs().isEmpty());
    // Back to the 15 still crossing the wide canvas.
    EXPECT_EQ(layer.barrageAddCount(), 15);
}

TEST_F(BulletScreen, StoppedLayerIgnoresMessagesAndStopClearsEverything)
{
    // Before start() a message is neither drawn nor queued.
    layer.didReceiveMessage(msg(QStringLiteral("before start")));
    EXPECT_EQ(layer.spriteCount(), 0);
    EXPECT_EQ(layer.barrageAddCount(), 0);
    EXPECT_TRUE(layer.waitChatMsgs().isEmpty());

    layer.start();
    fill(15);
    layer.didReceiveMessage(msg(QStringLiteral("queued")));
    // A second start() keeps the running sprites and the queue.
    layer.start(); // already running: nothing changes
    EXPECT_EQ(layer.barrageAddCount(), 15);
    EXPECT_EQ(layer.waitChatMsgs().size(), 1);

    // stop() clears the sprites, the counter and the queue together, without leave notices.
    layer.stop();
    EXPECT_FALSE(layer.isRunBarrage());
    EXPECT_EQ(layer.spriteCount(), 0);
    EXPECT_EQ(layer.barrageAddCount(), 0);
    EXPECT_TRUE(layer.waitChatMsgs().isEmpty());
    // While stopped, messages are ignored just as before the first start.
    layer.didReceiveMessage(msg(QStringLiteral("while stopped")));
    EXPECT_TRUE(layer.waitChatMsgs().isEmpty());
    EXPECT_EQ(layer.spriteCount(), 0);
    layer.stop(); // already stopped: nothing
    run(20);
    EXPECT_TRUE(left.empty()); // stopping gives no leave notices

    // A restart begins empty; nothing from before the stop comes back.
    layer.start();
    EXPECT_EQ(layer.barrageAddCount(), 0);
    EXPECT_TRUE(layer.waitChatMsgs().isEmpty());
    layer.didReceiveMessage(msg(QStringLiteral("again")));
    EXPECT_EQ(layer.barrageAddCount(), 1);
    run(20);
    EXPECT_EQ(leftTexts(), QStringList{"again"});
}

TEST_F(BulletScreen, TextsAreUnescapedAndOnlyASignedInViewerHasOwnMessages)
{
    // Set before start(), recording stays off.
    layer.setRecording(true);
    EXPECT_FALSE(layer.isRecording());
    layer.start();

    // Signed out: a blank sender id is nobody's own message.
    EXPECT_FALSE(layer.isCurrentUserSendWithChatMsg(msg(QStringLiteral("x"), QString())));
    EXPECT_FALSE(layer.isCurrentUserSendWithChatMsg(msg(QStringLiteral("x"), QStringLiteral(""))));
    // A null message is never the viewer's own.
    EXPECT_FALSE(layer.isCurrentUserSendWithChatMsg({}));
    // Sent from a blank id while signed out: drawn as an ordinary sprite, with no frame and no
    // padding.
    layer.didReceiveMessage(msg(QStringLiteral("hi[0x1f604]"), QStringLiteral("")));

    signIn(QStringLiteral("42"));
    EXPECT_TRUE(layer.isCurrentUserSendWithChatMsg(msg(QStringLiteral("x"), QStringLiteral("42"))));
    EXPECT_FALSE(layer.isCurrentUserSendWithChatMsg(msg(QStringLiteral("x"), QStringLiteral("420"))));
    EXPECT_FALSE(layer.isCurrentUserSendWithChatMsg(msg(QStringLiteral("x"), QStringLiteral(""))));
    // Lower-case hex escapes become characters; an escape with upper-case digits and the markup
    // stay as written.
    layer.didReceiveMessage(msg(QStringLiteral("[0x02764]ok<b>bold</b>[0x1F604]"), QStringLiteral("42")));

    run(20);
    ASSERT_EQ(left.size(), 2u);
    // The two leave in no fixed order, so the framed sprite is moved to left[1].
    if (left[0].borderWidth > 0)
        std::swap(left[0], left[1]);
    EXPECT_EQ(left[0].text, QStringLiteral("hi\U0001F604"));
    EXPECT_EQ(left[0].borderWidth, 0);
    // Markup stays text; upper-case digits are no escape.
    EXPECT_EQ(left[1].text, QStringLiteral(" \u2764ok<b>bold</b>[0x1F604] "));
    EXPECT_EQ(left[1].borderWidth, 1);
}

TEST_F(BulletScreen, OwnSpriteIsDrawnWithAYellowFrame)
{
    signIn(QStringLiteral("42"));
    layer.start();
    layer.didReceiveMessage(msg(QStringLiteral("hi"), QStringLiteral("42")));
    layer.didReceiveMessage(msg(QStringLiteral("hi")));
    // The ids come back in the order the sprites were added, so ids[0] is the viewer's own.
    const auto ids = layer.spriteIds();
    ASSERT_EQ(ids.size(), 2u);
    const QImage own = layer.spriteImage(ids[0]);
    const QImage other = layer.spriteImage(ids[1]);
    ASSERT_FALSE(own.isNull());
    ASSERT_FALSE(other.isNull());
    // " hi " in a frame is wider than "hi" without one.
    EXPECT_GT(layer.spriteFrame(ids[0]).width(), layer.spriteFrame(ids[1]).width());
    // The left edge at mid height is on the yellow frame; the other sprite's edge is fully
    // transparent.
    const QColor edge = own.pixelColor(0, own.height() / 2);
    EXPECT_EQ(edge.red(), 255);
    EXPECT_EQ(edge.green(), 255);
    EXPECT_EQ(edge.blue(), 0);
    EXPECT_EQ(other.pixelColor(0, other.height() / 2).alpha(), 0);
}

} // namespace

// Bullet comments over a playing stream, as the full-screen player shows them; the frame is saved
// to velmora-bullets.png (testsupport::imagePath) for a look.
TEST(PeerBulletOverVideo, CommentsFlyOverThePicture)
{
    testsupport::StreamServer server;
    // The server's error text is printed if start or publish fails.
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.publish(QStringLiteral("room"), QStringLiteral("640x360"))) << server.error().toStdString();
    CurrentUserHelper::resetForTests();

    ui::View screen(QRectF(0, 0, 667, 375));
    std::unique_ptr<QRVMovieViewController> movie(
        QRVMovieViewController::movieViewControllerWithContentPath(server.url(QStringLiteral("room")), {}));
    movie->view()->setFrame(screen.bounds());
    screen.addSubview(movie->view());
    // Created on the same screen as the movie view, then raised so its sprites are drawn above the
    // picture.
    auto *bullets = new BulletScreenController(&screen);
    bullets->setGeometry(0, 0, 667, 375);
    bullets->setSpeedFactor(1.0);
    bullets->raise();
    bullets->start();
    // Waits up to 15000 ms for playback and five shown frames, so the grab below has a real
    // picture under the comments.
    ASSERT_TRUE(testsupport::waitUntil([&] { return movie->isPlaying() && movie->player()->framesShown() >= 5; },
                                       15000));

    // Signing in as "42" makes the third line (index 2, sent from "42") the viewer's own.
    auto user = QSharedPointer<CurrentUserInfo>::create();
    user->uid = QStringLiteral("42");
    user->token = QStringLiteral("token-42");
    CurrentUserHelper::shared().login(nullptr, user);
    const QStringList lines = {QStringLiteral("主播好厉害[0x1f604]"), QStringLiteral("666666"),
                               QStringLiteral("这波操作可以[0x1f44d]"), QStringLiteral("前排围观"),
                               QStringLiteral("[0x02764][0x02764][0x02764]"), QStringLiteral("gg")};
    for (int i = 0; i < lines.size(); ++i) {
        auto m = ChatMsg::chatMsgWithType(ChatMsgTypeText, lines[i], {});
        m->fromid = i == 2 ? QStringLiteral("42") : QStringLiteral("7");
        m->time = core::Clock::now();
        bullets->didReceiveMessage(m);
        // Messages are 0.4 s apart; six is under the cap of 15, so all fly and none waits.
        core::Scheduler::shared().advance(0.4);
    }
    core::Scheduler::shared().advance(1.5);
    // After the last message plus 1.5 s, all six are still on the 667-wide canvas.
    ASSERT_EQ(bullets->spriteCount(), lines.size());

    const QImage shot = screen.grab().toImage();
    shot.save(testsupport::imagePath(QStringLiteral("velmora-bullets.png")));
    // The picture under the comments is the stream (colourful), and a sprite sits where the layer
    // says, drawn over it.
    const QImage picture = movie->player()->currentImage();
    ASSERT_FALSE(picture.isNull());
    // (Inside a colour bar: the picture is scaled to the size shown, so a bar's edge is a blend.)
    EXPECT_GT(picture.pixelColor(picture.width() * 3 / 8, picture.height() * 3 / 4).saturation(), 20);
    int differing = 0;
    for (const auto id : bullets->spriteIds()) {
        const QRectF r = bullets->spriteFrame(id);
        EXPECT_TRUE(r.intersects(QRectF(0, 0, 667, 375)));
        const QPoint inside = r.center().toPoint();
        // A sprite centre counts when the composite grab differs there from the player view alone,
        // which shows the sprite drawn over the picture.
        if (QRect(0, 0, 667, 375).contains(inside))
            differing += shot.pixelColor(inside) != movie->player()->view()->grab().toImage().pixelColor(inside);
    }
    EXPECT_GT(differing, 0);
    // The movie goes first, then the user is logged out and the shared state reset for other
    // tests.
    movie.reset();
    CurrentUserHelper::shared().logout();
    CurrentUserHelper::resetForTests();
}
