/*
 * Shared texts and fixed values for the registration, password-reset, phone-binding and share
 * forms. Most entries are user-facing strings held as QString constants. The rest are resource
 * names, identifiers, tags and numeric limits and delays. Two entries are plain char arrays with a
 * %1 placeholder, the form QString::arg fills.
 */
#pragma once
#include <QString>

// Texts and fixed values of the registration, password-reset and phone-binding forms and of the
// share panel.
namespace account {

// Verification-code button.
inline const QString kSendVerifyCode = QStringLiteral("发送语音验证");
// A char array, not a QString, so a caller builds the QString and fills %1 with the seconds left.
inline const char kResendAfterFormat[] = "%1秒后重发";
// Length of the resend countdown, in seconds as the name says.
constexpr int kVerifyCodeSeconds = 60;

// Field limits (characters accepted by typing).
constexpr int kFormPhoneLimit = 11;
// Like the other limits, this caps what typing accepts; it is not a validation rule.
constexpr int kFormCodeLimit = 6;
constexpr int kFormPasswordLimit = 18;

// Verification-code request types.
constexpr int kCodeTypeRegister = 0;
// Kept distinct from kCodeTypeRegister so the two flows can be told apart.
constexpr int kCodeTypeReset = 1;

// Registration.
inline const QString kRegisterTitle = QStringLiteral("注册");
inline const QString kRegistering = QStringLiteral("注册中...");
inline const QString kRegisterDone = QStringLiteral("注册成功，自动登录中..");
inline const QString kAgreementTitle = QStringLiteral("注册协议");
// A path beginning with a slash rather than a full address.
inline const QString kAgreementPath = QStringLiteral("/agreement.html");
inline const QString kAgreementPrefix = QStringLiteral("我已阅读并同意");
inline const QString kAgreementLink = QStringLiteral("《注册协议》");
inline const QString kRegisterButton = QStringLiteral("注册并登录");
// The next four are names of image resources, not texts shown to the user.
inline const QString kAgreementSelectIcon = QStringLiteral("agreement_select_icon");
inline const QString kAgreementUnselectIcon = QStringLiteral("agreement_unselect_icon");
inline const QString kButtonBlueBg = QStringLiteral("button_blue_bg");
inline const QString kButtonGrayBg = QStringLiteral("button_gray_bg");
// A double, like kFormPopDelay, so the delay can be a fraction.
constexpr double kRegisterCloseDelay = 0.25;

// Password reset.
inline const QString kFindPwdTitle = QStringLiteral("找回密码");
inline const QString kPleaseWait = QStringLiteral("请稍等...");
inline const QString kPwdChanged = QStringLiteral("成功修改密码...");
inline const QString kFindPwdButton = QStringLiteral("确认修改");

// Phone binding.
inline const QString kModifyPhoneScene = QStringLiteral("ModifyPhoneViewController");
inline const QString kModifyPhoneTitle = QStringLiteral("绑定手机");
inline const QString kBinding = QStringLiteral("绑定中...");
inline const QString kBindDone = QStringLiteral("手机绑定成功");
inline const QString kBindButton = QStringLiteral("绑定");

// Placeholders of the form fields.
inline const QString kPhoneHint = QStringLiteral("请输入手机号码");
inline const QString kCodeHint = QStringLiteral("请输入验证码");
inline const QString kPasswordHint = QStringLiteral("请输入密码（不少于6位）");
inline const QString kNewPasswordHint = QStringLiteral("请输入新密码（不少于6位）");
inline const QString kRepeatPasswordHint = QStringLiteral("请再次输入新密码");

// Pushed forms close this long after their success tip.
constexpr double kFormPopDelay = 1.0;

// Share panel.
constexpr int kShareTagWeibo = 10001;
// The three share tags must stay distinct from one another.
constexpr int kShareTagWXSession = 10004;
constexpr int kShareTagWXTimeline = 10005;
inline const QString kWeiboNotInstalled = QStringLiteral("当前设备没有安装微博");
// Like kResendAfterFormat, this is a char array whose %1 is filled by QString::arg.
inline const char kShareContentFormat[] = "屌炸天啊，%1的操作好溜，比电影还好看，你也快来看一下吧~";
inline const QString kShareImage = QStringLiteral("about_us_logo");
// A number kept as a string rather than an int.
inline const QString kShareTypeRoom = QStringLiteral("2");
inline const QString kWXShareTagName = QStringLiteral("WECHAT_TAG_JUMP_SHOWRANK");
// An identifier, not a displayed text.
inline const QString kShareMessageFrom = QStringLiteral("ChatRootViewController");
inline const QString kShareWeChatTitle = QStringLiteral("微信好友");
inline const QString kShareTimelineTitle = QStringLiteral("朋友圈");
inline const QString kShareWeiboTitle = QStringLiteral("新浪微博");
// Both are doubles; the sheet height is a size and the other value is a duration.
constexpr double kShareSheetHeight = 80;
constexpr double kShareAnimation = 0.5;

} // namespace account
