// The base controller chains against the local service: first load, pull to refresh, paging to
// the end, the empty-list and error footers, stale replies, and the signed-in-elsewhere flow.
#include "tests/app/frame/ChainScreens.h"

#include "app/frame/AppNavigationController.h"
#include "app/frame/BaseTexts.h"
#include "app/frame/EveryNoneView.h"
#include "app/frame/LoadMoreView.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Keychain.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Hud.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/Window.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/SignIn.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSet>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

using namespace chains;

void advance(double s) { core::Scheduler::shared().advance(s); }

qsizetype distinct(const QStringList &list) { return QSet<QString>(list.begin(), list.end()).size(); }

class PeerBaseChains : public testsupport::ServiceSuite<> {
protected:
    void SetUp() override
    {
        ServiceSuite::SetUp();
        CurrentUserHelper::resetForTests();
    }
    void TearDown() override
    {
        CurrentUserHelper::shared().logout();
        LoginStandIn::events = nullptr;
        ui::Application::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The screen as the window's root; its first refresh starts 0.2 s later.
    template <typename T>
    T *show(T *screen)
    {
        ui::Application::shared().setRootViewController(screen);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
        return screen;
    }
    // Lets a refresh start (0.2 s) and waits for the replies asked so far.
    static void waitReplies(const ReplyGate &gate, qsizetype count)
    {
        ASSERT_TRUE(testsupport::waitUntil([&] { return gate.arrived.size() >= count; }, 15000))
            << gate.asked.join(", ").toStdString() << " / " << gate.arrived.join(", ").toStdString();
    }
    static void scrollToEnd(ui::ScrollView *table) { table->setContentOffset(table->maximumOffset()); }
    // A drag that pulls the list down well past the header's threshold, then lets go.
    static void pullDown(ui::ScrollView *table)
    {
        table->beginDrag(QPointF(180, 100));
        for (int y = 110; y <= 500; y += 10)
            table->moveDrag(QPointF(180, y));
        table->endDrag(QPointF(180, 500));
    }
    static QString tipText(ui::ViewController *vc)
    {
        ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(vc);
        return hud && hud->isShowing() ? hud->labelText() : QString();
    }
    // An address where nothing listens: requests fail as on a dead network.
    static QString deadHost()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("127.0.0.1:%1").arg(port);
    }
    static QSharedPointer<CurrentUserInfo> login(const QString &phone, const QString &password)
    {
        return testsupport::accountRecord(phone, password);
    }

};

TEST_F(PeerBaseChains, ListLoadsRefreshesAndPagesToTheEnd)
{
    auto *screen = show(new LiveListScreen);
    ui::TableView *table = screen->tableView();
    ui::RefreshHeader *header = screen->refreshHeader();
    ASSERT_NE(header, nullptr);
    // Before the first reply: loading, no more pages known.
    EXPECT_TRUE(screen->isLoading);
    EXPECT_FALSE(screen->isMoreData);
    EXPECT_TRUE(screen->gate.asked.isEmpty());
    advance(0.2);
    EXPECT_TRUE(header->isRefreshing());
    EXPECT_EQ(header->statusText(), ui::RefreshHeader::kRefreshingText);
    EXPECT_EQ(screen->gate.asked, QStringList({"page 1"}));
    // The header spins, no loader overlay over it.
    EXPECT_EQ(tipText(screen), QString());

    waitReplies(screen->gate, 1);
    EXPECT_EQ(screen->dataArray.size(), 6);
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
    EXPECT_TRUE(screen->isMoreData);
    EXPECT_FALSE(screen->isLoading);
    auto *first = qobject_cast<RoomRow *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->room);
    EXPECT_EQ(first->textLabel()->text(), screen->rowTitles().first());
    advance(0.1);
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_EQ(header->lastRefreshText(), ui::RefreshHeader::kJustNowText);

    // Page 2 when the end of the list comes within 40 points; a second scroll asks nothing more.
    advance(1);
    scrollToEnd(table);
    scrollToEnd(table);
    EXPECT_EQ(screen->gate.asked, QStringList({"page 1", "page 2"}));
    EXPECT_EQ(screen->pageIndex, 2);
    EXPECT_TRUE(screen->isLoading);
    auto *footer = qobject_cast<LoadMoreView *>(table->tableFooterView());
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer, screen->_loadView);
    EXPECT_EQ(footer->loadLabel()->text(), frame::kLoadMoreLoadingText);
    EXPECT_TRUE(footer->activity()->isAnimating());
    EXPECT_EQ(footer->labelCenterX(), -10);

    waitReplies(screen->gate, 2);
    EXPECT_EQ(screen->dataArray.size(), 9);
    EXPECT_TRUE(screen->isMoreData);
    EXPECT_FALSE(screen->isLoading);
    EXPECT_EQ(footer->loadLabel()->text(), frame::kLoadMoreLoadingText);
    advance(0.5);
    EXPECT_EQ(footer->loadLabel()->text(), frame::kLoadMoreMoreText);
    EXPECT_FALSE(footer->activity()->isAnimating());
    EXPECT_EQ(footer->labelCenterX(), 0);

    // Page 3 is empty: the end.
    scrollToEnd(table);
    waitReplies(screen->gate, 3);
    EXPECT_EQ(screen->gate.asked.last(), QStringLiteral("page 3"));
    EXPECT_FALSE(screen->isMoreData);
    EXPECT_EQ(screen->dataArray.size(), 9);
    advance(0.5);
    EXPECT_EQ(footer->loadLabel()->text(), frame::kLoadMoreNoMoreText);
    scrollToEnd(table);
    EXPECT_EQ(screen->gate.asked.size(), 3);
    // Every room once, in the service's order.
    EXPECT_EQ(distinct(screen->rowTitles()), 9);

    // Pulling down refreshes: page 1 again replaces the list and more pages may follow.
    table->setContentOffset(QPointF(0, 0));
    pullDown(table);
    EXPECT_TRUE(header->isRefreshing());
    EXPECT_EQ(screen->gate.asked.last(), QStringLiteral("page 1"));
    waitReplies(screen->gate, 4);
    EXPECT_EQ(screen->pageIndex, 1);
    EXPECT_EQ(screen->dataArray.size(), 6);
    EXPECT_TRUE(screen->isMoreData);
    advance(0.5);
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_EQ(table->tableFooterView(), footer); // the load-more footer stays
    // A tip or loader never showed on success.
    EXPECT_EQ(tipText(screen), QString());
}

TEST_F(PeerBaseChains, FailedPagesShowTheNetworkTipAndAreAskedAgain)
{
    const QString live = service->hostPort();
    core::Bundle::set(QStringLiteral("apiHost"), deadHost());
    auto *screen = show(new LiveListScreen);
    ui::TableView *table = screen->tableView();

    // The first page fails: a tip, the header stops, nothing listed, page 1 kept.
    advance(0.2);
    waitReplies(screen->gate, 1);
    EXPECT_EQ(screen->gate.arrived, QStringList({"page 1 error"}));
    EXPECT_EQ(tipText(screen), frame::kNetworkErrorText);
    EXPECT_EQ(screen->pageIndex, 1);
    EXPECT_FALSE(screen->isLoading);
    EXPECT_TRUE(screen->dataArray.isEmpty());
    // The page is never left blank: the empty-list view says what the tip said.
    auto *none = qobject_cast<EveryNoneView *>(table->tableFooterView());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->titleLabel()->text(), frame::kNetworkErrorText);
    advance(0.1);
    EXPECT_FALSE(screen->refreshHeader()->isRefreshing());
    advance(1.89);
    EXPECT_EQ(tipText(screen), frame::kNetworkErrorText);
    advance(0.02);
    EXPECT_EQ(tipText(screen), QString()); // 2.0 s

    // The network is back: a pull lists page 1.
    core::Bundle::set(QStringLiteral("apiHost"), live);
    pullDown(table);
    waitReplies(screen->gate, 2);
    EXPECT_EQ(screen->dataArray.size(), 6);
    EXPECT_FALSE(qobject_cast<EveryNoneView *>(table->tableFooterView()));
    advance(0.5);

    // Page 2 fails: the footer says so at once and the page number steps back.
    core::Bundle::set(QStringLiteral("apiHost"), deadHost());
    scrollToEnd(table);
    waitReplies(screen->gate, 3);
    auto *footer = qobject_cast<LoadMoreView *>(table->tableFooterView());
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->loadLabel()->text(), frame::kLoadMoreFailedText);
    EXPECT_FALSE(footer->activity()->isAnimating());
    EXPECT_EQ(screen->pageIndex, 1);
    EXPECT_TRUE(screen->isMoreData);
    EXPECT_FALSE(screen->isLoading);
    EXPECT_EQ(screen->dataArray.size(), 6); // the list as it was
    EXPECT_EQ(tipText(screen), frame::kNetworkErrorText);
    advance(2.0);

    // The next scroll to the end asks page 2 again.
    core::Bundle::set(QStringLiteral("apiHost"), live);
    scrollToEnd(table);
    EXPECT_EQ(screen->gate.asked, QStringList({"page 1", "page 1", "page 2", "page 2"}));
    waitReplies(screen->gate, 4);
    EXPECT_EQ(screen->dataArray.size(), 9);
    advance(0.5);
    EXPECT_EQ(footer->loadLabel()->text(), frame::kLoadMoreMoreText);
}

TEST_F(PeerBaseChains, ALateReplyOfASupersededRequestIsDropped)
{
    auto *screen = show(new LiveListScreen);
    ui::TableView *table = screen->tableView();
    advance(0.2);
    waitReplies(screen->gate, 1);
    advance(0.5);
    const QStringList page1 = screen->rowTitles();
    screen->gate.hold = true;

    // A load-more still out when a refresh starts: its page must not land in the fresh list.
    scrollToEnd(table);
    screen->beginRefreshing();
    advance(0.2);
    EXPECT_EQ(screen->gate.asked, QStringList({"page 1", "page 2", "page 1"}));
    waitReplies(screen->gate, 3);
    ASSERT_TRUE(screen->gate.release(1));
    EXPECT_EQ(screen->rowTitles(), page1);
    ASSERT_TRUE(screen->gate.release(2));
    EXPECT_EQ(screen->rowTitles(), page1);
    EXPECT_EQ(screen->pageIndex, 1);
    EXPECT_FALSE(screen->isLoading);
    EXPECT_TRUE(screen->isMoreData);
    advance(0.5);
    EXPECT_FALSE(screen->refreshHeader()->isRefreshing());
    // The footer of the dropped load-more does not spin on.
    auto *footer = qobject_cast<LoadMoreView *>(table->tableFooterView());
    ASSERT_NE(footer, nullptr);
    EXPECT_FALSE(footer->activity()->isAnimating());
    EXPECT_NE(footer->loadLabel()->text(), frame::kLoadMoreLoadingText);

    // The reverse: a refresh still out when a load-more starts. The load-more's page is
    // appended once; the refresh's late page 1 is not appended as page 2 again.
    table->setContentOffset(QPointF(0, 0));
    screen->beginRefreshing();
    advance(0.2);
    scrollToEnd(table);
    EXPECT_EQ(screen->gate.asked.mid(3), QStringList({"page 1", "page 2"}));
    waitReplies(screen->gate, 5);
    ASSERT_TRUE(screen->gate.release(2));
    ASSERT_TRUE(screen->gate.release(1));
    const QStringList rows = screen->rowTitles();
    EXPECT_EQ(rows.size(), 9);
    EXPECT_EQ(distinct(rows), 9) << rows.join(", ").toStdString();
    EXPECT_EQ(screen->pageIndex, 2);
    EXPECT_FALSE(screen->isLoading);
    advance(0.5);
    EXPECT_FALSE(screen->refreshHeader()->isRefreshing());
    EXPECT_EQ(footer->loadLabel()->text(), frame::kLoadMoreMoreText);
}

TEST_F(PeerBaseChains, AnEmptyResultShowsTheEmptyListFooterUntilRowsCome)
{
    auto *screen = new SearchResultScreen;
    screen->keyword = QStringLiteral("没有这样的房间");
    show(screen);
    ui::TableView *table = screen->tableView();
    ASSERT_NE(table, nullptr);
    advance(0.2);
    waitReplies(screen->gate, 1);
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    auto *none = qobject_cast<EveryNoneView *>(table->tableFooterView());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->titleLabel()->text(), QStringLiteral("没有找到“没有这样的房间”相关的直播"));
    EXPECT_EQ(none->frame().width(), ui::Screen::main().applicationFrame().width());
    EXPECT_GE(none->frame().height(), 172 + 10);
    advance(0.1);

    // A search that finds rooms: rows, and the footer becomes an empty zero-size view.
    screen->keyword = QStringLiteral("王者");
    screen->beginRefreshing();
    advance(0.2);
    waitReplies(screen->gate, 2);
    EXPECT_GT(table->numberOfRowsInSection(0), 0);
    ASSERT_NE(table->tableFooterView(), nullptr);
    EXPECT_EQ(qobject_cast<EveryNoneView *>(table->tableFooterView()), nullptr);
    EXPECT_EQ(table->tableFooterView()->frame().height(), 0);
    auto *row = qobject_cast<RoomRow *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->textLabel()->text().contains(QStringLiteral("王者")) ||
                row->anchor->text().contains(QStringLiteral("王者")));
}

// Signed in on another device: the alert, then per button what the user sees and in which order
// the login scene, the logout and the hook come.
TEST_F(PeerBaseChains, SignedInElsewhereAsksBeforeAnythingHappens)
{
    QStringList events;
    LoginStandIn::events = &events;
    ui::Storyboard::registerScene<LoginStandIn>(ui::Storyboard::kMain, frame::kLoginScene);

    struct Case {
        int button; // 0 "取消", 1 "重新登录"
        bool unknownToken; // a restored sign-in that the service does not know (or no longer)
        QStringList expected;
    };
    const QList<Case> cases{
        {0, false, {"tokenExpired signedIn=0"}},
        {1, false, {"login signedIn=1", "tokenExpired signedIn=0"}},
        {1, true, {"login signedIn=1", "tokenExpired signedIn=0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        SCOPED_TRACE(c.unknownToken);
        events.clear();
        // Signed in here, then again elsewhere: the token kept here is no longer the account's.
        const auto here = login(QStringLiteral("13800000001"), QStringLiteral("velmora123"));
        ASSERT_TRUE(here);
        if (c.unknownToken)
            here->token = QStringLiteral("0123456789abcdef0123456789abcdef");
        CurrentUserHelper::shared().login(nullptr, here);
        if (!c.unknownToken) {
            ASSERT_TRUE(login(QStringLiteral("13800000001"), QStringLiteral("velmora123")));
        }

        auto *screen = new PrizeRecordScreen;
        screen->events = &events;
        show(screen);
        advance(0.2);
        waitReplies(screen->gate, 1);
        EXPECT_EQ(screen->gate.arrived, QStringList({"page 1 error"}));

        // Only the alert: no tip, nothing opened, still signed in until a button is tapped.
        const QList<ui::AlertView *> alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1);
        ui::AlertView *alert = alerts.first();
        EXPECT_EQ(alert->title(), QString());
        EXPECT_EQ(alert->message(), frame::kSignedInElsewhereMessage);
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitle(alert->cancelButtonIndex()), frame::kSignedInElsewhereCancel);
        EXPECT_EQ(alert->buttonTitle(1 - alert->cancelButtonIndex()), frame::kSignedInElsewhereRelogin);
        EXPECT_EQ(tipText(screen), QString());
        advance(5);
        EXPECT_TRUE(CurrentUserHelper::shared().isLogin());
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        EXPECT_TRUE(events.isEmpty());

        const int index = c.button == 0 ? alert->cancelButtonIndex() : 1 - alert->cancelButtonIndex();
        ASSERT_TRUE(alert->pressButton(index));
        EXPECT_EQ(events, c.expected);
        EXPECT_FALSE(CurrentUserHelper::shared().isLogin());
        if (c.button == 0) {
            EXPECT_EQ(screen->presentedViewController(), nullptr);
        } else {
            auto *nav = qobject_cast<AppNavigationController *>(screen->presentedViewController());
            ASSERT_NE(nav, nullptr);
            ASSERT_FALSE(nav->viewControllers().isEmpty());
            EXPECT_NE(qobject_cast<LoginStandIn *>(nav->viewControllers().first()), nullptr);
        }
        EXPECT_TRUE(ui::AlertView::visibleAlerts().isEmpty());
        ui::Application::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A picture of the sample screens side by side: the header pulled past its threshold over the
// rows, the end of the list with its footer, and an empty result.
TEST_F(PeerBaseChains, RendersASampleListScreen)
{
    QList<QImage> shots;
    auto grab = [&] {
        QCoreApplication::processEvents();
        shots << ui::Application::shared().keyWindow()->grab().toImage();
    };
    auto *screen = show(new LiveListScreen);
    ui::TableView *table = screen->tableView();
    advance(0.2);
    waitReplies(screen->gate, 1);
    advance(150); // the header stopped 0.1 s in: 149.9 s ago reads "2分钟前刷新"
    table->beginDrag(QPointF(180, 100));
    for (int y = 110; y <= 400; y += 10)
        table->moveDrag(QPointF(180, y));
    EXPECT_EQ(screen->refreshHeader()->statusText(), ui::RefreshHeader::kPullingText);
    EXPECT_EQ(screen->refreshHeader()->lastRefreshText(), QStringLiteral("2分钟前刷新"));
    grab();
    table->endDrag(QPointF(180, 400));
    waitReplies(screen->gate, 2);
    advance(1);
    for (int page = 2; page <= 3; ++page) {
        scrollToEnd(table);
        waitReplies(screen->gate, page + 1);
        advance(0.5);
    }
    scrollToEnd(table);
    grab();

    auto *search = new SearchResultScreen;
    search->keyword = QStringLiteral("没有这样的房间");
    show(search);
    advance(0.2);
    waitReplies(search->gate, 1);
    advance(0.5);
    grab();

    ASSERT_EQ(shots.size(), 3);
    QImage sheet(shots[0].width() * 3 + 20, shots[0].height(), QImage::Format_RGB32);
    sheet.fill(Qt::darkGray);
    QPainter p(&sheet);
    for (int i = 0; i < 3; ++i)
        p.drawImage(i * (shots[0].width() + 10), 0, shots[i]);
    p.end();
    EXPECT_TRUE(sheet.save(testsupport::imagePath(QStringLiteral("velmora-list-sample.png"))));
}

} // namespace
