#pragma once
#include "app/user/CurrentUserActionHelper.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"

#include <QPointer>
#include <functional>

namespace ui {
class Button;
}

// The registration-bonus button: a round button floating over the tab bar for devices that never
// had an account, with the offer alert and, after registering, the welcome alert.
class BoxAlertView : public ui::View, public CurrentUserLoginListener {
    Q_OBJECT
public:
    explicit BoxAlertView(const QRectF &frame, ui::View *superview = nullptr);
    ~BoxAlertView() override;

    // Runs with true when the offer was cancelled.
    std::function<void(bool cancelled)> jumpBlock;
    std::function<void()> winningBlock;
    bool needShow() const { return m_needShow; }
    void setNeedShow(bool on) { m_needShow = on; }
    ui::Button *button() const { return m_button; }

    // Asks the service whether this device ever had an account.
    void checkIsEverRegisteredWithDeviceId(const QString &deviceId);
    void showBoxAlert();
    void setBoxAlertHidden(bool hidden);
    void hiddenBoxAlert(const QVariant &object);
    void senderDidLogin(QObject *sender, const QSharedPointer<CurrentUserInfo> &user) override;

private:
    ui::Button *m_button = nullptr;
    bool m_needShow = false;
};

// The root of the interface: four tabs (home, live, games, "My"), each in a navigation
// controller. Checks the stored sign-in at start, carries the bonus button, and returns a pager
// to its first page when its tab is tapped.
class MainTabBarController : public ui::TabBarController, public ui::TabBarControllerDelegate {
    Q_OBJECT
public:
    explicit MainTabBarController(QObject *parent = nullptr);
    ~MainTabBarController() override;

    BoxAlertView *boxAlertView() const { return m_boxAlertView; }
    void loadBoxAlertView();
    bool tabBarControllerShouldSelect(ui::TabBarController *controller, ui::ViewController *vc) override;

    bool shouldAutorotate() const override { return false; }
    ui::OrientationMask supportedInterfaceOrientations() const override { return ui::kPortraitMask; }
    ui::Orientation preferredInterfaceOrientationForPresentation() const override
    {
        return ui::Orientation::Portrait;
    }

    // The scenes of the storyboard "Main" that this part of the program provides: the tab bar,
    // and a stand-in for each tab root that no other part registered yet.
    static void registerScenes();

protected:
    void viewDidLoad() override;

private:
    void buildTabs();
    void signUp();
    void showWelcome();

    QPointer<BoxAlertView> m_boxAlertView;
};
