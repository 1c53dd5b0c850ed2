#pragma once
// Names, keys, texts and colours of the settings, feedback and about screens.
#include "platform/ui/Style.h"

#include <QString>

namespace account::settings {

// Scenes.
inline const QString kSetScene = QStringLiteral("SetTableViewController");
inline const QString kFeedbackScene = QStringLiteral("FeedbackTableViewController");
inline const QString kAboutScene = QStringLiteral("AboutUsViewController");

// User-defaults key of the push preference: 1 switched off, 0 (or missing) on.
inline const QString kIsON = QStringLiteral("isON");
// The switch's new position could not be stored (a full disk).
inline const QString kSettingNotSavedText = QStringLiteral("保存失败，请检查存储空间后重试");
// Configuration key (core::Bundle) of the store page; without it the service's own web page.
inline const QString kAppStoreURLKey = QStringLiteral("appStoreURL");
inline const QString kAppStorePath = QStringLiteral("/app");

// Settings.
inline const QString kSettingsTitle = QStringLiteral("设置");
inline const QString kPushRow = QStringLiteral("消息推送");
inline const QString kClearCacheRow = QStringLiteral("清理缓存");
inline const QString kAboutRow = QStringLiteral("关于我们");
inline const QString kStoreRow = QStringLiteral("给我们评分");
// The store page could not be handed to a browser (none is registered for web addresses).
inline const QString kNoBrowserText = QStringLiteral("没有可用的浏览器，无法打开评分页面");
inline const QString kFeedbackRow = QStringLiteral("意见反馈");
inline const QString kReading = QStringLiteral("读取中...");
inline const QString kZeroSize = QStringLiteral("0 M");
inline const char *const kSizeFormat = "%.2f M";
inline const QString kLogoutTitle = QStringLiteral("退出登录");
inline const QString kLoginTitle = QStringLiteral("登录");
inline const QString kPushOnTip = QStringLiteral("打开消息通知");
inline const QString kPushOffTip = QStringLiteral("关闭消息通知");
inline const QString kAlertTitle = QStringLiteral("提示");
inline const QString kClearCacheQuestion = QStringLiteral("确定要清理缓存?");
inline const QString kLogoutQuestion = QStringLiteral("确定要马上退出登录?");
inline const QString kCancel = QStringLiteral("取消");
inline const QString kConfirm = QStringLiteral("确定");
inline const QString kClearingCache = QStringLiteral("清理缓存中...");
inline const QString kCacheCleared = QStringLiteral("清理缓存完成");
inline const QString kLogoutDone = QStringLiteral("退出成功");
constexpr double kClearDelay = 0.5;

// Feedback.
inline const QString kFeedbackTitle = QStringLiteral("意见反馈");
inline const QString kFeedbackPlaceholder =
    QStringLiteral("您的意见是我们不断改进的动力,请留下您在使用中遇到的问题或提出宝贵建议,谢谢。");
inline const QString kFeedbackEmpty = QStringLiteral("请输入意见反馈内容");
inline const QString kSubmitting = QStringLiteral("提交中...");
inline const QString kFeedbackDone = QStringLiteral("反馈提交成功");
inline const QString kSubmitTitle = QStringLiteral("提交");
constexpr double kPopDelay = 1.0;

// About.
inline const QString kAboutTitle = QStringLiteral("关于我们");
inline const QString kAboutLogoImage = QStringLiteral("about_us_logo");
inline const QString kVersionFormat = QStringLiteral("当前版本V %1");

inline QColor screenGrey() { return ui::Color::rgb(230, 230, 230); }
inline QColor placeholderGrey() { return ui::Color::rgb(141, 151, 158); }
inline QColor accentBlue() { return ui::Color::rgb(59, 162, 239); }
inline QColor textColor() { return ui::Color::rgb(41, 47, 53); }

} // namespace account::settings
