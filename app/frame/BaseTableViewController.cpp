/*
 * Implements the five levels of the table-controller chain, each override calling the level below
 * before adding its own step. Level 1 styles the table and builds cells from the identifier and
 * data hooks. Level 2 keeps the request callbacks and shows a loader or an error. Level 3 drives
 * the pull-to-refresh header, reloading the table and ending the refresh on either reply. Level 4
 * keeps the rows in dataArray and updates the empty-list footer. Level 5 hands refresh, load-more,
 * scrolling and replies to the frame::detail paging helpers, then passes the resulting dataArray
 * up to level 4.
 */
#include "app/frame/BaseTableViewController.h"

#include "app/frame/BaseTexts.h"
#include "app/frame/PagingLogic.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

using namespace frame;

// ---- Level 1

BaseTableViewController::BaseTableViewController(ui::TableViewStyle style, QObject *parent)
    : ui::TableViewController(style, parent)
{
}

void BaseTableViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    UITableViewControllerCategory::viewDidLoad(this);
    ui::TableView *table = tableView();
    table->setBackgroundColor(QColor(247, 247, 247));
    // A clear, empty footer is set only when the table has none, so a footer the screen already
    // gave is kept.
    if (!table->tableFooterView()) {
        auto *footer = new ui::View(QRectF());
        footer->setBackgroundColor(ui::Color::clear());
        table->setTableFooterView(footer);
    }
}

void BaseTableViewController::viewWillDisappear(bool animated)
{
    ui::TableViewController::viewWillDisappear(animated);
    // Removes the progress overlay as the screen goes, so a loader shown for a request does not
    // stay up after it.
    QRVUIViewControllerCategory::removeProgressHUD(this);
}

QString BaseTableViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return {};
}

QVariant BaseTableViewController::tableViewCellDataForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) { return {}; }

ui::View *BaseTableViewController::showEmptyDataCustomTipsView() { return nullptr; }

void BaseTableViewController::showEmptyDataTipsViewWithString(const QString &text)
{
    detail::showEmptyDataTipsViewWithString(this, tableView(), text);
}

ui::TableViewCell *BaseTableViewController::tableViewCellForRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    const QString identifier = tableViewCellIdentifierForRowAtIndexPath(table, ip);
    // An empty identifier falls back to the base TableViewController's own cell for this row.
    if (identifier.isEmpty())
        return ui::TableViewController::tableViewCellForRowAtIndexPath(table, ip);
    ui::TableViewCell *cell = table->dequeueReusableCellWithIdentifier(identifier, ip);
    // Only cells implementing QRVUpdateProtocol get the row's data; any other cell is returned as
    // dequeued, and the data hook is not called for it.
    if (auto *updatable = dynamic_cast<QRVUpdateProtocol *>(cell))
        updatable->update(tableViewCellDataForRowAtIndexPath(table, ip));
    return cell;
}

void BaseTableViewController::tableViewWillDisplayHeaderViewForSection(ui::TableView *, ui::View *view, int)
{
    // Only headers that are TableViewHeaderFooterView get a clear tint; any other header view is
    // left as it is.
    if (auto *header = qobject_cast<ui::TableViewHeaderFooterView *>(view))
        header->setTintColor(ui::Color::clear());
}

// ---- Level 2

void BaseRequestTableViewController::viewDidLoad()
{
    BaseTableViewController::viewDidLoad();
    // The callbacks are made only once the view has loaded, so a subclass must not send a request
    // with _completeBlock or _errorBlock before this runs.
    initRequestBlock();
}

void BaseRequestTableViewController::initRequestBlock() { frame::detail::makeRequestBlocks(this, _completeBlock, _errorBlock); }

void BaseRequestTableViewController::newRequestGeneration()
{
    // The counter is raised before the blocks are remade, so the new blocks are made under the new
    // generation and not the old one.
    ++m_generation;
    initRequestBlock();
}

void BaseRequestTableViewController::didRequest() { QRVUIViewControllerCategory::showLoader(this, kLoadingText); }

void BaseRequestTableViewController::didRequestComplete(const QVariant &) { QRVUIViewControllerCategory::hiddenProgress(this); }

void BaseRequestTableViewController::didRequestError(const AppError &error)
{
    UIViewControllerCategory::showError(this, error);
}

// ---- Level 3

BaseRefreshTableViewController::~BaseRefreshTableViewController()
{
    // The QPointer is null if the header was already deleted elsewhere, for example by
    // removeRefreshControl, so the check keeps it from being deleted twice; it is detached from
    // the table before deletion.
    if (m_refreshHeader) {
        m_refreshHeader->detach();
        delete m_refreshHeader.data();
    }
}

void BaseRefreshTableViewController::viewDidLoad()
{
    BaseRequestTableViewController::viewDidLoad();
    ui::TableView *table = tableView();
    if (!table->tableHeaderView())
        table->setTableHeaderView(new ui::View(QRectF(0, 0, table->frame().width(), 0.1)));
    initRefreshControl();
}

void BaseRefreshTableViewController::initRefreshControl()
{
    m_refreshHeader = new ui::RefreshHeader;
    m_refreshHeader->attachToScrollView(tableView());
    m_refreshHeader->setDelegate(this);
    // White mode is set before any refresh can begin, so the first spin already uses it.
    if (refreshWhiteMode())
        m_refreshHeader->setWhiteMode(true);
    // autoRefreshLoad defaults to true, so a screen of this level starts a refresh when its view
    // loads unless it overrides that.
    if (autoRefreshLoad())
        beginRefreshing();
}

void BaseRefreshTableViewController::beginRefreshing() { frame::detail::beginRefreshingLater(this, m_refreshHeader); }

void BaseRefreshTableViewController::endRefreshing(const QVariant &) { frame::detail::endRefreshingLater(this, m_refreshHeader); }

void BaseRefreshTableViewController::removeRefreshControl() { frame::detail::removeRefreshHeaderLater(this, &m_refreshHeader); }

// The header starting to refresh is what triggers the request: this level leaves didRequest empty,
// and level 5 turns it into a page-1 refresh.
void BaseRefreshTableViewController::refreshHeaderDidBeginRefreshing(ui::RefreshHeader *) { didRequest(); }

void BaseRefreshTableViewController::didRequestComplete(const QVariant &)
{
    tableView()->reloadData();
    endRefreshing();
}

void BaseRefreshTableViewController::didRequestError(const AppError &error)
{
    // The refresh is ended on failure too, so the header stops spinning after the error is shown.
    BaseRequestTableViewController::didRequestError(error);
    endRefreshing();
}

// ---- Level 4

void BaseRefreshListTableViewController::didRequestComplete(const QVariant &data)
{
    // A reply that is no list leaves the rows as they were.
    if (const auto list = detail::pageList(data))
        dataArray = *list;
    // dataArray is updated before the base reloads the table, so the reload shows the new rows;
    // the empty-list check then runs against that same list.
    BaseRefreshTableViewController::didRequestComplete(data);
    checkShowEmptyDataTipsView();
}

void BaseRefreshListTableViewController::didRequestError(const AppError &error)
{
    BaseRefreshTableViewController::didRequestError(error);
    detail::showFailureTipsView(this, tableView(), error);
}

void BaseRefreshListTableViewController::checkShowEmptyDataTipsView()
{
    detail::checkShowEmptyDataTipsView(this, tableView());
}

void BaseRefreshListTableViewController::checkShowEmptyDataTipsView(bool show)
{
    // With show false the footer becomes an empty view, which removes any tip that was shown.
    if (show)
        checkShowEmptyDataTipsView();
    else
        tableView()->setTableFooterView(new ui::View(QRectF()));
}

int BaseRefreshListTableViewController::tableViewNumberOfRowsInSection(ui::TableView *, int)
{
    // The section is ignored: every section reports the whole list.
    return int(dataArray.size());
}

QVariant BaseRefreshListTableViewController::tableViewCellDataForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    // QList::value returns an invalid QVariant for a row outside the list, rather than failing.
    return dataArray.value(ip.row);
}

// ---- Level 5

void BaseRefreshPageTableViewController::viewDidLoad()
{
    // The flags are set before the base viewDidLoad, which may begin the automatic refresh, so
    // they already hold their starting values when that refresh starts.
    isLoading = true;
    isMoreData = false;
    BaseRefreshListTableViewController::viewDidLoad();
}

void BaseRefreshPageTableViewController::didRequest() { detail::refresh(this); }

void BaseRefreshPageTableViewController::didRequest(qint64) {}

void BaseRefreshPageTableViewController::loadMore() { detail::loadMore(this, tableView()); }

void BaseRefreshPageTableViewController::scrollViewDidScroll(ui::ScrollView *scrollView)
{
    detail::scrolled(this, scrollView);
}

void BaseRefreshPageTableViewController::didRequestComplete(const QVariant &data)
{
    // Level 4 is handed dataArray as it stands after completePage, not the raw reply.
    detail::completePage(this, tableView(), data, nullptr);
    BaseRefreshListTableViewController::didRequestComplete(QVariant(dataArray));
}

void BaseRefreshPageTableViewController::didRequestCompleteNotMoreStr(const QVariant &data, const QString &text)
{
    // Same path as didRequestComplete, except that completePage gets text where the plain path
    // gives it null.
    detail::completePage(this, tableView(), data, &text);
    BaseRefreshListTableViewController::didRequestComplete(QVariant(dataArray));
}

void BaseRefreshPageTableViewController::tableFooterViewWithStr(const QString &text)
{
    // The footer takes the application frame's width, not the table's: for a width of 375 the
    // label is 345 wide at x 15, 120 high from y 5 inside the 130-high footer, with unlimited
    // word-wrapped lines.
    const double w = ui::Screen::main().applicationFrame().width();
    auto *footer = new ui::View(QRectF(0, 0, w, 130));
    auto *label = new ui::Label(QRectF(15, 5, w - 30, 120), footer);
    label->setFont(ui::Font::system(14));
    label->setNumberOfLines(0);
    label->setLineBreakMode(ui::LineBreak::WordWrap);
    label->setText(text);
    tableView()->setTableFooterView(footer);
}

void BaseRefreshPageTableViewController::didRequestError(const AppError &error)
{
    // The paging state is handled before the base shows the error and the failure tip.
    detail::pageError(this);
    BaseRefreshListTableViewController::didRequestError(error);
}
