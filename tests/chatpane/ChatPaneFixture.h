#pragma once
// A room stand-in that holds the chat pane as its child, as the room screen does, and records
// what the pane asks of it.
#include "app/models/LiveModels.h"
#include "app/user/CurrentUserHelper.h"
#include "chatpane/PublicChatAdminView.h"
#include "chatpane/PublicChatViewController.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "liveroom/ChatModels.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace chatpanetest {

// Converts UTF-8 literals so the Chinese texts in the tests become correct QStrings.
inline QString u(const char *s) { return QString::fromUtf8(s); }

// Plays both roles the pane looks for, its parent and its delegate, so one object sees every call
// the pane makes upward.
class RoomStandIn : public ui::ViewController, public PublicChatParent, public PublicChatViewControllerDelegate {
public:
    // Tests set qbiReady to true to let the prize button go past the countdown check.
    bool isQBi() const override { return qbiReady; }
    void showTips(const QString &text) override { tips << text; }
    void reportUser(const QSharedPointer<ChatMsg> &msg) override { reported << msg; }

    bool qbiReady = false;
    QStringList tips;
    QList<QSharedPointer<ChatMsg>> reported;
};

// Builds an incoming text message with the given sender id and name; its status is set to
// received, not sending.
inline QSharedPointer<ChatMsg> message(const QString &fromid, const QString &name, const QString &content)
{
    auto msg = ChatMsg::chatMsgWithType(ChatMsgTypeText, content, QString());
    msg->fromid = fromid;
    msg->name = name;
    msg->status = ChatMsgStatusReceived;
    return msg;
}

// The role string goes into uIdentity and decides what a tap on a line offers; isQBi defaults to
// "0", which gives no prize button on join.
inline QSharedPointer<LiveRoomModel> room(const QString &roomid, const QString &role, const QString &isQBi = u("0"))
{
    auto model = QSharedPointer<LiveRoomModel>::create();
    model->roomid = roomid;
    model->name = u("潮汐直播间");
    model->uIdentity = role;
    model->isQBi = isQBi;
    return model;
}

class ChatPaneTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Clears any signed-in user before views are built, so the pane never sees a user left
        // over from another test.
        CurrentUserHelper::resetForTests();
        parent = new RoomStandIn;
        ui::Application::shared().setRootViewController(parent);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
        pane = new PublicChatViewController;
        parent->addChildViewController(pane);
        pane->delegate = core::Weak<PublicChatViewControllerDelegate>(parent, parent);
        parent->view()->addSubview(pane->view());
        // Tests derive list sizes from this frame, for example a table height of 407 - 49.
        pane->view()->setFrame(QRectF(0, 260, 375, 407));
    }
    void TearDown() override
    {
        // Closes every visible button panel so none carries over into the next test.
        for (ui::ButtonPanel *panel : ui::ButtonPanel::visiblePanels())
            panel->dismiss();
        if (CurrentUserHelper::shared().isLogin())
            CurrentUserHelper::shared().logout();
        ui::Application::shared().reset();
    }

    // Lets the pane's queued steps run: the main queue, and the next showing of new lines (at
    // most ten a second).
    static void drain() { core::Scheduler::shared().advance(0.1); }
    // Returns the most recently shown alert, or nullptr when none is visible.
    static ui::AlertView *lastAlert()
    {
        const auto alerts = ui::AlertView::visibleAlerts();
        return alerts.isEmpty() ? nullptr : alerts.last();
    }
    static QString hudText(ui::ViewController *vc)
    {
        // Gives an empty string both when there is no HUD and when it is hidden; the wait loops
        // poll for a non-empty result.
        ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(vc);
        return hud && hud->isShowing() ? hud->labelText() : QString();
    }
    void logInAs(const QString &uid)
    {
        auto user = QSharedPointer<CurrentUserInfo>::create();
        user->uid = uid;
        user->token = u("token-") + uid;
        user->nickName = u("me");
        // Signs in through the shared helper with a null first argument and a user whose token is
        // derived from the uid.
        CurrentUserHelper::shared().login(nullptr, user);
    }
    bool atBottom() const
    {
        ui::TableView *t = pane->tableView();
        // Within half a point of the maximum offset counts as the bottom, which absorbs fractional
        // row heights.
        return qAbs(t->contentOffset().y() - t->maximumOffset().y()) < 0.5;
    }

    RoomStandIn *parent = nullptr;
    PublicChatViewController *pane = nullptr;
};

} // namespace chatpanetest
