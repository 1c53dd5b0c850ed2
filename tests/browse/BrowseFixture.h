#pragma once
// What the browse tests share: the scenes registered, a room scene and a web page scene that
// record what they were opened with, the room entry recorded, a shown window, and a sign-in.
#include "app/api/AppAPIHelper.h"
#include "app/frame/RoomEntry.h"
#include "app/models/UserModels.h"
#include "app/user/CurrentUserHelper.h"
#include "browse/BrowseScenes.h"
#include "platform/core/Keychain.h"
#include "platform/core/Variant.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Registry.h"
#include "platform/ui/Window.h"
#include "tests/support/SignIn.h"
#include "tests/support/TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>

// Stands in for a scene of a higher layer: remembers the scenes made and their keys.
class RecordingScene : public ui::ViewController {
    Q_OBJECT
public:
    static inline QList<QPointer<RecordingScene>> made;
};

class BrowseFixture : public testing::Test {
protected:
    void SetUp() override
    {
        BrowseScenes::registerScenes();
        core::Keychain::useInMemoryStore(true);
        core::Keychain::resetForTests();
        CurrentUserHelper::resetForTests();
        RecordingScene::made.clear();
        openedRooms.clear();
        for (const QString &scene : {QStringLiteral("MarlinBroadcastRoomController"), QStringLiteral("WebViewController")}) {
            ui::Storyboard::registerScene(ui::Storyboard::kMain, scene, [] {
                auto *vc = new RecordingScene;
                RecordingScene::made << vc;
                return static_cast<ui::ViewController *>(vc);
            });
        }
        RoomEntry::reset();
        RoomEntry::setOpenRoom([this](ui::ViewController *, const QString &id) { openedRooms << id; });
    }
    void TearDown() override
    {
        RoomEntry::reset();
        ui::Application::shared().setRootViewController(new ui::ViewController);
    }

    // Shows the controller inside a navigation controller as the window's root.
    ui::NavigationController *show(ui::ViewController *vc)
    {
        auto *nav = new ui::NavigationController(vc);
        ui::Application::shared().setRootViewController(nav);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
        vc->view()->layoutIfNeeded();
        return nav;
    }

    // Signs the fixture's account in through the service the test runs against.
    static void signInOnService() { ASSERT_TRUE(testsupport::signInFirst()); }

    static RecordingScene *lastScene()
    {
        for (qsizetype i = RecordingScene::made.size() - 1; i >= 0; --i) {
            if (RecordingScene::made.at(i))
                return RecordingScene::made.at(i);
        }
        return nullptr;
    }

    QStringList openedRooms;
};
