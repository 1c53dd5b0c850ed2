#pragma once
#include "app/frame/BaseTableViewController.h"
#include "app/frame/BaseViewController.h"
#include "app/user/CurrentUserActionHelper.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

#include <QPointer>

namespace ui {
class AlertView;
}

// The settings screen: the push switch (stored and sent only while signed in), the image-cache
// size (measured off the main thread) and its clearing, the about, store and feedback rows, and
// the login/logout button, whose label follows the current-user broadcast.
class SetTableViewController : public BaseTableViewController,
                               public CurrentUserLoginListener,
                               public CurrentUserLogoutListener,
                               public ui::TableViewDidSelectDelegate,
                               public ui::TableViewHeaderHeightDelegate {
    Q_OBJECT
public:
    explicit SetTableViewController(QObject *parent = nullptr);
    ~SetTableViewController() override;

    ui::View *footView() const { return m_footView; }
    ui::Label *loginL() const { return m_loginL; }
    ui::Switch *msgIsOpenSwith() const { return m_msgIsOpenSwith; }
    ui::Label *cacheL() const { return m_cacheL; }

    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView *tableView, int section) override;
    void messageSwith(ui::Switch *sender);
    void didActionOutLogin();
    void alertViewClickedButtonAtIndex(ui::AlertView *alertView, qint64 buttonIndex);
    void senderDidLogin(QObject *sender, const QSharedPointer<CurrentUserInfo> &user) override;
    void didLogoutSender(QObject *sender) override;

    void clearDisk();
    void logout();
    void initMsgSwith();

    // "0 M" for 0, else the size in megabytes with two decimals.
    static QString cacheSizeText(qint64 bytes);
    // The store page: the configured address, else the service's own page.
    static QUrl appStoreURL();

protected:
    void viewDidLoad() override;

private:
    void buildRows();
    void measureCache();

    QPointer<ui::View> m_footView;
    QPointer<ui::Label> m_loginL;
    QPointer<ui::Switch> m_msgIsOpenSwith;
    QPointer<ui::Label> m_cacheL;
};

// The feedback form: a text view with a placeholder and a submit button; the text goes out as
// typed, and the form closes 1.0 s after the success tip.
class FeedbackTableViewController : public BaseTableViewController {
    Q_OBJECT
public:
    explicit FeedbackTableViewController(QObject *parent = nullptr);

    ui::View *footView() const { return m_footView; }
    ui::TextView *adviceTV() const { return m_adviceTV; }
    ui::Label *placeholderL() const { return m_placeholderL; }

    void didActionAdviceSubmit();
    void textViewDidChange(ui::TextView *textView);
    // A typed line break ends editing and is not inserted; every other change is accepted.
    bool textViewShouldChangeTextInRange(ui::TextView *textView, int start, int length, const QString &replacement);

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<ui::View> m_footView;
    QPointer<ui::TextView> m_adviceTV;
    QPointer<ui::Label> m_placeholderL;
};

// The about page: the logo and the application's version.
class AboutUsViewController : public BaseViewController {
    Q_OBJECT
public:
    explicit AboutUsViewController(QObject *parent = nullptr);

    ui::Label *versionL() const { return m_versionL; }
    ui::ImageView *logoIV() const { return m_logoIV; }

protected:
    void viewDidLoad() override;

private:
    QPointer<ui::Label> m_versionL;
    QPointer<ui::ImageView> m_logoIV;
};
