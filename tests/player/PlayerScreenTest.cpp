// The player screen inside a room: modes, toolbars and their timers, swipes, quality switches,
// bullet comments and the calls it makes on the room.
#include "tests/player/PlayerTestRoom.h"

#include "kit/QRVUIViewControllerCategory.h"
#include "liveroom/GiftIds.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Label.h"
#include "platform/ui/Registry.h"
#include "platform/ui/ScreenBrightness.h"
#include "platform/ui/Style.h"
#include "player/MarlinPlayerViewController.h"
#include "player/PlayerScenes.h"
#include "player/PlayerTexts.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace player;

namespace {

void advance(double seconds) { core::Scheduler::shared().advance(seconds); }

// Fixture for the screen tests: each test gets a fresh player screen opened inside a recording
// test room, and the shared application is reset afterwards so that no screen, timer or
// orientation carries over into the next test.
class UiPlayerScreen : public testing::Test {
protected:
    // The ASSERT here stops the test before its body runs if the screen could not be opened, so no
    // test body ever sees a null screen.
    void SetUp() override
    {
        screen = openPlayerScreenInTestRoom(&room);
        ASSERT_TRUE(screen);
    }
    // Resetting the shared application after every test drops the screen, the room and their
    // scheduled calls, so the next test starts with no pending timers.
    void TearDown() override { ui::Application::shared().reset(); }

    // Builds a room record whose three stream addresses differ only in their last path part, so a
    // test can tell which quality the player opened by comparing its URL with rtmp, rtmpHd or
    // rtmpSd; bi feeds the bi label.
    QSharedPointer<LiveRoomModel> record(const QString &roomid = QStringLiteral("r1"))
    {
        auto r = QSharedPointer<LiveRoomModel>::create();
        r->roomid = roomid;
        r->name = QStringLiteral("room");
        r->bi = QStringLiteral("12");
        // Nothing listens on the discard port: the player opens nothing and reports stalls.
        r->rtmp = QStringLiteral("rtmp://127.0.0.1:9/live/normal");
        r->rtmpHd = QStringLiteral("rtmp://127.0.0.1:9/live/hd");
        r->rtmpSd = QStringLiteral("rtmp://127.0.0.1:9/live/sd");
        return r;
    }

    // Sends an action code to the screen the way its subviews do, with no sender; data carries the
    // choice for codes such as kActionQuality.
    void action(qint64 code, const QVariant &data = {}) { screen->viewDidAction(nullptr, code, data); }
    // Full screen turns the layout to landscape; the 667 x 375 bounds checked here are the sizes
    // that the frame, swipe-zone and keyboard numbers in later tests are worked out from.
    void enterFullScreen()
    {
        action(kActionFullScreen);
        ASSERT_TRUE(screen->isFull());
        ASSERT_EQ(screen->view()->bounds().size(), QSizeF(667, 375));
    }
    // Returns the progress HUD's text only while it is showing, and an empty string otherwise, so
    // a hidden HUD never matches an expected tip.
    QString tip() const
    {
        ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(screen);
        return hud && hud->isShowing() ? hud->labelText() : QString();
    }
    // The landscape control set counts as shown only when all four parts are visible: both
    // toolbars, the lock button and the bi label.
    bool fullSetShown() const
    {
        return !screen->topToolbarView()->isHidden() && !screen->bottomToolbarView()->isHidden() &&
               !screen->lockButton()->isHidden() && !screen->biLabel()->isHidden();
    }
    // The portrait control set is the back button, the more button and the short bottom toolbar,
    // all visible at once.
    bool portraitSetShown() const
    {
        return !screen->backButton()->isHidden() && !screen->otherMoreButton()->isHidden() &&
               !screen->bottomToolbarShortView()->isHidden();
    }

    PlayerTestRoom *room = nullptr;
    MarlinPlayerViewController *screen = nullptr;
};

} // namespace

// Checks the initial state and the portrait hide timer: the controls stay through 2.99 s and go at
// exactly 3.0 s, because advance moves the virtual clock that all the screen's timers run on.
TEST_F(UiPlayerScreen, LoadShowsPortraitControlsAndHidesThemAfterThreeSeconds)
{
    EXPECT_EQ(screen->chooseHD(), kClarityHigh);
    EXPECT_TRUE(screen->isBeginBullet());
    EXPECT_FALSE(screen->bulletScreen()->isRunBarrage());
    EXPECT_TRUE(portraitSetShown());
    EXPECT_TRUE(screen->topToolbarView()->isHidden());
    // 2.99 s leaves the 3 s hide pending; the next 0.01 s reaches it exactly, so the hide fires on
    // the second advance and not before.
    advance(2.99);
    EXPECT_TRUE(portraitSetShown());
    advance(0.01);
    EXPECT_TRUE(screen->backButton()->isHidden());
    EXPECT_TRUE(screen->otherMoreButton()->isHidden());
    EXPECT_TRUE(screen->bottomToolbarShortView()->isHidden());
    EXPECT_TRUE(screen->otherToolBarView()->isHidden());

    // A tap shows them again for 2.0 s; a second tap hides them at once.
    screen->view()->sendTap();
    EXPECT_TRUE(portraitSetShown());
    advance(2.0);
    EXPECT_TRUE(screen->backButton()->isHidden());
    screen->view()->sendTap();
    screen->view()->sendTap();
    // The second tap hides at once and also cancels the pending hide, which the last check
    // confirms.
    EXPECT_TRUE(screen->backButton()->isHidden());
    EXPECT_FALSE(screen->isTimerPending(MarlinPlayerViewController::Operation::ToolbarHide));
}

// The first record plays the high quality stream; each quality choice replaces the player with one
// on another URL and shows the loading overlay titled for that choice.
TEST_F(UiPlayerScreen, UpdataPlaysTheHighStreamAndQualityChoicesSwitchIt)
{
    const auto r = record();
    screen->updata(r);
    ASSERT_TRUE(screen->player());
    EXPECT_EQ(screen->player()->url().toString(), r->rtmpHd);
    EXPECT_EQ(screen->biLabel()->text(), QStringLiteral("我的虾米:12"));
    // The player's view must stay the first subview, under every control and overlay; a new player
    // after a switch is put back in the same place.
    EXPECT_EQ(screen->view()->subviews().first(), screen->player()->view());
    EXPECT_FALSE(screen->loading()->isHidden());

    // The quality menu's choice reaches the screen through the top bar as 101 with the code.
    screen->hdView()->setHidden(false);
    screen->hdView()->HDButton()->sendActions(ui::ControlEvent::TouchUpInside);
    // Choosing super plays rtmpSd, not rtmpHd: the screen maps each clarity code to one record
    // field.
    EXPECT_EQ(screen->chooseHD(), kClaritySuper);
    EXPECT_EQ(screen->player()->url().toString(), r->rtmpSd);
    EXPECT_EQ(screen->loading()->titleLable()->text(), QStringLiteral("正在为您切换至超清画质"));
    EXPECT_FALSE(screen->loading()->isHidden());
    EXPECT_TRUE(screen->hdView()->isHidden());
    EXPECT_EQ(screen->view()->subviews().first(), screen->player()->view());

    // The first shown frame is what ends the switching overlay; a switch alone leaves it up.
    screen->movieViewControllerDidShowFirstFrame(screen->player());
    EXPECT_TRUE(screen->loading()->isHidden());

    // Code 152 as the choice selects the plain rtmp address, titled with its own switching text.
    action(kActionQuality, 152);
    EXPECT_EQ(screen->player()->url().toString(), r->rtmp);
    EXPECT_EQ(screen->loading()->titleLable()->text(), QStringLiteral("正在为您切换至标清画质"));

    // Replays keep the choice; one player at a time.
    action(kActionReplay);
    EXPECT_EQ(screen->player()->url().toString(), r->rtmp);
    // Counts the subviews that are the current player's view: a replay must not leave a second
    // video view behind.
    int videos = 0;
    for (ui::View *v : screen->view()->subviews())
        videos += qobject_cast<ui::View *>(v) && v == screen->player()->view();
    EXPECT_EQ(videos, 1);
    // A second updata with the same record keeps the quality last chosen instead of going back to
    // high.
    screen->updata(r);
    EXPECT_EQ(screen->player()->url().toString(), r->rtmp);

    // The quality button without a choice only toggles the menu.
    QRVMovieViewController *before = screen->player();
    action(kActionQuality);
    EXPECT_FALSE(screen->hdView()->isHidden());
    EXPECT_EQ(screen->player(), before);
}

// Drives the overlay by hand with play and load status values: of the load values tried, only 4
// alone shows the overlay, while 3 and 4 combined with 1 leave it hidden.
TEST_F(UiPlayerScreen, LoadAndPlaybackStatesDriveTheLoadingOverlay)
{
    screen->updata(record());
    screen->movieViewControllerDidChangePlayStatus(screen->player(), 2);
    EXPECT_TRUE(screen->loading()->isHidden());
    screen->movieViewControllerDidChangeLoadStatus(screen->player(), 3);
    EXPECT_TRUE(screen->loading()->isHidden());
    screen->movieViewControllerDidChangeLoadStatus(screen->player(), 4 | 1);
    EXPECT_TRUE(screen->loading()->isHidden());
    screen->movieViewControllerDidChangeLoadStatus(screen->player(), 4);
    EXPECT_FALSE(screen->loading()->isHidden());
    EXPECT_EQ(screen->loading()->titleLable()->text(), QStringLiteral("正在加载"));
    // A play status of 0 while loading keeps the overlay, and so does a play status of 1 before
    // any frame.
    screen->movieViewControllerDidChangePlayStatus(screen->player(), 0);
    EXPECT_FALSE(screen->loading()->isHidden());
    // Playing is reported before the first picture: the overlay waits for the picture.
    screen->movieViewControllerDidChangePlayStatus(screen->player(), 1);
    EXPECT_FALSE(screen->loading()->isHidden());
    screen->movieViewControllerDidShowFirstFrame(screen->player());
    EXPECT_TRUE(screen->loading()->isHidden());

    // Pictures stop while the sound goes on: said, not loading; then the sound waits too: loading,
    // no longer said; then pictures again: neither.
    screen->movieViewControllerDidPlaySoundOnly(screen->player());
    EXPECT_TRUE(screen->loading()->isHidden());
    EXPECT_FALSE(screen->soundOnlyLabel()->isHidden());
    screen->movieViewControllerDidChangeLoadStatus(screen->player(), 4);
    EXPECT_FALSE(screen->loading()->isHidden());
    EXPECT_TRUE(screen->soundOnlyLabel()->isHidden());
    screen->movieViewControllerDidPlaySoundOnly(screen->player());
    screen->movieViewControllerDidShowFirstFrame(screen->player());
    EXPECT_TRUE(screen->loading()->isHidden());
    EXPECT_TRUE(screen->soundOnlyLabel()->isHidden());
}

// A stream that is dead (refused, no address, a protocol a room never uses) ends the loading
// overlay and reaches the room, which shows its stop view.
TEST_F(UiPlayerScreen, DeadAndEmptyStreamsEndTheOverlayAndReachTheRoom)
{
    // Three ways a stream cannot play: a closed port, an empty address, and a file URL the screen
    // refuses; each must end the overlay and reach the room.
    const QString urls[] = {
        QStringLiteral("rtmp://127.0.0.1:9/live/hd"), // nothing listens
        QString(),                                    // no address in the record
        QStringLiteral("file:///etc/hosts"),          // refused before FFmpeg opens it
    };
    for (const QString &url : urls) {
        SCOPED_TRACE(url.toStdString());
        // The recorded calls are cleared for each URL so a call left from the previous case cannot
        // satisfy the wait.
        room->calls.clear();
        auto r = record();
        r->rtmpHd = url;
        screen->updata(r);
        EXPECT_FALSE(screen->loading()->isHidden());
        // The end is reported asynchronously, so the loop waits for the room's playerStreamDidEnd
        // call before it checks the overlay and the player.
        ASSERT_TRUE(testsupport::waitUntil([&] { return room->calls.contains(QStringLiteral("playerStreamDidEnd")); }))
            << room->calls.join(' ').toStdString();
        EXPECT_TRUE(screen->loading()->isHidden());
        EXPECT_FALSE(screen->player()->isPlay());
    }
}

// A pause given while the stream opens cancels its autoplay; the play button says so.
TEST_F(UiPlayerScreen, PauseWhileOpeningIsKeptAndThePlayButtonAgrees)
{
    // Port 0 lets the system pick a free port, read back through serverPort for the stream
    // address.
    QTcpServer silent; // accepts and never answers: the stream stays opening
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto r = record();
    r->rtmpHd = QStringLiteral("rtmp://127.0.0.1:%1/live/hd").arg(silent.serverPort());
    screen->updata(r);
    ASSERT_TRUE(screen->player()->isStarting());
    // A pause while opening clears isStarting and shows the stop image; a second press starts
    // opening again and shows the start image.
    action(kActionPlayPause);
    EXPECT_FALSE(screen->player()->isStarting());
    EXPECT_FALSE(screen->player()->isPlay());
    EXPECT_EQ(screen->bottomToolbarView()->playOrStopButton()->image(), ui::Image::named(kPlayerStopImage));
    action(kActionPlayPause);
    EXPECT_TRUE(screen->player()->isStarting());
    EXPECT_EQ(screen->bottomToolbarView()->playOrStopButton()->image(), ui::Image::named(kPlayerStartImage));
}

TEST_F(UiPlayerScreen, FullScreenTurnsTheRoomAndSwapsTheControls)
{
    // A tap on the room's own view shows no controls and leaves the room's full-screen values
    // empty.
    room->view()->sendTap(); // nothing: the room's own view
    enterFullScreen();
    EXPECT_EQ(room->fullScreenValues, QList<bool>{true});
    EXPECT_TRUE(room->property("fullScreen").toBool());
    EXPECT_EQ(ui::Screen::main().orientation(), ui::Orientation::LandscapeRight);
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    EXPECT_TRUE(fullSetShown());
    EXPECT_TRUE(screen->backButton()->isHidden());
    EXPECT_TRUE(screen->bottomToolbarShortView()->isHidden());
    // The bottom toolbar sits on the bottom edge: 375 - 44 gives y 331 for a 44-high bar across
    // the 667 width.
    EXPECT_EQ(screen->bottomToolbarView()->frame(), QRectF(0, 375 - 44, 667, 44));

    // The action itself reschedules the hide after 2.5 s.
    advance(2.4);
    EXPECT_TRUE(fullSetShown());
    advance(0.1);
    EXPECT_TRUE(screen->topToolbarView()->isHidden());
    EXPECT_TRUE(screen->bottomToolbarView()->isHidden());
    EXPECT_TRUE(screen->lockButton()->isHidden());
    EXPECT_TRUE(screen->isToolBarHidden());

    // Back in portrait the room hears false after true, the orientation and status bar come back,
    // and the portrait set shows without the landscape toolbar or lock.
    action(kActionHalfScreen);
    EXPECT_FALSE(screen->isFull());
    EXPECT_EQ(room->fullScreenValues, (QList<bool>{true, false}));
    EXPECT_EQ(ui::Screen::main().orientation(), ui::Orientation::Portrait);
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    EXPECT_TRUE(portraitSetShown());
    EXPECT_TRUE(screen->topToolbarView()->isHidden());
    EXPECT_TRUE(screen->lockButton()->isHidden());
}

// Swipes begin only in full screen, unlocked, with y strictly between 50 and 325 and x more than
// 20 from the middle line at 333.5; the right side adjusts volume, the left brightness.
TEST_F(UiPlayerScreen, SwipeStartZones)
{
    ui::PanGestureRecognizer *pan = screen->viewPanGesture();
    // Portrait: never.
    EXPECT_FALSE(pan->begin(QPointF(300, 100)));
    // Each begin attempt is cancelled so the next case starts from a recognizer at rest.
    pan->cancel();
    enterFullScreen();
    // 667 x 375: the middle line at 333.5; starts strictly inside 50...325.
    const struct {
        double x, y;
        bool begins;
        bool volume;
    } cases[] = {
        {600, 50, false, false},  {600, 51, true, true},   {600, 325, false, false}, {600, 324, true, true},
        {353.5, 200, false, false}, {354, 200, true, true}, {313.5, 200, false, false}, {313, 200, true, false},
        {333.5, 200, false, false}, {10, 200, true, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pan->begin(QPointF(c.x, c.y)), c.begins) << c.x << "," << c.y;
        if (c.begins) {
            EXPECT_EQ(screen->isVolume(), c.volume) << c.x << "," << c.y;
        }
        pan->cancel();
    }

    // Locked: no swipe at all.
    screen->doSbActionJob(kTagLock);
    ASSERT_TRUE(screen->isLocked());
    EXPECT_FALSE(pan->begin(QPointF(600, 200)));
    EXPECT_FALSE(pan->begin(QPointF(10, 200)));
}

// The volume changes in steps of one sixteenth of the height per vertical movement; a movement
// smaller than a step or mostly sideways counts as no movement from where the swipe began.
TEST_F(UiPlayerScreen, VolumeSwipeMovesInSixteenthsOfTheHeight)
{
    media::AudioSession::shared().setOutputVolume(0.5f);
    enterFullScreen();
    ui::PanGestureRecognizer *pan = screen->viewPanGesture();
    const double h = 375;
    ASSERT_TRUE(pan->begin(QPointF(600, 200)));
    EXPECT_FLOAT_EQ(screen->volumeOrLight(), 0.5f);
    // h / 32 is half a step: the volume stays at 0.5; h / 16 is one full step up, giving 0.5 +
    // 0.0625 = 0.5625.
    pan->move(QPointF(600, 200 - h / 32));
    EXPECT_FLOAT_EQ(media::AudioSession::shared().outputVolume(), 0.5f);
    pan->move(QPointF(600, 200 - h / 16));
    EXPECT_FLOAT_EQ(media::AudioSession::shared().outputVolume(), 0.5625f);
    // Mostly sideways: no change from the start.
    pan->move(QPointF(600 + 100, 200 - 60));
    EXPECT_FLOAT_EQ(media::AudioSession::shared().outputVolume(), 0.5f);
    // h / 8 down is two steps, 0.5 - 0.125 = 0.375, which the overlay shows as 0.375 x 16 = 6
    // cells.
    pan->move(QPointF(600, 200 + h / 8));
    pan->end(QPointF(600, 200 + h / 8));
    EXPECT_FLOAT_EQ(media::AudioSession::shared().outputVolume(), 0.375f);
    // The level shows the way the brightness swipe shows it, then fades.
    ChangeVolumeView *overlay = screen->changeVolumeView();
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->title(), kVolumeTitle);
    EXPECT_EQ(overlay->volumeView()->cellCount(), 6);
    advance(2.0);
    EXPECT_TRUE(overlay->isHidden());

    // Translation is the vertical movement over the height, negative upward; 20 of 375 is under
    // one sixteenth and 30 by 30 is not mostly vertical, so both give 0.
    EXPECT_DOUBLE_EQ(MarlinPlayerViewController::calculatePercentTranslation(QPointF(0, -h / 16), h), -0.0625);
    EXPECT_DOUBLE_EQ(MarlinPlayerViewController::calculatePercentTranslation(QPointF(0, 20), h), 0);
    EXPECT_DOUBLE_EQ(MarlinPlayerViewController::calculatePercentTranslation(QPointF(30, 30), h), 0);
}

// The brightness swipe moves in the same sixteenth steps, shows cells of the level, then fades on
// its own timer after the last movement.
TEST_F(UiPlayerScreen, BrightnessSwipeShowsCellsThenFades)
{
    ui::ScreenBrightness::shared().setBrightness(0.5);
    enterFullScreen();
    ui::PanGestureRecognizer *pan = screen->viewPanGesture();
    ChangeVolumeView *overlay = screen->changeVolumeView();
    ASSERT_TRUE(pan->begin(QPointF(100, 300)));
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->title(), kBrightnessTitle);
    EXPECT_TRUE(screen->dimmingView()->isHidden()); // the default brightness shows the picture as it is
    // Three sixteenths up from 0.5 gives 0.6875, that is 11 of 16 cells; four sixteenths gives
    // 0.75 and 12 cells.
    pan->move(QPointF(100, 300 - 375.0 * 3 / 16));
    EXPECT_DOUBLE_EQ(ui::ScreenBrightness::shared().brightness(), 0.6875);
    EXPECT_EQ(overlay->volumeView()->cellCount(), 11);
    advance(1.0);
    pan->move(QPointF(100, 300 - 375.0 * 4 / 16));
    pan->end(QPointF(100, 300 - 375.0 * 4 / 16));
    EXPECT_EQ(overlay->volumeView()->cellCount(), 12);

    // 1.5 s after the last movement it fades to 0.1 over 0.5 s, then goes.
    advance(1.49);
    EXPECT_DOUBLE_EQ(overlay->alpha(), kLightViewAlpha);
    advance(0.01);
    EXPECT_DOUBLE_EQ(overlay->alpha(), kLightFadedAlpha);
    EXPECT_FALSE(overlay->isHidden());
    advance(0.5);
    EXPECT_TRUE(overlay->isHidden());
    // After hiding, the overlay's alpha is back at kLightViewAlpha so it shows fully at the next
    // swipe.
    EXPECT_DOUBLE_EQ(overlay->alpha(), kLightViewAlpha);

    // Brightness stays within the screen's range, and so do the cells.
    ASSERT_TRUE(pan->begin(QPointF(100, 300)));
    // Moving far up would pass 1.0; the level stops at 1.0 and 16 cells.
    pan->move(QPointF(100, 10));
    EXPECT_DOUBLE_EQ(ui::ScreenBrightness::shared().brightness(), 1.0);
    EXPECT_EQ(overlay->volumeView()->cellCount(), 16);
    pan->end(QPointF(100, 10));

    // Below the default the picture darkens: a dimming layer over the video, under the controls.
    ASSERT_TRUE(pan->begin(QPointF(100, 60)));
    // Twelve sixteenths down from 1.0 gives 0.25, half-way from the default 0.5 to zero, and the
    // dimming alpha checked is half of kDimmingAtDarkest.
    pan->move(QPointF(100, 60 + 375.0 * 12 / 16));
    EXPECT_DOUBLE_EQ(ui::ScreenBrightness::shared().brightness(), 0.25);
    EXPECT_FALSE(screen->dimmingView()->isHidden());
    EXPECT_DOUBLE_EQ(screen->dimmingView()->alpha(), kDimmingAtDarkest * 0.5);
    const QList<ui::View *> layers = screen->view()->subviews();
    // The dimming layer must sit below the top toolbar in the subviews so the controls stay
    // undimmed.
    EXPECT_LT(layers.indexOf(screen->dimmingView()), layers.indexOf(screen->topToolbarView()));
    // Setting brightness back to the default from outside the swipe hides the dimming layer too.
    ui::ScreenBrightness::shared().setBrightness(0.5);
    EXPECT_TRUE(screen->dimmingView()->isHidden());
}

// The bullet switch is kept in portrait as well, but barrages run only in full screen: turning it
// on in portrait leaves isRunBarrage false until full screen again.
TEST_F(UiPlayerScreen, BulletSwitchInFullScreenAndPortrait)
{
    enterFullScreen();
    BulletScreenController *bullets = screen->bulletScreen();
    EXPECT_TRUE(bullets->isRunBarrage());
    action(kActionBullet);
    EXPECT_FALSE(screen->isBeginBullet());
    EXPECT_FALSE(bullets->isRunBarrage());
    EXPECT_EQ(tip(), QStringLiteral("已关闭弹幕"));

    action(kActionHalfScreen);
    advance(1.0);
    action(kActionBullet);
    EXPECT_TRUE(screen->isBeginBullet());
    EXPECT_EQ(tip(), QStringLiteral("已开启弹幕"));
    EXPECT_FALSE(bullets->isRunBarrage());
    action(kActionFullScreen);
    EXPECT_TRUE(bullets->isRunBarrage());

    const auto msg = ChatMsg::chatMsgWithType(0, QStringLiteral("hello"), QString());
    // A chat message reaches the barrage once it runs; the add count shows it was taken.
    screen->bulletScrren(msg);
    EXPECT_EQ(bullets->barrageAddCount(), 1);
}

// While locked, only the lock button remains: toolbars, bi label and clock hide, and taps and the
// hide timer toggle the lock button alone.
TEST_F(UiPlayerScreen, LockKeepsOnlyTheLockButton)
{
    enterFullScreen();
    screen->lockButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(screen->isLocked());
    EXPECT_TRUE(screen->topToolbarView()->isHidden());
    EXPECT_TRUE(screen->bottomToolbarView()->isHidden());
    EXPECT_TRUE(screen->biLabel()->isHidden());
    EXPECT_TRUE(screen->clockTimeView()->isHidden());
    EXPECT_FALSE(screen->lockButton()->isHidden());
    EXPECT_EQ(screen->lockButton()->image(), ui::Image::named(kLockedImage));

    // Taps toggle the lock button alone.
    screen->view()->sendTap();
    EXPECT_TRUE(screen->lockButton()->isHidden());
    screen->view()->sendTap();
    EXPECT_FALSE(screen->lockButton()->isHidden());
    EXPECT_TRUE(screen->topToolbarView()->isHidden());
    // The hide after the tap also leaves only the lock to hide.
    advance(2.0);
    EXPECT_TRUE(screen->lockButton()->isHidden());
    EXPECT_TRUE(screen->topToolbarView()->isHidden());

    // The tap first shows the lock button so it can be pressed; unlocking shows the full set and
    // restarts a 3 s hide.
    screen->view()->sendTap();
    screen->lockButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(screen->isLocked());
    EXPECT_TRUE(fullSetShown());
    EXPECT_EQ(screen->lockButton()->image(), ui::Image::named(kNoLockImage));
    advance(2.99);
    EXPECT_TRUE(fullSetShown());
    advance(0.01);
    EXPECT_TRUE(screen->topToolbarView()->isHidden());
}

// The more menu hides itself after 5 s, together with the portrait controls; choosing share in it
// hides it at once.
TEST_F(UiPlayerScreen, MoreMenuHidesAfterAChoiceAndWithThePortraitControls)
{
    screen->otherMoreButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(screen->otherToolBarView()->isHidden());
    advance(4.99);
    EXPECT_FALSE(screen->otherToolBarView()->isHidden());
    advance(0.01);
    EXPECT_TRUE(screen->otherToolBarView()->isHidden());
    EXPECT_TRUE(screen->backButton()->isHidden());

    screen->view()->sendTap();
    screen->otherMoreButton()->sendActions(ui::ControlEvent::TouchUpInside);
    screen->otherToolBarView()->shareButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(screen->otherToolBarView()->isHidden());
    EXPECT_EQ(room->calls, QStringList{QStringLiteral("shareShow")});
    // The pressed more button again closes the menu.
    screen->otherMoreButton()->sendActions(ui::ControlEvent::TouchUpInside);
    screen->otherMoreButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(screen->otherToolBarView()->isHidden());
}

// Each room action is recorded as one call; the food action needs a record with a room id, and
// code 99 is not the player's, so none of those three adds a call.
TEST_F(UiPlayerScreen, ActionsReachTheRoom)
{
    action(kActionOpenBox);
    action(kActionShare);
    action(kActionReport);
    action(kActionPraise);
    action(kActionMarlinFood); // no record yet: ignored
    screen->followParent(record(QString()));
    action(kActionMarlinFood); // no room id: ignored
    screen->followParent(record());
    action(kActionMarlinFood);
    action(99); // not the player's
    screen->backButton()->sendActions(ui::ControlEvent::TouchUpInside);
    // The open box action and the food action both use kMarlinFoodGiftId, through
    // getMarlinFoodAction and giveGift respectively; the back button ends with dismiss:1:0.
    EXPECT_EQ(room->calls, (QStringList{
                               QStringLiteral("getMarlinFoodAction:") + kMarlinFoodGiftId,
                               QStringLiteral("shareShow"),
                               QStringLiteral("reportShow"),
                               QStringLiteral("givePraise"),
                               QStringLiteral("giveGift:") + kMarlinFoodGiftId,
                               QStringLiteral("dismiss:1:0"),
                           }));
    EXPECT_FALSE(screen->player()) << "followParent plays nothing";

    // The full-screen bar's texts and logged-out taps reach the room with the bar itself.
    screen->inputBarDidSend(nullptr, QStringLiteral("hi[0x1f604]"));
    screen->inputBarNotRegister(nullptr);
    // The first six calls come from the actions above; mid(6) checks just the two the input bar
    // adds.
    EXPECT_EQ(room->calls.mid(6), (QStringList{QStringLiteral("inputBarDidSend:hi[0x1f604]"),
                                               QStringLiteral("inputBarNotRegister")}));
    EXPECT_EQ(room->lastBar, screen->bottomToolbarView());
}

// The keyboard raises the full-screen bottom bar by its height and keeps it up with no hide timer;
// a keyboard of zero height leaves the bar where it is.
TEST_F(UiPlayerScreen, KeyboardOfTheFullScreenBar)
{
    enterFullScreen();
    QVariantMap info{{ui::kKeyboardFrameEndUserInfoKey, QRectF(0, 375 - 160, 667, 160)},
                     {ui::kKeyboardAnimationDurationUserInfoKey, 0.25},
                     {ui::kKeyboardAnimationCurveUserInfoKey, 7}};
    screen->inputBarDidKeyboardShow(screen->bottomToolbarView(), info);
    EXPECT_TRUE(screen->topToolbarView()->isHidden());
    EXPECT_TRUE(screen->lockButton()->isHidden());
    EXPECT_TRUE(screen->clockTimeView()->isHidden());
    EXPECT_FALSE(screen->isTimerPending(MarlinPlayerViewController::Operation::ToolbarHide));
    EXPECT_DOUBLE_EQ(screen->bottomToolbarBottom(), 160);
    // With a 160-high keyboard the bar's y is 375 - 44 - 160 = 171.
    EXPECT_EQ(screen->bottomToolbarView()->frame(), QRectF(0, 375 - 44 - 160, 667, 44));
    advance(10);
    EXPECT_FALSE(screen->bottomToolbarView()->isHidden());

    // A desktop keyboard has no height: the bar stays where it is.
    screen->inputBarDidKeyboardShow(screen->bottomToolbarView(),
                                    {{ui::kKeyboardFrameEndUserInfoKey, QRectF(0, 375, 667, 0)}});
    EXPECT_DOUBLE_EQ(screen->bottomToolbarBottom(), 160);

    // Hiding the keyboard drops the bar back, shows the full set, and starts a 2.5 s hide again.
    screen->inputBarDidKeyboardHide(screen->bottomToolbarView(), info);
    EXPECT_DOUBLE_EQ(screen->bottomToolbarBottom(), 0);
    EXPECT_EQ(screen->bottomToolbarView()->frame(), QRectF(0, 375 - 44, 667, 44));
    EXPECT_TRUE(fullSetShown());
    advance(2.5);
    EXPECT_TRUE(screen->bottomToolbarView()->isHidden());
}

// The treasure-box clock shows only in full screen, for 10 s after beginGiftTimer, even while the
// other controls are hidden; endGiftTimer hides it and cancels its timer.
TEST_F(UiPlayerScreen, TreasureBoxClockInFullScreen)
{
    screen->beginGiftTimer(); // portrait: nothing
    EXPECT_TRUE(screen->clockTimeView()->isHidden());
    enterFullScreen();
    advance(3.0); // the bars hide, the clock with them
    ASSERT_TRUE(screen->clockTimeView()->isHidden());
    screen->beginGiftTimer();
    EXPECT_FALSE(screen->clockTimeView()->isHidden());
    advance(9.99);
    EXPECT_FALSE(screen->clockTimeView()->isHidden());
    advance(0.01);
    EXPECT_TRUE(screen->clockTimeView()->isHidden());

    screen->beginGiftTimer();
    screen->endGiftTimer();
    EXPECT_TRUE(screen->clockTimeView()->isHidden());
    EXPECT_FALSE(screen->isTimerPending(MarlinPlayerViewController::Operation::StrongGetGift));

    // The clock reports the box tap to the screen, which opens it through the room.
    screen->clockTimeView()->buttonAction();
    EXPECT_EQ(room->calls, QStringList{QStringLiteral("getMarlinFoodAction:") + kMarlinFoodGiftId});
}

// stopMe drops the bullet screen, stops the player and cancels every pending timer, so advancing
// 30 s leaves the top toolbar exactly as it was.
TEST_F(UiPlayerScreen, StopMeStopsEverythingAndCancelsEveryCall)
{
    screen->updata(record());
    enterFullScreen();
    screen->beginGiftTimer();
    // The brightness swipe leaves a pending HiddenLightView timer, which stopMe must cancel.
    ASSERT_TRUE(screen->viewPanGesture()->begin(QPointF(100, 200)));
    screen->viewPanGesture()->move(QPointF(100, 100));
    ASSERT_TRUE(screen->isTimerPending(MarlinPlayerViewController::Operation::HiddenLightView));

    screen->stopMe();
    EXPECT_FALSE(screen->bulletScreen());
    EXPECT_FALSE(screen->player()->isPlay());
    EXPECT_FALSE(screen->isTimerPending(MarlinPlayerViewController::Operation::ToolbarHide));
    EXPECT_FALSE(screen->isTimerPending(MarlinPlayerViewController::Operation::HiddenLightView));
    const bool shownBefore = !screen->topToolbarView()->isHidden();
    advance(30);
    EXPECT_EQ(!screen->topToolbarView()->isHidden(), shownBefore);
    // Messages after the end fly nowhere.
    screen->bulletScrren(ChatMsg::chatMsgWithType(0, QStringLiteral("late"), QString()));
}

namespace {

// Sends a synthetic mouse event straight to the widget, synchronously; a release reports no
// buttons held, while press and move report the left button.
void mouse(QWidget *target, QEvent::Type type, const QPointF &local)
{
    const QPointF global = target->mapToGlobal(local);
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// Real mouse events must pass through the pan recognizer: a drag changes volume and ends the pan
// without counting as a tap, while a press and release in place counts as a tap.
TEST_F(UiPlayerScreen, MouseDragOnThePictureIsASwipeAndNotATap)
{
    media::AudioSession::shared().setOutputVolume(0.5f);
    enterFullScreen();
    // 3 s after entering, the controls are hidden, so a tap can be seen by the lock button showing
    // again.
    advance(3.0);
    ASSERT_TRUE(screen->lockButton()->isHidden());
    ui::View *root = screen->view();
    // Press and drag up by a quarter of the height on the right half: four sixteenths louder.
    mouse(root, QEvent::MouseButtonPress, QPointF(600, 250));
    mouse(root, QEvent::MouseMove, QPointF(600, 240));
    // The drag goes up a quarter of the height, four sixteenths: 0.5 + 0.25 = 0.75.
    mouse(root, QEvent::MouseMove, QPointF(600, 250 - 375.0 / 4));
    mouse(root, QEvent::MouseButtonRelease, QPointF(600, 250 - 375.0 / 4));
    EXPECT_FLOAT_EQ(media::AudioSession::shared().outputVolume(), 0.75f);
    EXPECT_EQ(screen->viewPanGesture()->state(), ui::PanGestureRecognizer::State::Ended);
    EXPECT_TRUE(screen->lockButton()->isHidden()) << "a swipe is no tap";

    // A press and release in place is a tap: the controls show.
    mouse(root, QEvent::MouseButtonPress, QPointF(600, 250));
    mouse(root, QEvent::MouseButtonRelease, QPointF(600, 250));
    EXPECT_FALSE(screen->lockButton()->isHidden());
    EXPECT_FLOAT_EQ(media::AudioSession::shared().outputVolume(), 0.75f);
}

// The back button dismisses whatever presented the screen's host, even when that host is a plain
// view controller with no room calls.
TEST_F(UiPlayerScreen, BackLeavesEvenAHostThatIsNoRoom)
{
    // The back button always closes the screen's host: here a plain screen presented over the room.
    auto *host = new ui::ViewController;
    room->presentViewController(host, false);
    // This screen comes from the storyboard scene directly, not through the test room, so no room
    // is its parent.
    ui::ViewController *vc = ui::Storyboard().instantiate(kPlayerScene);
    auto *other = qobject_cast<MarlinPlayerViewController *>(vc);
    ASSERT_TRUE(other);
    host->addChildViewController(other);
    host->view()->addSubview(other->view());
    ASSERT_EQ(room->presentedViewController(), host);
    other->backButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(room->presentedViewController(), nullptr);
    // Dismissing the plain host reaches the room only as its presented controller going away, with
    // no recorded call.
    EXPECT_TRUE(room->calls.isEmpty());
}
