#pragma once
// Opens the registration, reset and binding forms the way the app does: on top of the login
// navigation, or pushed on a navigation of their own.
#include "account/AccountForms.h"
#include "account/AccountTexts.h"
#include "account/FormTexts.h"
#include "app/frame/UIViewControllerCategory.h"
#include "tests/account/LoginTestSupport.h"

namespace formtest {

using logintest::u;

class FormScreenTest : public logintest::LoginScreenTest {
protected:
    // The form scene pushed on the login navigation.
    template <typename T>
    T *openFromLogin(const QString &scene)
    {
        LoginViewController *login = presentLogin();
        if (!login)
            return nullptr;
        auto *vc = qobject_cast<T *>(UIViewControllerActionCategory::pushViewControllerWithIdentifier(login, scene));
        if (vc)
            vc->view();
        return vc;
    }
    // The binding screen pushed on a navigation presented over the root, as the profile does.
    ModifyPhoneViewController *openBinding()
    {
        auto *owner = new ui::ViewController;
        auto *nav = new ui::NavigationController(owner);
        root->presentViewController(nav, false);
        auto *vc = qobject_cast<ModifyPhoneViewController *>(
            UIViewControllerActionCategory::pushViewControllerWithIdentifier(owner, account::kModifyPhoneScene));
        if (vc)
            vc->view();
        return vc;
    }
    static ui::NavigationController *navOf(ui::ViewController *vc) { return vc ? vc->navigationController() : nullptr; }
};

// Hears the number a binding screen bound.
class PhoneListener : public QObject, public ModifyPhoneViewControllerDelegate {
public:
    void sendPhoneNumber(const QString &phone) override { phones.append(phone); }
    QStringList phones;
};

} // namespace formtest
