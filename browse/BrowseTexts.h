/*
 * Shared names and values for the home, live and games pages: storyboard scene identifiers, screen
 * titles, reuse identifiers, page-state keys, property names, cell identifiers, image names,
 * action codes, texts, sizes and colours. Each QString is an inline const, so every file that
 * includes this header uses one definition. Scene, cell and reuse texts are compared exactly
 * wherever they are looked up, so changing one text changes every lookup that uses it.
 */
#pragma once
// Names, keys, codes, texts and colours of the home, live and games tabs.
#include "platform/ui/Style.h"

#include <QString>

namespace browse {

// Storyboard scenes.
inline const QString kHomeMainScene = QStringLiteral("HomeMainViewController");
// Each scene identifier is the text BrowseScenes registers its class under; a lookup succeeds only
// on the exact spelling.
inline const QString kLiveMainScene = QStringLiteral("LiveMainViewConrtroller");
inline const QString kGameMainScene = QStringLiteral("GameMainViewController");
inline const QString kHomeSuggestScene = QStringLiteral("HomeSuggestViewController");
inline const QString kGameRoomsScene = QStringLiteral("GameRoomsViewController");
inline const QString kLiveListScene = QStringLiteral("LiveListViewController");
inline const QString kGamesScene = QStringLiteral("GamesViewController");
// The room and web scenes are not registered in BrowseScenes; BannerHelper presents or pushes them
// by these identifiers.
inline const QString kRoomScene = QStringLiteral("MarlinBroadcastRoomController");
inline const QString kWebViewScene = QStringLiteral("WebViewController");

// Screen titles.
inline const QString kHistoryTitle = QStringLiteral("观看历史");
inline const QString kSubscriptionTitle = QStringLiteral("我的订阅");

// Page reuse identifiers.
inline const QString kHomeSuggestReuseIdentifier = QStringLiteral("HomeSuggestViewControllerReuseIdentifier");
inline const QString kGameRoomsReuseIdentifier = QStringLiteral("GameRoomsViewControllerReuseIdentifier");
inline const QString kLiveListReuseIdentifier = QStringLiteral("LiveListTableViewControllerReuseIdentifier");
inline const QString kGamesReuseIdentifier = QStringLiteral("GamesViewControllerReuseIdentifierr");

// Page-state keys.
inline const QString kTypeKey = QStringLiteral("type");
// Keys into a page's saved state; readers and writers must use the same text.
inline const QString kPageIndexKey = QStringLiteral("pageIndex");
inline const QString kIsMoreDataKey = QStringLiteral("isMoreData");
inline const QString kContentOffsetYKey = QStringLiteral("contentOffsetY");
inline const QString kDataArrayKey = QStringLiteral("dataArray");
inline const QString kGameTypeKey = QStringLiteral("gameType");
inline const QString kShowGameTypeKey = QStringLiteral("showGameType");
inline const QString kGameIdKey = QStringLiteral("gameId");
inline const QString kBannerKey = QStringLiteral("banner");

// Keys set on scenes before they show.
inline const char *const kRoomIdProperty = "roomid";
// Property names are plain C strings because setProperty takes a const char* name. BannerHelper
// sets url and webTitle on the web scene and roomid on the room scene in their set-up closures.
inline const char *const kUrlProperty = "url";
inline const char *const kWebTitleProperty = "webTitle";
inline const char *const kTitleProperty = "title";
inline const char *const kIsAutoLoadProperty = "isAutoLoad";

// Cells, pages and columns.
inline const QString kLiveRoomTableViewCell = QStringLiteral("LiveRoomTableViewCell");
inline const QString kHomeBannerViewCell = QStringLiteral("HomeBannerViewCell");
inline const QString kGameTableViewCell = QStringLiteral("GameTableViewCell");
inline const QString kHomePageHeaderCell = QStringLiteral("HomePageHeaderCell");
inline const QString kHomePageBannerView = QStringLiteral("HomePageBannerView");
inline const QString kAnchorTopCell = QStringLiteral("AnchorTopCell");

// Notification observed by the recommendation page.
inline const QString kRandomLiveRoomWithQBi = QStringLiteral("randomLiveRoomWithQBi");

// Images.
inline const QString kHomeCellAnchorNormal = QStringLiteral("homeCellAnchorNormal");
inline const QString kBannerPlaceholder = QStringLiteral("banner");
inline const QString kHomePageAnchorNormal = QStringLiteral("homePageAnchorNormal");
inline const QString kNoLive = QStringLiteral("noLive");
inline const QString kPeopleIcon = QStringLiteral("peopleIcon");
inline const QString kNavSearchImage = QStringLiteral("nav_search");

// Action codes.
constexpr qint64 kActionAnchor = 98;
// The banner cells send this code when a banner page is tapped, and the anchor strip sends
// kActionAnchor when a column is tapped.
constexpr qint64 kActionBanner = 99;
// Sent by the section header's more button, with the section index as data.
constexpr qint64 kActionMore = 998;
// The history and subscription lists act only on this code and ignore every other.
constexpr qint64 kActionRoom = 65541;
constexpr qint64 kActionGame = 0;
constexpr int kGameTileTagBase = 1000;

// Texts.
inline const QString kEmptyDataText = QStringLiteral("暂无数据");
inline const QString kLiveNumberFormat = QStringLiteral("直播人数:%1");
inline const QString kMoreText = QStringLiteral("更多");
// The game-type and banner flags are text, not booleans, so they are compared as strings.
inline const QString kShowGameTypeAll = QStringLiteral("1");
inline const QString kShowGameTypeOne = QStringLiteral("0");
inline const QString kBannerOn = QStringLiteral("1");
inline const QString kBannerOff = QStringLiteral("0");

// Sizes.
constexpr double kCarouselInterval = 5.0;
// The anchor strip's height; the header cell is the banner height plus this plus a 15-point gap.
constexpr double kAnchorStripHeight = 78;
// Each anchor column is 73.5 points wide and the last is 70. For example, four anchors take 3 ×
// 73.5 + 70 = 290.5.
constexpr double kAnchorColumnWidth = 73.5;
constexpr double kAnchorLastColumnWidth = 70;
constexpr double kSectionHeaderHeight = 36;
constexpr double kNoHeaderHeight = 0.01;

// Colours.
inline QColor accentColor() { return ui::Color::rgb(48, 142, 234); }
inline QColor pageBackground() { return ui::Color::rgb(247, 247, 247); }
// Used for the text of anchor names and section titles; subtitleColor is used for the more
// button's title.
inline QColor titleColor() { return ui::Color::rgb(41, 47, 53); }
inline QColor subtitleColor() { return ui::Color::rgb(141, 151, 158); }

} // namespace browse
