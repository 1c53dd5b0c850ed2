#pragma once
// A window with a root screen that presents the login screen, as the app's error policy does,
// and the readers the login tests share.
#include "account/AccountScenes.h"
#include "account/HandleOpenURLHelper.h"
#include "account/LoginViewController.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/user/CurrentUserActionHelper.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Scheduler.h"
#include "platform/sdk/AppSwitch.h"
#include "platform/sdk/WXApi.h"
#include "platform/sdk/WeiboSDK.h"
#include "platform/ui/Hud.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace logintest {

inline QString u(const char *s) { return QString::fromUtf8(s); }

// Hears the login broadcast.
class LoginListener : public QObject, public CurrentUserLoginListener {
public:
    void senderDidLogin(QObject *, const QSharedPointer<CurrentUserInfo> &user) override { users.append(user); }
    QList<QSharedPointer<CurrentUserInfo>> users;
};

class LoginScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        account::registerScenes();
        HandleOpenURLHelper::shared().removeAll();
        sdk::AppSwitch::setEntry([](const QUrl &url) { return HandleOpenURLHelper::shared().handleOpenURL(url); });
        sdk::WXApi::setInstalledApp(nullptr);
        sdk::WeiboSDK::setInstalledApp(nullptr);
        CurrentUserHelper::resetForTests();
        root = new ui::ViewController;
        ui::Application::shared().setRootViewController(root);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
    }
    void TearDown() override
    {
        HandleOpenURLHelper::shared().removeAll();
        sdk::WXApi::setInstalledApp(nullptr);
        sdk::WeiboSDK::setInstalledApp(nullptr);
        CurrentUserHelper::shared().logout();
        ui::Application::shared().reset();
    }

    // Presents the login screen the way the error policy does and answers it.
    LoginViewController *presentLogin()
    {
        UIViewControllerActionCategory::presentLoginViewController(root);
        auto *nav = qobject_cast<ui::NavigationController *>(root->presentedViewController());
        if (!nav)
            return nullptr;
        auto *login = qobject_cast<LoginViewController *>(nav->topViewController());
        if (login)
            login->view();
        return login;
    }
    bool loginShowing() const { return root->presentedViewController() != nullptr; }

    static QString hudText(ui::ViewController *vc)
    {
        ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(vc);
        return hud && hud->isShowing() ? hud->labelText() : QString();
    }
    // Lets app switches (and other calls due now) run.
    static void runLoopTurn() { core::Scheduler::shared().advance(0); }

    QPointer<ui::ViewController> root;
};

} // namespace logintest
