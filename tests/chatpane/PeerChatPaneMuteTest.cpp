// The administrator's mute against the local service: what is sent and how each answer shows.
#include "tests/chatpane/ChatPaneFixture.h"

#include "app/api/AppAPIHelper.h"
#include "app/models/UserModels.h"
#include "platform/core/Bundle.h"
#include "platform/ui/Control.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/SignIn.h"
#include "tests/support/TestSupport.h"

#include <QJsonObject>

using namespace chatpanetest;

namespace {

// Seed data of the local service: account 10001 administers this room and nobody else's.
const QString kAdminRoom = u("4f9a1c2e7b3d4e5f8a9b0c1d2e3f4a5b");
const QString kOtherRoom = u("9c8b7a6d5e4f4a3b2c1d0e9f8a7b6c5d");
const QString kMuzzled = u("/mobile/user/muzzled.html");

class PeerChatPane : public ChatPaneTest {
protected:
    void SetUp() override
    {
        ChatPaneTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(testsupport::startService(service));
        ASSERT_TRUE(testsupport::signInFirst());
    }
    void TearDown() override
    {
        ChatPaneTest::TearDown();
        service.reset();
    }

    // Taps the line of `fromid`, presses mute in the popup and confirms.
    void muteThroughThePopup(const QString &roomid, const QString &fromid)
    {
        pane->followParent(room(roomid, u("2")));
        pane->addMsgWithArray(core::wrap(message(fromid, u("北岸"), u("hello"))), true);
        drain();
        pane->tableView()->tapRowAtIndexPath({0, int(pane->dataArray.size()) - 1});
        ASSERT_NE(pane->currentChatAdminView(), nullptr);
        pane->currentChatAdminView()->muteButton()->sendActions(ui::ControlEvent::TouchUpInside);
        ui::AlertView *alert = lastAlert();
        ASSERT_NE(alert, nullptr);
        ASSERT_EQ(alert->message(), u("是否将【北岸】禁言"));
        alert->pressButton(1);
    }

    std::unique_ptr<testsupport::DevService> service;
};

TEST_F(PeerChatPane, ConfirmedMuteSendsTypeThreeForThatUser)
{
    muteThroughThePopup(kAdminRoom, u("10002"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !hudText(pane).isEmpty(); }));
    EXPECT_EQ(hudText(pane), u("禁言成功"));

    const QList<QJsonObject> sent = service->requestsTo(kMuzzled);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(u("roomId")).toString(), kAdminRoom);
    EXPECT_EQ(sent.first().value(u("userId")).toString(), u("10002"));
    EXPECT_EQ(sent.first().value(u("type")).toString(), u("3"));
    EXPECT_EQ(sent.first().value(u("token")).toString(), CurrentUserHelper::shared().token());
}

TEST_F(PeerChatPane, RefusedMuteShowsTheServiceReason)
{
    // The record claims a role the service does not grant in this room.
    muteThroughThePopup(kOtherRoom, u("10003"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !hudText(pane).isEmpty(); }));
    EXPECT_EQ(hudText(pane), u("没有禁言权限"));
    EXPECT_EQ(service->requestsTo(kMuzzled).size(), 1);
}

} // namespace
