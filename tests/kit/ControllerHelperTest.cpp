// The screens' loader and tip overlay, the keyboard helper and the callback alert, in manual time.
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

using namespace QRVUIViewControllerCategory;

class UiControllerHelper : public testing::Test {
protected:
    // Resetting and flushing deferred deletions keeps each test's windows and overlays from
    // reaching the next.
    void TearDown() override
    {
        ui::Application::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The root controller's view is put in a visible key window, which is where overlays attach.
    ui::ViewController *showRoot()
    {
        auto *vc = new ui::ViewController;
        ui::Application::shared().setRootViewController(vc);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
        return vc;
    }
    // Time is manual: timers fire only when a test advances the scheduler.
    static void advance(double s) { core::Scheduler::shared().advance(s); }
};

TEST_F(UiControllerHelper, LoaderThenTipShareOneOverlayHiddenAfterASecond)
{
    ui::ViewController *vc = showRoot();
    EXPECT_EQ(getProgressHUD(vc), nullptr);
    showLoader(vc, QStringLiteral("加载中..."));
    ui::Hud *hud = getProgressHUD(vc);
    ASSERT_NE(hud, nullptr);
    // On screen, the overlay covers the whole window.
    EXPECT_EQ(hud->superview(), ui::Application::shared().keyWindow());
    // The overlay is the window's last subview, so it is drawn over everything.
    EXPECT_EQ(hud->superview()->subviews().last(), hud);
    EXPECT_TRUE(hud->isShowing());
    EXPECT_EQ(hud->mode(), ui::Hud::Indeterminate);
    EXPECT_EQ(hud->labelText(), QStringLiteral("加载中..."));

    showTips(vc, QStringLiteral("发送成功"));
    // The tip reuses the loader's overlay and only switches it to text mode.
    EXPECT_EQ(getProgressHUD(vc), hud);
    EXPECT_EQ(hud->mode(), ui::Hud::Text);
    EXPECT_EQ(hud->labelText(), QStringLiteral("发送成功"));
    advance(0.99);
    EXPECT_TRUE(hud->isShowing());
    // The tip hides between 0.99 and 1.01 seconds.
    advance(0.02);
    EXPECT_FALSE(hud->isShowing());
    EXPECT_EQ(getProgressHUD(vc), hud); // kept for reuse

    // A loader shown within the tip's second goes when the second is over.
    showTips(vc, QStringLiteral("B"));
    advance(0.5);
    // The loader comes half a second into a tip and does not restart its timer: it hides when the
    // tip's second ends.
    showLoader(vc, QStringLiteral("C"));
    EXPECT_EQ(hud->mode(), ui::Hud::Indeterminate);
    advance(0.49);
    EXPECT_TRUE(hud->isShowing());
    advance(0.02);
    EXPECT_FALSE(hud->isShowing());

    // The number given acts as the time before hiding: the overlay is up at 1.5 seconds and gone
    // by 2.1.
    showTipsAfterDelay(vc, QStringLiteral("请先登录"), 2.0);
    advance(1.5);
    EXPECT_TRUE(hud->isShowing());
    advance(0.6);
    EXPECT_FALSE(hud->isShowing());
}

TEST_F(UiControllerHelper, HiddenOverlaysAreReusedAndRemovedOnesReplaced)
{
    // Before the view is in a window the overlay covers only the view.
    ui::ViewController offscreen;
    showLoader(&offscreen, QStringLiteral("A"));
    QPointer<ui::Hud> early = getProgressHUD(&offscreen);
    ASSERT_TRUE(early);
    // Here the overlay is on the controller's own view, since that view has no window yet.
    EXPECT_EQ(early->superview(), offscreen.view());

    ui::ViewController *vc = showRoot();
    // Hiding or removing when no overlay exists does nothing.
    hiddenProgress(vc); // nothing to hide yet
    removeProgressHUD(vc);
    showLoader(vc, QStringLiteral("A"));
    ui::Hud *first = getProgressHUD(vc);
    hiddenProgress(vc);
    EXPECT_FALSE(first->isShowing());
    showLoader(vc, QStringLiteral("B"));
    // A hidden overlay is shown again for the next loader instead of a new one being made.
    EXPECT_EQ(getProgressHUD(vc), first);
    EXPECT_TRUE(first->isShowing());

    QPointer<ui::Hud> removed = first;
    removeProgressHUD(vc);
    EXPECT_EQ(getProgressHUD(vc), nullptr);
    // Removal deletes the overlay at once; the guarded pointer is already null without flushing
    // deferred deletions.
    EXPECT_FALSE(removed);
    showLoader(vc, QStringLiteral("C"));
    ui::Hud *second = getProgressHUD(vc);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->superview(), ui::Application::shared().keyWindow());

    // The overlay goes with its controller instead of covering the window for good.
    QPointer<ui::Hud> orphan = second;
    ui::Application::shared().setRootViewController(new ui::ViewController);
    // Replacing the root and flushing deferred deletions takes the old controller's overlay with
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(orphan);
}

TEST_F(UiControllerHelper, HideKeyboardEndsEditingAnywhere)
{
    ui::ViewController *vc = showRoot();
    auto *field = new ui::TextField(QRectF(20, 100, 300, 40), vc->view());
    ASSERT_TRUE(field->becomeFirstResponder());
    ui::ViewController other;
    // Calling it on a controller that owns no field still ends the editing in the window.
    hideKeyboard(&other);
    EXPECT_FALSE(field->isFirstResponder());
    tokenExpired(vc); // a hook with no effect here
}

TEST_F(UiControllerHelper, AlertCallbackReceivesThePressedIndexOnce)
{
    showRoot();
    auto *alert = new ui::AlertView(QStringLiteral("提示"), QStringLiteral("确定退出登录？"), QStringLiteral("取消"),
                                    {QStringLiteral("确定")});
    QList<qint64> presses;
    Block::showWithCompleteBlock(alert, [&](qint64 index) { presses << index; });
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1);
    EXPECT_TRUE(alert->pressButton(1));
    // A second press of the same alert is refused, so the callback runs only once.
    EXPECT_FALSE(alert->pressButton(1));
    EXPECT_EQ(presses, QList<qint64>({1}));

    // Without a callback the alert keeps the one it had.
    auto *second = new ui::AlertView(QStringLiteral("提示"), QStringLiteral("网络异常"), QStringLiteral("好"));
    int earlier = -1;
    second->setClicked([&](int i) { earlier = i; });
    // A null callback leaves the handler set earlier with setClicked in place.
    Block::showWithCompleteBlock(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    second->pressButton(0);
    EXPECT_EQ(earlier, 0);
    // Pressing the second alert does not reach the first alert's callback.
    EXPECT_EQ(presses.size(), 1);
}

} // namespace
