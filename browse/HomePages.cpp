/*
 * Drives the home tab. HomeMainViewController pages between a recommendation page at index 0 and a
 * game-room page at every later index. HomeSuggestViewController fills the recommendation page
 * from the home reply: it keeps the model, splits each game's rooms into rows of two, and passes
 * the reply's games to its pager through the delegate, which sets the tab titles once. Table
 * section 0 holds the header cell only when the reply has banners, and section n shows rooms2 at n
 * - 1. Cell and header actions come back as codes that open a room or a banner's target, or select
 * the pager's page for a game.
 */
#include "browse/HomePages.h"

#include "app/api/AppAPIHelper.h"
#include "app/models/HomeModels.h"
#include "browse/BrowseScenes.h"
#include "browse/BrowseTexts.h"
#include "browse/HomeCells.h"
#include "browse/CellRegistration.h"
#include "browse/ListPages.h"
#include "browse/LiveRoomCells.h"
#include "kit/QRVStringCategory.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Variant.h"
#include "platform/ui/Registry.h"

#include <QRandomGenerator>

using namespace browse;

// ---- HomeMainViewController

HomeMainViewController::HomeMainViewController(QObject *parent) : BaseTabScrollViewController(parent) {}

void HomeMainViewController::viewDidLoad()
{
    BaseTabScrollViewController::viewDidLoad();
    contentScrollView()->setBackgroundColor(pageBackground());
    BrowseScenes::navBarSearch(this);
}

void HomeMainViewController::viewWillAppear(bool animated)
{
    BaseTabScrollViewController::viewWillAppear(animated);
    UIViewControllerCategory::navBarLogo(this);
}

ui::ViewController *HomeMainViewController::pageViewController(qint64 index)
{
    // A pager with no storyboard name of its own builds its pages from the main storyboard.
    const ui::Storyboard board(storyboardName().isEmpty() ? ui::Storyboard::kMain : storyboardName());
    if (index == 0) {
        ui::ViewController *vc = board.instantiate(kHomeSuggestScene);
        auto *page = qobject_cast<HomeSuggestViewController *>(vc);
        // The scene may be missing or built as another class; a plain suggest page is built in
        // code instead.
        if (!page) {
            delete vc;
            page = new HomeSuggestViewController;
        }
        // The delegate is a weak reference to this pager seen as HomeSuggestDelegate. The page
        // later casts it with as<> to each optional operation, and this pager implements both of
        // them.
        page->setDelegate(core::Weak<HomeSuggestDelegate>(static_cast<HomeSuggestFindAllGame *>(this), this));
        return page;
    }
    // Which game a room page shows is set later through pageViewControllerReuseData, not here.
    if (ui::ViewController *vc = board.instantiate(kGameRoomsScene))
        return vc;
    return new GameRoomsViewController;
}

QString HomeMainViewController::pageViewControllerReuseIdentifier(qint64 index)
{
    return index == 0 ? kHomeSuggestReuseIdentifier : kGameRoomsReuseIdentifier;
}

QVariant HomeMainViewController::pageViewControllerReuseData(qint64 index)
{
    if (index == 0)
        return QVariantMap();
    // value() yields a null pointer for an index outside m_categorys, so such a page gets an empty
    // game id. Pages inside this tab never ask for a banner.
    const auto category = m_categorys.value(index);
    return QVariantMap{{kGameIdKey, category ? category->categoryId : QString()}, {kBannerKey, kBannerOff}};
}

void HomeMainViewController::findAllGame(const QList<QSharedPointer<CategoryModel>> &games)
{
    // Only the first non-empty game list is taken, so later replies never retitle the tabs. An
    // empty list is ignored, so a reply without games does not block a later one.
    if (!m_categorys.isEmpty() || games.isEmpty())
        return;
    m_categorys = games;
    QStringList titles;
    for (const auto &c : games)
        titles << (c ? c->name : QString());
    setTabTitles(titles);
}

void HomeMainViewController::jumpToMoreController(const QString &gameId)
{
    // The search starts at 1 because entry 0 titles the recommendation page. An unknown id selects
    // nothing.
    for (qsizetype i = 1; i < m_categorys.size(); ++i) {
        if (m_categorys.at(i) && m_categorys.at(i)->categoryId == gameId) {
            setSelectIndex(i);
            return;
        }
    }
}

// ---- HomeSuggestViewController

HomeSuggestViewController::HomeSuggestViewController(QObject *parent) : BaseRefreshCustomTableViewController(parent) {}

HomeSuggestViewController::~HomeSuggestViewController() { core::NotificationCenter::shared().removeObserver(this); }

void HomeSuggestViewController::viewDidLoad()
{
    BaseRefreshCustomTableViewController::viewDidLoad();
    // The observer closure holds a QPointer, so a notification arriving after this page is gone
    // does nothing. The destructor also unregisters it.
    QPointer<HomeSuggestViewController> weak(this);
    core::NotificationCenter::shared().addObserver(this, kRandomLiveRoomWithQBi, [weak](const auto &...) {
        if (weak)
            weak->randomLiveRoom();
    });
    ui::TableView *table = tableView();
    table->setBackgroundColor(pageBackground());
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    browse::registerCell<LiveRoomTableViewCell>(table, kLiveRoomTableViewCell);
    browse::registerCell<HomePageHeaderCell>(table, kHomePageHeaderCell);
}

void HomeSuggestViewController::didRequest()
{
    // Starting a new request generation before asking means a reply to an earlier request is not
    // applied as this one's.
    newRequestGeneration();
    AppAPIHelper::shared().getHomeAPI()->homeWithComplete(_completeBlock, _errorBlock);
}

void HomeSuggestViewController::didRequestComplete(const QVariant &data)
{
    const auto model = core::unwrap<HomePageModel>(data);
    if (!model) {
        // Not a home reply: the page keeps what it shows.
        endRefreshing();
        return;
    }
    m_model = model;
    // The rows are rebuilt from scratch, so m_sectionRows[i] always matches rooms2[i]. For
    // example, a game with 5 rooms gives rows [r1,r2], [r3,r4], [r5]. A null game still gets an
    // entry with no rows, which keeps the indexes aligned.
    m_sectionRows.clear();
    for (const auto &game : model->rooms2) {
        QVariantList rows;
        for (const auto &row : NSArrayCategory::splitTwoDimensional(game ? game->rooms : QList<QSharedPointer<LiveRoomInfoModel>>(), 2)) {
            QVariantList cells;
            for (const auto &room : row)
                cells << core::wrap(room);
            rows << QVariant(cells);
        }
        m_sectionRows << rows;
    }
    // Passing the games up is optional: a delegate without findAllGame is skipped.
    if (auto *finder = m_delegate.as<HomeSuggestFindAllGame>())
        finder->findAllGame(model->games);
    // The base class gets the reply only after m_model and m_sectionRows are rebuilt, so the table
    // it drives sees the new data.
    BaseRefreshCustomTableViewController::didRequestComplete(data);
}

int HomeSuggestViewController::numberOfSectionsInTableView(ui::TableView *)
{
    // The count is one section per game plus section 0 for the header. With no model yet, that is
    // 1 section with no rows.
    return int(m_model ? m_model->rooms2.size() : 0) + 1;
}

int HomeSuggestViewController::tableViewNumberOfRowsInSection(ui::TableView *, int section)
{
    if (!m_model)
        return 0;
    // The header row depends only on the banners; anchors without banners are not shown.
    if (section == 0)
        return m_model->banner.isEmpty() ? 0 : 1;
    return int(m_sectionRows.value(section - 1).size());
}

double HomeSuggestViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    return ip.section == 0 ? HomePageHeaderCell::calculateHeight() : LiveRoomTableViewCell::rowHeight();
}

double HomeSuggestViewController::tableViewHeightForHeaderInSection(ui::TableView *, int section)
{
    return section == 0 ? kNoHeaderHeight : kSectionHeaderHeight;
}

ui::View *HomeSuggestViewController::tableViewViewForHeaderInSection(ui::TableView *, int section)
{
    // Only sections 1 through rooms2.size() have a game to title.
    if (section == 0 || !m_model || section > m_model->rooms2.size())
        return nullptr;
    auto *head = QRVNibView::loadFromNib<HomePageSectionHeadView>();
    if (!head)
        head = new HomePageSectionHeadView;
    head->setDelegate(core::Weak<QRVViewActionProtocol>(this));
    const auto game = m_model->rooms2.at(section - 1);
    // The table's section number is handed to the header, and viewDidAction gets it back with the
    // "more" tap.
    head->headerTitleAndSection(game ? game->name : QString(), section);
    return head;
}

QString HomeSuggestViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    return ip.section == 0 ? kHomePageHeaderCell : kLiveRoomTableViewCell;
}

QVariant HomeSuggestViewController::tableViewCellDataForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    if (ip.section == 0)
        return core::wrap(m_model);
    // A room row's data is a list of up to two wrapped rooms, as built in didRequestComplete.
    return m_sectionRows.value(ip.section - 1).value(ip.row);
}

void HomeSuggestViewController::tableViewRowAtIndexPathDidAction(ui::View *, const QRVIndexPath &, qint64 code,
                                                                 const QVariant &data)
{
    switch (code) {
    case kActionAnchor:
        // An anchor opens its room directly by its roomid.
        if (const auto anchor = core::unwrap<HomeRooms1Model>(data))
            BannerHelper::presentRoomScene(this, anchor->roomid);
        break;
    case kActionRoom:
        if (const auto room = core::unwrap<LiveRoomInfoModel>(data))
            UIViewControllerActionCategory::presentLiveRoomViewController(this, room);
        break;
    case kActionBanner:
        BannerHelper::bannerJumpWithController(this, core::unwrap<HomeBannerModel>(data));
        break;
    default:
        break;
    }
}

void HomeSuggestViewController::viewDidAction(ui::View *, qint64 code, const QVariant &data)
{
    if (code != kActionMore || !m_model)
        return;
    auto *jumper = m_delegate.as<HomeSuggestJumpToMore>();
    // The data carries the section number given to the header. It must lie in 1..rooms2.size() and
    // name a non-null game before its gameid is sent to the pager.
    const qint64 section = data.toLongLong();
    if (!jumper || section < 1 || section > m_model->rooms2.size() || !m_model->rooms2.at(section - 1))
        return;
    jumper->jumpToMoreController(m_model->rooms2.at(section - 1)->gameid);
}

QString HomeSuggestViewController::reuseIdentifier() const { return kHomeSuggestReuseIdentifier; }

// The recommendation page saves no state for reuse, and setReuseData ignores what it is given.
QVariant HomeSuggestViewController::reuseData() { return QVariantMap(); }

void HomeSuggestViewController::setReuseData(const QVariant &) {}

void HomeSuggestViewController::setScrollsToTop(bool scrollsToTop)
{
    if (tableView())
        tableView()->setScrollsToTop(scrollsToTop);
}

void HomeSuggestViewController::randomLiveRoom()
{
    if (!m_model || m_model->rooms1.isEmpty())
        return;
    const qsizetype n = m_model->rooms1.size();
    // The pick is uniform over the indexes of rooms1: with 3 anchors, generate() % 3 gives 0, 1 or
    // 2.
    const auto anchor = m_model->rooms1.at(qsizetype(QRandomGenerator::global()->generate() % quint32(n)));
    if (anchor)
        BannerHelper::presentRoomScene(this, anchor->roomid);
}
