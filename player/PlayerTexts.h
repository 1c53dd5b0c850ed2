#pragma once
// Texts, image names, action codes and tags of the player screen and its toolbars.
#include <QColor>
#include <QString>

namespace player {

// The scene.
inline const QString kPlayerScene = QStringLiteral("MarlinPlayerViewController");

// Clarity codes (tags of the quality menu's buttons).
constexpr int kClaritySuper = 150;  // rtmpSd
constexpr int kClarityHigh = 151;   // rtmpHd, the default
constexpr int kClarityNormal = 152; // rtmp

inline const QString kClaritySuperText = QStringLiteral("至超清画质");
inline const QString kClarityHighText = QStringLiteral("至高清画质");
inline const QString kClarityNormalText = QStringLiteral("至标清画质");
inline const QString kSwitchingText = QStringLiteral("正在为您切换");
inline const QString kLoadingText = QStringLiteral("正在加载");
// Shown over the picture while a room's stream plays sound without pictures.
inline const QString kSoundOnlyText = QStringLiteral("只有声音");

// Titles of the quality menu's buttons (shown on the top bar's quality button once chosen).
inline const QString kSuperTitle = QStringLiteral("超清");
inline const QString kHighTitle = QStringLiteral("高清");
inline const QString kNormalTitle = QStringLiteral("标清");

inline const QString kBulletOnTip = QStringLiteral("已开启弹幕");
inline const QString kBulletOffTip = QStringLiteral("已关闭弹幕");
inline const QString kBiFormat = QStringLiteral("我的虾米:%1");

// The full-screen chat bar's send button and the brightness overlay's title.
inline const QString kSendTitle = QStringLiteral("发送");
inline const QString kBrightnessTitle = QStringLiteral("亮度");
inline const QString kVolumeTitle = QStringLiteral("音量");
// The dimming over the picture at brightness 0; none from the default brightness up.
constexpr double kDimmingAtDarkest = 0.85;

// Menu entries of the "more" menu.
inline const QString kShareTitle = QStringLiteral("分享");
inline const QString kReportTitle = QStringLiteral("举报");

// Images.
inline const QString kPlayerStartImage = QStringLiteral("playerStart");
inline const QString kPlayerStopImage = QStringLiteral("playerStop");
inline const QString kBulletOpeningImage = QStringLiteral("bulletScreenOpening");
inline const QString kBulletClosingImage = QStringLiteral("bulletScreenClosing");
inline const QString kSubscribeImage = QStringLiteral("subscribe");
inline const QString kSubscribedImage = QStringLiteral("subscribed");
inline const QString kLockedImage = QStringLiteral("locked");
inline const QString kNoLockImage = QStringLiteral("noLock");
inline const QString kBackImage = QStringLiteral("back_icon");
inline const QString kFullScreenImage = QStringLiteral("fullScreen");
inline const QString kMoreImage = QStringLiteral("playerMore");
inline const QString kReplayImage = QStringLiteral("playerReplay");
inline const QString kShrimpImage = QStringLiteral("gift_shrimp");

// Action codes that views report to the player screen.
enum Action : int {
    kActionOpenBox = 77,
    kActionShare = 88,
    kActionReport = 89,
    kActionHalfScreen = 100,
    kActionQuality = 101,
    kActionPraise = 102,
    kActionPlayPause = 200,
    kActionReplay = 201,
    kActionBullet = 202,
    kActionMarlinFood = 203,
    kActionFullScreen = 300,
};

// Tags of the screen's own buttons.
enum ButtonTag : int {
    kTagBack = 1000,
    kTagLock = 1001,
    kTagMore = 1002,
};

// Toolbar hide delays, seconds.
constexpr double kHideAfterLoad = 3.0;
constexpr double kHideAfterAction = 2.5;
constexpr double kHideAfterKeyboard = 2.5;
constexpr double kHideAfterModeChange = 2.0;
constexpr double kHideAfterTap = 2.0;
constexpr double kHideAfterBackOrLock = 3.0;
constexpr double kHideAfterMore = 5.0;
// A hide due while a touch is down on the player looks again this much later.
constexpr double kHideTouchRecheck = 0.25;
// The brightness overlay fades 1.5 s after the last movement, over 0.5 s.
constexpr double kLightFadeDelay = 1.5;
constexpr double kLightFadeDuration = 0.5;
constexpr double kLightViewAlpha = 0.78;
constexpr double kLightFadedAlpha = 0.1;
// The treasure-box clock follows the bottom bar again 10 s after it was shown.
constexpr double kGiftClockDelay = 10.0;

// Swipes start only this far from the top and bottom edges, and this far beside the middle.
constexpr double kSwipeEdgeMargin = 50;
constexpr double kSwipeMiddleMargin = 20;

// Sizes of the bars, points.
constexpr double kTopBarHeight = 44;
constexpr double kBottomBarHeight = 44;
constexpr double kShortBarHeight = 40;

inline QColor separatorColor() { return QColor(141, 151, 158); }
inline QColor selectedQualityColor() { return QColor(59, 162, 239); }

} // namespace player
