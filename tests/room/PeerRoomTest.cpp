// The room screen against the local service and its chat server: the record, the chat, gifts,
// subscribe, report, the box and the day-ticket strip, logging in inside the room.
#include "app/api/AppAPIHelper.h"
#include "liveroom/GiftIds.h"
#include "platform/ui/TextField.h"
#include "platform/xmpp/Stream.h"
#include "tests/room/RoomFixture.h"
#include "tests/support/Prosody.h"
#include "tests/support/Replies.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/SignIn.h"
#include "tests/support/TestSupport.h"

#include <memory>

using namespace roomtest;
using testsupport::waitUntil;

namespace {

const QString kRoom1 = QStringLiteral("4f9a1c2e7b3d4e5f8a9b0c1d2e3f4a5b");
const QString kRelationPath = QStringLiteral("/mobile/live/relation.html");
const QString kReportPath = QStringLiteral("/mobile/settings/gamesuggest.html");
const QString kBoxPath = QStringLiteral("/mobile/live/getBi.html");
const QString kRankPath = QStringLiteral("/mobile/live/ticketRank.html");

class PeerRoom : public testsupport::ServiceSuite<RoomFixture> {
protected:
    static void SetUpTestSuite()
    {
        prosody = new testsupport::Prosody;
        ASSERT_TRUE(prosody->start()) << prosody->error().toStdString();
        ASSERT_NO_FATAL_FAILURE(testsupport::startService(service, testsupport::chatArgs(*prosody)));
        // The service owns every room before a viewer comes.
        ASSERT_TRUE(waitUntil([] {
            const QJsonObject state = service->testRoute(QStringLiteral("/test/chat/state"));
            const QJsonObject rooms = state.value(QStringLiteral("rooms")).toObject();
            return state.value(QStringLiteral("signedIn")).toBool() && rooms.value(QStringLiteral("room1")).toBool();
        }, 15000)) << service->log().toStdString();
    }
    static void TearDownTestSuite()
    {
        service.reset();
        delete prosody;
        prosody = nullptr;
    }

    static bool signInFirst() { return testsupport::signInFirst(); }

    // Opens room 1 through the entry and waits for its record and its chat.
    MarlinBroadcastRoomController *openRoom1()
    {
        MarlinBroadcastRoomController::marlinRoomWithController(root, kRoom1);
        MarlinBroadcastRoomController *room = MarlinBroadcastRoomController::currentRoomController();
        if (!room || !waitUntil([room] { return room->liveModel() != nullptr; }))
            return nullptr;
        if (!waitUntil([room] { return room->marlinMultiChatHelper() && room->marlinMultiChatHelper()->isJoin(); }))
            return nullptr;
        return room;
    }

    static bool hasRowContaining(MarlinBroadcastRoomController *room, const QString &text)
    {
        for (const QVariant &row : room->publicChatControl()->dataArray) {
            if (row.value<ui::StyledText>().plainText().contains(text))
                return true;
        }
        return false;
    }
    static int requestCount(const QString &path) { return int(service->requestsTo(path).size()); }

    static inline testsupport::Prosody *prosody = nullptr;
};

// Counts what a chat stream reports of the messages it sends (after the room's own helper heard it).
struct SendWatch : QObject, xmpp::StreamDelegate {
    void streamDidSendMessage(xmpp::Stream *, const xmpp::Element &) override { ++sent; }
    void streamDidFailToSendMessage(xmpp::Stream *, const xmpp::Element &, const xmpp::StreamError &) override
    {
        ++failed;
    }
    int sent = 0;
    int failed = 0;
};

} // namespace

TEST_F(PeerRoom, LiveRoomLoadsJoinsTheChatSendsAndGivesAFlowerAtTheCeiling)
{
    ASSERT_TRUE(signInFirst());
    MarlinBroadcastRoomController *room = openRoom1();
    ASSERT_NE(room, nullptr) << service->log().toStdString();
    EXPECT_EQ(room->title(), u("潮汐小鹿的直播间"));
    EXPECT_EQ(room->marlinPlayControl()->liveInfo(), room->liveModel()); // playing
    const ChatConfiguration *config = room->marlinMultiChatHelper()->chatCofnig();
    EXPECT_EQ(config->userID, QStringLiteral("10001"));
    EXPECT_EQ(config->roomName, room->liveModel()->roomName());
    ASSERT_NE(room->timeFactory(), nullptr);
    EXPECT_TRUE(room->timeFactory()->timeOperateDic.contains(kQBiTimerKey)); // room 1 offers the prize
    EXPECT_EQ(room->segmentControl()->praiseNumberLabel()->text(), room->liveModel()->relation);

    // The service's notice waits in the room's history.
    ASSERT_TRUE(waitUntil([room] { return !room->systemNoticeView()->isHidden(); }));
    EXPECT_FALSE(room->systemNoticeButton()->currentTitle().isEmpty());

    // Our own line shows at once.
    const qsizetype rows = room->publicChatControl()->dataArray.size();
    room->inputBarDidSend(room->inputBar(), QStringLiteral("hello room"));
    ASSERT_EQ(room->publicChatControl()->dataArray.size(), rows + 1);
    EXPECT_EQ(core::unwrap<ChatMsg>(room->publicChatControl()->dataArray.last())->content, QStringLiteral("hello room"));

    // A flower given at the ceiling restarts the refill and shows the reply; the chat's gift
    // message adds the gift line.
    auto m = room->liveModel();
    ASSERT_EQ(BaseModel::integerValue(m->flowerStock), BaseModel::integerValue(m->maxNumber));
    EXPECT_FALSE(room->timeFactory()->timeOperateDic.contains(kFlowerGiftId));
    room->giveGift(kFlowerGiftId);
    ASSERT_TRUE(waitUntil([m] { return BaseModel::integerValue(m->flowerStock) == BaseModel::integerValue(m->maxNumber) - 1; }));
    EXPECT_EQ(room->timeFactory()->timeOperateDic.value(kFlowerGiftId), m->flowerTime);
    EXPECT_EQ(tip(room), u("送给潮汐小鹿 1朵鲜花"));
    EXPECT_EQ(room->giftView()->flowerNumber()->text(), m->flowerStock);
    EXPECT_TRUE(waitUntil([room] { return hasRowContaining(room, u("赠送给主播")); }));
}

TEST_F(PeerRoom, SubscribeReportBoxAndTheClosedTicketStrip)
{
    ASSERT_TRUE(signInFirst());
    MarlinBroadcastRoomController *room = openRoom1();
    ASSERT_NE(room, nullptr);
    auto m = room->liveModel();
    ASSERT_EQ(m->isRelation, QStringLiteral("1"));
    const qint64 subscribers = BaseModel::integerValue(m->relation);

    // Unsubscribing asks first: "否" sends nothing, "是" sends and counts one less.
    room->givePraise();
    ASSERT_NE(lastAlert(), nullptr);
    EXPECT_EQ(lastAlert()->title(), u("取消订阅"));
    EXPECT_EQ(lastAlert()->message(), u("收不到开播信息,是否取消？"));
    lastAlert()->pressButton(1);
    room->givePraise();
    lastAlert()->pressButton(0);
    ASSERT_TRUE(waitUntil([m] { return m->isRelation == QLatin1String("0"); }));
    EXPECT_EQ(BaseModel::integerValue(m->relation), subscribers - 1);
    EXPECT_EQ(tip(room), u("已取消订阅"));
    EXPECT_EQ(room->segmentControl()->praiseNumberLabel()->text(), m->relation);
    const auto relationRequests = service->requestsTo(kRelationPath);
    ASSERT_EQ(relationRequests.size(), 1);
    EXPECT_EQ(relationRequests[0].value(QStringLiteral("type")).toString(), QStringLiteral("0"));
    // Subscribing goes at once.
    room->givePraise();
    ASSERT_TRUE(waitUntil([m] { return m->isRelation == QLatin1String("1"); }));
    EXPECT_EQ(BaseModel::integerValue(m->relation), subscribers);
    EXPECT_EQ(tip(room), u("订阅成功"));

    // A blank report sends nothing; a written one is sent with the room id.
    room->reportShow();
    ASSERT_NE(lastAlert(), nullptr);
    EXPECT_EQ(lastAlert()->title(), u("请输入举报内容"));
    lastAlert()->textField()->setText(QStringLiteral("   "));
    lastAlert()->pressButton(1);
    room->reportShow();
    lastAlert()->textField()->setText(u("违规内容"));
    lastAlert()->pressButton(1);
    ASSERT_TRUE(waitUntil([room] { return tip(room) == u("举报成功"); }));
    const auto reports = service->requestsTo(kReportPath);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].value(QStringLiteral("note")).toString(), u("roomId:") + kRoom1 + u("@违规内容"));

    // Two quick taps on the box make one claim.
    room->getMarlinFoodAction(kMarlinFoodGiftId);
    room->getMarlinFoodAction(kMarlinFoodGiftId);
    ASSERT_TRUE(waitUntil([room] { return !room->isGetGift; }));
    EXPECT_EQ(requestCount(kBoxPath), 1);

    // A strip closed while its rank request runs stays closed.
    const int ranks = requestCount(kRankPath);
    room->getMeHttpWithDayTickets();
    room->dayTicketsView()->closedButtonAction();
    ASSERT_TRUE(waitUntil([ranks] { return requestCount(kRankPath) == ranks + 1; }));
    ASSERT_TRUE(testsupport::waitForReplies()); // its reply came back
    EXPECT_EQ(room->dayTicketsView(), nullptr);
    EXPECT_TRUE(room->fatherView()->findChildren<DayTicketsView *>().isEmpty() ||
                room->fatherView()->findChildren<DayTicketsView *>().first()->superview() == nullptr);
}

TEST_F(PeerRoom, LoggingInInsideTheRoomRejoinsUnderTheUserAndStartsTheCountdowns)
{
    MarlinBroadcastRoomController *room = openRoom1();
    ASSERT_NE(room, nullptr);
    MarlinMultiChatHelper *guestHelper = room->marlinMultiChatHelper();
    EXPECT_TRUE(guestHelper->isAnonymous());
    EXPECT_EQ(room->timeFactory(), nullptr);
    EXPECT_EQ(room->giftView()->flowerNumber()->text(), QStringLiteral("N"));

    // Subscribing asks a guest to log in.
    room->givePraise();
    ASSERT_NE(lastAlert(), nullptr);
    EXPECT_EQ(lastAlert()->title(), u("登录后才可以订阅哦"));
    lastAlert()->pressButton(0);

    ASSERT_TRUE(signInFirst());
    ASSERT_TRUE(waitUntil([room, guestHelper] {
        return room->marlinMultiChatHelper() && room->marlinMultiChatHelper() != guestHelper &&
               room->marlinMultiChatHelper()->isJoin();
    }));
    EXPECT_EQ(room->marlinMultiChatHelper()->chatCofnig()->userName, u("潮汐观众"));
    EXPECT_NE(room->timeFactory(), nullptr);
    EXPECT_EQ(room->liveModel()->isRelation, QStringLiteral("1")); // the user's own record
    EXPECT_EQ(room->giftView()->flowerNumber()->text(), room->liveModel()->flowerStock);
}

// The record asked for after a login does not come (the service is out of reach for it): the room
// keeps its record and joins the chat again under the user, so the chat still works.
TEST_F(PeerRoom, ALoginWhoseRecordDoesNotComeKeepsAWorkingChat)
{
    MarlinBroadcastRoomController *room = openRoom1();
    ASSERT_NE(room, nullptr);
    MarlinMultiChatHelper *guestHelper = room->marlinMultiChatHelper();
    const QSharedPointer<LiveRoomModel> guestRecord = room->liveModel();

    const QSharedPointer<CurrentUserInfo> user =
        testsupport::accountRecord(QStringLiteral("13800000001"), QStringLiteral("velmora123"));
    ASSERT_TRUE(user);
    core::Bundle::set(QStringLiteral("apiHost"), QStringLiteral("127.0.0.1:9"));
    CurrentUserHelper::shared().login(nullptr, user);

    ASSERT_TRUE(waitUntil([room, guestHelper] {
        return room->marlinMultiChatHelper() && room->marlinMultiChatHelper() != guestHelper &&
               room->marlinMultiChatHelper()->isJoin();
    })) << "the room was left without chat";
    EXPECT_EQ(room->liveModel(), guestRecord);
    EXPECT_EQ(room->marlinMultiChatHelper()->chatCofnig()->userID, QStringLiteral("10001"));

    // A line typed now goes out: it is not marked as failed once the stream has sent it.
    SendWatch watch;
    room->marlinMultiChatHelper()->stream()->addDelegate(core::Weak<xmpp::StreamDelegate>(&watch, &watch));
    room->inputBarDidSend(room->inputBar(), QStringLiteral("still here"));
    auto line = core::unwrap<ChatMsg>(room->publicChatControl()->dataArray.last());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->content, QStringLiteral("still here"));
    ASSERT_TRUE(waitUntil([&] { return watch.sent + watch.failed > 0; }));
    EXPECT_EQ(watch.failed, 0);
    EXPECT_NE(line->status, ChatMsgStatusSendFailed);
}

// The record request fails: the error policy's tip, and over the black player the stop view with
// a way out and a retry; no chat input goes nowhere meanwhile. The retry loads the room.
TEST_F(PeerRoom, AFailedRecordShowsTheWayOutAndARetryThatLoadsTheRoom)
{
    core::Bundle::set(QStringLiteral("apiHost"), QStringLiteral("127.0.0.1:9")); // the service is out of reach
    MarlinBroadcastRoomController::marlinRoomWithController(root, kRoom1);
    MarlinBroadcastRoomController *room = MarlinBroadcastRoomController::currentRoomController();
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([room] { return room->stopingView() != nullptr; }));
    EXPECT_EQ(tip(room), u("网络异常"));
    StopPlayingView *stop = room->stopingView();
    EXPECT_TRUE(stop->isRetry());
    EXPECT_EQ(stop->button()->currentTitle(), u("离开直播间"));
    EXPECT_EQ(stop->retryButton()->currentTitle(), u("重新加载"));
    EXPECT_TRUE(room->inputBar()->isHidden());
    EXPECT_TRUE(room->giftView()->isHidden());

    // The service answers again: the retry loads the record, takes the stop view away and joins.
    core::Bundle::set(QStringLiteral("apiHost"), service->hostPort());
    stop->retryButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(room->stopingView(), nullptr);
    ASSERT_TRUE(waitUntil([room] { return room->liveModel() != nullptr; }));
    EXPECT_EQ(room->stopingView(), nullptr);
    EXPECT_FALSE(room->inputBar()->isHidden());
    EXPECT_EQ(room->marlinPlayControl()->liveInfo(), room->liveModel());
    ASSERT_TRUE(waitUntil([room] { return room->marlinMultiChatHelper() && room->marlinMultiChatHelper()->isJoin(); }));

    // A room the service does not know: its own text, and the way out leaves.
    const QString unknown(32, QLatin1Char('z'));
    MarlinBroadcastRoomController::marlinRoomWithController(root, unknown);
    room = MarlinBroadcastRoomController::currentRoomController();
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([room] { return room->stopingView() != nullptr; }));
    EXPECT_FALSE(tip(room).isEmpty());
    EXPECT_NE(tip(room), u("网络异常"));
    room->stopingView()->button()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(MarlinBroadcastRoomController::currentRoomController(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}
