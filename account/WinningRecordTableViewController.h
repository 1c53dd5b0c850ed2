#pragma once
#include "account/MyDelegates.h"
#include "app/frame/BaseTableViewController.h"
#include "app/models/AccountModels.h"
#include "kit/QRVTableViewCell.h"

namespace ui {
class Label;
}

// One prize record: date, prize and its state.
class WinningRecordCell : public QRVTableViewCell {
    Q_OBJECT
public:
    explicit WinningRecordCell(const QString &reuseIdentifier = {});
    void update(const QVariant &data) override;
    void layoutSubviews() override;
    void fitFonts();

    ui::Label *timeLab = nullptr;
    ui::Label *contentLab = nullptr;
    ui::Label *stateLab = nullptr;
};

// The signed-in user's prize records. An unclaimed prize whose delivery data is missing reads
// "点击领取"; a tap on it opens the delivery form asking for just what is missing. One page only.
class WinningRecordTableViewController : public BaseRefreshPageTableViewController,
                                         public GoodsAddressTableViewControllerDelegate,
                                         public ui::TableViewRowHeightDelegate,
                                         public ui::TableViewDidSelectDelegate {
    Q_OBJECT
public:
    static inline const QString kCellIdentifier = QStringLiteral("WinningRecordCell");

    explicit WinningRecordTableViewController(QObject *parent = nullptr);

    using BaseRefreshPageTableViewController::didRequest;
    void didRequest() override;
    void didRequest(qint64 page) override;
    void didRequestComplete(const QVariant &data) override;
    QString emptyDataTipsContent() override;
    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    // Only the first page is shown: reaching the end loads nothing more.
    void scrollViewDidScroll(ui::ScrollView *) override {}

    void pushAddressViewControllerWithIsOnlyQQ(bool isOnlyQQ, bool isOnlyOtherAddress);
    void saveOkWithIsOnlyQQ(bool isOnlyQQ, bool isOnlyOtherAddress) override;
    virtual void addAnchorTips() {}
    // The note under the records.
    static QString closingText();

    bool isAddressLode = false;
    bool isQQ = false;
    bool isOtherAddress = false;

protected:
    void viewDidLoad() override;

private:
    bool needsQQ(const WinningRecordModel &record) const;
    bool needsPostal(const WinningRecordModel &record) const;
};
