#pragma once
// Texts and names of the base controllers, their footers and the error policy.
#include <QString>

namespace frame {

// Request hooks.
inline const QString kLoadingText = QStringLiteral("加载中...");

// Load-more footer.
inline const QString kLoadMoreLoadingText = QStringLiteral("正在加载...");
inline const QString kLoadMoreMoreText = QStringLiteral("再上点~");
inline const QString kLoadMoreFailedText = QStringLiteral("加载数据失败");
inline const QString kLoadMoreNoMoreText = QStringLiteral("暂无更多数据");

// Error policy.
inline const QString kSignedInElsewhereMessage = QStringLiteral("账号在另一处设备登录");
inline const QString kSignedInElsewhereCancel = QStringLiteral("取消");
inline const QString kSignedInElsewhereRelogin = QStringLiteral("重新登录");
inline const QString kNetworkErrorText = QStringLiteral("网络异常");

// A sign-in whose token no keychain took (no Secret Service, a locked or hung one).
inline const QString kSignInNotKeptText = QStringLiteral("登录状态无法保存，关闭客户端后需要重新登录");
inline const QString kSignInNotKeptOk = QStringLiteral("知道了");
// A stored sign-in the user may not read for now (the file's mode): kept for the next start.
inline const QString kProfileUnreadableText =
    QStringLiteral("无法读取已保存的登录信息（没有读取权限），本次需要重新登录");
constexpr double kErrorTipsDuration = 2.0;
// A room URL whose id no room can have (the service says the same of an unknown id).
inline const QString kRoomNotFoundText = QStringLiteral("直播间不存在");

// Scenes and images.
inline const QString kLoginScene = QStringLiteral("LoginViewController");
inline const QString kRoomScene = QStringLiteral("MarlinBroadcastRoomController");
inline const QString kLogoImage = QStringLiteral("logo");
inline const QString kEveryNoneImage = QStringLiteral("every_none");
constexpr int kNavBarLogoTag = 1000;

} // namespace frame
