#include "app/frame/MainTabBarController.h"

#include "app/api/AppAPIHelper.h"
#include "app/frame/AppNavigationController.h"
#include "app/frame/BaseTabScrollViewController.h"
#include "app/frame/FrameConstants.h"
#include "app/frame/TabScenes.h"
#include "app/user/CurrentUserHelper.h"
#include "app/user/GuidTool.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Registry.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

#include <QDebug>

// ---- BoxAlertView ----

BoxAlertView::BoxAlertView(const QRectF &frame, ui::View *superview) : ui::View(frame, superview)
{
    QPointer<BoxAlertView> self(this);
    // Registered before the early return below, so a view without its button still hides, and can
    // run the welcome, on the hide notification.
    core::NotificationCenter::shared().addObserver(this, frame::kHideBoxAlertViewNotification,
                                                   [self](const core::Notification &n) {
                                                       if (self)
                                                           self->hiddenBoxAlert(n.object);
                                                   });
    // Once the alert key is set, the view gets no button, asks the service nothing and does not
    // listen for logins.
    if (core::UserDefaults::standard().boolValue(frame::kHaveEverAlertBoxKey))
        return;
    m_button = new ui::Button(bounds(), this);
    m_button->setCornerRadius(bounds().width() / 2);
    m_button->setClipsToBounds(true);
    m_button->setImage(ui::Image::named(frame::kRegisterBagImage));
    m_button->addTarget(ui::ControlEvent::TouchUpInside, [self](ui::Control *) {
        if (self)
            self->showBoxAlert();
    }, this);
    checkIsEverRegisteredWithDeviceId(GuidTool::Guid());
    CurrentUserActionHelper::shared().registerDelegate(this);
}

BoxAlertView::~BoxAlertView() { CurrentUserActionHelper::shared().removeDelegate(this); }

void BoxAlertView::checkIsEverRegisteredWithDeviceId(const QString &deviceId)
{
    QPointer<BoxAlertView> self(this);
    AppAPIHelper::shared().getHomeAPI()->needAlertBoxWithDeviceId(
        deviceId,
        [self](const QVariant &data) {
            if (!self)
                return;
            // A string flag is trimmed and read as an integer: " 1" counts as registered, and a
            // non-number such as "abc" reads as 0, not registered.
            const QVariant flag = data.toMap().value(QStringLiteral("isRegister"));
            // The service writes every leaf as text: "1" or "0".
            const bool isRegister = flag.typeId() == QMetaType::QString ? flag.toString().trimmed().toInt() != 0
                                                                         : flag.toBool();
            // While the alert key is unset, an unregistered device shows the view and opens the
            // offer at once, and a registered one keeps it hidden; m_needShow is set either way
            // and later gates the welcome.
            if (!core::UserDefaults::standard().boolValue(frame::kHaveEverAlertBoxKey)) {
                self->setBoxAlertHidden(isRegister);
                if (!isRegister)
                    self->showBoxAlert();
            }
            self->m_needShow = !isRegister;
        },
        [](const AppError &) {});
}

void BoxAlertView::showBoxAlert()
{
    auto *alert = new ui::AlertView(frame::kBoxOfferTitle, frame::kBoxOfferMessage, frame::kBoxOfferCancel,
                                    {frame::kBoxOfferRegister});
    QPointer<BoxAlertView> self(this);
    const int cancel = alert->cancelButtonIndex();
    // jumpBlock learns only whether the cancel button was pressed; the owner opens sign-up for any
    // other button.
    Block::showWithCompleteBlock(alert, [self, cancel](qint64 index) {
        if (self && self->jumpBlock)
            self->jumpBlock(index == cancel);
    });
}

void BoxAlertView::setBoxAlertHidden(bool hidden)
{
    if (isHidden() != hidden)
        setHidden(hidden);
}

void BoxAlertView::hiddenBoxAlert(const QVariant &object)
{
    setBoxAlertHidden(true);
    const bool flag = object.toBool();
    core::UserDefaults &defaults = core::UserDefaults::standard();
    // The welcome runs at most once: it needs a true notification object, a device the service
    // called unregistered and no earlier sign-up or login, and then stores the register key.
    if (!defaults.boolValue(frame::kHaveEverRegisterKey) && flag && m_needShow) {
        if (winningBlock)
            winningBlock();
        defaults.setValue(frame::kHaveEverRegisterKey, true);
        defaults.synchronize();
    }
}

void BoxAlertView::senderDidLogin(QObject *, const QSharedPointer<CurrentUserInfo> &)
{
    // Once a login sets this key, hiddenBoxAlert no longer runs winningBlock.
    core::UserDefaults::standard().setValue(frame::kHaveEverRegisterKey, true);
}

// ---- MainTabBarController ----

MainTabBarController::MainTabBarController(QObject *parent) : ui::TabBarController(parent) {}

MainTabBarController::~MainTabBarController() = default;

void MainTabBarController::registerScenes()
{
    ui::Storyboard::registerScene<MainTabBarController>(ui::Storyboard::kMain, frame::kMainTabBarControllerScene);
    ui::Storyboard::setInitialScene(ui::Storyboard::kMain, frame::kMainTabBarControllerScene);
    TabScenes::registerStandIns();
}

void MainTabBarController::buildTabs()
{
    struct Tab {
        QString scene, title, icon;
    };
    const Tab tabs[] = {
        {frame::kHomeTabScene, frame::kHomeTabTitle, QStringLiteral("tab_home")},
        {frame::kLiveTabScene, frame::kLiveTabTitle, QStringLiteral("tab_live")},
        {frame::kGamesTabScene, frame::kGamesTabTitle, QStringLiteral("tab_games")},
        {frame::kMyTabScene, frame::kMyTabTitle, QStringLiteral("tab_my")},
    };
    const ui::Storyboard board(storyboardName().isEmpty() ? ui::Storyboard::kMain : storyboardName());
    QList<ui::ViewController *> controllers;
    for (const Tab &tab : tabs) {
        ui::ViewController *root = board.instantiate(tab.scene);
        if (!root)
            root = TabScenes::makeStandIn(tab.scene);
        auto *nav = new AppNavigationController(root);
        nav->tabBarItem()->setTitle(tab.title);
        nav->tabBarItem()->setImage(ui::Image::named(tab.icon));
        nav->tabBarItem()->setSelectedImage(ui::Image::named(tab.icon + QStringLiteral("_selected")));
        controllers << nav;
    }
    setViewControllers(controllers);
}

void MainTabBarController::viewDidLoad()
{
    ui::TabBarController::viewDidLoad();
    buildTabs();
    // Only a signed-in user has a token to check; a failed check shows as an error on this
    // controller.
    if (CurrentUserHelper::shared().isLogin()) {
        QPointer<MainTabBarController> self(this);
        AppAPIHelper::shared().getMyAndUserAPI()->checkTokenWithComplete({}, [self](const AppError &error) {
            if (self)
                UIViewControllerCategory::showError(self, error);
        });
    }
    tabBar()->setTintColor(ui::Color::rgb(61, 162, 239));
    loadBoxAlertView();
    // With this delegate set, tabBarControllerShouldSelect runs before each tab selection.
    setDelegate(core::Weak<ui::TabBarControllerDelegate>(this));
}

void MainTabBarController::loadBoxAlertView()
{
    const QRectF app = ui::Screen::main().applicationFrame();
    // A 50-point square 11 points from the right edge, its bottom 92 points above the bottom of
    // the application frame; on a 320 by 568 frame it sits at 259, 426.
    auto *box = new BoxAlertView(QRectF(app.width() - 61, app.height() - 142, 50, 50));
    // Stays hidden until checkIsEverRegisteredWithDeviceId finds an unregistered device.
    box->setHidden(true);
    view()->addSubview(box);
    m_boxAlertView = box;
    QPointer<MainTabBarController> self(this);
    box->jumpBlock = [self](bool cancelled) {
        if (self && !cancelled)
            self->signUp();
    };
    box->winningBlock = [self] {
        if (self)
            self->showWelcome();
    };
}

void MainTabBarController::signUp()
{
    const ui::Storyboard board(storyboardName().isEmpty() ? ui::Storyboard::kMain : storyboardName());
    ui::ViewController *login = board.instantiate(frame::kLoginViewControllerScene);
    if (!login) {
        qWarning() << "sign-up: the sign-in screen is not available";
        return;
    }
    // The sign-in screens' own navigation controller when there is one.
    ui::ViewController *made = board.instantiate(frame::kLoginNavigationControllerScene);
    auto *nav = qobject_cast<ui::NavigationController *>(made);
    // Anything else the storyboard returned is deleted, and a plain AppNavigationController is
    // used instead.
    if (!nav) {
        delete made;
        nav = new AppNavigationController;
    }
    nav->setViewControllers({login});
    presentViewController(nav, true);
    // Pushed without animation on top of the sign-in screen, so the register screen shows first
    // and going back leads to sign-in.
    if (ui::ViewController *registerScreen = board.instantiate(frame::kRegisterViewControllerScene))
        nav->pushViewController(registerScreen, false);
}

void MainTabBarController::showWelcome()
{
    auto *alert = new ui::AlertView(frame::kWelcomeTitle, frame::kWelcomeMessage, frame::kWelcomeCancel,
                                    {frame::kWelcomeGo});
    const int cancel = alert->cancelButtonIndex();
    Block::showWithCompleteBlock(alert, [cancel](qint64 index) {
        // Only the non-cancel button posts the random-live-room notification.
        if (index != cancel)
            core::NotificationCenter::shared().post(frame::kRandomLiveRoomWithQBiNotification);
    });
}

bool MainTabBarController::tabBarControllerShouldSelect(ui::TabBarController *, ui::ViewController *vc)
{
    QList<ui::ViewController *> children;
    if (auto *nav = qobject_cast<ui::NavigationController *>(vc))
        children = nav->viewControllers();
    else if (vc)
        children = vc->childViewControllers();
    if (!children.isEmpty()) {
        // For a navigation controller the first child is its root; a pager found there goes back
        // to page 0.
        if (auto *pager = qobject_cast<BaseTabScrollViewController *>(children.first()))
            pager->setSelectIndex(0);
    }
    return true;
}
