// The room's events and countdowns on the manual clock: sending, mutes, stop messages, members,
// the notice bar, logout, the day-ticket minute and the treasure-box clock.
#include "account/ShareControlView.h"
#include "liveroom/GiftIds.h"
#include "player/MarlinPlayerViewController.h"
#include "room/SimpleWebViewController.h"
#include "tests/room/RoomFixture.h"
#include "tests/support/Replies.h"
#include "tests/support/TestSupport.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

#include <QFontMetricsF>

using namespace roomtest;

namespace {

class UiRoomEvents : public RoomFixture {
protected:
    void SetUp() override
    {
        RoomFixture::SetUp();
        signIn();
        room = open();
        ASSERT_NE(room, nullptr);
    }
    qsizetype rows() const { return room->publicChatControl()->dataArray.size(); }
    QString chatTitle() const { return room->segmentControl()->segmentControl()->titles().value(0); }
    void notice(const QString &text, const QString &url = {})
    {
        auto n = QSharedPointer<SystemNoticeModel>::create();
        n->systemMsg = text;
        n->urlString = url;
        room->chatHelperDidReceiveSystemNotice(nullptr, n);
    }
    static QSharedPointer<ChatUserModel> member(const QString &id, bool robot = false)
    {
        auto m = QSharedPointer<ChatUserModel>::create(id, QStringLiteral("Cat"));
        m->isRobot = robot;
        return m;
    }
    MarlinBroadcastRoomController *room = nullptr;
};

} // namespace

TEST_F(UiRoomEvents, SendingKeepsThreeSecondsBetweenMessages)
{
    // Seconds since the previous attempt, the text, whether it goes out, the tip.
    const struct {
        double after;
        const char *text;
        bool sent;
        const char *tip;
    } steps[] = {
        {0, "first", true, ""},            // the first message always passes
        {2, "too soon", false, "发言过快,3秒后尝试"},
        {3.5, "later", true, ""},          // 5.5 s after the last one that went
        {1, "   ", false, "发言过快,3秒后尝试"}, // blank within 3 s: the tip
        {3.5, "  ", false, ""},            // blank otherwise: nothing, but a new window starts
        {2, "x", false, "发言过快,3秒后尝试"},
        {1.1, "y", true, ""},
    };
    for (const auto &s : steps) {
        core::Scheduler::shared().advance(s.after);
        QRVUIViewControllerCategory::hiddenProgress(room);
        const qsizetype before = rows();
        room->inputBarDidSend(room->inputBar(), u(s.text));
        EXPECT_EQ(rows(), before + (s.sent ? 1 : 0)) << s.text;
        EXPECT_EQ(tip(room), u(s.tip)) << s.text;
    }
    // The line carries the sender and the escaped text.
    auto last = core::unwrap<ChatMsg>(room->publicChatControl()->dataArray.last());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->content, QStringLiteral("y"));
    EXPECT_EQ(last->fromid, QStringLiteral("123"));
}

// The chat here never joins (nobody listens on its port): a typed line is kept and marked as not
// sent instead of looking sent; a line the chat reports as failed is marked the same way.
TEST_F(UiRoomEvents, ALineThatCannotGoOutIsMarkedAsNotSent)
{
    ASSERT_NE(room->marlinMultiChatHelper(), nullptr);
    ASSERT_FALSE(room->marlinMultiChatHelper()->room() && room->marlinMultiChatHelper()->room()->isJoined());
    const qsizetype before = rows();
    room->inputBarDidSend(room->inputBar(), u("你好[0x1f604]"));
    ASSERT_EQ(rows(), before + 1);
    auto unsent = core::unwrap<ChatMsg>(room->publicChatControl()->dataArray.last());
    ASSERT_TRUE(unsent);
    EXPECT_EQ(unsent->status, ChatMsgStatusSendFailed);
    EXPECT_EQ(unsent->content, u("你好[0x1f604]"));
    EXPECT_EQ(unsent->fromid, QStringLiteral("123"));
    EXPECT_EQ(room->publicChatControl()->chatMsgConversionAttributed(rows() - 1).value<ui::StyledText>().plainText(),
              u("Fox:你好😄 (发送失败)"));

    // The chat's own report of a failed send (a line echoed while the stream went down).
    auto echoed = ChatMsg::chatMsgWithType(ChatMsgTypeText, u("later"), QString());
    echoed->fromid = QStringLiteral("123");
    echoed->name = u("Fox");
    echoed->status = ChatMsgStatusSending;
    room->chatHelperDidReceiveMessage(room->marlinMultiChatHelper(), echoed);
    room->chatHelperDidSendForUUIDStatus(room->marlinMultiChatHelper(), echoed->uuid, ChatMsgStatusSent);
    EXPECT_EQ(echoed->status, ChatMsgStatusSending);
    room->chatHelperDidSendForUUIDStatus(room->marlinMultiChatHelper(), echoed->uuid, ChatMsgStatusSendFailed);
    EXPECT_EQ(echoed->status, ChatMsgStatusSendFailed);
    EXPECT_TRUE(room->publicChatControl()->chatMsgConversionAttributed(rows() - 1).value<ui::StyledText>().plainText().endsWith(
        u("(发送失败)")));
}

TEST_F(UiRoomEvents, MuteAndUnmuteOfTheViewerGateSending)
{
    auto mute = QSharedPointer<NoTalkModel>::create();
    mute->uId = QStringLiteral("999");
    mute->uName = QStringLiteral("Cat");
    mute->execName = QStringLiteral("Boss");
    mute->timeDes = u("24小时");
    const qsizetype before = rows();
    room->chatHelperNoTalkWithModel(nullptr, mute); // someone else: only the line
    EXPECT_EQ(room->liveModel()->isGag, QStringLiteral("0"));
    mute->uId = QStringLiteral("123");
    mute->uName = QStringLiteral("Fox");
    room->chatHelperNoTalkWithModel(nullptr, mute);
    EXPECT_EQ(room->liveModel()->isGag, QStringLiteral("1"));
    EXPECT_EQ(rows(), before + 2);
    EXPECT_EQ(room->publicChatControl()->dataArray.last().value<ui::StyledText>().plainText().contains(u("Boss将 Fox 禁言24小时")), true);

    room->inputBarDidSend(room->inputBar(), QStringLiteral("hi"));
    EXPECT_EQ(tip(room), u("您已被禁止在该房间发言"));
    EXPECT_EQ(rows(), before + 2);

    auto unmute = QSharedPointer<ResumeTalkModel>::create();
    unmute->uId = QStringLiteral("123");
    unmute->uName = QStringLiteral("Fox");
    unmute->execName = QStringLiteral("Boss");
    room->chatHelperCanTalkWithModel(nullptr, unmute);
    EXPECT_EQ(room->liveModel()->isGag, QStringLiteral("0"));
    EXPECT_TRUE(room->publicChatControl()->dataArray.last().value<ui::StyledText>().plainText().contains(u("Boss将 Fox 解除禁言")));
    room->inputBarDidSend(room->inputBar(), QStringLiteral("hi"));
    EXPECT_EQ(rows(), before + 4);
}

TEST_F(UiRoomEvents, OnlyTheFirstStopMessageAsksAndItsButtonLeaves)
{
    // A "started" status asks nothing and leaves the later stop free to tell the viewer.
    room->chatHelperDidRoomStatus(nullptr, 1);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().isEmpty());
    EXPECT_FALSE(room->isStopPlay);
    room->chatHelperDidRoomStatus(nullptr, 2);
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1);
    ui::AlertView *alert = lastAlert();
    EXPECT_EQ(alert->title(), u("已停播"));
    EXPECT_EQ(alert->buttonTitle(0), u("确定"));
    room->chatHelperDidRoomStatus(nullptr, 3);
    room->chatHelperDidRoomStatus(nullptr, 2);
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1);
    alert->pressButton(0);
    EXPECT_EQ(MarlinBroadcastRoomController::currentRoomController(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(UiRoomEvents, MembersChangeTheShownCountAndAddJoinLines)
{
    EXPECT_EQ(chatTitle(), u("聊天(115)")); // the record's own count first
    qsizetype lines = rows();
    room->chatHelperDidJoinMember(nullptr, member(QStringLiteral("77")));
    EXPECT_EQ(chatTitle(), u("聊天(118)"));
    EXPECT_EQ(rows(), ++lines);
    EXPECT_EQ(room->publicChatControl()->dataArray.last().value<ui::StyledText>().plainText(), u("Cat 进入直播间"));
    room->chatHelperDidLeaveMember(nullptr, member(QStringLiteral("77")));
    EXPECT_EQ(chatTitle(), u("聊天(115)"));

    // Robots count for nothing; the system sender and guests count but get no line; we are us.
    room->chatHelperDidJoinMember(nullptr, member(QStringLiteral("55"), true));
    room->chatHelperDidLeaveMember(nullptr, member(QStringLiteral("55"), true));
    EXPECT_EQ(chatTitle(), u("聊天(115)"));
    room->chatHelperDidJoinMember(nullptr, member(QStringLiteral("10000")));
    room->chatHelperDidJoinMember(nullptr, member(QStringLiteral("0")));
    EXPECT_EQ(chatTitle(), u("聊天(121)"));
    room->chatHelperDidJoinMember(nullptr, member(QStringLiteral("123")));
    room->chatHelperDidLeaveMember(nullptr, member(QStringLiteral("123")));
    EXPECT_EQ(chatTitle(), u("聊天(121)"));
    EXPECT_EQ(rows(), lines);

    // More leaves than joins (a chat that rejoined after the service came back) never count
    // below nobody: the count stays at 0 and the next join shows 1.
    room->liveModel()->number = QStringLiteral("0");
    room->liveModel()->baseNumber = QStringLiteral("0");
    room->liveModel()->multipleNumber = QStringLiteral("1");
    room->chatHelperDidLeaveMember(nullptr, member(QStringLiteral("77")));
    EXPECT_EQ(room->liveModel()->number, QStringLiteral("0"));
    EXPECT_EQ(chatTitle(), u("聊天(0)"));
    room->chatHelperDidJoinMember(nullptr, member(QStringLiteral("77")));
    EXPECT_EQ(chatTitle(), u("聊天(1)"));
    // A negative base from the record shows 0 too, whatever the members do.
    room->liveModel()->baseNumber = QStringLiteral("-5");
    room->chatHelperDidLeaveMember(nullptr, member(QStringLiteral("77")));
    EXPECT_EQ(chatTitle(), u("聊天(0)"));
    // The count itself is a plain integer; the shown sum reads it as 32 bits and holds at the
    // 32-bit ceiling instead of wrapping to a negative.
    room->liveModel()->baseNumber = QStringLiteral("0");
    room->liveModel()->number = QStringLiteral("2147483647");
    room->chatHelperDidJoinMember(nullptr, member(QStringLiteral("78")));
    EXPECT_EQ(room->liveModel()->number, QStringLiteral("2147483648"));
    EXPECT_EQ(chatTitle(), u("聊天(214748.4W)"));
    room->liveModel()->baseNumber = QStringLiteral("1");
    room->chatHelperDidLeaveMember(nullptr, member(QStringLiteral("78")));
    room->chatHelperDidJoinMember(nullptr, member(QStringLiteral("78")));
    EXPECT_EQ(chatTitle(), u("聊天(214748.4W)"));
}

TEST_F(UiRoomEvents, TheNoticeBarScrollsOnlyWhatDoesNotFit)
{
    ui::ScrollView *scroll = room->systemNoticeButtonScroll();
    const double barWidth = scroll->frame().width();
    const QFontMetricsF metrics(room->systemNoticeButton()->titleFont());
    // The longest text that still fits, and one character more.
    QString fits = QStringLiteral("a");
    while (metrics.size(Qt::TextSingleLine, fits + QLatin1Char('a')).width() <= barWidth)
        fits += QLatin1Char('a');
    const QString wide = fits + QLatin1Char('a');

    EXPECT_TRUE(room->systemNoticeView()->isHidden());
    notice(fits);
    EXPECT_FALSE(room->systemNoticeView()->isHidden());
    EXPECT_FALSE(room->isSystemNoticeRunning());
    EXPECT_EQ(scroll->contentSize(), scroll->frame().size());
    EXPECT_EQ(room->systemNoticeButton()->currentTitle(), fits);

    notice(wide, QStringLiteral("127.0.0.1:9/notice"));
    EXPECT_TRUE(room->isSystemNoticeRunning());
    const double textWidth = metrics.size(Qt::TextSingleLine, wide).width();
    EXPECT_DOUBLE_EQ(scroll->contentSize().width(), textWidth + 2 * barWidth);
    EXPECT_EQ(room->systemNoticeButton()->frame(), QRectF(0, 0, textWidth + 2 * barWidth, scroll->frame().height()));
    core::Scheduler::shared().advance(0.1);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x(), 2);
    core::Scheduler::shared().advance(1.0);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x(), 22);

    // A notice that fits stops the scrolling, starts from the left and stays.
    notice(fits);
    EXPECT_FALSE(room->isSystemNoticeRunning());
    EXPECT_EQ(scroll->contentOffset().x(), 0);
    core::Scheduler::shared().advance(120);
    EXPECT_FALSE(room->systemNoticeView()->isHidden());

    // A wide one runs 60 s (600 ticks), then hides.
    notice(wide);
    core::Scheduler::shared().advance(59.85); // 598 ticks
    EXPECT_FALSE(room->systemNoticeView()->isHidden());
    core::Scheduler::shared().advance(0.2);
    EXPECT_TRUE(room->systemNoticeView()->isHidden());
    EXPECT_FALSE(room->isSystemNoticeRunning());
    EXPECT_EQ(room->systemNoticeRepeat(), 0u);
}

// The page opened runs the browser engine (suites named UiWeb*: see velmora_test).
class UiWebNotice : public UiRoomEvents {};

TEST_F(UiWebNotice, ATapOnTheNoticeOpensItsPageOverTheRoom)
{
    // A tap hides the bar and opens the notice's page over the room.
    notice(QStringLiteral("a").repeated(400), QStringLiteral("127.0.0.1:9/notice"));
    EXPECT_TRUE(room->isSystemNoticeRunning());
    room->systemNoticeButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(room->systemNoticeView()->isHidden());
    EXPECT_FALSE(room->isSystemNoticeRunning());
    auto *nav = qobject_cast<ui::NavigationController *>(room->presentedViewController());
    ASSERT_NE(nav, nullptr);
    auto *page = qobject_cast<SimpleWebViewController *>(nav->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->url(), QUrl(QStringLiteral("http://127.0.0.1:9/notice")));
}

TEST_F(UiRoomEvents, LogoutShowsNAndStopsTheClocks)
{
    ASSERT_NE(room->timeFactory(), nullptr);
    CurrentUserHelper::shared().logout();
    EXPECT_EQ(room->timeFactory(), nullptr);
    EXPECT_EQ(room->giftView()->flowerNumber()->text(), QStringLiteral("N"));
    EXPECT_EQ(room->giftView()->dayTicketsNumber()->text(), QStringLiteral("N"));
    EXPECT_TRUE(room->giftView()->giftPlayerView()->giftButton()->isEnabled());
    EXPECT_TRUE(room->giftView()->giftPlayerView()->timeLabel()->isHidden());
    EXPECT_EQ(room->marlinPlayControl()->biLabel()->text(), u("我的虾米:0"));
    EXPECT_NE(room->marlinMultiChatHelper(), nullptr); // the chat stays

    // A box claim answered after the logout restarts no clock and leaves the logged-out look.
    auto reply = QSharedPointer<GiftSuccessModel>::create();
    reply->giftId = kMarlinFoodGiftId;
    reply->status = QStringLiteral("1");
    reply->biSum = QStringLiteral("70");
    reply->msg = u("领取成功");
    room->changeModelBi(reply);
    room->changeGift(reply);
    EXPECT_EQ(room->timeFactory(), nullptr);
    EXPECT_EQ(room->giftView()->flowerNumber()->text(), QStringLiteral("N"));
    EXPECT_TRUE(room->giftView()->giftPlayerView()->giftButton()->isEnabled());
    EXPECT_EQ(room->marlinPlayControl()->biLabel()->text(), u("我的虾米:0"));
    EXPECT_EQ(tip(room), QString());

    // A logged-out tap on the box meets the login prompt and sends nothing.
    room->getMarlinFoodAction(kMarlinFoodGiftId);
    ASSERT_NE(lastAlert(), nullptr);
    EXPECT_EQ(lastAlert()->title(), u("登录后才能领取虾米哦"));
    EXPECT_FALSE(room->isGetGift);
}

// No service answers here (a closed loopback port), so every request fails soon after it is sent.
TEST_F(UiRoomEvents, FailedRequestsAreToldAndARefillDoesNotEndABoxClaim)
{
    // The room's own requests at load (record, rank) fail first.
    ASSERT_TRUE(testsupport::waitForReplies());
    QRVUIViewControllerCategory::hiddenProgress(room);

    // A report that did not go through is not thanked for.
    room->reportShow();
    ASSERT_NE(lastAlert(), nullptr);
    lastAlert()->textField()->setText(u("违规内容"));
    lastAlert()->pressButton(1);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !tip(room).isEmpty(); }));
    EXPECT_EQ(tip(room), u("网络异常"));

    // A claim is in flight when the flower countdown ends: the refill's answer leaves the guard.
    QRVUIViewControllerCategory::hiddenProgress(room);
    room->isGetGift = true;
    room->timeEnd(kFlowerGiftId);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !tip(room).isEmpty(); }));
    EXPECT_TRUE(room->isGetGift);
}

TEST_F(UiRoomEvents, TheTreasureBoxClockCountsDownAndOpens)
{
    GiftPlayerView *box = room->giftView()->giftPlayerView();
    EXPECT_FALSE(box->giftButton()->isEnabled()); // locked while counting
    core::Scheduler::shared().advance(1);
    EXPECT_EQ(box->timeLabel()->text(), QStringLiteral("00:03"));
    core::Scheduler::shared().advance(1);
    EXPECT_EQ(box->timeLabel()->text(), QStringLiteral("00:02"));
    core::Scheduler::shared().advance(1);
    EXPECT_TRUE(box->giftButton()->isEnabled());
    EXPECT_TRUE(box->timeLabel()->isHidden());
    EXPECT_FALSE(room->canGetQBi); // this room offers no prize
    EXPECT_FALSE(room->isQBi());
}

TEST_F(UiRoomEvents, ThePrizeCountdownEndsAfterThreeMinutes)
{
    auto m = record(roomId('q'));
    m->isQBi = QStringLiteral("1");
    room = open(m);
    ASSERT_NE(room, nullptr);
    core::Scheduler::shared().advance(179);
    EXPECT_FALSE(room->isQBi());
    core::Scheduler::shared().advance(1);
    EXPECT_TRUE(room->isQBi());

    // The prize is the user's who watched: it goes with his logout, and the next user counts
    // his own three minutes.
    CurrentUserHelper::shared().logout();
    EXPECT_FALSE(room->isQBi());
    signIn(QStringLiteral("456"), u("Cat"));
    EXPECT_FALSE(room->isQBi());
}

TEST_F(UiRoomEvents, ChatDrivenDayTicketRefreshesWaitAMinuteAndAClosedStripStaysClosed)
{
    const double loaded = room->ticketTopTime();
    EXPECT_EQ(loaded, testsupport::kManualEpoch); // the viewer's own rank at load
    auto ticketGift = QSharedPointer<GiftModel>::create();
    ticketGift->giftId = kDayTicketGiftId;
    ticketGift->sendName = QStringLiteral("Cat");
    ticketGift->sendUid = QStringLiteral("77");
    ticketGift->giftNum = 1;
    core::Scheduler::shared().advance(60);
    room->chatHelperDidReceiveGift(nullptr, ticketGift);
    EXPECT_EQ(room->ticketTopTime(), loaded);
    core::Scheduler::shared().advance(1);
    room->chatHelperDidReceiveGift(nullptr, ticketGift);
    EXPECT_EQ(room->ticketTopTime(), loaded + 61);
    // The viewer's own refresh always runs and restarts the minute.
    core::Scheduler::shared().advance(5);
    room->getMeHttpWithDayTickets();
    EXPECT_EQ(room->ticketTopTime(), loaded + 66);

    QPointer<DayTicketsView> strip = room->dayTicketsView();
    strip->closedButtonAction();
    EXPECT_EQ(room->dayTicketsView(), nullptr);
    core::Scheduler::shared().advance(120);
    room->getMeHttpWithDayTickets();
    room->chatHelperDidReceiveGift(nullptr, ticketGift);
    EXPECT_EQ(room->ticketTopTime(), loaded + 66);
    EXPECT_TRUE(!strip || !strip->superview());
}

TEST_F(UiRoomEvents, AWonPrizeOfTheViewerUpdatesTheRecord)
{
    QList<qint64> money;
    class MoneyListener : public QObject, public CurrentUserMoneyListener {
    public:
        explicit MoneyListener(QList<qint64> *seen) : seen(seen) {}
        void senderDidChangeMoney(QObject *, qint64 m) override { *seen << m; }
        QList<qint64> *seen;
    } listener(&money);
    CurrentUserActionHelper::shared().registerDelegate(&listener);

    auto prize = QSharedPointer<GetPrizeModel>::create();
    prize->uId = QStringLiteral("123");
    prize->uName = QStringLiteral("Fox");
    prize->reason = u("开启宝箱");
    prize->giftDes = u("50虾米");
    prize->giftId = kMarlinFoodGiftId;
    prize->uInventory = 70;
    const qsizetype before = rows();
    room->chatHelperGetPrizeModel(nullptr, prize);
    EXPECT_EQ(rows(), before + 1);
    EXPECT_TRUE(room->publicChatControl()->dataArray.last().value<ui::StyledText>().plainText().contains(u("恭喜 Fox 开启宝箱获得50虾米")));
    EXPECT_EQ(room->liveModel()->bi, QStringLiteral("70"));
    EXPECT_EQ(money, QList<qint64>({70}));
    prize->giftId = kFlowerGiftId;
    prize->uInventory = 4;
    room->chatHelperGetPrizeModel(nullptr, prize);
    EXPECT_EQ(room->liveModel()->flowerStock, QStringLiteral("4"));
    prize->giftId = kDayTicketGiftId;
    prize->uInventory = 9;
    room->chatHelperGetPrizeModel(nullptr, prize);
    EXPECT_EQ(room->liveModel()->ticketNum, QStringLiteral("9"));
    // Someone else's prize changes nothing of ours.
    prize->uId = QStringLiteral("77");
    prize->uInventory = 1;
    room->chatHelperGetPrizeModel(nullptr, prize);
    EXPECT_EQ(room->liveModel()->ticketNum, QStringLiteral("9"));
    CurrentUserActionHelper::shared().removeDelegate(&listener);
}

TEST_F(UiRoomEvents, GivingChecksTheStockAndTheLoginFirst)
{
    auto m = room->liveModel();
    m->ticketNum = QStringLiteral("0");
    m->flowerStock = QStringLiteral("0");
    m->bi = QStringLiteral("0");
    room->viewDidAction(room->giftView(), 99, kDayTicketGiftId);
    EXPECT_EQ(tip(room), u("已用完，明天再来领取吧"));
    QRVUIViewControllerCategory::hiddenProgress(room);
    room->giveGift(kFlowerGiftId);
    room->giveGift(kMarlinFoodGiftId);
    EXPECT_EQ(tip(room), QString()); // silence for flowers and shrimp
    EXPECT_TRUE(ui::AlertView::visibleAlerts().isEmpty());

    CurrentUserHelper::shared().logout();
    room->giveGift(kFlowerGiftId);
    ASSERT_NE(lastAlert(), nullptr);
    EXPECT_EQ(lastAlert()->title(), u("登录后才能送主播礼物哦"));
    EXPECT_EQ(lastAlert()->buttonTitle(0), u("取消"));
    EXPECT_EQ(lastAlert()->buttonTitle(1), u("登录"));
}

TEST_F(UiRoomEvents, ShareOpensThePanelOverTheRoom)
{
    room->viewDidAction(room->anchorInfoView(), 88, {});
    const auto panels = room->view()->findChildren<ShareControlView *>();
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels.first()->model, room->liveModel());
}
