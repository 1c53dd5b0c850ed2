/*
 * Declares a chain of portrait-only view controllers, each level building on the one before:
 * request callbacks with a generation counter, then a table outlet with a pull-to-refresh header,
 * then rows kept in dataArray with an empty-list footer, then paging with a load-more footer. Each
 * level overrides the request callbacks declared in BaseRequestViewController, so a screen
 * subclasses the deepest level it needs and overrides its hooks. BaseCustomTableViewController
 * stands apart: it derives straight from BaseViewController and has a table and a local array but
 * no request or refresh. Both table classes inherit QRVTableViewDelegate virtually, so a class
 * deriving from both shares one such base.
 */
#pragma once
#include "app/api/BaseHttpAPI.h"
#include "app/frame/UIViewControllerCategory.h"
#include "kit/QRVViewProtocols.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/TableView.h"

#include <QPointer>

class LoadMoreView;

// Level 1 of the view-controller chain: portrait only.
class BaseViewController : public ui::ViewController, public TokenExpiredHook {
    Q_OBJECT
public:
    using ui::ViewController::ViewController;
    // Does nothing at this level; a subclass overrides it to react when the token expires.
    void tokenExpired() override {}
    // Turning autorotation off, together with the portrait-only mask and preferred orientation
    // below, keeps every controller of the chain in portrait.
    bool shouldAutorotate() const override { return false; }
    ui::OrientationMask supportedInterfaceOrientations() const override { return ui::kPortraitMask; }
    ui::Orientation preferredInterfaceOrientationForPresentation() const override { return ui::Orientation::Portrait; }
};

// Level 2: the two request callbacks and the request hooks.
class BaseRequestViewController : public BaseViewController {
    Q_OBJECT
public:
    using BaseViewController::BaseViewController;

    virtual void didRequest();
    virtual void didRequestComplete(const QVariant &data);
    virtual void didRequestError(const AppError &error);
    void initRequestBlock();
    // A new generation: replies to callbacks made before are dropped.
    void newRequestGeneration();
    // Subclasses read the counter only through this getter, because the field is private.
    quint64 requestGeneration() const { return m_generation; }

protected:
    void viewDidLoad() override;
    // Protected, so subclasses can reach both callbacks directly.
    CompleteBlock _completeBlock;
    ErrorBlock _errorBlock;

private:
    // Starts at 0; being private, only this class's own members can change it.
    quint64 m_generation = 0;
};

// Level 3: the table outlet (set by the screen's layout; made to fill the view when the layout
// has none), its rows from hooks, and the pull-to-refresh header.
class BaseRefreshCustomTableViewController : public BaseRequestViewController,
                                             public ui::RefreshHeaderDelegate,
                                             public ui::TableViewDataSource,
                                             public ui::TableViewDelegate,
                                             public virtual QRVTableViewDelegate {
    Q_OBJECT
public:
    using BaseRequestViewController::BaseRequestViewController;
    ~BaseRefreshCustomTableViewController() override;

    ui::TableView *tableView() const { return m_tableView; }
    // Stored in a QPointer, so the getter returns null once the table is destroyed rather than a
    // dangling pointer.
    void setTableView(ui::TableView *tableView) { m_tableView = tableView; }

    // Defaults to true for every subclass that does not override it.
    virtual bool autoRefreshLoad() { return true; }
    virtual QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath);
    virtual QVariant tableViewCellDataForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath);
    void initRefreshControl();
    void beginRefreshing();
    // The parameter has a default, so the method can be called with no argument as well as with
    // reply data.
    void endRefreshing(const QVariant &ignored = {});
    void removeRefreshControl();
    ui::RefreshHeader *refreshHeader() const { return m_refreshHeader; }

    // The header spins while a refresh runs: no loader overlay over it.
    void didRequest() override {}
    void refreshHeaderDidBeginRefreshing(ui::RefreshHeader *header) override;
    void didRequestComplete(const QVariant &data) override;
    void didRequestError(const AppError &error) override;
    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;

private:
    QPointer<ui::TableView> m_tableView;
    // Also a QPointer: refreshHeader() turns null once the header is destroyed.
    QPointer<ui::RefreshHeader> m_refreshHeader;
};

// Level 4: the rows are `dataArray`; the empty-list footer follows it.
class BaseRefreshListCustomTableViewController : public BaseRefreshCustomTableViewController {
    Q_OBJECT
public:
    using BaseRefreshCustomTableViewController::BaseRefreshCustomTableViewController;

    // Both hooks default to nothing: an empty tip text and no custom view.
    virtual QString emptyDataTipsContent() { return {}; }
    virtual ui::View *showEmptyDataCustomTipsView() { return nullptr; }
    void showEmptyDataTipsViewWithString(const QString &text);
    void checkShowEmptyDataTipsView();
    void checkShowEmptyDataTipsView(bool show);

    void didRequestComplete(const QVariant &data) override;
    // With nothing on the list, the empty-list view says why (the error policy's tip).
    void didRequestError(const AppError &error) override;
    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    QVariant tableViewCellDataForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    // Public, so subclasses and other code can fill the rows directly.
    QVariantList dataArray;
};

// Level 5: pages and the load-more footer.
class BaseRefreshPageCustomTableViewController : public BaseRefreshListCustomTableViewController {
    Q_OBJECT
public:
    using BaseRefreshListCustomTableViewController::BaseRefreshListCustomTableViewController;

    using BaseRefreshListCustomTableViewController::didRequest;
    void didRequest() override;
    // Declaring this overload alone would hide every inherited didRequest; the using-declaration
    // above keeps them visible to name lookup.
    virtual void didRequest(qint64 page);
    virtual bool isForcedLoadMore() { return false; }
    void loadMore();
    void didRequestComplete(const QVariant &data) override;
    void didRequestError(const AppError &error) override;
    void scrollViewDidScroll(ui::ScrollView *scrollView) override;

    // Pages count from 1, not 0.
    qint64 pageIndex = 1;
    bool isMoreData = false;
    bool isLoading = false;
    // A QPointer, so it reads null once the load-more view is destroyed.
    QPointer<LoadMoreView> _loadView;
    bool m_loadViewMade = false;

protected:
    void viewDidLoad() override;
};

// An outlet table over a local array, with no request or refresh.
class BaseCustomTableViewController : public BaseViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate,
                                      public virtual QRVTableViewDelegate {
    Q_OBJECT
public:
    using BaseViewController::BaseViewController;

    ui::TableView *tableView() const { return m_tableView; }
    void setTableView(ui::TableView *tableView) { m_tableView = tableView; }
    virtual QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath);
    virtual QVariant tableViewCellDataForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath);
    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    // A separate array from the one in BaseRefreshListCustomTableViewController, since this class
    // does not derive from it.
    QVariantList dataArray;

protected:
    void viewDidLoad() override;

private:
    QPointer<ui::TableView> m_tableView;
};
