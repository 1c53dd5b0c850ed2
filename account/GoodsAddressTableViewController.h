#pragma once
#include "account/MyDelegates.h"
#include "app/frame/BaseTableViewController.h"
#include "app/models/AccountModels.h"
#include "platform/core/Weak.h"

#include <QPointer>
#include <QSet>

namespace ui {
class TextField;
}

// The delivery form: phone, receiver name, postal address and QQ number, as the whole form, the
// QQ number alone or the postal data alone. Loads once, asks before edits are dropped, and tells
// its delegate after a save. Configured before it shows directly or by key ("isOnlyQQ",
// "isOnlyOtherAddress", "isPresent", "delegate").
class GoodsAddressTableViewController : public BaseRefreshTableViewController,
                                        public ui::TableViewHeaderHeightDelegate {
    Q_OBJECT
    Q_PROPERTY(bool isOnlyQQ MEMBER isOnlyQQ)
    Q_PROPERTY(bool isOnlyOtherAddress MEMBER isOnlyOtherAddress)
    Q_PROPERTY(bool isPresent MEMBER isPresent)
    Q_PROPERTY(QObject *delegate READ delegateObject WRITE setDelegateObject)
public:
    // Rows of the layout.
    enum Row { RowPhone = 0, RowName = 1, RowAddress = 2, RowQQ = 3 };

    explicit GoodsAddressTableViewController(QObject *parent = nullptr);

    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;

    void didActionSaveGoodsAddress();
    void didActionCancel();
    // Dismisses the form when it was presented, else pops it.
    void popViewControllerAnimated(bool animated);
    bool isValidateData();
    bool isValidateDataQQ();
    void saveAddress();
    void showAlertTips();
    void valueChangeTextFiled(ui::TextField *field);
    bool textFieldShouldChangeCharactersInRange(ui::TextField *field, int start, int length, const QString &replacement);

    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView *tableView, int section) override;

    QObject *delegateObject() const { return const_cast<QObject *>(delegate.object()); }
    void setDelegateObject(QObject *object);

    ui::TextField *phoneNumTF() const { return m_phoneNumTF; }
    ui::TextField *nameTF() const { return m_nameTF; }
    ui::TextField *addressTF() const { return m_addressTF; }
    ui::TextField *QQTF() const { return m_QQTF; }

    QSharedPointer<AddressModel> myAddressModel;
    QString nameStr;
    QString addressStr;
    bool isOnlyQQ = false;
    bool isOnlyOtherAddress = false;
    bool isPresent = false;
    core::Weak<GoodsAddressTableViewControllerDelegate> delegate;

protected:
    void viewDidLoad() override;

private:
    void buildRows();
    bool isUnchanged() const;
    int layoutRow(int row) const;
    QPointer<ui::TextField> m_phoneNumTF;
    QPointer<ui::TextField> m_nameTF;
    QPointer<ui::TextField> m_addressTF;
    QPointer<ui::TextField> m_QQTF;
    // Fields the user has edited: a load that arrives later leaves them as typed.
    QSet<const ui::TextField *> m_edited;
};
