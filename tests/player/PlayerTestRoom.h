#pragma once
#include "liveroom/InputBar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "player/MarlinPlayerRoom.h"
#include "player/MarlinPlayerViewController.h"
#include "player/PlayerScenes.h"
#include "player/PlayerTexts.h"
#include "platform/ui/Registry.h"

#include <QStringList>

// A room for the player screen's tests: the player's parent controller, recording every call the
// player makes on it. It turns to landscape while "fullScreen" is set, as the real room does, and
// gives the player the whole screen then.
class PlayerTestRoom : public ui::ViewController, public MarlinPlayerRoom, public MarlinPlayerRoomStreamEnd,
                       public MarlinInputBarDelegate {
    Q_OBJECT
    Q_PROPERTY(bool fullScreen READ fullScreen WRITE setFullScreen)
public:
    PlayerTestRoom()
    {
        connect(&ui::Screen::main(), &ui::Screen::orientationChanged, this, [this] { placePlayer(); });
    }

    bool fullScreen() const { return m_fullScreen; }
    void setFullScreen(bool on)
    {
        m_fullScreen = on;
        fullScreenValues.append(on);
    }

    bool shouldAutorotate() const override { return true; }
    ui::OrientationMask supportedInterfaceOrientations() const override
    {
        return m_fullScreen ? ui::kLandscapeMask : ui::kPortraitMask;
    }
    bool prefersStatusBarHidden() const override { return m_fullScreen; }

    // The player's view: the top of the room in portrait, the whole screen in landscape.
    void placePlayer()
    {
        if (!playerView)
            return;
        const QRectF screen = ui::Screen::main().bounds();
        view()->setFrame(screen);
        playerView->setFrame(m_fullScreen ? screen : QRectF(0, 0, screen.width(), screen.width() * 9 / 16));
    }

    void getMarlinFoodAction(const QString &key) override { calls << QStringLiteral("getMarlinFoodAction:") + key; }
    void shareShow() override { calls << QStringLiteral("shareShow"); }
    void reportShow() override { calls << QStringLiteral("reportShow"); }
    void givePraise() override { calls << QStringLiteral("givePraise"); }
    void giveGift(const QString &giftId) override { calls << QStringLiteral("giveGift:") + giftId; }
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion) override
    {
        calls << QStringLiteral("dismiss:%1:%2").arg(animated).arg(bool(completion));
    }

    void playerStreamDidEnd() override { calls << QStringLiteral("playerStreamDidEnd"); }
    void playerStreamWillRetry() override { calls << QStringLiteral("playerStreamWillRetry"); }

    void viewDidAction(ui::View *, qint64, const QVariant &) override {}
    void inputBarDidKeyboardShow(BaseInputBar *, const QVariantMap &) override {}
    void inputBarDidKeyboardHide(BaseInputBar *, const QVariantMap &) override {}
    void inputBarDidSend(BaseInputBar *bar, const QString &text) override
    {
        lastBar = bar;
        calls << QStringLiteral("inputBarDidSend:") + text;
    }
    void inputBarNotRegister(BaseInputBar *bar) override
    {
        lastBar = bar;
        calls << QStringLiteral("inputBarNotRegister");
    }

    QStringList calls;
    QList<bool> fullScreenValues;
    BaseInputBar *lastBar = nullptr;
    QPointer<ui::View> playerView;

private:
    bool m_fullScreen = false;
};

// A fresh application whose root is a test room hosting a new player screen (null when the scene
// is missing).
inline MarlinPlayerViewController *openPlayerScreenInTestRoom(PlayerTestRoom **roomOut = nullptr)
{
    registerPlayerScenes();
    ui::Application::shared().reset();
    auto *room = new PlayerTestRoom;
    ui::Application::shared().setRootViewController(room);
    auto *screen = qobject_cast<MarlinPlayerViewController *>(ui::Storyboard().instantiate(player::kPlayerScene));
    if (roomOut)
        *roomOut = room;
    if (!screen)
        return nullptr;
    room->addChildViewController(screen);
    room->view()->addSubview(screen->view());
    room->playerView = screen->view();
    room->placePlayer();
    return screen;
}
