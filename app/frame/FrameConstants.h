#pragma once
// Keys, names and texts of the start-up, the guide, the tab bar and the bonus button.
#include <QString>

namespace frame {

// User defaults.
inline const QString kFistInstallationKey = QStringLiteral("fistInstallation");
inline const QString kHaveEverAlertBoxKey = QStringLiteral("haveEverAlertBox");
inline const QString kHaveEverRegisterKey = QStringLiteral("haveEverRegister");

// Notifications.
inline const QString kHideBoxAlertViewNotification = QStringLiteral("HideBoxAlertView");
inline const QString kRandomLiveRoomWithQBiNotification = QStringLiteral("randomLiveRoomWithQBi");
inline const QString kMainSetTabBarNotification = QStringLiteral("kAppNSNotificationMainSetTabBar");
inline const QString kBecomeActiveKey = QStringLiteral("kAppNSNotificationBecomeActiveKey");
// Posted once the main interface (the tab bar) is the window's root.
inline const QString kMainInterfaceShownNotification = QStringLiteral("VelmoraMainInterfaceShown");

// Storyboard scenes.
inline const QString kMainTabBarControllerScene = QStringLiteral("MainTabBarController");
inline const QString kLoginViewControllerScene = QStringLiteral("LoginViewController");
inline const QString kLoginNavigationControllerScene = QStringLiteral("LoginNavigationController");
inline const QString kRegisterViewControllerScene = QStringLiteral("RegisterViewController");
inline const QString kHomeTabScene = QStringLiteral("HomeMainViewController");
inline const QString kLiveTabScene = QStringLiteral("LiveMainViewConrtroller");
inline const QString kGamesTabScene = QStringLiteral("GameMainViewController");
inline const QString kMyTabScene = QStringLiteral("TabMyUserViewController");

// Push payloads.
inline const QString kPushTypeKey = QStringLiteral("pushType");
inline const QString kPushRoomIdKey = QStringLiteral("roomId");

// Room URLs: "velmora://<web host>/live/<room id>".
inline const QString kURLScheme = QStringLiteral("velmora");
inline const QString kRoomURLPath = QStringLiteral("/live/");

// Images.
inline const QString kRegisterBagImage = QStringLiteral("registerBag");
inline const QString kBackIconImage = QStringLiteral("back_icon");

// Texts of the bonus button's alerts.
inline const QString kBoxOfferTitle = QStringLiteral("福利来了");
inline const QString kBoxOfferMessage = QStringLiteral("首次在维莫拉APP注册登录就送1Q币");
inline const QString kBoxOfferCancel = QStringLiteral("取消");
inline const QString kBoxOfferRegister = QStringLiteral("注册");
inline const QString kWelcomeTitle = QStringLiteral("欢迎加入维莫拉TV");
inline const QString kWelcomeMessage = QStringLiteral("进入任意直播间可领取1Q币礼包");
inline const QString kWelcomeCancel = QStringLiteral("我知道了");
inline const QString kWelcomeGo = QStringLiteral("现在就去领");

// Tab titles and icons (the storyboard's choice).
inline const QString kHomeTabTitle = QStringLiteral("首页");
inline const QString kLiveTabTitle = QStringLiteral("直播");
inline const QString kGamesTabTitle = QStringLiteral("游戏");
inline const QString kMyTabTitle = QStringLiteral("我的");

// Bundle keys of the reporters.
inline const QString kCrashReporterKey = QStringLiteral("crashReporterAppKey");
inline const QString kAnalyticsKey = QStringLiteral("analyticsAppKey");

} // namespace frame
