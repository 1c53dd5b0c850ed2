/*
 * Holds the room screen's shared constants: scene names, keys, on-screen strings, widget action
 * codes, timings, and a small palette with layout sizes. Strings with %1, %2 and %3 placeholders
 * are filled with QString::arg. The one char* format uses printf-style %.1f instead. Widgets
 * report taps through the Action codes, so a code value matters wherever it is compared. Every
 * string is an inline variable, so each including file shares one definition.
 */
#pragma once
#include "platform/ui/Style.h"

#include <QColor>
#include <QString>

// The room screen's own texts, names, colours and sizes.
namespace roomtext {

// Scenes, keys and nibs.
inline const QString kRoomScene = QStringLiteral("MarlinBroadcastRoomController");
inline const QString kPlayerScene = QStringLiteral("MarlinPlayerViewController");
inline const QString kAddressScene = QStringLiteral("GoodsAddressTableViewController");
// Plain char pointers rather than QString, unlike the scene names above.
inline const char *const kRoomIdKey = "roomid";
inline const char *const kFullScreenKey = "fullScreen";

// Screen texts.
inline const QString kLoading = QStringLiteral("加载中...");
inline const QString kTitleSuffix = QStringLiteral("的直播间");
inline const QString kStoppedTitle = QStringLiteral("已停播");
inline const QString kOk = QStringLiteral("确定");
inline const QString kCancel = QStringLiteral("取消");
inline const QString kLogin = QStringLiteral("登录");
inline const QString kGagged = QStringLiteral("您已被禁止在该房间发言");
// The wait this message shows matches kTalkInterval below, 3.0 seconds, so the two must change
// together.
inline const QString kTooFast = QStringLiteral("发言过快,3秒后尝试");
inline const QString kNotLoggedIn = QStringLiteral("您暂未登录，请先登录");
inline const QString kLoginToSubscribe = QStringLiteral("登录后才可以订阅哦");
inline const QString kUnsubscribeTitle = QStringLiteral("取消订阅");
inline const QString kUnsubscribeMessage = QStringLiteral("收不到开播信息,是否取消？");
inline const QString kYes = QStringLiteral("是");
inline const QString kNo = QStringLiteral("否");
inline const QString kSubscribed = QStringLiteral("订阅成功");
inline const QString kUnsubscribed = QStringLiteral("已取消订阅");
inline const QString kReportTitle = QStringLiteral("请输入举报内容");
inline const QString kReportConfirm = QStringLiteral("确认举报");
inline const QString kReported = QStringLiteral("举报成功");
// Two placeholders: the room id first, the second value after the @.
inline const QString kReportNoteFormat = QStringLiteral("roomId:%1@%2");
inline const QString kJoinFormat = QStringLiteral("%1 进入直播间");
inline const QString kGiftBulletFormat = QStringLiteral("%1 赠送给主播 %2");
// Three placeholders in order: who muted, who was muted, and a trailing value appended with no
// separator.
inline const QString kMuteFormat = QStringLiteral("%1将 %2 禁言%3");
inline const QString kUnmuteFormat = QStringLiteral("%1将 %2 解除禁言");
// Three arguments; the second is followed directly by the fixed text, so any spacing must come
// with it.
inline const QString kPrizeFormat = QStringLiteral("恭喜 %1 %2获得%3");
// The chat's server offered no encrypted connection (or one we cannot trust): the chat stays off.
inline const QString kChatNotSecure = QStringLiteral("聊天无法建立安全连接，暂不可用");
inline const QString kLoginForShrimp = QStringLiteral("登录后才能领取虾米哦");
inline const QString kLoginForGift = QStringLiteral("登录后才能送主播礼物哦");
inline const QString kTicketsUsedUp = QStringLiteral("已用完，明天再来领取吧");
inline const QString kWatchThreeMinutes = QStringLiteral("观看3分钟才能领取");
// 180 seconds is 3 × 60, the three minutes kWatchThreeMinutes speaks of; it is kept as text, not
// as a number.
inline const QString kQBiSeconds = QStringLiteral("180");
inline const QString kLoggedOutBalance = QStringLiteral("0");
inline const QString kSystemSenderId = QStringLiteral("10000");
// The same "0" text as kLoggedOutBalance, but a separate constant, so each can change alone.
inline const QString kGuestId = QStringLiteral("0");

// Web page.
inline const QString kWebTitle = QStringLiteral("系统公告");
inline const QString kWebClose = QStringLiteral("关闭");
inline const QString kSchemeSeparator = QStringLiteral("://");
// Ends with kSchemeSeparator, so the two stay consistent only if edited together.
inline const QString kDefaultScheme = QStringLiteral("http://");

// Widgets.
inline const QString kChatTitle = QStringLiteral("聊天");
inline const QString kAnchorTitle = QStringLiteral("主播");
// Takes a double, not a QString argument: 3.46 prints as 聊天(3.5W), rounded to one decimal.
inline const char *const kChatCountWanFormat = "聊天(%.1fW)";
inline const QString kChatCountFormat = QStringLiteral("聊天(%1)");
inline const QString kLivePlayingPrefix = QStringLiteral("正在直播:");
inline const QString kSubscribedImage = QStringLiteral("subscribedTitle");
inline const QString kSubscribeImage = QStringLiteral("subscribeTitle");
inline const QString kHeadPlaceholder = QStringLiteral("liveHeaderDefault");
inline const QString kNoticeIcon = QStringLiteral("laba");
inline const QString kStopPlayingText = QStringLiteral("主播暂未开播");
inline const QString kStopPlayingButton = QStringLiteral("离开直播间");
// The stop view over a room whose record or stream failed.
inline const QString kRecordFailedText = QStringLiteral("直播间加载失败");
inline const QString kRecordRetry = QStringLiteral("重新加载");
inline const QString kStreamFailedText = QStringLiteral("直播加载失败，可重试或切换画质");
inline const QString kStreamRetry = QStringLiteral("重新播放");
inline const QString kShareButton = QStringLiteral("分享");
inline const QString kReportButton = QStringLiteral("举报");

// Action codes of the room's widgets.
enum Action : qint64 {
    kActionChat = 0,
    kActionAnchor = 1,
    kActionSubscribe = 2,
    kActionTicketsClosed = 77,
    kActionLeave = 78,
    kActionRetry = 79,
    kActionShare = 88,
    kActionGift = 99,
    kActionReport = 888,
};

// Timing.
constexpr double kTalkInterval = 3.0;
constexpr double kTicketRefreshInterval = 60.0;
// 600 ticks at 0.1 s each span 60 s, the same length as kTicketRefreshInterval.
constexpr double kMarqueeInterval = 0.1;
constexpr unsigned kMarqueeTicks = 600;
constexpr double kMarqueeStep = 2.0;

} // namespace roomtext

// Colours and sizes of the room.
namespace roomstyle {

// Differs from liveBlue only in red, 59 against 61.
inline QColor blue() { return ui::Color::rgb(59, 162, 239); }
inline QColor liveBlue() { return ui::Color::rgb(61, 162, 239); }
inline QColor orange() { return ui::Color::rgb(255, 113, 50); }
inline QColor grey() { return ui::Color::rgb(141, 151, 158); }
inline QColor line() { return ui::Color::rgb(204, 204, 204); }

constexpr double kSegmentHeight = 44;
// Equal to kSegmentHeight, 44.
constexpr double kTicketStripY = 44;
constexpr double kLineWidth = 0.5;
constexpr double kNoticeBottom = 62;
constexpr double kNoticeHeight = 30;

} // namespace roomstyle
