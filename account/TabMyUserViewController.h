#pragma once
#include "account/MyDelegates.h"
#include "app/frame/BaseTableViewController.h"
#include "app/models/UserModels.h"
#include "app/user/CurrentUserActionHelper.h"
#include "kit/QRVTableViewCell.h"

#include <QPointer>

namespace ui {
class ImageView;
class Label;
} // namespace ui

// The user row of the My tab: avatar, nickname, balance and numeric id, or "未登录".
class MyUserInfoCell : public QRVTableViewCell {
    Q_OBJECT
public:
    explicit MyUserInfoCell(const QString &reuseIdentifier = {});
    void update(const QVariant &data) override;

    ui::ImageView *logoIV = nullptr;
    ui::Label *nickNameL = nullptr;
    ui::Label *moneyL = nullptr;
    ui::Label *moneyTitleL = nullptr;
    ui::Label *idL = nullptr;
};

// The anchor-application row with the review state at its right.
class AnchorCertificateCell : public QRVTableViewCell {
    Q_OBJECT
public:
    explicit AnchorCertificateCell(const QString &reuseIdentifier = {});
    void update(const QVariant &data) override;
    // With an accessory the state label moves up to the edge it leaves free.
    void setAccessoryType(bool disclosureIndicator);
    bool hasAccessory() const { return m_accessory != nullptr; }
    double auditResultConstraintRight() const { return m_right; }
    void layoutSubviews() override;

    ui::Label *auditResultL = nullptr;

private:
    ui::Label *m_accessory = nullptr;
    double m_right = 35;
};

// The root of the My tab: the signed-in user, the rows that lead to the user's screens and the
// anchor application with its review state. Follows login, logout and balance changes.
class TabMyUserViewController : public BaseRefreshTableViewController,
                                public CurrentUserLoginListener,
                                public CurrentUserLogoutListener,
                                public CurrentUserMoneyListener,
                                public ModifyInfoTableViewControllerDelegate,
                                public anchorCertificateTableViewControllerDelegate,
                                public ui::TableViewRowHeightDelegate,
                                public ui::TableViewHeaderHeightDelegate,
                                public ui::TableViewDidSelectDelegate,
                                public QRVTableViewActionDelegate {
    Q_OBJECT
public:
    // Sections of the layout.
    enum Section { SectionUser = 0, SectionLists = 1, SectionSubscription = 2, SectionAnchor = 3, SectionSettings = 4 };

    explicit TabMyUserViewController(QObject *parent = nullptr);
    ~TabMyUserViewController() override;

    bool autoRefreshLoad() override;
    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;

    void senderDidLogin(QObject *sender, const QSharedPointer<CurrentUserInfo> &user) override;
    void didLogoutSender(QObject *sender) override;
    void senderDidChangeMoney(QObject *sender, qint64 money) override;
    void modifyInfoOK() override;
    void becomeanchorsaveOK() override;

    void jumpAnchor(const QString &status);
    void pushAnchor();
    void pushApprove();
    bool isMyRelationWithIndexPath(const ui::IndexPath &indexPath) const;
    // A segue of the layout: performed or refused by the login rule, then set up.
    bool performSegueWithIdentifier(const QString &identifier);
    bool shouldPerformSegueWithIdentifier(const QString &identifier);

    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    QVariant tableViewCellDataForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView *tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewRowAtIndexPathDidAction(ui::View *tableView, const QRVIndexPath &indexPath, qint64 action,
                                          const QVariant &data) override;

    QSharedPointer<MyPageUserInfoModel> userInfoModel;
    bool isReloadData = false;
    double subsccriptionRowH = 0;

    MyUserInfoCell *userCell() const { return m_userCell; }
    AnchorCertificateCell *anchorCell() const { return m_anchorCell; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void buildRows();
    void queryAnchorState();
    QPointer<MyUserInfoCell> m_userCell;
    QPointer<AnchorCertificateCell> m_anchorCell;
};
