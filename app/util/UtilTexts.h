#pragma once
#include <QString>

// The fixed texts and keys of the small shared views and extensions.
namespace UtilTexts {

inline const QString kCancel = QStringLiteral("取消");
inline const QString kChooseTime = QStringLiteral("选择时间");
inline const QString kDone = QStringLiteral("完成");
inline const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString kMaximumDate = QStringLiteral("2100-01-01");
inline const QString kPickerLocale = QStringLiteral("zh_Hans_CN");
inline const QString kCollapse = QStringLiteral("收起");
inline const QString kExpand = QStringLiteral("展开");
inline const QString kCouldNotScale = QStringLiteral("could not scale image");
inline const QString kBarAlphaKey = QStringLiteral("IsNavigationBarBackgroundImageAlphaKey");
inline const QString kCacheHelperKey = QStringLiteral("CacheHelper");
inline const QString kSoundSuffix = QStringLiteral(".sound.default");
inline const QString kTempSuffix = QStringLiteral(".temp.default");

// The address pattern of isURL, with the schemes cut down to http and https.
inline const QString kURLPattern =
    QStringLiteral("((https?):((//)|(\\\\))+[\\w\\d:#@%/;$()~_?\\+-=\\\\.&]*)");

} // namespace UtilTexts
