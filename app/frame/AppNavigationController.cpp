/*
 * Sets the bar look shared by every navigation bar and lets the top screen refuse a back tap
 * before the base controller pops it.
 */
#include "app/frame/AppNavigationController.h"

#include "app/frame/FrameConstants.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

AppNavigationController::AppNavigationController(ui::ViewController *root, QObject *parent)
    : ui::NavigationController(root, parent)
{
}

void AppNavigationController::appearance()
{
    // Writes go into the shared appearance object, which every navigation bar uses, not into one
    // bar.
    ui::NavigationBarAppearance &look = ui::NavigationBar::appearance();
    look.barTintColor = ui::Color::rgb(60, 162, 240);
    look.tintColor = ui::Color::white(1);
    look.titleColor = ui::Color::white(1);
    look.backIndicatorImage = ui::Image::named(frame::kBackIconImage);
    // The back title is moved 100 points up, out of the bar: only the arrow shows.
    look.backTitleHidden = true;
    ui::Application::shared().setStatusBarStyle(1);
}

void AppNavigationController::viewDidLoad()
{
    ui::NavigationController::viewDidLoad();
    navigationBar()->setTranslucent(false);
}

bool AppNavigationController::shouldPopOnBackButton()
{
    ui::ViewController *top = topViewController();
    // Screens without NavigationBarPopDelegate skip the check; only a veto stops the call before
    // the base class decides.
    if (auto *veto = dynamic_cast<NavigationBarPopDelegate *>(top)) {
        if (!veto->navigationBarShouldPopItem(navigationBar(), top->navigationItem()))
            return false;
    }
    return ui::NavigationController::shouldPopOnBackButton();
}

void AppNavigationController::pushViewController(ui::ViewController *vc, bool animated)
{
    ui::NavigationController::pushViewController(vc, animated);
}
