#pragma once
#include "platform/ui/NavigationController.h"

// A screen that may keep itself on the navigation stack when the back button is tapped.
class NavigationBarPopDelegate {
public:
    virtual ~NavigationBarPopDelegate() = default;
    // false keeps the screen.
    virtual bool navigationBarShouldPopItem(ui::NavigationBar *bar, ui::NavigationItem *item) = 0;
};

// The application's navigation controller: the app-wide bar look (set once at launch), an opaque
// bar, light status bar, portrait only, and a back action the top screen may veto.
class AppNavigationController : public ui::NavigationController {
    Q_OBJECT
public:
    explicit AppNavigationController(ui::ViewController *root = nullptr, QObject *parent = nullptr);

    // The look of every navigation bar, and the light status bar.
    static void appearance();

    int preferredStatusBarStyle() const { return 1; }
    bool shouldPopOnBackButton() override;
    // Passes the push on unchanged.
    void pushViewController(ui::ViewController *vc, bool animated);

    bool shouldAutorotate() const override { return false; }
    ui::OrientationMask supportedInterfaceOrientations() const override { return ui::kPortraitMask; }
    ui::Orientation preferredInterfaceOrientationForPresentation() const override
    {
        return ui::Orientation::Portrait;
    }

protected:
    void viewDidLoad() override;
};
