// Widgets on the offscreen platform: controls, scrolling, controller transitions, alerts, HUD.
#include "platform/core/Scheduler.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Hud.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Registry.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Style.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QFontDatabase>
#include <QLineEdit>
// Mouse events through the window system: real hit-testing and implicit grabs.
#define QTEST_QPA_MOUSE_HANDLING
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace ui;

class UiFixture : public testing::Test {
protected:
    void TearDown() override
    {
        // Runs after every test in these suites. The shared application is reset first, then
        // posted deferred deletions are flushed, so objects handed to deleteLater during the test
        // are gone before the next test starts.
        Application::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A shown window whose root screen is a plain controller; answers the root view.
    View *showRoot()
    {
        // The controller is handed to the shared application as its root, and the test keeps only
        // the returned root view.
        auto *vc = new ViewController;
        Application::shared().setRootViewController(vc);
        // The window must be shown before screens get appearance callbacks or the window system
        // delivers mouse events. AppearanceThroughPushPopPresentDismissAndTabs checks that nothing
        // appears before this call.
        Application::shared().keyWindow()->makeKeyAndVisible();
        return vc->view();
    }
    // Converts a point in the view's own coordinates to window coordinates (a null target view
    // means the window) and rounds it for QTest. For example, with the root at the window origin,
    // point (60, 22) in a button framed at (100, 100) maps to (160, 122).
    static QPoint windowPoint(View *v, QPointF p) { return v->convertPoint(p, nullptr).toPoint(); }
    static QWidget *win() { return Application::shared().keyWindow(); }
};

using UiControl = UiFixture;

// A press inside gives down; a release inside gives upInside. A move then release far outside
// gives dragOutside and upOutside. A disabled button gets nothing, and sendActions fires only the
// live targets of the one event it is given.
TEST_F(UiControl, MousePressesBecomeControlEvents)
{
    View *root = showRoot();
    auto *button = new Button(QRectF(100, 100, 120, 44), root);
    button->setTitle(QStringLiteral("进入"));
    QStringList events;
    // Each control event paired with the short name that its target appends to the log, so a test
    // can compare whole event sequences.
    const std::pair<ControlEvent, const char *> names[] = {
        {ControlEvent::TouchDown, "down"},           {ControlEvent::TouchUpInside, "upInside"},
        {ControlEvent::TouchUpOutside, "upOutside"}, {ControlEvent::TouchDragInside, "dragInside"},
        {ControlEvent::TouchDragOutside, "dragOutside"}};
    for (const auto &[event, name] : names) {
        // Each lambda keeps its own QString copy of the name, while all of them append to the same
        // list by reference.
        button->addTarget(event, [&events, name = QString::fromLatin1(name)](Control *) { events << name; });
    }
    // The middle of the 120 by 44 button, in window coordinates.
    const QPoint center = windowPoint(button, QPointF(60, 22));

    QTest::mousePress(win(), Qt::LeftButton, {}, center);
    EXPECT_TRUE(button->isHighlighted());
    QTest::mouseRelease(win(), Qt::LeftButton, {}, center);
    EXPECT_FALSE(button->isHighlighted());
    // No drag events appear because the mouse never moved between press and release.
    EXPECT_EQ(events, QStringList({"down", "upInside"}));

    // Dragged far away and lifted there: outside.
    events.clear();
    // 250 points below the centre is well outside the 44-point-high button. The single move
    // reports exactly one dragOutside.
    const QPoint far = center + QPoint(0, 250);
    QTest::mousePress(win(), Qt::LeftButton, {}, center);
    QTest::mouseMove(win(), far);
    QTest::mouseRelease(win(), Qt::LeftButton, {}, far);
    EXPECT_EQ(events, QStringList({"down", "dragOutside", "upOutside"}));

    // A disabled button takes no touch.
    events.clear();
    button->setEnabled(false);
    QTest::mouseClick(win(), Qt::LeftButton, {}, center);
    EXPECT_TRUE(events.isEmpty());

    // sendActions calls only the targets of that event; a target whose owner is gone is skipped.
    button->setEnabled(true);
    events.clear();
    auto *owner = new QObject;
    // This third argument ties the target to an owner object. Once the owner is deleted, the
    // target is no longer called.
    button->addTarget(ControlEvent::TouchUpInside, [&events](Control *) { events << "owned"; }, owner);
    delete owner;
    button->sendActions(ControlEvent::TouchUpInside);
    // Only the first upInside target runs. The owned one is skipped, and the down and drag targets
    // are not called by sendActions.
    EXPECT_EQ(events, QStringList({"upInside"}));
}

// Qt sends no release to a widget hidden under the finger, nor to one whose release went to
// another window: the touch is cancelled, and the control takes the next tap as usual.
TEST_F(UiControl, ATouchWhoseReleaseNeverComesIsCancelledAndTheNextTapCounts)
{
    View *root = showRoot();
    // The button lives inside a container, so hiding the container hides the button without
    // touching the button itself.
    auto *menu = new View(QRectF(100, 100, 120, 100), root);
    auto *button = new Button(QRectF(0, 0, 120, 44), menu);
    QStringList events;
    button->addTarget(ControlEvent::TouchUpInside, [&events](Control *) { events << "upInside"; });
    button->addTarget(ControlEvent::TouchCancel, [&events](Control *) { events << "cancel"; });
    const QPoint center = windowPoint(button, QPointF(60, 22));

    // The menu hides between press and release.
    QTest::mousePress(win(), Qt::LeftButton, {}, center);
    // touchedView records which view took the press, and it is reset to null once the touch ends
    // or is cancelled.
    EXPECT_EQ(View::touchedView(), button);
    menu->setHidden(true);
    QTest::mouseRelease(win(), Qt::LeftButton, {}, center);
    // The release after the hide yields cancel and no upInside, even though it lands where the
    // button was.
    EXPECT_EQ(events, QStringList({"cancel"}));
    EXPECT_EQ(View::touchedView(), nullptr);
    EXPECT_FALSE(button->isHighlighted());
    menu->setHidden(false);
    QTest::mouseClick(win(), Qt::LeftButton, {}, center);
    EXPECT_EQ(events, QStringList({"cancel", "upInside"}));

    // A press with none released before it (the release went to another window): the earlier
    // touch is over, and this one counts.
    events.clear();
    const QPointF local(60, 22);
    // The events go straight to the button, bypassing the window's hit-testing. The second press
    // arrives with no release before it, so it ends the first touch with cancel. The release then
    // completes the second touch as upInside.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, local, button->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &event);
    }
    EXPECT_EQ(events, QStringList({"cancel", "upInside"}));
}

TEST_F(UiControl, ButtonStateFallsBackToNormal)
{
    Button b;
    b.setTitle(QStringLiteral("关注"));
    b.setTitle(QStringLiteral("已关注"), ControlState::Selected);
    // Only the normal title is set so far, and the control is in its normal state.
    EXPECT_EQ(b.currentTitle(), QStringLiteral("关注"));
    b.setSelected(true);
    EXPECT_EQ(b.currentTitle(), QStringLiteral("已关注"));
    b.setHighlighted(true); // highlighted + selected has no title of its own: the selected one
    EXPECT_EQ(b.currentTitle(), QStringLiteral("已关注"));
}

TEST_F(UiControl, TextFieldVetoesEditsByRange)
{
    View *root = showRoot();
    auto *field = new TextField(QRectF(10, 100, 200, 30), root);
    QList<std::tuple<int, int, QString>> asked;
    // At most 4 characters, digits only.
    field->setShouldChangeCharacters([&](int start, int length, const QString &replacement) {
        asked.append({start, length, replacement});
        for (QChar c : replacement) {
            if (!c.isDigit())
                return false;
        }
        // The length after the edit is the current size minus the removed length plus the inserted
        // size. For example, "12" plus "345" gives 2 - 0 + 3 = 5, which is refused.
        return field->text().size() - length + replacement.size() <= 4;
    });
    int changed = 0;
    field->addTarget(ControlEvent::EditingChanged, [&](Control *) { ++changed; });

    EXPECT_TRUE(field->insertText(QStringLiteral("12")));
    // "a" is refused by the digit check before the length check is reached.
    EXPECT_FALSE(field->insertText(QStringLiteral("a")));
    EXPECT_FALSE(field->insertText(QStringLiteral("345")));
    EXPECT_EQ(field->text(), QStringLiteral("12"));
    // Each insertText consulted the callback exactly once, refused or not.
    ASSERT_EQ(asked.size(), 3);
    // The third insert was asked at the cursor, index 2, replacing nothing.
    EXPECT_EQ(asked.at(2), std::make_tuple(2, 0, QStringLiteral("345")));
    // Only the accepted edit fired EditingChanged.
    EXPECT_EQ(changed, 1);

    // Typing on the keyboard goes through the same veto: the refused key leaves no trace.
    ASSERT_TRUE(field->becomeFirstResponder());
    field->lineEdit()->setCursorPosition(2);
    // Each key is checked on its own. The "x" is refused, while "3" and "4" pass, giving 1234.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("3x4"));
    EXPECT_EQ(field->text(), QStringLiteral("1234"));
    // A fifth digit would make 4 - 0 + 1 = 5 characters, so it is refused.
    QTest::keyClick(field->lineEdit(), Qt::Key_5);
    EXPECT_EQ(field->text(), QStringLiteral("1234"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("123"));
    // Backspace is asked as replacing one character at index 3 with empty text: 4 - 1 + 0 = 3, so
    // it passes.
    EXPECT_EQ(asked.last(), std::make_tuple(3, 1, QString()));

    // The program's own text goes around the veto.
    field->setText(QStringLiteral("abcdef"));
    EXPECT_EQ(field->text(), QStringLiteral("abcdef"));
}

TEST_F(UiControl, FirstResponderAndReturnKey)
{
    View *root = showRoot();
    auto *a = new TextField(QRectF(0, 0, 100, 30), root);
    auto *b = new TextField(QRectF(0, 40, 100, 30), root);
    QStringList log;
    a->setEditingDidBegin([&] { log << "a.begin"; });
    a->setEditingDidEnd([&] { log << "a.end"; });
    b->setEditingDidBegin([&] { log << "b.begin"; });
    b->setShouldReturn([&] {
        log << "b.return";
        b->resignFirstResponder();
        return true;
    });
    a->becomeFirstResponder();
    // Making b first responder resigns a first, which is why a.end is logged before b.begin.
    b->becomeFirstResponder();
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_TRUE(b->isFirstResponder());
    // pressReturn asks shouldReturn, and that callback resigns b itself, leaving no first
    // responder. b has no end callback, so nothing more is logged for b.
    b->pressReturn();
    EXPECT_EQ(TextInput::firstResponder(), nullptr);
    a->becomeFirstResponder();
    // endEditing on the root resigns whichever field under it is editing, here a, logging a.end.
    root->endEditing(true);
    EXPECT_EQ(log, QStringList({"a.begin", "a.end", "b.begin", "b.return", "a.begin", "a.end"}));
}

// Records what a scroll view tells its delegate.
class ScrollLog : public QObject, public ScrollViewDelegate {
public:
    // Consecutive did-scroll calls collapse into one "scroll" entry, so tests can compare the
    // order of phases. offsets keeps every reported offset.
    QStringList events;
    QList<QPointF> offsets;
    void scrollViewDidScroll(ScrollView *sv) override
    {
        offsets << sv->contentOffset();
        if (events.isEmpty() || events.last() != "scroll")
            events << "scroll";
    }
    void scrollViewWillBeginDragging(ScrollView *) override { events << "willBegin"; }
    void scrollViewDidEndDragging(ScrollView *, bool decelerate) override
    {
        events << (decelerate ? "endDrag(decelerate)" : "endDrag");
    }
    void scrollViewDidEndDecelerating(ScrollView *) override { events << "endDecelerating"; }
    void scrollViewDidEndScrollingAnimation(ScrollView *) override { events << "endAnimation"; }
};

using UiScroll = UiFixture;

TEST_F(UiScroll, ProgrammaticOffsetsReportEveryChange)
{
    // A 375-point-wide viewport over content three pages wide.
    ScrollView sv(QRectF(0, 0, 375, 200));
    sv.setContentSize(QSizeF(375 * 3, 200));
    // The child sits at x 400 in content coordinates. Its widget position is that minus the
    // content offset.
    auto *child = new View(QRectF(400, 0, 50, 50), &sv);
    ScrollLog log;
    sv.setDelegate(&log);

    sv.setContentOffset(QPointF(100, 0));
    ASSERT_EQ(log.offsets.size(), 1);
    EXPECT_EQ(log.offsets.at(0), QPointF(100, 0));
    // 400 - 100 = 300.
    EXPECT_EQ(child->geometry().topLeft(), QPoint(300, 0)); // subviews move with the offset
    sv.setContentOffset(QPointF(100, 0));                   // no change, no call
    EXPECT_EQ(log.offsets.size(), 1);

    // An animated change moves the offset over time on the shared scheduler, not at once.
    sv.setContentOffset(QPointF(750, 0), true);
    EXPECT_TRUE(sv.isScrollAnimating());
    // The test clock is advanced by hand; after 0.15 s the offset lies strictly between start and
    // target.
    core::Scheduler::shared().advance(0.15);
    const QPointF midway = sv.contentOffset();
    EXPECT_GT(midway.x(), 100);
    EXPECT_LT(midway.x(), 750);
    // After 0.45 s in all, the animation has finished exactly at its target.
    core::Scheduler::shared().advance(0.3);
    EXPECT_EQ(sv.contentOffset(), QPointF(750, 0));
    EXPECT_FALSE(sv.isScrollAnimating());
    EXPECT_GT(log.offsets.size(), 5);
    // Every offset step was reported, but they collapse to a single "scroll" entry, followed by
    // one endAnimation.
    EXPECT_EQ(log.events, QStringList({"scroll", "endAnimation"}));
}

TEST_F(UiScroll, DragsSnapToPages)
{
    // Same three-page setup as above, with paging turned on. Each case starts from its own offset,
    // drags, releases, and lets the clock run one second.
    ScrollView sv(QRectF(0, 0, 375, 200));
    sv.setContentSize(QSizeF(375 * 3, 200));
    sv.setPagingEnabled(true);
    ScrollLog log;
    sv.setDelegate(&log);
    auto &sched = core::Scheduler::shared();

    struct Case {
        const char *name;
        QList<double> fingerX; // positions 1/60 s apart
        // startOffset is in points. page is the index the offset must settle on, so the expected
        // offset is page times 375.
        double startOffset;
        double page;
    };
    // For example, the first case drags 50 points and then holds still, under half a page (187.5),
    // so it returns to 0. The second drags 250 points and reaches page 1. The flicks move 30
    // points per 1/60 s, about 1800 points per second.
    const Case cases[] = {
        {"slow, under half a page: back", {300, 290, 280, 250, 250, 250, 250, 250, 250, 250}, 0, 0},
        {"slow, past half a page: next", {350, 300, 250, 200, 150, 100, 100, 100, 100, 100, 100, 100}, 0, 1},
        {"fast flick, short: next", {300, 270, 240}, 0, 1},
        {"fast flick back: previous", {100, 130, 160}, 375, 0},
        {"never more than one page", {370, 250, 130, 10}, 0, 1},
        {"past the last page: stays", {300, 200, 100}, 750, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the offset and the event log, so cases do not see each other's history.
        sv.setContentOffset(QPointF(c.startOffset, 0));
        log.events.clear();
        sv.beginDrag(QPointF(c.fingerX.first(), 100));
        for (double x : c.fingerX.mid(1)) {
            // The clock advances before each move, so successive drag samples are 1/60 s apart in
            // scheduler time.
            sched.advance(1.0 / 60);
            sv.moveDrag(QPointF(x, 100));
        }
        sv.endDrag(QPointF(c.fingerX.last(), 100));
        // One second is long enough for the settle animation in every case, after which no
        // deceleration is running.
        sched.advance(1.0);
        EXPECT_EQ(sv.contentOffset(), QPointF(c.page * 375, 0));
        EXPECT_FALSE(sv.isDecelerating());
        // When the offset moved after release, the full phase sequence is checked. Otherwise only
        // the first phase, willBegin, is checked.
        const bool moved = log.events.contains("endDecelerating");
        if (moved)
            EXPECT_EQ(log.events, QStringList({"willBegin", "scroll", "endDrag(decelerate)", "scroll", "endDecelerating"}));
        else
            EXPECT_EQ(log.events.first(), QStringLiteral("willBegin"));
    }
}

TEST_F(UiScroll, MouseDragOverAButtonScrollsAndCancelsIt)
{
    View *root = showRoot();
    // The scroll view starts 100 points down in the root. Its content is 1000 points tall, so it
    // can scroll vertically.
    auto *sv = new ScrollView(QRectF(0, 100, 375, 200), root);
    sv->setContentSize(QSizeF(375, 1000));
    // The button covers the top 100 points of the content, so the press at y 50 lands on it.
    auto *button = new Button(QRectF(0, 0, 375, 100), sv);
    QStringList events;
    button->addTarget(ControlEvent::TouchUpInside, [&](Control *) { events << "upInside"; });
    button->addTarget(ControlEvent::TouchCancel, [&](Control *) { events << "cancel"; });
    ScrollLog log;
    sv->setDelegate(&log);

    const QPoint start = windowPoint(sv, QPointF(100, 50)); // on the button
    QTest::mousePress(win(), Qt::LeftButton, {}, start);
    QTest::mouseMove(win(), start - QPoint(0, 30));
    QTest::mouseMove(win(), start - QPoint(0, 60));
    QTest::mouseRelease(win(), Qt::LeftButton, {}, start - QPoint(0, 60));
    // Once the drag turns into a scroll, the button gets cancel and never upInside.
    EXPECT_EQ(events, QStringList({"cancel"}));
    // The finger moved up 60 points, so the content offset moved down 60.
    EXPECT_EQ(sv->contentOffset(), QPointF(0, 60));
    EXPECT_EQ(log.events.first(), QStringLiteral("willBegin"));
    // Whether the drag ends with deceleration depends on the release speed, so either ending is
    // accepted.
    EXPECT_TRUE(log.events.contains(QStringLiteral("endDrag")) || log.events.contains(QStringLiteral("endDrag(decelerate)")));

    // Past the top the content follows at half speed and springs back.
    sv->setContentOffset(QPointF(0, 0));
    sv->beginDrag(QPointF(100, 10));
    sv->moveDrag(QPointF(100, 70));
    // A 60-point pull past the top moves the content only 30 points, giving offset -30.
    EXPECT_EQ(sv->contentOffset(), QPointF(0, -30));
    sv->endDrag(QPointF(100, 70));
    // Two seconds lets the spring-back finish at the top edge.
    core::Scheduler::shared().advance(2);
    EXPECT_EQ(sv->contentOffset(), QPointF(0, 0));
}

// Logs the appearance callbacks of a screen.
class LoggingController : public ViewController {
public:
    // The log list is not owned: it must outlive the controller, and every screen writes to the
    // same list so their order can be compared.
    LoggingController(const QString &name, QStringList *log) : m_name(name), m_log(log) {}
    // Counts viewDidLoad calls, letting the test check that a view loads once however often it
    // appears.
    int loads = 0;

protected:
    void viewDidLoad() override { ++loads; }
    void viewWillAppear(bool) override { *m_log << m_name + ".willAppear"; }
    void viewDidAppear(bool) override { *m_log << m_name + ".didAppear"; }
    void viewWillDisappear(bool) override { *m_log << m_name + ".willDisappear"; }
    void viewDidDisappear(bool) override { *m_log << m_name + ".didDisappear"; }

private:
    QString m_name;
    QStringList *m_log;
};

class VetoTabs : public QObject, public TabBarControllerDelegate {
public:
    // The index of the tab the delegate refuses. With -1, any controller in the list is allowed.
    int refused = -1;
    // Every controller the tab bar reports as selected, in order.
    QList<ViewController *> selected;
    bool tabBarControllerShouldSelect(TabBarController *tbc, ViewController *vc) override
    {
        return tbc->viewControllers().indexOf(vc) != refused;
    }
    void tabBarControllerDidSelect(TabBarController *, ViewController *vc) override { selected << vc; }
};

using UiControllers = UiFixture;

TEST_F(UiControllers, AppearanceThroughPushPopPresentDismissAndTabs)
{
    QStringList log;
    auto *home = new LoggingController("home", &log);
    auto *live = new LoggingController("live", &log);
    auto *nav = new NavigationController(home);
    auto *tabs = new TabBarController;
    // The first tab, the navigation stack with home at its root, is the one that appears when the
    // window shows.
    tabs->setViewControllers({nav, live});
    Application::shared().setRootViewController(tabs);
    EXPECT_TRUE(log.isEmpty()); // nothing appears before the window shows
    Application::shared().keyWindow()->makeKeyAndVisible();
    EXPECT_EQ(log, QStringList({"home.willAppear", "home.didAppear"}));
    EXPECT_EQ(home->navigationController(), nav);
    EXPECT_EQ(home->tabBarController(), tabs);

    log.clear();
    auto *detail = new LoggingController("detail", &log);
    detail->setTitle(QStringLiteral("房间"));
    // Hiding the bottom bar while detail is on top is what makes the tab bar hidden below.
    detail->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(detail, true);
    // The outgoing screen's will-callback comes before the incoming one's, and both will-callbacks
    // come before either did-callback.
    EXPECT_EQ(log, QStringList({"home.willDisappear", "detail.willAppear", "home.didDisappear", "detail.didAppear"}));
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    EXPECT_FALSE(nav->navigationBar()->backButton()->isHidden());
    EXPECT_EQ(nav->navigationBar()->titleText(), QStringLiteral("房间"));

    log.clear();
    auto *room = new LoggingController("room", &log);
    detail->presentViewController(room, true, [&] { log << "presented"; });
    // The presentation is made by the tab bar controller at the root, not by detail, although
    // detail asked.
    EXPECT_EQ(room->presentingViewController(), tabs);
    EXPECT_EQ(log, QStringList({"detail.willDisappear", "room.willAppear", "detail.didDisappear", "room.didAppear", "presented"}));

    log.clear();
    room->dismissViewController(true, [&] { log << "dismissed"; });
    // Dismissing brings detail back with the mirrored callback order, then runs the completion.
    EXPECT_EQ(log, QStringList({"room.willDisappear", "detail.willAppear", "room.didDisappear", "detail.didAppear", "dismissed"}));
    EXPECT_EQ(tabs->presentedViewController(), nullptr);

    // The back button pops; the popped screen goes away after the event.
    log.clear();
    // The guarded pointer turns null once the popped controller is really deleted.
    QPointer<ViewController> gone(detail);
    nav->navigationBar()->backButton()->sendActions(ControlEvent::TouchUpInside);
    EXPECT_EQ(log, QStringList({"detail.willDisappear", "home.willAppear", "detail.didDisappear", "home.didAppear"}));
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    // The popped screen was only scheduled for deletion; flushing deferred deletes destroys it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());

    // Tabs: the delegate may refuse; the program's own choice skips it.
    log.clear();
    VetoTabs veto;
    tabs->setDelegate(&veto);
    veto.refused = 1;
    // A refused tap returns false and changes nothing, so no appearance callbacks run.
    EXPECT_FALSE(tabs->tapTab(1));
    EXPECT_TRUE(log.isEmpty());
    veto.refused = -1;
    EXPECT_TRUE(tabs->tapTab(1));
    EXPECT_EQ(log, QStringList({"home.willDisappear", "live.willAppear", "home.didDisappear", "live.didAppear"}));
    EXPECT_EQ(veto.selected, QList<ViewController *>({live}));
    // home appeared three times and live once, yet each view loaded once.
    EXPECT_EQ(home->loads, 1);
    EXPECT_EQ(live->loads, 1);
}

TEST_F(UiControllers, OrientationFollowsTheTopScreen)
{
    class Landscape : public ViewController {
    public:
        // This screen accepts only landscape orientations and asks for LandscapeRight when
        // presented.
        OrientationMask supportedInterfaceOrientations() const override { return kLandscapeMask; }
        Orientation preferredInterfaceOrientationForPresentation() const override { return Orientation::LandscapeRight; }
    };
    View *root = showRoot();
    Application &app = Application::shared();
    app.setDeviceOrientation(Orientation::LandscapeRight);
    EXPECT_EQ(Screen::main().orientation(), Orientation::Portrait); // the root is portrait only
    // Portrait bounds: 375 wide by 667 tall.
    EXPECT_EQ(Screen::main().bounds(), QRectF(0, 0, 375, 667));

    auto *player = new Landscape;
    // With a landscape-only screen on top, the screen follows the device to LandscapeRight, and
    // the window swaps to 667 by 375.
    app.rootViewController()->presentViewController(player, false);
    EXPECT_EQ(Screen::main().orientation(), Orientation::LandscapeRight);
    EXPECT_EQ(app.keyWindow()->frame(), QRectF(0, 0, 667, 375));
    EXPECT_EQ(player->view()->frame(), QRectF(0, 0, 667, 375));

    // The device turns back first, so after the dismissal the root screen is laid out in portrait
    // again.
    app.setDeviceOrientation(Orientation::Portrait);
    player->dismissViewController(false);
    EXPECT_EQ(Screen::main().orientation(), Orientation::Portrait);
    EXPECT_EQ(root->frame(), QRectF(0, 0, 375, 667));
}

using UiPanels = UiFixture;

TEST_F(UiPanels, AlertAnswersByIndex)
{
    showRoot();
    // Arguments: title, an empty message, the cancel title, then the other button titles. The
    // cancel button takes index 0 and the others follow.
    auto *alert = new AlertView(QStringLiteral("账号在另一处设备登录"), QString(), QStringLiteral("取消"),
                                {QStringLiteral("重新登录")});
    QList<int> answers;
    alert->show([&](int i) { answers << i; });
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    AlertView *shown = AlertView::visibleAlerts().first();
    EXPECT_EQ(shown->buttonTitle(0), QStringLiteral("取消"));
    EXPECT_EQ(shown->cancelButtonIndex(), 0);
    // Index 2 is out of range for two buttons and is refused.
    EXPECT_FALSE(shown->pressButton(2));
    EXPECT_TRUE(shown->pressButton(1));
    // The alert was answered and left the visible list, so a further press is refused.
    EXPECT_FALSE(shown->pressButton(0)); // answered once
    EXPECT_EQ(answers, QList<int>({1}));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());

    auto *password = new AlertView(QStringLiteral("密码"), QString(), QStringLiteral("取消"), {QStringLiteral("确定")});
    // The secure style gives the alert a text field whose line edit hides its characters.
    password->setAlertStyle(AlertStyle::SecureTextInput);
    password->show();
    ASSERT_NE(password->textField(), nullptr);
    EXPECT_TRUE(password->textField()->isSecureTextEntry());
    EXPECT_EQ(password->textField()->lineEdit()->echoMode(), QLineEdit::Password);

    auto *sheet = new ActionSheet(QString(), QStringLiteral("取消"), QString(), {QStringLiteral("拍照"), QStringLiteral("相册")});
    int picked = -1;
    sheet->show([&](int i) { picked = i; });
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
    // Here the cancel button comes after the two other buttons, index 2, whereas the alert above
    // put it at 0.
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    sheet->pressButton(2);
    EXPECT_EQ(picked, 2);
}

TEST_F(UiPanels, TipHidesAfterItsDelay)
{
    View *root = showRoot();
    Hud hud(root);
    hud.setMode(Hud::Indeterminate);
    hud.setLabelText(QStringLiteral("加载中..."));
    hud.show();
    EXPECT_TRUE(hud.isShowing());
    hud.setMode(Hud::Text);
    hud.setLabelText(QStringLiteral("B"));
    hud.show();
    // The hide is scheduled one second later. Timeline: 0.5 + 0.49 = 0.99 s still showing, and
    // 1.01 s hidden.
    hud.hide(true, 1.0);
    // A show within the second does not cancel the pending hide.
    core::Scheduler::shared().advance(0.5);
    hud.setMode(Hud::Indeterminate);
    hud.show();
    core::Scheduler::shared().advance(0.49);
    EXPECT_TRUE(hud.isShowing());
    core::Scheduler::shared().advance(0.02);
    EXPECT_FALSE(hud.isShowing());
    EXPECT_EQ(hud.superview(), root); // kept for reuse

    // showTip returns the tip view. The guarded pointer turns null if the tip is deleted, which
    // ASSERT_TRUE below rules out before its fields are read.
    QPointer<Hud> tip = Hud::showTip(root, QStringLiteral("网络异常"), 2.0);
    // 1.99 s is just under the 2-second delay, and 2.01 s is past it.
    core::Scheduler::shared().advance(1.99);
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->isShowing());
    core::Scheduler::shared().advance(0.02);
    EXPECT_FALSE(tip->isShowing());
}

using UiRegistry = UiFixture;

TEST_F(UiRegistry, UnknownNamesAnswerNull)
{
    // Both an unregistered name and an empty name give null rather than a view.
    EXPECT_EQ(Nib::loadFromNib(QStringLiteral("NoSuchView")), nullptr);
    EXPECT_EQ(Nib::loadFromNib(QString()), nullptr);
    Nib::registerView<Label>(QStringLiteral("TestLabelView"));
    // The loaded view is a new object owned here through unique_ptr, and its type is the
    // registered Label.
    std::unique_ptr<View> view(Nib::loadFromNib(QStringLiteral("TestLabelView")));
    EXPECT_NE(qobject_cast<Label *>(view.get()), nullptr);

    EXPECT_EQ(Storyboard(QStringLiteral("Main")).instantiate(QStringLiteral("NoSuchScene")), nullptr);
    Storyboard::registerScene<ViewController>(QStringLiteral("Main"), QStringLiteral("TestScene"));
    // Scenes are looked up per storyboard name: one registered under "Main" is not found in
    // "Other".
    EXPECT_EQ(Storyboard(QStringLiteral("Other")).instantiate(QStringLiteral("TestScene")), nullptr);
    // A default-constructed storyboard finds the scene registered under "Main".
    std::unique_ptr<ViewController> vc(Storyboard().instantiate(QStringLiteral("TestScene")));
    ASSERT_NE(vc, nullptr);
    EXPECT_EQ(vc->storyboardIdentifier(), QStringLiteral("TestScene"));
    // Dynamic Qt properties pass values to a screen made by identifier.
    vc->setProperty("roomid", QStringLiteral("abc"));
    EXPECT_EQ(vc->property("roomid").toString(), QStringLiteral("abc"));

    // A navigation controller pushes scenes of its own storyboard by identifier.
    auto *nav = new NavigationController(new ViewController);
    Application::shared().setRootViewController(nav);
    // An unknown identifier pushes nothing and returns null.
    EXPECT_EQ(nav->pushViewControllerWithIdentifier(QStringLiteral("NoSuchScene"), false), nullptr);
    // The callback receives the new controller before the pushed pointer is returned, so it can
    // set values on it.
    ViewController *pushed = nav->pushViewControllerWithIdentifier(
        QStringLiteral("TestScene"), false, [](ViewController *v) { v->setProperty("gameId", 7); });
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(nav->topViewController(), pushed);
    EXPECT_EQ(pushed->property("gameId").toInt(), 7);

    // An unknown name and a name with a parent-directory component both give a null image.
    EXPECT_TRUE(Image::named(QStringLiteral("no_such_image")).isNull());
    EXPECT_TRUE(Image::named(QStringLiteral("../etc/passwd")).isNull());
}

using UiViews = UiFixture;

TEST_F(UiViews, HierarchyTagsLayoutAndTaps)
{
    class Counting : public View {
    public:
        int layouts = 0;
        // Counts layout passes, so the test can tell which frame changes trigger one.
        void layoutSubviews() override { ++layouts; }
    };
    Counting parent;
    parent.setFrame(QRectF(0, 0, 320, 49));
    // The first frame sets a size, so one layout pass runs.
    EXPECT_EQ(parent.layouts, 1);
    parent.setFrame(QRectF(10, 0, 320, 49)); // moved, same size
    // A move without a size change triggers no layout.
    EXPECT_EQ(parent.layouts, 1);
    auto *dot = new View(QRectF(171, 5, 10, 10), &parent);
    dot->setTag(889);
    EXPECT_EQ(parent.viewWithTag(889), dot);
    // No subview has tag 5, so the lookup answers null.
    EXPECT_EQ(parent.viewWithTag(5), nullptr);
    EXPECT_EQ(dot->superview(), &parent);
    int taps = 0;
    dot->addTapGesture([&] { ++taps; });
    dot->sendTap();
    EXPECT_EQ(taps, 1);
    dot->removeFromSuperview();
    EXPECT_TRUE(parent.subviews().isEmpty());
    // Once detached, dot is no longer among the parent's subviews, and the test deletes it itself.
    delete dot;

    // Outside text is never rich text; styled runs colour a part.
    Label label;
    label.setText(QStringLiteral("<b>x</b>"));
    // The tags come back as literal text, not as bold.
    EXPECT_EQ(label.text(), QStringLiteral("<b>x</b>"));
    StyledText styled(QStringLiteral("送了 1 个鲜花"));
    EXPECT_TRUE(styled.setColor(QStringLiteral("鲜花"), Qt::red));
    EXPECT_FALSE(styled.setColor(QStringLiteral("跑车"), Qt::red));
    // Two runs: the plain prefix, then the coloured word. The word ends the text, so no trailing
    // run follows it.
    ASSERT_EQ(styled.runs().size(), 2);
    EXPECT_EQ(styled.runs().at(1).text, QStringLiteral("鲜花"));
    EXPECT_EQ(styled.runs().at(1).color, QColor(Qt::red));
}

// An opaque view paints every pixel its frame takes: Qt paints nothing beneath it, so a pixel it
// covered only in part would show what was left there (here the grab's own black).
TEST_F(UiViews, AnOpaqueViewPaintsEveryPixelOfAFractionalFrame)
{
    View *root = showRoot();
    root->setBackgroundColor(Qt::white);
    const QColor line = Color::rgb(204, 204, 204);
    // Half-point heights, a half-point origin, and fractional origins and sizes, each covering
    // pixels only in part.
    const QRectF frames[] = {{20, 51.25, 109, 0.5}, {20, 180, 87.5, 0.5}, {20.4, 200.6, 30.3, 10.2}};
    for (const QRectF &frame : frames) {
        auto *view = new View(frame, root);
        view->setBackgroundColor(line);
    }
    const QImage shot = win()->grab().toImage();
    const double ratio = shot.devicePixelRatio();
    for (View *view : root->subviews()) {
        // The view's window position and size, scaled by the device pixel ratio, give the pixel
        // rectangle that must hold the line colour.
        const QRect pixels(view->mapTo(win(), QPoint(0, 0)) * ratio, view->size() * ratio);
        ASSERT_FALSE(pixels.isEmpty());
        int wrong = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                wrong += shot.pixelColor(x, y) != line;
        }
        EXPECT_EQ(wrong, 0) << "frame at y " << view->frame().y();
    }
}

TEST_F(UiViews, RendersASampleScreen)
{
    View *root = showRoot();
    root->setBackgroundColor(Color::rgb(247, 247, 247));
    auto *title = new Label(QRectF(20, 40, 335, 30), root);
    title->setFont(Font::bold(20));
    title->setText(QStringLiteral("王者荣耀 · 直播间"));
    auto *body = new Label(QRectF(20, 80, 335, 60), root);
    body->setNumberOfLines(0);
    body->setTextColor(Color::rgb(102, 102, 102));
    // The markup in this text is outside text, so it is drawn as plain characters.
    body->setText(QStringLiteral("欢迎来到维莫拉TV，进入任意直播间可领取1Q币礼包。<b>不是粗体</b>"));
    auto *chat = new Label(QRectF(20, 150, 335, 24), root);
    StyledText line;
    // append returns the same StyledText, so runs chain. The name gets a colour and the message
    // keeps the default.
    line.append(QStringLiteral("小明："), Color::rgb(61, 162, 239)).append(QStringLiteral("主播加油！"));
    line.appendImage(Image::filled(Qt::red, QSizeF(16, 16)), QSizeF(16, 16));
    chat->setStyledText(line);
    auto *image = new ImageView(QRectF(20, 190, 100, 100), root);
    image->setImage(Image::filled(Color::rgb(61, 162, 239), QSizeF(50, 50)));
    // A radius of 50 on a 100 by 100 view, with clipping on, draws the image as a circle.
    image->setCornerRadius(50);
    image->setClipsToBounds(true);
    auto *button = new Button(QRectF(20, 310, 335, 44), root);
    button->setBackgroundColor(Color::rgb(61, 162, 239));
    button->setCornerRadius(6);
    button->setTitle(QStringLiteral("现在就去领"));
    const QImage shot = win()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The shot is saved to the test image path so the rendered screen can be looked at.
    EXPECT_TRUE(shot.save(testsupport::imagePath(QStringLiteral("velmora-ui-sample.png"))));
    // The button's blue is where the button is.
    EXPECT_EQ(shot.pixelColor(QPointF(30, 320).toPoint() * shot.devicePixelRatio()).rgb(), Color::rgb(61, 162, 239).rgb());
    // The styled chat line draws its inline image.
    bool red = false;
    // Scans row y 162, inside the chat label's band from 150 to 174, across the label's width,
    // stopping at the first red pixel.
    for (int x = 20; x < 355 && !red; ++x)
        red = shot.pixelColor(QPoint(x, 162) * shot.devicePixelRatio()) == QColor(Qt::red);
    EXPECT_TRUE(red);
    // The Chinese text above needs a font with these glyphs, and the test fails with a plain
    // reason when none is installed.
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) << "no CJK font installed";
}

} // namespace
