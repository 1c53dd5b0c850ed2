/*
 * Implements the outlet-table counterparts of the table chain on BaseViewController: the request,
 * refresh, list and page levels, plus a plain outlet table over a local array. Each controller
 * uses the table its layout gave or, when there is none, one made to fill its view, and serves as
 * that table's data source and delegate. Each level calls the one below before its own step. The
 * request blocks, refresh header, paging and empty-list steps are shared with the table chain
 * through frame::detail. Cells come from the identifier and data hooks through cellFromHooks.
 */
#include "app/frame/BaseViewController.h"

#include "app/frame/BaseTexts.h"
#include "app/frame/PagingLogic.h"
#include "kit/QRVUIViewControllerCategory.h"

using namespace frame;

namespace {

// The outlet table of a screen whose layout made none: the whole view.
ui::TableView *ensureTable(ui::ViewController *vc, ui::TableView *table)
{
    // The outlet is reused when set; otherwise a plain table is made as a child of the root view,
    // sized to the root's bounds at the time of the call.
    if (table)
        return table;
    ui::View *root = vc->view();
    return new ui::TableView(root->bounds(), ui::TableViewStyle::Plain, root);
}

ui::TableViewCell *cellFromHooks(ui::TableView *table, const ui::IndexPath &ip, const QString &identifier,
                                 const std::function<QVariant()> &data)
{
    // No identifier, no cell: every screen that reports rows names one.
    if (identifier.isEmpty())
        return nullptr;
    // The data comes through a function, so the data hook runs only for cells that implement
    // QRVUpdateProtocol.
    ui::TableViewCell *cell = table->dequeueReusableCellWithIdentifier(identifier, ip);
    if (auto *updatable = dynamic_cast<QRVUpdateProtocol *>(cell))
        updatable->update(data());
    return cell;
}

} // namespace

// ---- Level 2

void BaseRequestViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    // As in the table chain, the callbacks exist only after the view has loaded.
    initRequestBlock();
}

void BaseRequestViewController::initRequestBlock() { frame::detail::makeRequestBlocks(this, _completeBlock, _errorBlock); }

void BaseRequestViewController::newRequestGeneration()
{
    // Raised before the blocks are remade, so the new blocks carry the new generation.
    ++m_generation;
    initRequestBlock();
}

void BaseRequestViewController::didRequest() { QRVUIViewControllerCategory::showLoader(this, kLoadingText); }

void BaseRequestViewController::didRequestComplete(const QVariant &) { QRVUIViewControllerCategory::hiddenProgress(this); }

void BaseRequestViewController::didRequestError(const AppError &error) { UIViewControllerCategory::showError(this, error); }

// ---- Level 3

BaseRefreshCustomTableViewController::~BaseRefreshCustomTableViewController()
{
    // A null QPointer means the header was already deleted, so it is not deleted twice.
    if (m_refreshHeader) {
        m_refreshHeader->detach();
        delete m_refreshHeader.data();
    }
}

void BaseRefreshCustomTableViewController::viewDidLoad()
{
    BaseRequestViewController::viewDidLoad();
    // The table must exist before initRefreshControl, which attaches the header to m_tableView,
    // and before the data source and delegate are set on it.
    m_tableView = ensureTable(this, m_tableView);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    initRefreshControl();
    // A clear, empty footer is added only when the table has none, so a footer from the layout is
    // kept.
    if (!m_tableView->tableFooterView()) {
        auto *footer = new ui::View(QRectF());
        footer->setBackgroundColor(ui::Color::clear());
        m_tableView->setTableFooterView(footer);
    }
}

void BaseRefreshCustomTableViewController::initRefreshControl()
{
    m_refreshHeader = new ui::RefreshHeader;
    m_refreshHeader->attachToScrollView(m_tableView);
    m_refreshHeader->setDelegate(this);
    // autoRefreshLoad defaults to true, so a refresh starts when the view loads unless a subclass
    // overrides it.
    if (autoRefreshLoad())
        beginRefreshing();
}

void BaseRefreshCustomTableViewController::beginRefreshing() { frame::detail::beginRefreshingLater(this, m_refreshHeader); }

void BaseRefreshCustomTableViewController::endRefreshing(const QVariant &) { frame::detail::endRefreshingLater(this, m_refreshHeader); }

void BaseRefreshCustomTableViewController::removeRefreshControl() { frame::detail::removeRefreshHeaderLater(this, &m_refreshHeader); }

void BaseRefreshCustomTableViewController::refreshHeaderDidBeginRefreshing(ui::RefreshHeader *) { didRequest(); }

void BaseRefreshCustomTableViewController::didRequestComplete(const QVariant &)
{
    // The table is reloaded only if it still exists; the refresh is ended either way.
    if (m_tableView)
        m_tableView->reloadData();
    endRefreshing();
}

void BaseRefreshCustomTableViewController::didRequestError(const AppError &error)
{
    BaseRequestViewController::didRequestError(error);
    endRefreshing();
}

QString BaseRefreshCustomTableViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return {};
}

QVariant BaseRefreshCustomTableViewController::tableViewCellDataForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return {};
}

// No rows by default; a subclass reporting rows must also name a cell identifier, or cellFromHooks
// returns null.
int BaseRefreshCustomTableViewController::tableViewNumberOfRowsInSection(ui::TableView *, int) { return 0; }

ui::TableViewCell *BaseRefreshCustomTableViewController::tableViewCellForRowAtIndexPath(ui::TableView *table,
                                                                                     const ui::IndexPath &ip)
{
    return cellFromHooks(table, ip, tableViewCellIdentifierForRowAtIndexPath(table, ip),
                         [&] { return tableViewCellDataForRowAtIndexPath(table, ip); });
}

// ---- Level 4

void BaseRefreshListCustomTableViewController::didRequestComplete(const QVariant &data)
{
    // A reply that is no list leaves dataArray as it was before the table reloads.
    if (const auto list = detail::pageList(data))
        dataArray = *list;
    BaseRefreshCustomTableViewController::didRequestComplete(data);
    checkShowEmptyDataTipsView();
}

void BaseRefreshListCustomTableViewController::didRequestError(const AppError &error)
{
    BaseRefreshCustomTableViewController::didRequestError(error);
    // The failure tip follows the base's error display and refresh end.
    detail::showFailureTipsView(this, tableView(), error);
}

void BaseRefreshListCustomTableViewController::showEmptyDataTipsViewWithString(const QString &text)
{
    detail::showEmptyDataTipsViewWithString(this, tableView(), text);
}

void BaseRefreshListCustomTableViewController::checkShowEmptyDataTipsView()
{
    detail::checkShowEmptyDataTipsView(this, tableView());
}

void BaseRefreshListCustomTableViewController::checkShowEmptyDataTipsView(bool show)
{
    if (show)
        checkShowEmptyDataTipsView();
    else if (tableView())
        tableView()->setTableFooterView(new ui::View(QRectF()));
}

// The section is ignored: every section reports the whole list.
int BaseRefreshListCustomTableViewController::tableViewNumberOfRowsInSection(ui::TableView *, int)
{
    return int(dataArray.size());
}

QVariant BaseRefreshListCustomTableViewController::tableViewCellDataForRowAtIndexPath(ui::TableView *,
                                                                                     const ui::IndexPath &ip)
{
    return dataArray.value(ip.row);
}

// ---- Level 5

void BaseRefreshPageCustomTableViewController::viewDidLoad()
{
    // Set before the base viewDidLoad, which may begin the automatic refresh, so the flags hold
    // their starting values when it starts.
    isLoading = true;
    isMoreData = false;
    BaseRefreshListCustomTableViewController::viewDidLoad();
}

void BaseRefreshPageCustomTableViewController::didRequest() { detail::refresh(this); }

void BaseRefreshPageCustomTableViewController::didRequest(qint64) {}

void BaseRefreshPageCustomTableViewController::loadMore() { detail::loadMore(this, tableView()); }

void BaseRefreshPageCustomTableViewController::scrollViewDidScroll(ui::ScrollView *scrollView)
{
    detail::scrolled(this, scrollView);
}

void BaseRefreshPageCustomTableViewController::didRequestComplete(const QVariant &data)
{
    detail::completePage(this, tableView(), data, nullptr);
    // Level 4 receives dataArray as it stands after completePage, not the raw reply.
    BaseRefreshListCustomTableViewController::didRequestComplete(QVariant(dataArray));
}

void BaseRefreshPageCustomTableViewController::didRequestError(const AppError &error)
{
    // The paging state is handled before the base shows the error and the failure tip.
    detail::pageError(this);
    BaseRefreshListCustomTableViewController::didRequestError(error);
}

// ---- Outlet table over a local array

void BaseCustomTableViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    // The rows start empty at each load, before the table is made and wired.
    dataArray.clear();
    m_tableView = ensureTable(this, m_tableView);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
}

QString BaseCustomTableViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return {};
}

QVariant BaseCustomTableViewController::tableViewCellDataForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    // A row outside dataArray gives an invalid QVariant.
    return dataArray.value(ip.row);
}

int BaseCustomTableViewController::tableViewNumberOfRowsInSection(ui::TableView *, int) { return int(dataArray.size()); }

ui::TableViewCell *BaseCustomTableViewController::tableViewCellForRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    return cellFromHooks(table, ip, tableViewCellIdentifierForRowAtIndexPath(table, ip),
                         [&] { return tableViewCellDataForRowAtIndexPath(table, ip); });
}
