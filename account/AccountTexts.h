/*
 * Holds the account screens' user-facing texts, the storyboard scene identifiers, the fixed OAuth
 * request parameters for WeChat and Weibo sign-in, and the configuration keys through which their
 * app IDs, secrets and hosts are read. The values are inline const QStrings, so every file that
 * includes this header shares one object per name instead of a copy each. The keys hold only
 * names, and the values they look up come from core::Bundle.
 */
#pragma once
#include <QString>

// The account screens' own texts and fixed values, in one place.
namespace account {

// Login screen.
inline const QString kLoggingIn = QStringLiteral("登录中...");
inline const QString kPhonePlaceholder = QStringLiteral("请输入手机号码");
inline const QString kPasswordPlaceholder = QStringLiteral("请输入密码");
inline const QString kLoginTitle = QStringLiteral("登录");
inline const QString kLoginButton = QStringLiteral("登录");
inline const QString kRegisterLink = QStringLiteral("快速注册");
inline const QString kFindPwdLink = QStringLiteral("忘记密码？");
inline const QString kOtherLogins = QStringLiteral("使用第三方账号登录");
inline const QString kWeChat = QStringLiteral("微信");
inline const QString kWeibo = QStringLiteral("微博");
// The login screen's typing limits, kept apart from the form limits that AccountForms uses.
constexpr int kPhoneLimit = 11;
constexpr int kPasswordLimit = 18;

// Scene identifiers.
inline const QString kLoginScene = QStringLiteral("LoginViewController");
inline const QString kRegisterScene = QStringLiteral("RegisterViewController");
inline const QString kFindPwdScene = QStringLiteral("FindPwdViewController");

// WeChat sign-in.
inline const QString kWXNotInstalled = QStringLiteral("您手机还没有安装微信！");
inline const QString kWXCancelled = QStringLiteral("您取消了微信登录！");
inline const QString kWXDenied = QStringLiteral("您拒绝授权微信登录！");
// The scope and grant type are the values sent in the WeChat OAuth2 code exchange, and the paths
// are appended to the host read through kWXApiHostKey.
inline const QString kWXScope = QStringLiteral("snsapi_userinfo");
inline const QString kWXAccessTokenPath = QStringLiteral("/sns/oauth2/access_token");
inline const QString kWXUserInfoPath = QStringLiteral("/sns/userinfo");
inline const QString kWXGrantType = QStringLiteral("authorization_code");

// Weibo sign-in.
inline const QString kWBCancelled = QStringLiteral("您取消了微博登录！！");
inline const QString kWBSendFailed = QStringLiteral("发送失败！");
inline const QString kWBAuthFailed = QStringLiteral("授权失败\n尚未安装微博客户端程序！");
inline const QString kWBInstallCancelled = QStringLiteral("用户取消安装微博客户端！");
inline const QString kWBUnsupported = QStringLiteral("不支持的请求！");
// The paths are appended to the Weibo host read through kWBApiHostKey.
inline const QString kWBScope = QStringLiteral("all");
inline const QString kWBUserShowPath = QStringLiteral("/2/users/show.json");

// Configuration keys (core::Bundle) of the outside services.
inline const QString kWXAppIdKey = QStringLiteral("wechatAppId");
inline const QString kWXAppSecretKey = QStringLiteral("wechatAppSecret");
inline const QString kWXApiHostKey = QStringLiteral("wechatApiHost");
inline const QString kWBAppKeyKey = QStringLiteral("weiboAppKey");
inline const QString kWBRedirectKey = QStringLiteral("weiboRedirectURI");
inline const QString kWBApiHostKey = QStringLiteral("weiboApiHost");

} // namespace account
