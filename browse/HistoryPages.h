#pragma once
#include "app/frame/BaseTableViewController.h"

// The signed-in user's watch history: a pull-to-refresh list of rooms, two to a row; a tapped
// room opens.
class HistoricalRecordViewController : public BaseRefreshListTableViewController,
                                       public ui::TableViewRowHeightDelegate,
                                       public QRVTableViewActionDelegate {
    Q_OBJECT
public:
    explicit HistoricalRecordViewController(QObject *parent = nullptr);

    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;
    QString emptyDataTipsContent() override;
    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewRowAtIndexPathDidAction(ui::View *tableView, const QRVIndexPath &indexPath, qint64 code,
                                          const QVariant &data) override;

protected:
    void viewDidLoad() override;
    // The request of this list, with the base's callbacks.
    virtual void requestRooms();
};

// The rooms the signed-in user subscribed to: the history list over the subscriptions request.
class MySubscriptionViewController : public HistoricalRecordViewController {
    Q_OBJECT
public:
    explicit MySubscriptionViewController(QObject *parent = nullptr);

    QString emptyDataTipsContent() override;

protected:
    void viewDidLoad() override;
    void requestRooms() override;
};
