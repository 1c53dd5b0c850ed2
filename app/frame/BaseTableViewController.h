#pragma once
#include "app/api/BaseHttpAPI.h"
#include "app/frame/UIViewControllerCategory.h"
#include "kit/QRVViewProtocols.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/TableView.h"

#include <QPointer>

class LoadMoreView;

// Level 1 of the table chain: portrait only, the table's look, cells by identifier and data from
// hooks, the empty-list footer, the overlay removed when the screen goes.
class BaseTableViewController : public ui::TableViewController,
                                public virtual QRVTableViewDelegate,
                                public TokenExpiredHook,
                                public ui::TableViewWillDisplayHeaderDelegate {
    Q_OBJECT
public:
    explicit BaseTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain, QObject *parent = nullptr);

    // Hooks: an empty identifier shows the static cells.
    virtual QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath);
    virtual QVariant tableViewCellDataForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath);
    // A view of the screen's own for an empty list (the table takes it), or null.
    virtual ui::View *showEmptyDataCustomTipsView();
    // The custom view, else an EveryNoneView with `text` (a null text changes nothing).
    void showEmptyDataTipsViewWithString(const QString &text);

    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewWillDisplayHeaderViewForSection(ui::TableView *tableView, ui::View *view, int section) override;
    void tokenExpired() override {}

    bool shouldAutorotate() const override { return false; }
    ui::OrientationMask supportedInterfaceOrientations() const override { return ui::kPortraitMask; }
    ui::Orientation preferredInterfaceOrientationForPresentation() const override { return ui::Orientation::Portrait; }

protected:
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
};

// Level 2: the two request callbacks and the request hooks.
class BaseRequestTableViewController : public BaseTableViewController {
    Q_OBJECT
public:
    using BaseTableViewController::BaseTableViewController;

    virtual void didRequest();
    virtual void didRequestComplete(const QVariant &data);
    virtual void didRequestError(const AppError &error);
    // Makes the two callbacks; each holds the controller weakly and answers only the request
    // generation it was made for.
    void initRequestBlock();

    // A new generation: replies to callbacks made before are dropped.
    void newRequestGeneration();
    quint64 requestGeneration() const { return m_generation; }

protected:
    void viewDidLoad() override;
    CompleteBlock _completeBlock;
    ErrorBlock _errorBlock;

private:
    quint64 m_generation = 0;
};

// Level 3: the pull-to-refresh header.
class BaseRefreshTableViewController : public BaseRequestTableViewController, public ui::RefreshHeaderDelegate {
    Q_OBJECT
public:
    using BaseRequestTableViewController::BaseRequestTableViewController;
    ~BaseRefreshTableViewController() override;

    virtual bool autoRefreshLoad() { return true; }
    virtual bool refreshWhiteMode() { return false; }
    void initRefreshControl();
    void beginRefreshing();
    void endRefreshing(const QVariant &ignored = {});
    void removeRefreshControl();
    ui::RefreshHeader *refreshHeader() const { return m_refreshHeader; }

    // The header spins while a refresh runs: no loader overlay over it.
    void didRequest() override {}
    void refreshHeaderDidBeginRefreshing(ui::RefreshHeader *header) override;
    void didRequestComplete(const QVariant &data) override;
    void didRequestError(const AppError &error) override;

protected:
    void viewDidLoad() override;

private:
    QPointer<ui::RefreshHeader> m_refreshHeader;
};

// Level 4: the rows are `dataArray`; the empty-list footer follows it.
class BaseRefreshListTableViewController : public BaseRefreshTableViewController {
    Q_OBJECT
public:
    using BaseRefreshTableViewController::BaseRefreshTableViewController;

    virtual QString emptyDataTipsContent() { return {}; }
    void checkShowEmptyDataTipsView();
    void checkShowEmptyDataTipsView(bool show);

    void didRequestComplete(const QVariant &data) override;
    // With nothing on the list, the empty-list view says why (the error policy's tip).
    void didRequestError(const AppError &error) override;
    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    QVariant tableViewCellDataForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    QVariantList dataArray;
};

// Level 5: pages asked one after another as the list scrolls to its end, with a load-more footer.
class BaseRefreshPageTableViewController : public BaseRefreshListTableViewController {
    Q_OBJECT
public:
    using BaseRefreshListTableViewController::BaseRefreshListTableViewController;

    using BaseRefreshListTableViewController::didRequest;
    // Refresh: page 1.
    void didRequest() override;
    // The screen asks the service for `page` with _completeBlock and _errorBlock.
    virtual void didRequest(qint64 page);
    virtual bool isForcedLoadMore() { return false; }
    void loadMore();
    void didRequestComplete(const QVariant &data) override;
    void didRequestCompleteNotMoreStr(const QVariant &data, const QString &text);
    void tableFooterViewWithStr(const QString &text);
    void didRequestError(const AppError &error) override;
    void scrollViewDidScroll(ui::ScrollView *scrollView) override;

    qint64 pageIndex = 1;
    bool isMoreData = false;
    bool isLoading = false;
    // Made on the first load-more; gone once another footer replaced it.
    QPointer<LoadMoreView> _loadView;
    bool m_loadViewMade = false;

protected:
    void viewDidLoad() override;
};
