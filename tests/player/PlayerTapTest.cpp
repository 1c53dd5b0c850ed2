// Taps on the player's menus through the window system, as a user makes them: a press, time
// passing on the manual clock, then the release. Qt hands the release only to a widget still shown.
#include "tests/player/PlayerTestRoom.h"

#include "platform/core/Scheduler.h"
#include "player/PlayerViews.h"

#define QTEST_QPA_MOUSE_HANDLING
#include <QTest>
#include <gtest/gtest.h>

using namespace player;

namespace {

class UiPlayerTaps : public testing::Test {
protected:
    void SetUp() override
    {
        screen = openPlayerScreenInTestRoom(&room);
        ASSERT_TRUE(screen);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
    }
    void TearDown() override { ui::Application::shared().reset(); }

    static void advance(double seconds) { core::Scheduler::shared().advance(seconds); }
    static QWidget *win() { return ui::Application::shared().keyWindow(); }
    static QPoint centre(ui::View *v) { return v->convertPoint(v->bounds().center(), nullptr).toPoint(); }
    static void tap(ui::View *v) { QTest::mouseClick(win(), Qt::LeftButton, {}, centre(v)); }

    PlayerTestRoom *room = nullptr;
    MarlinPlayerViewController *screen = nullptr;
};

// The toolbar hide falls due while the finger rests on a menu entry: the menu stays until the
// finger lifts, the tap counts, and the hide follows as after any action.
TEST_F(UiPlayerTaps, AMenuEntryPressedWhenTheHideFallsDueStillCounts)
{
    // Full screen, the quality menu: 超清 pressed 2.4 s after the menu opened, lifted 0.3 s later.
    screen->viewDidAction(nullptr, kActionFullScreen, {});
    ASSERT_TRUE(screen->isFull());
    tap(screen->topToolbarView()->hdButton());
    ASSERT_FALSE(screen->hdView()->isHidden());
    advance(2.4);
    const QPoint super = centre(screen->hdView()->HDButton());
    QTest::mousePress(win(), Qt::LeftButton, {}, super);
    advance(0.3);
    EXPECT_FALSE(screen->hdView()->isHidden()) << "the hide waits for the finger";
    EXPECT_FALSE(screen->topToolbarView()->isHidden());
    QTest::mouseRelease(win(), Qt::LeftButton, {}, super);
    EXPECT_EQ(screen->chooseHD(), kClaritySuper);
    EXPECT_TRUE(screen->hdView()->isHidden()) << "a choice closes the menu";
    advance(kHideAfterAction);
    EXPECT_TRUE(screen->topToolbarView()->isHidden());

    // Portrait, the more menu: 分享 pressed 4.9 s after it opened, lifted 0.5 s later.
    screen->viewDidAction(nullptr, kActionHalfScreen, {});
    ASSERT_FALSE(screen->isFull());
    ASSERT_FALSE(screen->otherMoreButton()->isHidden());
    tap(screen->otherMoreButton());
    ASSERT_FALSE(screen->otherToolBarView()->isHidden());
    advance(4.9);
    const QPoint share = centre(screen->otherToolBarView()->shareButton());
    QTest::mousePress(win(), Qt::LeftButton, {}, share);
    advance(0.5);
    QTest::mouseRelease(win(), Qt::LeftButton, {}, share);
    EXPECT_EQ(room->calls.count(QStringLiteral("shareShow")), 1);

    // A press that ends in nothing (dragged off and lifted far away) lets the waiting hide go.
    tap(screen->otherMoreButton());
    ASSERT_FALSE(screen->otherToolBarView()->isHidden());
    advance(kHideAfterMore - 0.1);
    const QPoint report = centre(screen->otherToolBarView()->reportButton());
    QTest::mousePress(win(), Qt::LeftButton, {}, report);
    advance(1.0);
    EXPECT_FALSE(screen->otherToolBarView()->isHidden());
    QTest::mouseMove(win(), report + QPoint(-250, 150));
    QTest::mouseRelease(win(), Qt::LeftButton, {}, report + QPoint(-250, 150));
    EXPECT_FALSE(room->calls.contains(QStringLiteral("reportShow")));
    advance(kHideTouchRecheck);
    EXPECT_TRUE(screen->otherToolBarView()->isHidden());
    EXPECT_TRUE(screen->backButton()->isHidden());
}

} // namespace
