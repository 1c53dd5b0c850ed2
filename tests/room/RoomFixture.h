/*
 * Every room test starts from the same known state, set up in a fixed order: scenes are
 * registered, requests point at a dead port, reachability is faked, the user is cleared, and then
 * a fresh root screen goes into a shown key window. TearDown first dismisses any panels and the
 * open room while the window still exists, then logs the user out. It then resets the application
 * and reachability, and finally runs advance(0) so that whatever those steps queued on the manual
 * clock runs before the next test.
 */
#pragma once
// What the room tests share: the scenes registered, a root screen in a shown window, the room
// opened through its entry, a room record made by hand, a signed-in user, and readers for tips
// and alerts.
#include "app/frame/RoomEntry.h"
#include "app/models/LiveModels.h"
#include "app/models/UserModels.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "room/MarlinBroadcastRoomController.h"
#include "room/RoomScenes.h"

#include <gtest/gtest.h>

namespace roomtest {

// Converts a UTF-8 literal, so the Chinese texts in the tests compare equal to the room's
// QStrings.
inline QString u(const char *s) { return QString::fromUtf8(s); }
// Room ids are 32 characters long.
inline QString roomId(char c = 'a') { return QString(32, QLatin1Char(c)); }

class RoomFixture : public testing::Test {
protected:
    void SetUp() override
    {
        registerRoomScenes();
        // No service here: requests go to a closed loopback port and fail later, unseen.
        core::Bundle::set(QStringLiteral("apiHost"), QStringLiteral("127.0.0.1:9"));
        net::Reachability::shared().reset();
        net::Reachability::shared().setFakeMode(true);
        CurrentUserHelper::resetForTests();
        root = new ui::ViewController;
        ui::Application::shared().setRootViewController(root);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
    }
    void TearDown() override
    {
        for (ui::ButtonPanel *panel : ui::ButtonPanel::visiblePanels())
            panel->dismiss();
        if (MarlinBroadcastRoomController *room = MarlinBroadcastRoomController::currentRoomController())
            room->dismissViewControllerAnimated(false, {});
        if (CurrentUserHelper::shared().isLogin())
            CurrentUserHelper::shared().logout();
        ui::Application::shared().reset();
        net::Reachability::shared().reset();
        core::Scheduler::shared().advance(0);
    }

    // Logs a user in directly, with no request. The token is derived from the uid, so uid 123
    // gives token-123.
    static void signIn(const QString &uid = QStringLiteral("123"), const QString &name = QStringLiteral("Fox"))
    {
        auto user = QSharedPointer<CurrentUserInfo>::create();
        user->uid = uid;
        user->nickName = name;
        user->token = QStringLiteral("token-") + uid;
        user->bi = QStringLiteral("20");
        CurrentUserHelper::shared().login(nullptr, user);
    }

    static QSharedPointer<LiveRoomModel> record(const QString &id = roomId())
    {
        auto m = QSharedPointer<LiveRoomModel>::create();
        m->roomid = id;
        m->name = u("夜间上分");
        m->nickName = u("小鹿");
        m->gameName = u("王者荣耀");
        m->online = QStringLiteral("1");
        m->imUrl = QStringLiteral("127.0.0.1");
        m->imPort = QStringLiteral("9");
        m->imRoom = QStringLiteral("room1");
        m->imConference = QStringLiteral("conference.localhost");
        m->number = QStringLiteral("5");
        m->baseNumber = QStringLiteral("100");
        m->multipleNumber = QStringLiteral("3");
        m->relation = QStringLiteral("36");
        m->isRelation = QStringLiteral("0");
        m->bi = QStringLiteral("20");
        m->isGet = QStringLiteral("1");
        m->time = QStringLiteral("3");
        m->flowerStock = QStringLiteral("2");
        m->maxNumber = QStringLiteral("5");
        m->flowerTime = QStringLiteral("5");
        m->ticketNum = QStringLiteral("3");
        m->isGag = QStringLiteral("0");
        m->isQBi = QStringLiteral("0");
        return m;
    }

    // Opens the room through its entry and hands it the record as the request would.
    MarlinBroadcastRoomController *open(const QSharedPointer<LiveRoomModel> &m = record())
    {
        // If the entry opened no room, currentRoomController is null and no record is given.
        MarlinBroadcastRoomController::marlinRoomWithController(root, m->roomid);
        MarlinBroadcastRoomController *room = MarlinBroadcastRoomController::currentRoomController();
        if (room)
            room->didRequestComplete(core::wrap(m));
        return room;
    }

    static QString tip(ui::ViewController *vc)
    {
        // Returns the text only while the HUD shows, so a hidden HUD reads as an empty string.
        ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(vc);
        return hud && hud->isShowing() ? hud->labelText() : QString();
    }
    static ui::AlertView *lastAlert()
    {
        // The most recent visible alert is last in the list; the result is null when none shows.
        const auto alerts = ui::AlertView::visibleAlerts();
        return alerts.isEmpty() ? nullptr : alerts.last();
    }

    // Created anew in each SetUp as the application's root screen.
    ui::ViewController *root = nullptr;
};

} // namespace roomtest
