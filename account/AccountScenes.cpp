/*
 * Registers each account screen as a scene of the main storyboard under its identifier, so other
 * code can create it by name. It also installs the URL-callback dispatcher as RoomEntry's open-URL
 * handler. A namespace-scope initialiser runs registration while the library loads.
 */
#include "account/AccountScenes.h"

#include "account/AccountForms.h"
#include "account/AccountTexts.h"
#include "account/MyScenes.h"
#include "account/FormTexts.h"
#include "account/HandleOpenURLHelper.h"
#include "account/LoginViewController.h"
#include "account/SettingsPages.h"
#include "account/SettingsTexts.h"
#include "app/frame/FrameConstants.h"
#include "app/frame/RoomEntry.h"
#include "platform/ui/Registry.h"

namespace account {

void registerScenes()
{
    // The template form registers a scene built with its default constructor.
    ui::Storyboard::registerScene<LoginViewController>(ui::Storyboard::kMain, kLoginScene);
    ui::Storyboard::registerScene<SetTableViewController>(ui::Storyboard::kMain, settings::kSetScene);
    ui::Storyboard::registerScene<FeedbackTableViewController>(ui::Storyboard::kMain, settings::kFeedbackScene);
    ui::Storyboard::registerScene<AboutUsViewController>(ui::Storyboard::kMain, settings::kAboutScene);
    // The login navigation gets an explicit factory, cast to the storyboard's view-controller
    // base.
    ui::Storyboard::registerScene(ui::Storyboard::kMain, frame::kLoginNavigationControllerScene,
                                  [] { return static_cast<ui::ViewController *>(new LoginNavigationController); });
    ui::Storyboard::registerScene<RegisterViewController>(ui::Storyboard::kMain, kRegisterScene);
    ui::Storyboard::registerScene<FindPwdViewController>(ui::Storyboard::kMain, kFindPwdScene);
    ui::Storyboard::registerScene<ModifyPhoneViewController>(ui::Storyboard::kMain, kModifyPhoneScene);
    registerMyScenes();
    // The frame passes each incoming URL to the shared dispatcher and gets back its answer.
    RoomEntry::setHandleOpenURL([](const QUrl &url) { return HandleOpenURLHelper::shared().handleOpenURL(url); });
}

namespace {
// The initialiser runs during static initialisation, before main, and the flag's value is never
// read.
const bool registered = [] {
    registerScenes();
    return true;
}();
} // namespace

} // namespace account
