// The tab bar: its four tabs, resetting a pager when its tab is tapped, the stored sign-in checked
// with the local service (the -2 answer after a newer sign-in elsewhere), and the bonus button.
#include "app/api/AppAPIHelper.h"
#include "app/frame/AppNavigationController.h"
#include "app/frame/FrameConstants.h"
#include "app/frame/MainTabBarController.h"
#include "app/frame/TabScenes.h"
#include "app/user/CurrentUserHelper.h"
#include "app/user/GuidTool.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Keychain.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Variant.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "tests/support/Replies.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/SignIn.h"
#include "tests/support/TestSupport.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Builds a QString from UTF-8 text, for the Chinese titles and messages.
QString u(const char *s) { return QString::fromUtf8(s); }

// Dismisses every visible alert so none carries into the next test.
void closeAlerts()
{
    for (ui::AlertView *a : ui::AlertView::visibleAlerts())
        a->dismiss();
}

TEST(UiTabBar, FourTabsAndATapReturnsAPagerToItsFirstPage)
{
    ui::Application::shared().reset();
    // Marking the bonus alert as already seen keeps the tab bar from asking the service about the
    // device.
    core::UserDefaults::standard().setValue(frame::kHaveEverAlertBoxKey, true); // no device request
    CurrentUserHelper::resetForTests();
    MainTabBarController::registerScenes();
    // The main storyboard's initial controller must be the tab bar.
    auto *tabs = qobject_cast<MainTabBarController *>(ui::Storyboard(ui::Storyboard::kMain).instantiateInitial());
    ASSERT_TRUE(tabs);
    ui::Application::shared().setRootViewController(tabs);
    ASSERT_EQ(tabs->viewControllers().size(), 4);
    QStringList titles;
    for (ui::ViewController *vc : tabs->viewControllers())
        titles << vc->tabBarItem()->title();
    EXPECT_EQ(titles, (QStringList{u("首页"), u("直播"), u("游戏"), u("我的")}));
    EXPECT_EQ(tabs->tabBar()->tintColor(), QColor(61, 162, 239));
    EXPECT_FALSE(tabs->shouldAutorotate());

    // The second tab is a navigation controller whose root is the pager; tapping that tab, even
    // while it is already selected, sets the pager back to index 0.
    auto *nav = qobject_cast<ui::NavigationController *>(tabs->viewControllers().at(1));
    auto *pager = qobject_cast<BaseTabScrollViewController *>(nav->viewControllers().first());
    ASSERT_TRUE(pager);
    pager->setTabTitles({"a", "b", "c"});
    pager->setSelectIndex(2);
    EXPECT_TRUE(tabs->tapTab(1)); // the tab already shown, too
    EXPECT_EQ(pager->selectIndex(), 0);

    // The bonus button holds no button and stays hidden when "haveEverAlertBox" is set.
    ASSERT_TRUE(tabs->boxAlertView());
    EXPECT_FALSE(tabs->boxAlertView()->button());
    // Posting the hide notification with true hides the box.
    core::NotificationCenter::shared().post(frame::kHideBoxAlertViewNotification, true);
    EXPECT_TRUE(tabs->boxAlertView()->isHidden());
    ui::Application::shared().reset();
}

// Runs against the local service from ServiceSuite; each test starts with no user and no stored
// device id, and TearDown closes alerts and signs out so that nothing carries over.
class PeerTabBar : public testsupport::ServiceSuite<> {
protected:
    void SetUp() override
    {
        ServiceSuite::SetUp();
        ui::Application::shared().reset();
        CurrentUserHelper::resetForTests();
        GuidTool::resetForTests();
        MainTabBarController::registerScenes();
    }
    void TearDown() override
    {
        closeAlerts();
        ui::Application::shared().reset();
        CurrentUserHelper::shared().logout();
    }
    // Signs in a fixed test account at the service and returns its record; each call gets a new
    // token.
    static QSharedPointer<CurrentUserInfo> signIn() { return testsupport::accountRecord(u("13800000001"), u("velmora123")); }
    // Puts a new tab bar in as the root and shows the window; the sign-in check and the device
    // question start once it is shown.
    static MainTabBarController *showTabBar()
    {
        auto *tabs = new MainTabBarController;
        ui::Application::shared().setRootViewController(tabs);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
        return tabs;
    }
};

TEST_F(PeerTabBar, StoredSignInReplacedElsewhereBringsTheReloginAlert)
{
    core::UserDefaults::standard().setValue(frame::kHaveEverAlertBoxKey, true);
    const auto first = signIn();
    ASSERT_TRUE(first);
    // The second sign-in of the same account gets a new token, which makes the first one, stored
    // locally, outdated.
    const auto second = signIn(); // the same account signs in again elsewhere
    ASSERT_TRUE(second);
    ASSERT_NE(first->token, second->token);
    CurrentUserHelper::shared().login(nullptr, first);

    showTabBar();
    // The service answers the check of the old token with -2, which the tab bar turns into the
    // relogin alert; its cancel button signs the user out.
    ASSERT_TRUE(testsupport::waitUntil([] { return !ui::AlertView::visibleAlerts().isEmpty(); }));
    ui::AlertView *alert = ui::AlertView::visibleAlerts().first();
    EXPECT_EQ(alert->message(), u("账号在另一处设备登录"));
    alert->pressButton(alert->cancelButtonIndex());
    EXPECT_FALSE(CurrentUserHelper::shared().isLogin());
}

TEST_F(PeerTabBar, CurrentSignInIsCheckedQuietlyAndNobodyIsNotChecked)
{
    core::UserDefaults::standard().setValue(frame::kHaveEverAlertBoxKey, true); // no device request
    const QString checkPath = QStringLiteral("/mobile/settings/checkToken.html");
    // Counting the earlier checks lets the test require exactly one more.
    const qsizetype before = service->requestsTo(checkPath).size();

    // Nobody signed in: the tab bar asks nothing (a check asked anyway would fail at once with
    // 1001 and put up its tip) and sends nothing.
    ASSERT_FALSE(CurrentUserHelper::shared().isLogin());
    // With nobody signed in, no HUD appears and no request is pending.
    MainTabBarController *tabs = showTabBar();
    EXPECT_FALSE(QRVUIViewControllerCategory::getProgressHUD(tabs));
    EXPECT_EQ(net::HttpClient::shared().pendingCount(), 0);
    ui::Application::shared().reset();

    // Signed in: one check, answered without a word.
    const auto user = signIn();
    ASSERT_TRUE(user);
    CurrentUserHelper::shared().login(nullptr, user);
    showTabBar();
    // The check is pending as soon as the tab bar shows.
    EXPECT_EQ(net::HttpClient::shared().pendingCount(), 1);
    ASSERT_TRUE(testsupport::waitUntil([] { return net::HttpClient::shared().pendingCount() == 0; }));
    const QList<QJsonObject> checks = service->requestsTo(checkPath);
    ASSERT_EQ(checks.size(), before + 1);
    // The check sends the current token, and its valid answer leaves no alert and the user signed
    // in.
    EXPECT_EQ(checks.last().value(QStringLiteral("token")).toString(), user->token);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().isEmpty());
    EXPECT_TRUE(CurrentUserHelper::shared().isLogin());
}

TEST_F(PeerTabBar, UnregisteredDeviceGetsTheOfferThenTheWelcomeAfterRegistering)
{
    // Without the seen flag and with a device the service does not know, the box gets a button and
    // the offer alert appears.
    auto *tabs = showTabBar();
    BoxAlertView *box = tabs->boxAlertView();
    ASSERT_TRUE(box && box->button());
    // On a 375 by 647 screen the 50-point box sits 61 from the right edge and 142 from the bottom,
    // at 314, 505.
    EXPECT_EQ(box->frame(), QRectF(375 - 61, 647 - 142, 50, 50));
    ASSERT_TRUE(testsupport::waitUntil([] { return !ui::AlertView::visibleAlerts().isEmpty(); }));
    ui::AlertView *offer = ui::AlertView::visibleAlerts().first();
    EXPECT_EQ(offer->title(), u("福利来了"));
    EXPECT_EQ(offer->message(), u("首次在维莫拉APP注册登录就送1Q币"));
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(box->needShow());
    // Cancelling the offer keeps the button showing.
    offer->pressButton(offer->cancelButtonIndex()); // "取消": the button stays
    EXPECT_FALSE(box->isHidden());

    // The registration screen closes with YES: the welcome alert, once.
    int random = 0;
    QObject receiver;
    core::NotificationCenter::shared().addObserver(&receiver, frame::kRandomLiveRoomWithQBiNotification,
                                                   [&](const core::Notification &) { ++random; });
    // A true post hides the box and shows the welcome alert once.
    core::NotificationCenter::shared().post(frame::kHideBoxAlertViewNotification, true);
    EXPECT_TRUE(box->isHidden());
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1);
    ui::AlertView *welcome = ui::AlertView::visibleAlerts().first();
    EXPECT_EQ(welcome->title(), u("欢迎加入维莫拉TV"));
    // Button 1 posts the random-room notification once and sets the registered flag, so a later
    // true post brings no alert.
    welcome->pressButton(1); // "现在就去领"
    EXPECT_EQ(random, 1);
    EXPECT_TRUE(core::UserDefaults::standard().boolValue(frame::kHaveEverRegisterKey));
    core::NotificationCenter::shared().post(frame::kHideBoxAlertViewNotification, true);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().isEmpty());
}

TEST_F(PeerTabBar, SignInBeforeTheRegistrationCloseSuppressesTheWelcome)
{
    auto *tabs = showTabBar();
    BoxAlertView *box = tabs->boxAlertView();
    ASSERT_TRUE(testsupport::waitUntil([] { return !ui::AlertView::visibleAlerts().isEmpty(); }));
    closeAlerts();
    const auto user = signIn();
    ASSERT_TRUE(user);
    // Signing in hides the box and sets the registered flag without a welcome, so a later true
    // post shows nothing.
    CurrentUserHelper::shared().login(nullptr, user); // posts HideBoxAlertView with NO
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(core::UserDefaults::standard().boolValue(frame::kHaveEverRegisterKey));
    core::NotificationCenter::shared().post(frame::kHideBoxAlertViewNotification, true);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().isEmpty());
}

TEST_F(PeerTabBar, RegisteredDeviceNeverSeesTheButton)
{
    // Signing in from this device makes the service know it.
    ASSERT_TRUE(signIn());
    // The device that signed in earlier is known to the service, so after its answer the box stays
    // hidden and no offer shows.
    auto *tabs = showTabBar();
    BoxAlertView *box = tabs->boxAlertView();
    // At least one request, the device question, is pending, and waitForReplies waits until its
    // answer is handled.
    ASSERT_GE(net::HttpClient::shared().pendingCount(), 1); // the question on the device
    ASSERT_TRUE(testsupport::waitForReplies());              // and the service's answer
    EXPECT_TRUE(box->isHidden());
    EXPECT_FALSE(box->needShow());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().isEmpty());
}

} // namespace
