/*
 * Implements the live and game tabs, their list pages, and the per-game room list. The two pagers
 * build one kind of page for every tab and tell each page what to show through reuse data. The
 * pages offer the category list from their replies back to the parent pager through
 * CategorysReceiver, which titles the tabs once. Each list page saves its rows, scroll offset and,
 * when paged, its paging counters in reuseData, and restores them in setReuseData after dropping
 * in-flight requests. As a result, a page object moved to another tab refreshes only when nothing
 * was saved for it. Replies are split into rows of two rooms or three games, as the cells take
 * them.
 */
#include "browse/ListPages.h"

#include "app/api/AppAPIHelper.h"
#include "app/models/LiveModels.h"
#include "browse/BrowseScenes.h"
#include "browse/BrowseTexts.h"
#include "browse/HomeCells.h"
#include "browse/CellRegistration.h"
#include "browse/LiveRoomCells.h"
#include "kit/QRVStringCategory.h"
#include "platform/core/Variant.h"
#include "platform/ui/Registry.h"
#include "platform/ui/Window.h"

using namespace browse;

namespace {

// The width comes from the main screen's application frame, not from any view.
double screenWidth() { return ui::Screen::main().applicationFrame().width(); }

// Rows of `size` models, each row a list of wrapped models, as the cells take them.
template <typename T>
QVariantList rowsOf(const QList<QSharedPointer<T>> &models, qsizetype size)
{
    // For example, 5 models with size 2 give [[a,b],[c,d],[e]], each inner entry a wrapped model.
    QVariantList rows;
    for (const QList<QSharedPointer<T>> &row : NSArrayCategory::splitTwoDimensional(models, size)) {
        QVariantList cells;
        for (const QSharedPointer<T> &m : row)
            cells << core::wrap(m);
        rows << QVariant(cells);
    }
    return rows;
}

QStringList namesOf(const QList<QSharedPointer<CategoryModel>> &categorys)
{
    QStringList names;
    // A null category still gets an empty title, so the title count matches the category count and
    // the pager's indexes.
    for (const auto &c : categorys)
        names << (c ? c->name : QString());
    return names;
}

// A new page of the scene, from the pager's storyboard when it has one.
template <typename T>
ui::ViewController *makePage(const ui::ViewController *pager, const QString &scene)
{
    // Pagers with no storyboard name use the main storyboard. When the scene cannot be built, T is
    // constructed in code.
    const ui::Storyboard board(pager->storyboardName().isEmpty() ? ui::Storyboard::kMain : pager->storyboardName());
    if (ui::ViewController *vc = board.instantiate(scene))
        return vc;
    return new T;
}

void offerCategorys(ui::ViewController *page, const QList<QSharedPointer<CategoryModel>> &types)
{
    // Only a parent that is a CategorysReceiver takes the categories; a page shown under any other
    // parent drops them.
    if (auto *receiver = dynamic_cast<CategorysReceiver *>(page->parentViewController()))
        receiver->setCategorys(types);
}

// The state of a paged room list, as the pager keeps it.
QVariantMap pagedState(BaseRefreshPageCustomTableViewController *page)
{
    page->checkShowEmptyDataTipsView(false);
    QVariantMap state;
    state.insert(kPageIndexKey, page->pageIndex);
    state.insert(kIsMoreDataKey, page->isMoreData);
    state.insert(kContentOffsetYKey, page->tableView() ? page->tableView()->contentOffset().y() : 0.0);
    // Rows are saved only when there are some. A missing kDataArrayKey is what makes showRestored
    // refresh instead of showing.
    if (!page->dataArray.isEmpty())
        state.insert(kDataArrayKey, page->dataArray);
    return state;
}

// Shows the restored rows at their old offset, or refreshes when there are none.
void showRestored(BaseRefreshListCustomTableViewController *page, const QVariantMap &state)
{
    // A missing key gives an empty list.
    page->dataArray = state.value(kDataArrayKey).toList();
    ui::TableView *table = page->tableView();
    // The table reloads before the offset is set, so the offset applies to the restored rows
    // rather than the old ones.
    if (table)
        table->reloadData();
    if (!page->dataArray.isEmpty()) {
        page->checkShowEmptyDataTipsView();
        if (table)
            table->setContentOffset(QPointF(0, state.value(kContentOffsetYKey).toDouble()), false);
    } else {
        if (table)
            table->setContentOffset(QPointF(0, 0), false);
        // With nothing saved, the page starts at the top and loads from scratch.
        page->beginRefreshing();
    }
}

void restorePaging(BaseRefreshPageCustomTableViewController *page, const QVariantMap &state)
{
    // A fresh state with no saved keys starts paging at index 0 with more data assumed.
    page->pageIndex = state.contains(kPageIndexKey) ? state.value(kPageIndexKey).toLongLong() : 0;
    page->isMoreData = state.contains(kIsMoreDataKey) ? state.value(kIsMoreDataKey).toBool() : true;
}

// A null string becomes an empty non-null one, so the type or id kept and later sent is never
// null.
QString orEmpty(const QString &text) { return text.isNull() ? QStringLiteral("") : text; }

} // namespace

void listpage::dropPendingRequests(BaseRefreshListCustomTableViewController *page)
{
    // A reply to what the page asked for its old index must not land under the new one.
    page->newRequestGeneration();
    // Only paged lists have an isLoading flag. Clearing it lets the next page request start even
    // though the old one never finished.
    if (auto *paged = qobject_cast<BaseRefreshPageCustomTableViewController *>(page))
        paged->isLoading = false;
    // A spinner left running from the old tab is stopped.
    if (ui::RefreshHeader *header = page->refreshHeader(); header && header->isRefreshing())
        header->endRefreshing();
}

// ---- LiveMainViewConrtroller

LiveMainViewConrtroller::LiveMainViewConrtroller(QObject *parent) : BaseTabScrollViewController(parent) {}

void LiveMainViewConrtroller::viewDidLoad()
{
    BaseTabScrollViewController::viewDidLoad();
    contentScrollView()->setBackgroundColor(pageBackground());
    BrowseScenes::navBarSearch(this);
}

void LiveMainViewConrtroller::viewWillAppear(bool animated)
{
    BaseTabScrollViewController::viewWillAppear(animated);
    UIViewControllerCategory::navBarLogo(this);
}

void LiveMainViewConrtroller::setCategorys(const QList<QSharedPointer<CategoryModel>> &categorys)
{
    // As on the home tab, only the first non-empty list is taken, so later replies never retitle
    // the tabs.
    if (!m_categorys.isEmpty() || categorys.isEmpty())
        return;
    m_categorys = categorys;
    setTabTitles(namesOf(categorys));
}

ui::ViewController *LiveMainViewConrtroller::pageViewController(qint64)
{
    // Every tab gets the same kind of page; the index only decides the reuse data it receives.
    return makePage<LiveListViewController>(this, kLiveListScene);
}

QString LiveMainViewConrtroller::pageViewControllerReuseIdentifier(qint64) { return kLiveListReuseIdentifier; }

QVariant LiveMainViewConrtroller::pageViewControllerReuseData(qint64 index)
{
    if (index == 0)
        return QVariantMap{{kTypeKey, QStringLiteral("")}};
    const auto category = m_categorys.value(index);
    return QVariantMap{{kTypeKey, category ? category->categoryId : QString()}};
}

// Three tab titles fit across the screen: a 375-point frame gives 125-point columns.
double LiveMainViewConrtroller::hScrollViewWidthForColumnAtIndex(QRVHScrollView *, qint64) { return screenWidth() / 3; }

// ---- GameMainViewController

GameMainViewController::GameMainViewController(QObject *parent) : BaseTabScrollViewController(parent) {}

void GameMainViewController::viewDidLoad()
{
    BaseTabScrollViewController::viewDidLoad();
    contentScrollView()->setBackgroundColor(pageBackground());
    BrowseScenes::navBarSearch(this);
}

void GameMainViewController::viewWillAppear(bool animated)
{
    BaseTabScrollViewController::viewWillAppear(animated);
    UIViewControllerCategory::navBarLogo(this);
}

void GameMainViewController::setCategorys(const QList<QSharedPointer<CategoryModel>> &categorys)
{
    if (!m_categorys.isEmpty() || categorys.isEmpty())
        return;
    m_categorys = categorys;
    setTabTitles(namesOf(categorys));
}

ui::ViewController *GameMainViewController::pageViewController(qint64)
{
    return makePage<GamesViewController>(this, kGamesScene);
}

QString GameMainViewController::pageViewControllerReuseIdentifier(qint64) { return kGamesReuseIdentifier; }

QVariant GameMainViewController::pageViewControllerReuseData(qint64 index)
{
    // Tab 0 asks for all games and sets no game type. Other tabs set a game type but no show type,
    // so setShowGameType falls back to kShowGameTypeOne for them.
    if (index == 0)
        return QVariantMap{{kShowGameTypeKey, kShowGameTypeAll}};
    const auto category = m_categorys.value(index);
    return QVariantMap{{kGameTypeKey, category ? category->categoryId : QString()}};
}

// ---- LiveListViewController

LiveListViewController::LiveListViewController(QObject *parent) : BaseRefreshPageCustomTableViewController(parent) {}

void LiveListViewController::viewDidLoad()
{
    BaseRefreshPageCustomTableViewController::viewDidLoad();
    tableView()->setBackgroundColor(Qt::white);
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    browse::registerCell<LiveRoomTableViewCell>(tableView(), kLiveRoomTableViewCell);
}

void LiveListViewController::viewWillAppear(bool animated)
{
    BaseRefreshPageCustomTableViewController::viewWillAppear(animated);
    UIViewControllerCategory::navBarLogo(this);
}

void LiveListViewController::didRequest(qint64 page)
{
    // The page index is narrowed to int for the API.
    AppAPIHelper::shared().getLiveAPI()->liveListWihtPageIndexType(int(page), type(), _completeBlock, _errorBlock);
}

void LiveListViewController::didRequestComplete(const QVariant &data)
{
    const auto model = core::unwrap<LiveAllModel>(data);
    if (!model) {
        // A reply of the wrong kind reaches the base class as an empty QVariant instead of rows.
        BaseRefreshPageCustomTableViewController::didRequestComplete(QVariant());
        return;
    }
    // The categories are offered on every reply; the receiving pager ignores empty lists and any
    // after the first.
    offerCategorys(this, model->types);
    // Each page is split by itself: an odd page ends in a row of one.
    BaseRefreshPageCustomTableViewController::didRequestComplete(rowsOf(model->rooms, 2));
}

QString LiveListViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return kLiveRoomTableViewCell;
}

double LiveListViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return LiveRoomTableViewCell::rowHeight();
}

void LiveListViewController::tableViewRowAtIndexPathDidAction(ui::View *, const QRVIndexPath &, qint64 code,
                                                              const QVariant &data)
{
    if (code != kActionRoom)
        return;
    if (const auto room = core::unwrap<LiveRoomInfoModel>(data))
        UIViewControllerActionCategory::presentLiveRoomViewController(this, room);
}

QString LiveListViewController::reuseIdentifier() const { return kLiveListReuseIdentifier; }

QVariant LiveListViewController::reuseData()
{
    // The saved state is the paged rows, offset and counters plus the type, so setReuseData can
    // rebuild the same list.
    QVariantMap state = pagedState(this);
    state.insert(kTypeKey, type());
    return state;
}

void LiveListViewController::setReuseData(const QVariant &data)
{
    // Pending requests are dropped before the type changes, so a reply for the old type cannot
    // fill the list for the new one.
    listpage::dropPendingRequests(this);
    const QVariantMap state = data.toMap();
    m_type = orEmpty(state.value(kTypeKey).toString());
    // The paging counters are restored before showRestored, because that may begin a refresh that
    // uses them.
    restorePaging(this, state);
    showRestored(this, state);
}

void LiveListViewController::setScrollsToTop(bool scrollsToTop)
{
    if (tableView())
        tableView()->setScrollsToTop(scrollsToTop);
}

// ---- GamesViewController

GamesViewController::GamesViewController(QObject *parent) : BaseRefreshListCustomTableViewController(parent) {}

void GamesViewController::setShowGameType(const QString &showGameType)
{
    // A null value, such as when the reuse state has no show-type key, means the one-type view.
    m_showGameType = showGameType.isNull() ? kShowGameTypeOne : showGameType;
}

void GamesViewController::viewDidLoad()
{
    BaseRefreshListCustomTableViewController::viewDidLoad();
    tableView()->setBackgroundColor(pageBackground());
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    browse::registerCell<GameTableViewCell>(tableView(), kGameTableViewCell);
}

void GamesViewController::didRequest()
{
    // Starting a new request generation before asking means an older reply is not taken for this
    // request.
    newRequestGeneration();
    AppAPIHelper::shared().getGameAPI()->getGamesWithType(gameType(), showGameType(), _completeBlock, _errorBlock);
}

void GamesViewController::didRequestComplete(const QVariant &data)
{
    const auto model = core::unwrap<LiveGameHomeModel>(data);
    if (!model) {
        // Not a games reply: the list stays, only the header stops.
        endRefreshing();
        return;
    }
    // The categories are offered only when this reply lists some.
    if (!model->types.isEmpty())
        offerCategorys(this, model->types);
    // Games sit three to a row: 7 games give rows of 3, 3 and 1.
    BaseRefreshListCustomTableViewController::didRequestComplete(rowsOf(model->games, 3));
}

QString GamesViewController::emptyDataTipsContent() { return kEmptyDataText; }

QString GamesViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return kGameTableViewCell;
}

double GamesViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return GameTableViewCell::rowHeight();
}

void GamesViewController::tableViewRowAtIndexPathDidSelectColumnAtIndex(ui::View *, const QRVIndexPath &indexPath,
                                                                        qint64 column)
{
    // The saved rows are lists, so the row index picks the list and the column picks the game. An
    // out-of-range column gives a null game and nothing happens.
    const QVariantList row = dataArray.value(indexPath.row).toList();
    const auto game = core::unwrap<LiveGameModel>(row.value(column));
    if (!game)
        return;
    // The game-room page is pushed and configured through named properties: its game id, banner
    // on, the game's name as title, and auto load. The closure keeps its own reference to the
    // game.
    UIViewControllerActionCategory::pushViewControllerWithIdentifierAnimated(
        this, kGameRoomsScene, true, [game](ui::ViewController *vc) {
            vc->setProperty(kGameIdKey.toLatin1().constData(), game->gameId);
            vc->setProperty(kBannerKey.toLatin1().constData(), kBannerOn);
            vc->setProperty(kTitleProperty, game->name);
            vc->setProperty(kIsAutoLoadProperty, true);
        });
}

QString GamesViewController::reuseIdentifier() const { return kGamesReuseIdentifier; }

QVariant GamesViewController::reuseData()
{
    // Games pages are not paged, so only the two type values, the offset and any rows are saved.
    checkShowEmptyDataTipsView(false);
    QVariantMap state{{kGameTypeKey, gameType()},
                      {kShowGameTypeKey, showGameType()},
                      {kContentOffsetYKey, tableView() ? tableView()->contentOffset().y() : 0.0}};
    if (!dataArray.isEmpty())
        state.insert(kDataArrayKey, dataArray);
    return state;
}

void GamesViewController::setReuseData(const QVariant &data)
{
    listpage::dropPendingRequests(this);
    const QVariantMap state = data.toMap();
    // A missing show type becomes kShowGameTypeOne through setShowGameType.
    setShowGameType(state.value(kShowGameTypeKey).toString());
    m_gameType = orEmpty(state.value(kGameTypeKey).toString());
    // No paging counters are restored, since this list is not paged.
    showRestored(this, state);
}

void GamesViewController::setScrollsToTop(bool scrollsToTop)
{
    if (tableView())
        tableView()->setScrollsToTop(scrollsToTop);
}

// ---- GameRoomsViewController

GameRoomsViewController::GameRoomsViewController(QObject *parent) : BaseRefreshPageCustomTableViewController(parent) {}

// A null value, such as a missing reuse key, turns the banner off.
void GameRoomsViewController::setBanner(const QString &banner) { m_banner = banner.isNull() ? kBannerOff : banner; }

void GameRoomsViewController::viewDidLoad()
{
    BaseRefreshPageCustomTableViewController::viewDidLoad();
    ui::TableView *table = tableView();
    browse::registerCell<LiveRoomTableViewCell>(table, kLiveRoomTableViewCell);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setBackgroundColor(Qt::white);
    table->setClipsToBounds(true);
    browse::registerCell<HomeBannerViewCell>(table, kHomeBannerViewCell);
    // The title arrives as a property when the page is pushed from the games list; an empty title
    // keeps the navigation item as it is.
    if (!title().isEmpty())
        navigationItem()->setTitle(title());
}

void GameRoomsViewController::didRequest(qint64 page)
{
    // Only the first page asks the service for banners, and only when this page has them on. Every
    // later page asks with banners off.
    AppAPIHelper::shared().getGameAPI()->getGameLiveRoomsWithGameId(gameId(), page == 1 ? banner() : kBannerOff,
                                                                   int(page), _completeBlock, _errorBlock);
}

void GameRoomsViewController::didRequestComplete(const QVariant &data)
{
    const auto model = core::unwrap<LiveGameRoomsModel>(data);
    if (!model) {
        BaseRefreshPageCustomTableViewController::didRequestComplete(QVariant());
        return;
    }
    // The service sends a banner list exactly when the first page asks for one ("banner" "1"):
    // that reply replaces the banners shown, an empty list included; any other reply carries
    // none and keeps them.
    if (!model->banners.isEmpty() || (pageIndex == 1 && banner() == kBannerOn))
        m_banners = model->banners;
    BaseRefreshPageCustomTableViewController::didRequestComplete(rowsOf(model->rooms, 2));
}

QString GameRoomsViewController::emptyDataTipsContent() { return kEmptyDataText; }

// There are always two sections: section 0 for the banner row and section 1 for the room rows.
int GameRoomsViewController::numberOfSectionsInTableView(ui::TableView *) { return 2; }

int GameRoomsViewController::tableViewNumberOfRowsInSection(ui::TableView *, int section)
{
    // The banner row appears only while there are banners, so a page with banners off shows only
    // rooms.
    if (section == 0)
        return m_banners.isEmpty() ? 0 : 1;
    return int(dataArray.size());
}

QString GameRoomsViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    return ip.section == 0 ? kHomeBannerViewCell : kLiveRoomTableViewCell;
}

QVariant GameRoomsViewController::tableViewCellDataForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    if (ip.section == 0) {
        // The banner row's data is the whole banner list wrapped, which is what HomeBannerViewCell
        // takes.
        QVariantList banners;
        for (const auto &b : m_banners)
            banners << core::wrap(b);
        return banners;
    }
    return dataArray.value(ip.row);
}

double GameRoomsViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    return ip.section == 0 ? HomeBannerViewCell::calculateHeight() : LiveRoomTableViewCell::rowHeight();
}

void GameRoomsViewController::tableViewRowAtIndexPathDidAction(ui::View *, const QRVIndexPath &, qint64 code,
                                                               const QVariant &data)
{
    if (code == kActionRoom) {
        if (const auto room = core::unwrap<LiveRoomInfoModel>(data))
            UIViewControllerActionCategory::presentLiveRoomViewController(this, room);
    } else if (code == kActionBanner) {
        BannerHelper::bannerJumpWithController(this, core::unwrap<HomeBannerModel>(data));
    }
}

QString GameRoomsViewController::reuseIdentifier() const { return kGameRoomsReuseIdentifier; }

QVariant GameRoomsViewController::reuseData()
{
    QVariantMap state = pagedState(this);
    state.insert(kGameIdKey, gameId());
    // The banner setting is saved along with the game id, so a restored page asks for banners on
    // page 1 exactly as before.
    state.insert(kBannerKey, banner());
    return state;
}

void GameRoomsViewController::setReuseData(const QVariant &data)
{
    // Pending requests are dropped before the game id changes, so a reply for the old game cannot
    // fill the new one.
    listpage::dropPendingRequests(this);
    const QVariantMap state = data.toMap();
    m_gameId = orEmpty(state.value(kGameIdKey).toString());
    // A missing banner key leaves banners off.
    setBanner(state.value(kBannerKey).toString());
    restorePaging(this, state);
    showRestored(this, state);
}

void GameRoomsViewController::setScrollsToTop(bool scrollsToTop)
{
    if (tableView())
        tableView()->setScrollsToTop(scrollsToTop);
}
