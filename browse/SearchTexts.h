#pragma once
// Names, codes, texts and colours of the search screen.
#include "platform/ui/Style.h"

#include <QString>

namespace browse::search {

inline const QString kSearchScene = QStringLiteral("SearchTableViewController");

// User-defaults key of the recent searches, newest first.
inline const QString kSearchKeywordList = QStringLiteral("searchKeywordList");
// The recent searches could not be stored (a full disk).
inline const QString kSearchNotSavedText = QStringLiteral("保存失败，请检查存储空间后重试");

// Cells.
inline const QString kHotNameViewCell = QStringLiteral("HotNameViewCell");
inline const QString kRecentSearchNameViewCell = QStringLiteral("RecentSearchNameViewCell");
inline const QString kClearRecentSearchViewCell = QStringLiteral("ClearRecentSearchViewCell");

// Action codes of the cells.
constexpr qint64 kActionHotWord = 65537;
constexpr qint64 kActionRecentSearch = 65538;
constexpr qint64 kActionRecentRemove = 65539;
constexpr qint64 kActionClearRecent = 65540;
constexpr qint64 kActionSearchRoom = 65541;

// Texts.
inline const QString kEmptySearchText = QStringLiteral("请输入搜索内容");
inline const QString kNoResultText = QStringLiteral("抱歉,没有搜到结果");
inline const QString kSearchPlaceholder = QStringLiteral("搜索房间、主播或游戏");
inline const QString kSearchButtonTitle = QStringLiteral("搜索");
inline const QString kClearRecentTitle = QStringLiteral("清除搜索记录");

// Hot-word buttons.
constexpr int kHotButtonTagBase = 300;
constexpr double kHotFontSize = 14;
constexpr double kHotCellBaseHeight = 74;
constexpr double kHotRowStep = 40;
constexpr double kHotTop = 34;
constexpr double kHotButtonHeight = 30;
constexpr double kRecentRowHeight = 45;

inline QColor hotBorderColor() { return ui::Color::rgb(141, 151, 158); }
inline QColor hotActiveColor() { return ui::Color::rgb(59, 162, 239); }
inline QColor hotTitleColor() { return ui::Color::rgb(41, 47, 53); }
inline QColor placeholderColor() { return ui::Color::rgb(141, 151, 158); }

} // namespace browse::search
