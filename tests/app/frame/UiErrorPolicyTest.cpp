// The error policy (what each code shows, for how long, and the signed-in-elsewhere alert when
// its screen is gone), the scene helpers, and the chain steps a screen drives without a request:
// static cells, the text footer, forced load-more and removing the refresh header.
#include "tests/app/frame/ChainScreens.h"

#include "app/frame/AppNavigationController.h"
#include "app/frame/BaseTexts.h"
#include "app/frame/LoadMoreView.h"
#include "app/frame/RoomEntry.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/models/UserModels.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Hud.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using namespace chains;

// Moves the shared scheduler's clock forward by s seconds, so timed hides and delayed removals
// fire at once and at exact times instead of in real time.
void advance(double s) { core::Scheduler::shared().advance(s); }

// Fixture for the three suites below: every test starts from a fresh current-user state and ends
// signed out, with the room-entry hook and the application reset, so no user, alert, hook or
// screen carries into the next test.
class UiFrameFixture : public testing::Test {
protected:
    void SetUp() override { CurrentUserHelper::resetForTests(); }
    void TearDown() override
    {
        CurrentUserHelper::shared().logout();
        RoomEntry::reset();
        ui::Application::shared().reset();
        // Runs the deleteLater calls queued by the reset; without this, screens and views from the
        // test would still exist when the next one starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Makes vc the application's root and shows the key window, returning the same pointer so a
    // screen can be built and shown in one expression; shown screens are left to the application
    // reset rather than deleted by the test.
    template <typename T>
    T *show(T *vc)
    {
        ui::Application::shared().setRootViewController(vc);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
        return vc;
    }
    static void signIn()
    {
        // A fixed user, logged in with no presenting screen; the later assertion checks that login
        // took effect.
        auto user = QSharedPointer<CurrentUserInfo>::create();
        user->uid = QStringLiteral("1001");
        user->token = QStringLiteral("token-of-this-device");
        user->nickName = QStringLiteral("虾米");
        CurrentUserHelper::shared().login(nullptr, user);
        ASSERT_TRUE(CurrentUserHelper::shared().isLogin());
    }
    // The progress HUD the kit category attached to vc, or null when none was ever created for it.
    static ui::Hud *hud(ui::ViewController *vc) { return QRVUIViewControllerCategory::getProgressHUD(vc); }
};

using UiErrorPolicy = UiFrameFixture;

// Each case checks that the tip appears at once, in text mode, with the expected label, is still
// up at 1.99 s and gone at exactly 2.00 s. Codes the policy knows show their own message, and the
// not-token code, negative transport codes, an HTTP status and unknown codes all show the network
// text.
TEST_F(UiErrorPolicy, EachCodeShowsItsTipForTwoSeconds)
{
    auto *screen = show(new BaseViewController);
    struct Case {
        int code;
        QString message;
        QString shown;
    };
    const QString network = frame::kNetworkErrorText;
    const QList<Case> cases{
        {AppErrorCodeFailure, QStringLiteral("请先登录"), QStringLiteral("请先登录")},
        {AppErrorCodeParseFailed, kParseFailedText, kParseFailedText},
        {AppErrorCodeValidation, QStringLiteral("请输入正确的手机号"), QStringLiteral("请输入正确的手机号")},
        {AppErrorCodeLoginMessage, QStringLiteral("未安装微信客户端"), QStringLiteral("未安装微信客户端")},
        {AppErrorCodeFailure, QString(), QString()}, // no text: an empty tip
        {AppErrorCodeNotToken, QStringLiteral("请先登录"), network},
        {-1001, QStringLiteral("The request timed out."), network},
        {-1004, QStringLiteral("Could not connect to the server."), network},
        {404, QStringLiteral("Not Found"), network},
        {2, QStringLiteral("房间不存在"), network},
        {-1, QStringLiteral("账号在另一处设备登录"), network},
    };
    // One screen and HUD serve every case; each case waits out its own tip, so the next showError
    // starts from a hidden HUD.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        UIViewControllerCategory::showError(screen, AppError(c.code, c.message));
        ASSERT_NE(hud(screen), nullptr);
        EXPECT_TRUE(hud(screen)->isShowing());
        EXPECT_EQ(hud(screen)->mode(), ui::Hud::Text);
        EXPECT_EQ(hud(screen)->labelText(), c.shown);
        advance(1.99);
        EXPECT_TRUE(hud(screen)->isShowing());
        advance(0.01);
        EXPECT_FALSE(hud(screen)->isShowing());
    }
    // None of these codes opens an alert; only the signed-in-elsewhere code in the next test does.
    EXPECT_TRUE(ui::AlertView::visibleAlerts().isEmpty());
}

// The signed-in-elsewhere code opens one alert per call instead of a tip. The "sign in again"
// answer still signs out after its screen is deleted but opens no login screen, and the other
// alert, answered later, signs out again.
TEST_F(UiErrorPolicy, SignedInElsewhereStillSignsOutWhenItsScreenIsGone)
{
    signIn();
    show(new BaseViewController);
    QStringList events;
    LoginStandIn::events = &events;
    ui::Storyboard::registerScene<LoginStandIn>(ui::Storyboard::kMain, frame::kLoginScene);
    // A screen whose request failed twice with -2: two alerts, each answered on its own.
    auto *screen = new BaseViewController;
    // Loads the screen's view without making it the root, so the alerts are raised by a screen
    // that is not on the window.
    screen->view();
    UIViewControllerCategory::showError(screen, AppError(AppErrorCodeSignedInElsewhere, QStringLiteral("token失效")));
    UIViewControllerCategory::showError(screen, AppError(AppErrorCodeSignedInElsewhere, QStringLiteral("token失效")));
    QList<ui::AlertView *> alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(hud(screen), nullptr); // no tip
    delete screen; // gone before anyone answers

    // For a two-button alert, 1 minus the cancel index picks the other button: index 0 when cancel
    // is 1, and 1 when cancel is 0.
    ASSERT_TRUE(alerts[0]->pressButton(1 - alerts[0]->cancelButtonIndex())); // "重新登录"
    EXPECT_FALSE(CurrentUserHelper::shared().isLogin());
    EXPECT_TRUE(events.isEmpty()); // nobody left to open the login screen from
    // Signing in again before the second answer shows that its cancel button also ends the
    // session.
    signIn();
    alerts = ui::AlertView::visibleAlerts();
    // The answered alert has closed, leaving only the second one.
    ASSERT_EQ(alerts.size(), 1);
    ASSERT_TRUE(alerts[0]->pressButton(alerts[0]->cancelButtonIndex()));
    EXPECT_FALSE(CurrentUserHelper::shared().isLogin());
    LoginStandIn::events = nullptr;
}

using UiSceneHelpers = UiFrameFixture;

// Outside a navigation controller, login is presented inside a new app navigation controller and
// pushing returns null, as does presenting an unknown scene. Rooms open through the RoomEntry hook
// with the presenter and the room id.
TEST_F(UiSceneHelpers, LoginInANavigationControllerRoomsThroughTheirEntry)
{
    ui::Storyboard::registerScene<LoginStandIn>(ui::Storyboard::kMain, frame::kLoginScene);
    auto *screen = show(new BaseViewController);

    // Outside any navigation controller the screen presents on its own; a push opens nothing.
    UIViewControllerActionCategory::presentLoginViewController(screen);
    auto *nav = qobject_cast<AppNavigationController *>(screen->presentedViewController());
    ASSERT_NE(nav, nullptr);
    EXPECT_NE(qobject_cast<LoginStandIn *>(nav->topViewController()), nullptr);
    EXPECT_EQ(UIViewControllerActionCategory::pushViewControllerWithIdentifier(screen, frame::kLoginScene), nullptr);
    EXPECT_EQ(UIViewControllerActionCategory::presentViewControllerWithIdentifier(screen, QStringLiteral("NoSuchScene"), true),
              nullptr);

    QStringList opened;
    // Replaces the room-opening hook for this test (TearDown resets it), recording whether the
    // presenter is this screen together with the room id.
    RoomEntry::setOpenRoom([&](ui::ViewController *presenter, const QString &id) {
        opened << QStringLiteral("%1 %2").arg(presenter == screen).arg(id);
    });
    // A null room never reaches the hook: only the second call is recorded below.
    UIViewControllerActionCategory::presentLiveRoomViewController(screen, nullptr);
    auto room = QSharedPointer<LiveRoomInfoModel>::create();
    room->roomId = QStringLiteral("4f9a1c2e7b3d4e5f8a9b0c1d2e3f4a5b");
    UIViewControllerActionCategory::presentLiveRoomViewController(screen, room);
    EXPECT_EQ(opened, QStringList({"1 4f9a1c2e7b3d4e5f8a9b0c1d2e3f4a5b"}));
}

// A paged table screen fed by hand: the test plays the service.
class HandFedList : public BaseRefreshPageTableViewController {
    Q_OBJECT
public:
    // Answers isForcedLoadMore, letting a test turn load-more on for lists shorter than the table.
    bool forced = false;
    // Answers autoRefreshLoad; left true, showing the screen starts the first request by itself.
    bool autoLoad = true;
    // Every page number the chain asked for, in order; replies are fed back by the test through
    // the didRequestComplete calls.
    QList<qint64> asked;
    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return kRoomRow; }
    // Only records the page; no request goes out, so nothing answers unless the test does.
    void didRequest(qint64 page) override { asked << page; }
    bool isForcedLoadMore() override { return forced; }
    bool autoRefreshLoad() override { return autoLoad; }

protected:
    void viewDidLoad() override
    {
        BaseRefreshPageTableViewController::viewDidLoad();
        // Registered after the base setup so rows built under kRoomRow, the identifier returned
        // for every row, get the room row class.
        tableView()->registerClass<RoomRow>(kRoomRow);
    }
};

// n room models named by index, each wrapped as a variant the way the chain expects a reply list.
QVariantList rooms(int n)
{
    QVariantList out;
    for (int i = 0; i < n; ++i) {
        auto r = QSharedPointer<LiveRoomInfoModel>::create();
        r->name = QStringLiteral("房间%1").arg(i);
        out << core::wrap(r);
    }
    return out;
}

using UiBaseChains = UiFrameFixture;

// Runs once unforced and once forced; the list shorter than the table asks for page 2 on a scroll
// only when forced.
TEST_F(UiBaseChains, ShortListsLoadMoreOnlyWhenForcedAndTheTextFooterShowsUnderTheList)
{
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        auto *screen = new HandFedList;
        screen->forced = forced;
        show(screen);
        // After 0.2 s the automatic refresh has asked for page 1 exactly once.
        advance(0.2);
        ASSERT_EQ(screen->asked, QList<qint64>({1}));
        // Two rows in a full-height table: the content is shorter than the table.
        screen->didRequestCompleteNotMoreStr(rooms(2), QStringLiteral("只显示最近的两个房间"));
        ui::TableView *table = screen->tableView();
        ui::View *footer = table->tableFooterView();
        ASSERT_NE(footer, nullptr);
        // A 130-high footer holding one label inset 15 at each side and 5 at the top: width minus
        // 30, and height 130 - 5 - 5 = 120.
        EXPECT_EQ(footer->frame().height(), 130);
        ASSERT_EQ(footer->subviews().size(), 1);
        auto *label = qobject_cast<ui::Label *>(footer->subviews().first());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("只显示最近的两个房间"));
        EXPECT_EQ(label->frame(), QRectF(15, 5, ui::Screen::main().applicationFrame().width() - 30, 120));

        // A one-point scroll is the trigger for load-more.
        table->setContentOffset(QPointF(0, 1));
        EXPECT_EQ(screen->asked.size(), forced ? 2 : 1);
        // Reset and flush inside the loop so the second pass starts with no screen left over from
        // the first.
        ui::Application::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Six rows arrive, then page 2's reply is not a list, so the rows stay and loading ends. Page 3
// comes back empty with a text, which ends paging and shows the text in the footer.
TEST_F(UiBaseChains, AnEmptyLastPageWithTextKeepsTheTextAndAReplyThatIsNoListChangesNoRows)
{
    auto *screen = show(new HandFedList);
    advance(0.2);
    screen->didRequestComplete(rooms(6));
    EXPECT_EQ(screen->dataArray.size(), 6);
    // loadMore is called directly here, with the loading flag cleared by hand first; page 2 is
    // then asked for.
    screen->isLoading = false;
    screen->loadMore();
    ASSERT_EQ(screen->asked, QList<qint64>({1, 2}));
    // Not a list (a model or nothing): rows kept, loading over, the table still reloads.
    screen->didRequestComplete(QVariant());
    EXPECT_EQ(screen->dataArray.size(), 6);
    EXPECT_FALSE(screen->isLoading);
    // The page index stays at 2 after the non-list reply, so the next loadMore asks for page 3.
    EXPECT_EQ(screen->pageIndex, 2);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 6);

    screen->loadMore();
    ASSERT_EQ(screen->asked.last(), 3);
    screen->didRequestCompleteNotMoreStr(QVariantList(), QStringLiteral("到底了"));
    EXPECT_FALSE(screen->isMoreData);
    auto *label = qobject_cast<ui::Label *>(screen->tableView()->tableFooterView()->subviews().value(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("到底了"));
    // The load-more footer was replaced and keeps updating off screen.
    ASSERT_TRUE(screen->_loadView);
    advance(0.5);
    EXPECT_EQ(screen->_loadView->loadLabel()->text(), frame::kLoadMoreNoMoreText);
}

TEST_F(UiBaseChains, StaticCellsWithoutIdentifiersAndTheRefreshHeaderRemoved)
{
    // The table chain shows the screen's own cells when the identifier hook gives none.
    auto *settings = new BaseRefreshTableViewController;
    // Loads the view first so the table exists when the static section is added.
    settings->view();
    auto *cell = new ui::TableViewCell(QStringLiteral("static"));
    cell->textLabel()->setText(QStringLiteral("清除缓存"));
    settings->addStaticSection({cell});
    show(settings);
    advance(0.2);
    // Showing the screen starts the header's refresh within 0.2 s.
    EXPECT_TRUE(settings->refreshHeader()->isRefreshing());
    EXPECT_EQ(hud(settings), nullptr); // the header spins without a loader over it
    settings->tableView()->reloadData();
    // Row 0 of section 0 is the very cell object added, not a new one built from an identifier.
    EXPECT_EQ(settings->tableView()->cellForRowAtIndexPath({0, 0}), cell);
    EXPECT_EQ(settings->tableView()->backgroundColor(), QColor(247, 247, 247));

    // A screen that never refreshes takes its header away 0.5 s later.
    QPointer<ui::RefreshHeader> header = settings->refreshHeader();
    ASSERT_TRUE(header);
    settings->removeRefreshControl();
    advance(0.49);
    // At 0.49 s the header is still in the table.
    EXPECT_TRUE(header && header->superview() == settings->tableView());
    advance(0.01);
    // The removal at 0.5 s deletes the header later, so the flush is needed before the pointer
    // reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(header);
    EXPECT_EQ(settings->refreshHeader(), nullptr);
    // With no header left, the refresh call and the 0.2 s after it have nothing to start.
    settings->beginRefreshing(); // nothing left to start
    advance(0.2);

    // The view-controller chain reports no rows without an identifier.
    auto *plain = new BaseRefreshCustomTableViewController;
    show(plain);
    EXPECT_EQ(plain->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(plain->tableViewCellForRowAtIndexPath(plain->tableView(), {0, 0}), nullptr);
}

} // namespace

#include "UiErrorPolicyTest.moc"
