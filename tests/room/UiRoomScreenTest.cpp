// The room screen on the manual clock: entry, record, panes, rotation, network, web page, teardown.
#include "app/frame/UIViewControllerCategory.h"
#include "liveroom/GiftIds.h"
#include "room/SimpleWebViewController.h"
#include "tests/room/RoomFixture.h"
#include "tests/support/PageServer.h"
#include "tests/support/TestSupport.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

#include <QCoreApplication>

using namespace roomtest;

namespace {

class UiRoom : public RoomFixture {
protected:
    // The web page shown over the room or the root, if any.
    static SimpleWebViewController *shownWebPage()
    {
        auto *nav = qobject_cast<ui::NavigationController *>(ui::Application::shared().topViewController());
        return nav ? qobject_cast<SimpleWebViewController *>(nav->topViewController()) : nullptr;
    }
};

} // namespace

TEST_F(UiRoom, EntryTakes32CharactersAndDismissesTheShownRoomFirst)
{
    MarlinBroadcastRoomController::marlinRoomWithController(root, QString(31, QLatin1Char('a')));
    EXPECT_EQ(MarlinBroadcastRoomController::currentRoomController(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    signIn();
    MarlinBroadcastRoomController *first = open();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->roomid(), roomId());
    EXPECT_EQ(root->presentedViewController(), first);
    EXPECT_EQ(first->title(), u("小鹿的直播间"));
    EXPECT_NE(first->marlinMultiChatHelper(), nullptr);
    EXPECT_NE(first->timeFactory(), nullptr);
    EXPECT_TRUE(net::Reachability::shared().isMonitoring());
    QPointer<MarlinPlayerViewController> firstPlayer = first->marlinPlayControl();
    QPointer<MarlinBroadcastRoomController> weakFirst = first;

    MarlinBroadcastRoomController *second = open(record(roomId('b')));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(MarlinBroadcastRoomController::currentRoomController(), second);
    EXPECT_EQ(root->presentedViewController(), second);
    ASSERT_TRUE(weakFirst);
    EXPECT_EQ(weakFirst->marlinPlayControl(), nullptr);
    EXPECT_EQ(weakFirst->marlinMultiChatHelper(), nullptr);
    EXPECT_EQ(weakFirst->timeFactory(), nullptr);
    // Its player screen was stopped (bullet layer gone) and left the room.
    ASSERT_TRUE(firstPlayer);
    EXPECT_EQ(firstPlayer->bulletScreen(), nullptr);
    EXPECT_EQ(firstPlayer->parentViewController(), nullptr);
    // The new room monitors the network again.
    EXPECT_TRUE(net::Reachability::shared().isMonitoring());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(weakFirst); // released once the loop turns
}

TEST_F(UiRoom, NotLiveRecordShowsTheStopViewAndTheAnchorPane)
{
    signIn();
    auto m = record();
    m->online = QStringLiteral("0");
    MarlinBroadcastRoomController *room = open(m);
    ASSERT_NE(room, nullptr);
    ASSERT_NE(room->stopingView(), nullptr);
    EXPECT_EQ(room->stopingView()->superview(), room->view());
    EXPECT_EQ(room->segmentControl()->segmentControl()->selectedIndex(), 1);
    EXPECT_EQ(room->inputAction(), 1);
    EXPECT_TRUE(room->inputBar()->isHidden());
    EXPECT_TRUE(room->giftView()->isHidden());
    EXPECT_EQ(room->anchorInfoView()->frame().x(), 0);
    EXPECT_EQ(room->timeFactory(), nullptr); // no countdown
    EXPECT_EQ(room->marlinPlayControl()->liveInfo(), nullptr); // nothing plays
    EXPECT_NE(room->marlinMultiChatHelper(), nullptr);         // the chat still connects

    // "聊天" brings the chat pane back with both bars.
    room->segmentControl()->segmentControl()->tapSegment(0);
    EXPECT_EQ(room->inputAction(), 0);
    EXPECT_FALSE(room->inputBar()->isHidden());
    EXPECT_FALSE(room->giftView()->isHidden());
    EXPECT_EQ(room->publicChatControl()->view()->frame().x(), 0);
    EXPECT_EQ(room->anchorInfoView()->frame().x(), room->mainScreenWidth());

    // The stop view's button leaves the room.
    room->stopingView()->button()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(MarlinBroadcastRoomController::currentRoomController(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(UiRoom, LayoutFramesAndTheTapThatSparesTheSegmentBar)
{
    MarlinBroadcastRoomController *room = open();
    ASSERT_NE(room, nullptr);
    // The room's view reaches under the 20-point status bar: the lower pane and both of its panes
    // go down to the screen's bottom.
    const double w = 375, h = 647, ph = w * 9 / 16;
    EXPECT_EQ(room->view()->bounds().height(), h + 20);
    EXPECT_EQ(room->marlinPlayControl()->view()->frame(), QRectF(0, 0, w, ph));
    EXPECT_EQ(room->fatherView()->frame(), QRectF(0, ph, w, h + 20 - ph));
    EXPECT_EQ(room->publicChatControl()->view()->frame(), QRectF(0, 44, w, h - ph - 44 + 20));
    EXPECT_EQ(room->anchorInfoView()->frame(), QRectF(w, 44, w, h - ph - 44 + 20));
    EXPECT_EQ(room->dayTicketsView()->frame(), QRectF(0, 44, w, 40));
    EXPECT_EQ(room->systemNoticeView()->frame(), QRectF(0, h - 62, w, 30));
    EXPECT_EQ(room->inputBar()->frame().bottom(), room->view()->bounds().height());

    EXPECT_FALSE(room->gestureRecognizerShouldReceiveTouch(QPointF(10, 20)));
    EXPECT_TRUE(room->gestureRecognizerShouldReceiveTouch(QPointF(10, 60)));

    // The keyboard lifts the bar by its height and puts it back when it goes.
    QVariantMap info{{ui::kKeyboardFrameEndUserInfoKey, QRectF(0, 667 - 216, 375, 216)},
                     {ui::kKeyboardAnimationDurationUserInfoKey, 0.25}};
    room->inputBarDidKeyboardShow(room->inputBar(), info);
    EXPECT_EQ(room->inputBarBottomHeight(), 216);
    EXPECT_EQ(room->inputBar()->frame().bottom(), room->view()->bounds().height() - 216);
    room->inputBarDidKeyboardShow(room->inputBar(), {{ui::kKeyboardFrameEndUserInfoKey, QRectF(0, 667, 375, 0)}});
    EXPECT_EQ(room->inputBarBottomHeight(), 216); // a keyboard without height moves nothing
    room->inputBarDidKeyboardHide(room->inputBar(), info);
    EXPECT_EQ(room->inputBarBottomHeight(), 0);
}

// The anchor pane fills its area: no strip of the room's black shows below it.
TEST_F(UiRoom, TheAnchorPaneReachesTheBottomOfTheScreen)
{
    MarlinBroadcastRoomController *room = open();
    ASSERT_NE(room, nullptr);
    room->segmentControl()->segmentControl()->tapSegment(1);
    AnchorInfoView *anchor = room->anchorInfoView();
    ASSERT_EQ(anchor->frame().x(), 0);
    const QRectF shown = anchor->convertRect(anchor->bounds(), room->view()) & room->fatherView()->frame();
    EXPECT_EQ(shown.bottom(), room->view()->bounds().height());

    QCoreApplication::processEvents();
    const QImage shot = room->view()->grab().toImage();
    const double dpr = shot.devicePixelRatio();
    for (double y : {room->view()->bounds().height() - 19, room->view()->bounds().height() - 1}) {
        const QColor c = shot.pixelColor(int(room->view()->bounds().width() / 2 * dpr), int(y * dpr));
        EXPECT_GT(c.lightness(), 100) << "black at y " << y;
    }
}

// The newest line is never under the gift bar, the notice bar, the input bar or the keyboard.
TEST_F(UiRoom, TheLastChatLineStaysAboveTheBarsAndTheKeyboard)
{
    signIn();
    MarlinBroadcastRoomController *room = open();
    ASSERT_NE(room, nullptr);
    auto notice = QSharedPointer<SystemNoticeModel>::create();
    notice->systemMsg = u("今晚八点开播");
    room->chatHelperDidReceiveSystemNotice(nullptr, notice);
    ASSERT_FALSE(room->systemNoticeView()->isHidden());
    ASSERT_FALSE(room->giftView()->isHidden());

    ui::TableView *table = room->publicChatControl()->tableView();
    auto lastLine = [&]() -> QRectF {
        const int last = table->numberOfRowsInSection(0) - 1;
        ui::TableViewCell *cell = last >= 0 ? table->cellForRowAtIndexPath({0, last}) : nullptr;
        return cell && !cell->isHidden() ? cell->convertRect(cell->bounds(), room->view()) : QRectF();
    };
    auto coverTop = [&] {
        double top = room->view()->bounds().height();
        for (ui::View *bar : {static_cast<ui::View *>(room->inputBar()), static_cast<ui::View *>(room->giftView()),
                              room->systemNoticeView()})
            top = std::min(top, bar->frame().top());
        return top;
    };
    auto addLines = [&](int n) {
        for (int i = 0; i < n; ++i) {
            auto msg = ChatMsg::chatMsgWithType(1, QStringLiteral("line %1").arg(i), QString());
            msg->fromid = QStringLiteral("77");
            msg->name = u("Cat");
            room->chatHelperDidReceiveMessage(nullptr, msg);
        }
        core::Scheduler::shared().advance(0.1); // lines are shown at most ten times a second
        QCoreApplication::processEvents();
    };

    addLines(30);
    QRectF line = lastLine();
    ASSERT_FALSE(line.isNull());
    EXPECT_LE(line.bottom(), coverTop() + 0.5);
    EXPECT_GT(line.bottom(), coverTop() - 40) << "right above the bars, not far up";

    // The keyboard lifts the bars; the last line goes up with them.
    room->inputBarDidKeyboardShow(room->inputBar(), {{ui::kKeyboardFrameEndUserInfoKey, QRectF(0, 667 - 216, 375, 216)},
                                                     {ui::kKeyboardAnimationDurationUserInfoKey, 0.0}});
    core::Scheduler::shared().advance(1.0 / 30);
    QCoreApplication::processEvents();
    line = lastLine();
    ASSERT_FALSE(line.isNull());
    EXPECT_LE(line.bottom(), coverTop() + 0.5);
    EXPECT_LE(line.bottom(), 667 - 216);
    addLines(3);
    line = lastLine();
    ASSERT_FALSE(line.isNull());
    EXPECT_LE(line.bottom(), coverTop() + 0.5);

    // The notice gone and the keyboard down, the list uses the room it gets back.
    room->didClickSystemNoticeButton();
    room->inputBarDidKeyboardHide(room->inputBar(), {{ui::kKeyboardAnimationDurationUserInfoKey, 0.0}});
    core::Scheduler::shared().advance(1.0 / 30);
    QCoreApplication::processEvents();
    line = lastLine();
    ASSERT_FALSE(line.isNull());
    EXPECT_LE(line.bottom(), coverTop() + 0.5);
    EXPECT_GT(line.bottom(), coverTop() - 40);

    // Scrolled up, the lines end where the gift bar begins: none shows in the strip between the
    // gift bar and the input bar.
    ASSERT_LT(room->giftView()->frame().bottom(), room->inputBar()->frame().top()) << "a strip between the bars";
    table->setContentOffset(QPointF(0, table->maximumOffset().y() / 2), false);
    QCoreApplication::processEvents();
    EXPECT_LE(table->convertRect(table->bounds(), room->view()).bottom(), room->giftView()->frame().top() + 0.5);
}

TEST_F(UiRoom, FullScreenHidesThePanesAndReloadsHeldLinesAfterwards)
{
    MarlinBroadcastRoomController *room = open();
    ASSERT_NE(room, nullptr);
    core::Scheduler::shared().advance(0);
    ui::TableView *table = room->publicChatControl()->tableView();
    ASSERT_NE(table, nullptr);
    const int before = table->numberOfRowsInSection(0);

    ui::Application &app = ui::Application::shared();
    room->setProperty("fullScreen", true);
    EXPECT_TRUE(room->isFullScreen());
    EXPECT_EQ(room->supportedInterfaceOrientations(), ui::OrientationMask(24));
    EXPECT_EQ(room->preferredInterfaceOrientationForPresentation(), ui::Orientation::LandscapeRight);
    EXPECT_TRUE(room->prefersStatusBarHidden());
    app.setDeviceOrientation(ui::Orientation::LandscapeRight);
    EXPECT_EQ(room->marlinPlayControl()->view()->frame(), QRectF(0, 0, 667, 375));
    EXPECT_TRUE(room->fatherView()->isHidden());
    EXPECT_TRUE(room->inputBar()->isHidden());
    EXPECT_TRUE(room->giftView()->isHidden());

    // Lines that arrive now wait for the end of full screen.
    auto msg = ChatMsg::chatMsgWithType(1, QStringLiteral("hello"), QString());
    msg->fromid = QStringLiteral("77");
    room->chatHelperDidReceiveMessage(nullptr, msg);
    room->chatHelperDidJoinMember(nullptr, QSharedPointer<ChatUserModel>::create(QStringLiteral("78"), QStringLiteral("Cat")));
    core::Scheduler::shared().advance(0);
    EXPECT_EQ(table->numberOfRowsInSection(0), before);
    EXPECT_TRUE(room->isReloadData);

    room->setProperty("fullScreen", false);
    app.setDeviceOrientation(ui::Orientation::Portrait);
    EXPECT_EQ(room->marlinPlayControl()->view()->frame(), QRectF(0, 0, 375, 375 * 9 / 16.0));
    EXPECT_FALSE(room->fatherView()->isHidden());
    EXPECT_FALSE(room->inputBar()->isHidden());
    EXPECT_FALSE(room->isReloadData);
    core::Scheduler::shared().advance(0.1); // the held lines show within a tenth of a second
    EXPECT_EQ(table->numberOfRowsInSection(0), before + 2);
}

TEST_F(UiRoom, LosingTheNetworkAndGettingItBackMakesOneNewChatConnection)
{
    MarlinBroadcastRoomController *room = open();
    ASSERT_NE(room, nullptr);
    net::Reachability &net = net::Reachability::shared();
    core::Scheduler::shared().advance(0); // the first status: reachable
    MarlinMultiChatHelper *firstHelper = room->marlinMultiChatHelper();
    ASSERT_NE(firstHelper, nullptr);
    EXPECT_FALSE(room->isLostNet);

    net.setStatus(1); // reachable while never lost: nothing
    EXPECT_EQ(room->marlinMultiChatHelper(), firstHelper);
    net.setStatus(0);
    EXPECT_TRUE(room->isLostNet);
    EXPECT_EQ(room->marlinMultiChatHelper(), firstHelper); // its own reconnection goes on
    net.setStatus(-1);
    net.setStatus(2);
    MarlinMultiChatHelper *second = room->marlinMultiChatHelper();
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, firstHelper);
    EXPECT_FALSE(room->isLostNet);
    net.setStatus(1);
    EXPECT_EQ(room->marlinMultiChatHelper(), second);

    room->dismissViewControllerAnimated(false, {});
    EXPECT_FALSE(net.isMonitoring());
}

// The web page runs the browser engine (suites named UiWeb*: see velmora_test).
class UiWebPage : public UiRoom {};

TEST_F(UiWebPage, AddressesArePrefixedAndATappedLinkPushesTheNextPage)
{
    testsupport::PageServer server;
    ASSERT_TRUE(server.isListening());
    server.add(QStringLiteral("/notice.html"),
               "<html><head><title>公告</title></head><body><p><a href=\"/next.html\">下一页</a></p></body></html>");
    server.add(QStringLiteral("/next.html"), "<html><head><title>下一页</title></head><body>next</body></html>");

    // Without a room the root shows the page.
    MarlinBroadcastRoomController::pushWebViewControllerWithURLString(QStringLiteral("127.0.0.1:9/notice"));
    SimpleWebViewController *page = shownWebPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->url(), QUrl(QStringLiteral("http://127.0.0.1:9/notice")));
    EXPECT_EQ(page->navigationItem()->title(), u("系统公告"));
    ASSERT_NE(page->navigationItem()->rightBarButtonItem(), nullptr);
    EXPECT_EQ(page->navigationItem()->rightBarButtonItem()->title(), u("关闭"));
    EXPECT_FALSE(page->navigationController()->isNavigationBarHidden());
    page->navigationItem()->rightBarButtonItem()->trigger();
    EXPECT_EQ(root->presentedViewController(), nullptr);

    MarlinBroadcastRoomController *room = open();
    ASSERT_NE(room, nullptr);
    // An address with "://" is used as it is.
    const QString notice = server.url(QStringLiteral("/notice.html"));
    MarlinBroadcastRoomController::pushWebViewControllerWithURLString(notice);
    page = shownWebPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->url(), QUrl(notice));
    EXPECT_EQ(page->navigationController()->presentingViewController(), room);
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->webView()->pageTitle() == u("公告"); }, 30000));

    // A tapped link opens a second page on the same stack; the first page stays as it was. A press
    // that reaches the page before it takes input is dropped (seen once on a loaded machine): a user
    // taps again, and so does the test, only while nothing was pushed.
    bool tapped = false;
    const auto tapNext = [&] {
        for (int attempt = 0; attempt < 3; ++attempt) {
            page->webView()->clickLink(QUrl(QStringLiteral("/next.html")), [&](bool found) { tapped = found; });
            if (testsupport::waitUntil([&] { return shownWebPage() != page; }, 10000))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(tapNext());
    EXPECT_TRUE(tapped);
    SimpleWebViewController *second = shownWebPage();
    EXPECT_EQ(second->url(), QUrl(server.url(QStringLiteral("/next.html"))));
    EXPECT_EQ(page->navigationController()->viewControllers().size(), 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->webView()->pageTitle() == u("下一页"); }, 30000));
    EXPECT_EQ(page->webView()->pageTitle(), u("公告"));
    EXPECT_EQ(server.hits(QStringLiteral("/next.html")), 1);
    // Loads the page starts by itself are not links: nothing more is pushed.
    page->webViewShouldStartLoadWithRequest(page->webView(), ui::URLRequest{QUrl(QStringLiteral("http://127.0.0.1:9/x"))},
                                            ui::WebViewNavigationType::Other);
    EXPECT_EQ(page->navigationController()->viewControllers().size(), 2);

    // Back shows the first page again.
    page->navigationController()->popViewController(false);
    EXPECT_EQ(shownWebPage(), page);
    second = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->webView()->isLoading() && page->webView()->renderProcessPid() > 0; }, 30000));
    EXPECT_EQ(page->webView()->request().url, QUrl(notice));
    EXPECT_EQ(page->webView()->pageTitle(), u("公告"));
    ASSERT_TRUE(tapNext());
    second = shownWebPage();

    // "关闭" closes both; the room goes on.
    second->didFinishWebScan();
    EXPECT_EQ(room->presentedViewController(), nullptr);
    EXPECT_EQ(MarlinBroadcastRoomController::currentRoomController(), room);
    EXPECT_NE(room->marlinMultiChatHelper(), nullptr);
    EXPECT_NE(room->marlinPlayControl(), nullptr);

    // Nothing for no address or one that is not an address.
    MarlinBroadcastRoomController::pushWebViewControllerWithURLString(QString());
    MarlinBroadcastRoomController::pushWebViewControllerWithURLString(QStringLiteral("not an address"));
    EXPECT_EQ(room->presentedViewController(), nullptr);
}

// What a page does by itself loads in place: one screen, one renderer, however long it runs. Each
// page here goes on to itself for good (its landing page is the page again), opened as a push's
// notice is (through the frame's entry) over the room.
TEST_F(UiWebPage, APageNavigatingByItselfNeverOpensScreens)
{
    testsupport::PageServer server;
    ASSERT_TRUE(server.isListening());
    MarlinBroadcastRoomController *room = open();
    ASSERT_NE(room, nullptr);
    const auto &pages = testsupport::selfNavigatingPages();
    for (const auto &p : pages) {
        const QString path = QStringLiteral("/self-%1.html").arg(&p - pages.data());
        server.add(path, p.html);
        server.add(QStringLiteral("/landing.html"), p.html);
        RoomEntry::pushWebViewControllerWithURLString(server.url(path));
        SimpleWebViewController *page = shownWebPage();
        ASSERT_NE(page, nullptr) << p.name;
        const qint64 landed = server.hits(QStringLiteral("/landing.html"));
        // A dozen rounds of the page's own navigation.
        ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits(QStringLiteral("/landing.html")) >= landed + 12; }, 60000))
            << p.name;
        EXPECT_EQ(shownWebPage(), page) << p.name;
        EXPECT_EQ(page->navigationController()->viewControllers().size(), 1) << p.name;
        EXPECT_EQ(testsupport::rendererProcesses(), QList<qint64>{page->webView()->renderProcessPid()}) << p.name;
        page->didFinishWebScan();
        EXPECT_EQ(room->presentedViewController(), nullptr);
    }
}

TEST_F(UiRoom, RoomEntryOfTheFrameReachesTheRoom)
{
    // A tapped room row of the lists goes through the frame's helper and RoomEntry.
    auto row = QSharedPointer<LiveRoomInfoModel>::create();
    row->roomId = roomId();
    UIViewControllerActionCategory::presentLiveRoomViewController(root, row);
    auto *room = MarlinBroadcastRoomController::currentRoomController();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->roomid(), roomId());
    EXPECT_EQ(root->presentedViewController(), room);
    EXPECT_GT(room->inputBar()->frame().height(), 0);
    EXPECT_GT(room->giftView()->frame().height(), 0);
    // The scene opened by key, as the home page does, takes the id too.
    ui::ViewController *scene = ui::Storyboard(ui::Storyboard::kMain).instantiate(QStringLiteral("MarlinBroadcastRoomController"));
    ASSERT_NE(qobject_cast<MarlinBroadcastRoomController *>(scene), nullptr);
    scene->setProperty("roomid", roomId('c'));
    EXPECT_EQ(qobject_cast<MarlinBroadcastRoomController *>(scene)->roomid(), roomId('c'));
    delete scene;
}
