#pragma once
#include "account/BaseLogin.h"
#include "app/frame/BaseTableViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"

#include <QPointer>
#include <memory>

// The login screen: phone and password fields with their limits and return-key moves, the phone
// login, the WeChat and Weibo buttons, and the close button. Stores and broadcasts the user on
// success and closes; shows the error and keeps the fields on failure.
class LoginViewController : public BaseTableViewController, public LoginDelegate {
    Q_OBJECT
public:
    // Tags of the login buttons: WeChat, Weibo; any other tag is the phone login.
    enum LoginTag { TagWeChat = 1, TagWeibo = 2, TagPhone = 3 };

    explicit LoginViewController(QObject *parent = nullptr);
    ~LoginViewController() override;

    int preferredStatusBarStyle() const { return 1; }

    void didActionLogin(int tag);
    void didActionDismissLogin();
    // Closes the screen and puts the application's navigation-bar look back.
    void viewDismiss();
    // The fields' veto: the return key moves on or logs in; typing stops at the field's limit.
    bool textFieldShouldChangeCharactersInRange(ui::TextField *textField, int start, int length,
                                                const QString &replacement);

    void didLoginStart() override;
    void didLoginOk(const QSharedPointer<CurrentUserInfo> &user) override;
    void didLoginError(const AppError &error) override;

    ui::TextField *phoneNumTF() const { return m_phoneNumTF; }
    ui::TextField *pwdTF() const { return m_pwdTF; }
    ui::Button *loginButton() const { return m_loginButton; }
    ui::Button *weChatButton() const { return m_weChatButton; }
    ui::Button *weiboButton() const { return m_weiboButton; }
    std::shared_ptr<BaseLogin> loginObject() const { return m_loginObject; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void buildRows();
    void phoneLogin();
    void startLogin(std::shared_ptr<BaseLogin> login);

    QPointer<ui::TextField> m_phoneNumTF;
    QPointer<ui::TextField> m_pwdTF;
    QPointer<ui::Button> m_loginButton;
    QPointer<ui::Button> m_weChatButton;
    QPointer<ui::Button> m_weiboButton;
    std::shared_ptr<BaseLogin> m_loginObject;
};

// The navigation controller of the login screen: portrait only, and the login look of the bar (a
// clear bar over the screen's grey).
class LoginNavigationController : public ui::NavigationController {
    Q_OBJECT
public:
    explicit LoginNavigationController(ui::ViewController *root = nullptr, QObject *parent = nullptr);

    bool shouldAutorotate() const override { return false; }
    ui::OrientationMask supportedInterfaceOrientations() const override { return ui::kPortraitMask; }
    ui::Orientation preferredInterfaceOrientationForPresentation() const override { return ui::Orientation::Portrait; }

    ui::NavigationBar *loginNavigationBar() { return navigationBar(); }
    // The login look as the look of every bar made from now on.
    void initLoginNavigationView();

    // The login look on one bar, and the application's look back for every bar.
    static void applyLoginLook(ui::NavigationBar *bar);
    static void restoreAppLook(ui::NavigationBar *bar = nullptr);
};
