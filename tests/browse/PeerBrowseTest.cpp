// The home, live and games pages against the local service.
#include "BrowseFixture.h"

#include "app/api/AppAPIHelper.h"
#include "app/frame/EveryNoneView.h"
#include "app/models/HomeModels.h"
#include "app/models/LiveModels.h"
#include "app/models/UserModels.h"
#include "app/web/WebViewController.h"
#include "browse/HomeCells.h"
#include "browse/HomePages.h"
#include "browse/ListPages.h"
#include "browse/LiveRoomCells.h"
#include "platform/core/Bundle.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/net/HttpClient.h"
#include "tests/support/Replies.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

// A live page that counts the replies reaching it, whatever it then does with them.
class ProbeLiveList : public LiveListViewController {
public:
    // Counts every reply that reaches this page, success or failure, so the recycling test can
    // wait for the stale reply to come back before it checks what the page kept.
    int arrived = 0;
    // Takes the page's own completion and error blocks into the reply lambdas by value, so the
    // base class still handles each reply as it normally would and the probe only counts it.
    void didRequest(qint64 page) override
    {
        const CompleteBlock complete = _completeBlock;
        const ErrorBlock error = _errorBlock;
        // The QPointer becomes null if the page is destroyed before the reply, so the count is
        // skipped for a deleted page while the captured block is still called.
        QPointer<ProbeLiveList> self(this);
        // type() is read when the request is sent, so a request made for index A still asks for
        // A's rows even if the page is recycled for another index before the reply.
        AppAPIHelper::shared().getLiveAPI()->liveListWihtPageIndexType(
            int(page), type(),
            [self, complete](const QVariant &v) {
                if (self)
                    ++self->arrived;
                // Forwarded unchanged, so whether a stale reply is applied or dropped is decided
                // by the page's own blocks, not by the probe.
                complete(v);
            },
            [self, error](const AppError &e) {
                if (self)
                    ++self->arrived;
                error(e);
            });
    }
};

// A row of dataArray is a QVariantList of wrapped LiveRoomInfoModel; this unwraps tile i of that
// row and returns its roomId. The tests pair index 1 with a cell's SecondView and index 0 with its
// FistView.
QString roomIdOf(const QVariant &row, int i) { return core::unwrap<LiveRoomInfoModel>(row.toList().value(i))->roomId; }

} // namespace

class PeerBrowse : public testsupport::ServiceSuite<BrowseFixture> {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because hook and requestsTo go through the service it
        // provides.
        ServiceSuite::SetUp();
        // Resets the service per test, so the exact request counts asserted below see only the
        // requests this test made.
        hook(QStringLiteral("/test/reset"));
    }

    static QJsonObject hook(const QString &path) { return service->testRoute(path); }
    // Each recorded request comes back as a JSON object of its parameters. Values are compared as
    // strings, e.g. pageIndex "3".
    static QList<QJsonObject> requestsTo(const QString &path) { return service->requestsTo(path); }

    // Lets a scheduled refresh start, then waits for its replies (moving manual time along in small
    // steps between them, for the header's delayed stop) until the page says it is done. Manual
    // time stands still while a reply is awaited: a slow reply never meets its time-out.
    static void settle(const std::function<bool()> &done)
    {
        // The refreshed predicate is already true before a refresh has begun, so time is moved
        // first; otherwise settle could return before any request is made. The recycling test uses
        // the same 0.3 and then finds the header refreshing.
        core::Scheduler::shared().advance(0.3);
        // An ASSERT inside a void helper returns only from settle, not from the calling test,
        // which then goes on with whatever state it has.
        ASSERT_TRUE(testsupport::settleScreen(done));
        // A further second of manual time lets delayed follow-ups of the finished load run before
        // the test reads the page.
        core::Scheduler::shared().advance(1.0);
    }
    static std::function<bool()> refreshed(BaseRefreshCustomTableViewController *page)
    {
        // True both before a refresh starts and after it ends, which is why settle advances time
        // before waiting on it.
        return [page] { return !page->refreshHeader()->isRefreshing(); };
    }
    static void loadMore(BaseRefreshPageCustomTableViewController *page)
    {
        page->loadMore();
        // isLoading is waited on in real time because the reply comes from the service; the second
        // advanced afterwards lets the footer's delayed work finish.
        ASSERT_TRUE(testsupport::waitUntil([page] { return !page->isLoading; }));
        core::Scheduler::shared().advance(1.0);
    }

};

TEST_F(PeerBrowse, LivePagesInRowsOfTwoWithPagingRefreshAndTitles)
{
    auto *pager = new LiveMainViewConrtroller;
    show(pager);
    // showPageDictionary maps tab index to a guarded pointer; an index with no page gives null,
    // which the ASSERT catches.
    auto *page = qobject_cast<LiveListViewController *>(pager->showPageDictionary().value(0).data());
    ASSERT_TRUE(page);
    settle(refreshed(page));

    // 9 rooms, 6 a page: 3 rows, then 2 more (the odd room alone), then the end.
    ASSERT_EQ(page->dataArray.size(), 3);
    EXPECT_EQ(pager->tabTitles().value(0), QStringLiteral("全部"));
    EXPECT_EQ(pager->tabTitles().size(), 7);
    EXPECT_TRUE(page->isMoreData);
    loadMore(page);
    ASSERT_EQ(page->dataArray.size(), 5);
    // The second page holds 3 rooms: one row of two and one row with the odd room, making 3 + 2 =
    // 5 rows.
    EXPECT_EQ(page->dataArray.at(3).toList().size(), 2);
    EXPECT_EQ(page->dataArray.at(4).toList().size(), 1);
    loadMore(page);
    // The third page returns no rooms: the row count stays 5 and paging stops.
    EXPECT_EQ(page->dataArray.size(), 5);
    EXPECT_FALSE(page->isMoreData);

    const QList<QJsonObject> asked = requestsTo(QStringLiteral("/mobile/live/listv2.html"));
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.at(0).value(QStringLiteral("type")).toString(QStringLiteral("<none>")), QString());
    // Three requests mean pages 1, 2 and 3; the last carries pageIndex "3" as a string.
    EXPECT_EQ(asked.at(2).value(QStringLiteral("pageIndex")).toString(), QStringLiteral("3"));

    // A refresh asks page 1 again and replaces the rows.
    page->beginRefreshing();
    // Waiting on the row count as well makes the check wait until the refresh reply has replaced
    // the rows, not merely until the header is idle.
    settle([page] { return !page->refreshHeader()->isRefreshing() && page->dataArray.size() == 3; });
    // After a refresh the paging state is back on page 1 and the 5 rows are replaced by 3, not
    // added to.
    EXPECT_EQ(page->pageIndex, 1);
    EXPECT_EQ(page->dataArray.size(), 3);

    // A room tile of a row reaches the room entry with its id.
    ui::TableViewCell *cell = page->tableView()->cellForRowAtIndexPath({0, 0});
    auto *row = qobject_cast<LiveRoomTableViewCell *>(cell);
    ASSERT_TRUE(row);
    // The tap goes through RoomEntry, whose open hook the fixture set to record ids in
    // openedRooms. The expected id is tile 1 of row 0.
    row->SecondView()->roomIcon()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(openedRooms, QStringList{roomIdOf(page->dataArray.at(0), 1)});
}

TEST_F(PeerBrowse, EmptyListsShowTheirTipOrNothing)
{
    auto *games = new GamesViewController;
    show(games);
    games->setReuseData(QVariantMap{{QStringLiteral("gameType"), QStringLiteral("99")}});
    // The request must also have been logged: the header alone can read idle before the load has
    // started.
    settle([games] { return !games->refreshHeader()->isRefreshing() && !requestsTo(QStringLiteral("/mobile/game/type.html")).isEmpty(); });
    EXPECT_TRUE(games->dataArray.isEmpty());
    auto *footer = qobject_cast<EveryNoneView *>(games->tableView()->tableFooterView());
    ASSERT_TRUE(footer);
    // The games page puts an EveryNoneView footer with a tip when the reply has no games.
    EXPECT_EQ(footer->titleLabel()->text(), QStringLiteral("暂无数据"));

    auto *live = new LiveListViewController;
    show(live);
    live->setReuseData(QVariantMap{{QStringLiteral("type"), QStringLiteral("99")}});
    settle(refreshed(live));
    EXPECT_TRUE(live->dataArray.isEmpty());
    EXPECT_FALSE(live->isMoreData);
    // The live page with the same empty reply shows no such footer. qobject_cast of a null footer
    // is null too, so this holds whether the footer is absent or another view.
    EXPECT_FALSE(qobject_cast<EveryNoneView *>(live->tableView()->tableFooterView()));
}

TEST_F(PeerBrowse, ARecycledPageDropsTheReplyToItsOldIndex)
{
    auto *page = new ProbeLiveList;
    show(page);
    // Index A (game 1) starts its first load...
    page->setReuseData(QVariantMap{{QStringLiteral("type"), QStringLiteral("1")}});
    core::Scheduler::shared().advance(0.3);
    // The first load for type "1" is proven to be in flight before the page is recycled.
    ASSERT_TRUE(page->refreshHeader()->isRefreshing());

    // ...and before it answers, the controller is recycled for index B, whose rows were saved.
    auto rowRoom = QSharedPointer<LiveRoomInfoModel>::create();
    rowRoom->roomId = QStringLiteral("saved-room-of-game-2-0000000000000");
    // The saved rows have the same shape as dataArray: one row holding one wrapped room.
    const QVariantList savedRows{QVariant(QVariantList{core::wrap(rowRoom)})};
    // The reuse map carries a page's saved state (page index, more-data flag, scroll offset and
    // rows), so the page restores them instead of loading.
    page->setReuseData(QVariantMap{{QStringLiteral("type"), QStringLiteral("2")},
                                   {QStringLiteral("pageIndex"), 1},
                                   {QStringLiteral("isMoreData"), true},
                                   {QStringLiteral("contentOffsetY"), 0.0},
                                   {QStringLiteral("dataArray"), savedRows}});
    // Only the stale reply for type "1" is expected; restoring sends no request, so one arrival is
    // enough.
    ASSERT_TRUE(testsupport::waitUntil([page] { return page->arrived == 1; }, 15000));
    core::Scheduler::shared().advance(1.0);

    EXPECT_EQ(page->type(), QStringLiteral("2"));
    ASSERT_EQ(page->dataArray.size(), 1);
    // The saved room is still there, so the late reply for type "1" did not replace the restored
    // rows.
    EXPECT_EQ(roomIdOf(page->dataArray.at(0), 0), rowRoom->roomId);
    EXPECT_FALSE(page->isLoading);
    EXPECT_FALSE(page->refreshHeader()->isRefreshing());
    // Paging still works for the new index.
    loadMore(page);
    const QList<QJsonObject> asked = requestsTo(QStringLiteral("/mobile/live/listv2.html"));
    // Two requests in all: the stale first load for type "1" and this page-2 load for type "2".
    // None was sent for the restore.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(1).value(QStringLiteral("type")).toString(), QStringLiteral("2"));
}

TEST_F(PeerBrowse, PagerRestoresARecycledIndexWithoutAskingAgain)
{
    auto *pager = new GameMainViewController;
    show(pager);
    auto *first = qobject_cast<GamesViewController *>(pager->showPageDictionary().value(0).data());
    ASSERT_TRUE(first);
    settle([first] { return !first->refreshHeader()->isRefreshing() && !first->dataArray.isEmpty(); });
    ASSERT_EQ(pager->tabTitles().size(), 4); // 全部 and three game types
    const QVariantList allGames = first->dataArray;
    ASSERT_EQ(allGames.size(), 2); // six games, three a row

    // Page 2 takes the parked controller of page 0 and loads its own games.
    pager->setSelectIndex(2);
    auto *second = qobject_cast<GamesViewController *>(pager->showPageDictionary().value(2).data());
    // Selecting index 2 reuses the controller that served index 0; the pager parks and reassigns
    // page controllers.
    ASSERT_EQ(second, first);
    settle([second] { return second->gameType() == QStringLiteral("2") && !second->refreshHeader()->isRefreshing() &&
                             second->dataArray.size() == 1; });
    EXPECT_EQ(second->showGameType(), QStringLiteral("0"));

    // Back on page 0: its saved rows come back without a request.
    const qsizetype before = requestsTo(QStringLiteral("/mobile/game/type.html")).size();
    // Going back re-saves page 2's state and hands page 0's saved rows back to a controller.
    pager->setSelectIndex(0);
    auto *again = qobject_cast<GamesViewController *>(pager->showPageDictionary().value(0).data());
    ASSERT_TRUE(again);
    // A second of manual time lets any scheduled refresh fire; the unchanged count below then
    // shows none asked the service.
    core::Scheduler::shared().advance(1.0);
    EXPECT_EQ(again->dataArray.size(), allGames.size());
    EXPECT_EQ(again->showGameType(), QStringLiteral("1"));
    EXPECT_EQ(requestsTo(QStringLiteral("/mobile/game/type.html")).size(), before);
}

TEST_F(PeerBrowse, GameTileOpensThatGamesRoomsWithBannersOnTheFirstPageOnly)
{
    auto *games = new GamesViewController;
    show(games);
    games->setReuseData(QVariantMap{{QStringLiteral("showGameType"), QStringLiteral("1")}});
    settle([games] { return !games->refreshHeader()->isRefreshing() && !games->dataArray.isEmpty(); });
    const auto game = core::unwrap<LiveGameModel>(games->dataArray.at(0).toList().at(0));
    ASSERT_TRUE(game);

    ui::TableViewCell *cell = games->tableView()->cellForRowAtIndexPath({0, 0});
    auto *row = qobject_cast<GameTableViewCell *>(cell);
    ASSERT_TRUE(row);
    // Tapping tile 0's icon pushes a GameRoomsViewController for that game onto the same
    // navigation stack.
    row->tile(0)->gameIcon()->sendActions(ui::ControlEvent::TouchUpInside);
    auto *rooms = qobject_cast<GameRoomsViewController *>(games->navigationController()->topViewController());
    ASSERT_TRUE(rooms);
    EXPECT_EQ(rooms->gameId(), game->gameId);
    // A page opened from a game tile asks for banners, "1", on its first request.
    EXPECT_EQ(rooms->banner(), QStringLiteral("1"));
    EXPECT_EQ(rooms->title(), game->name);
    EXPECT_TRUE(rooms->isAutoLoad());
    settle([rooms] { return !rooms->refreshHeader()->isRefreshing() && !rooms->dataArray.isEmpty(); });

    // Game 1 has one banner: one carousel row over the rooms.
    EXPECT_EQ(rooms->banners().size(), 1);
    // Section 0 holds a single row, the banner carousel, above the rooms.
    EXPECT_EQ(rooms->tableView()->numberOfRowsInSection(0), 1);
    loadMore(rooms);
    const QList<QJsonObject> asked = requestsTo(QStringLiteral("/mobile/game/data.html"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0).value(QStringLiteral("banner")).toString(), QStringLiteral("1"));
    // The load-more request sends banner "0", and the banners already shown are kept.
    EXPECT_EQ(asked.at(1).value(QStringLiteral("banner")).toString(), QStringLiteral("0"));
    EXPECT_EQ(rooms->banners().size(), 1) << "a reply without banners keeps them";

    // The banner row opens the banner's room through the room scene.
    auto *carousel = qobject_cast<HomeBannerViewCell *>(rooms->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(carousel);
    // The delegate method is called directly, as the carousel would call it, and the room scene is
    // made through the storyboard, so the fixture's RecordingScene records it with its roomid
    // property.
    carousel->pageViewDidSelectPageAtIndex(carousel->pageView(), 0);
    ASSERT_TRUE(lastScene());
    EXPECT_EQ(lastScene()->property("roomid").toString(), rooms->banners().at(0)->roomId);
}

TEST_F(PeerBrowse, HomePageBuildsItsSectionsAndEveryTapReachesItsEntry)
{
    auto *pager = new HomeMainViewController;
    show(pager);
    auto *home = qobject_cast<HomeSuggestViewController *>(pager->showPageDictionary().value(0).data());
    ASSERT_TRUE(home);
    settle([home] { return !home->refreshHeader()->isRefreshing() && home->model() != nullptr; });
    const auto model = home->model();
    ASSERT_FALSE(model->rooms2.isEmpty());
    ASSERT_FALSE(model->banner.isEmpty());

    // Titles from the games; one section per game after the header row; rooms two a row.
    EXPECT_EQ(pager->tabTitles().value(0), QStringLiteral("推荐"));
    EXPECT_EQ(pager->tabTitles().size(), model->games.size());
    ui::TableView *table = home->tableView();
    // Section 0 is the header row; sections 1..n follow model->rooms2, so section k shows
    // rooms2[k-1].
    ASSERT_EQ(table->numberOfSections(), model->rooms2.size() + 1);
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    for (int k = 1; k < table->numberOfSections(); ++k)
        EXPECT_EQ(table->numberOfRowsInSection(k), (model->rooms2.at(k - 1)->rooms.size() + 1) / 2) << k;

    auto *header = qobject_cast<HomePageHeaderCell *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->gameAnchor()->visibleCells().size() > 0, true);
    EXPECT_DOUBLE_EQ(header->hScrollViewWidthForColumnAtIndex(header->gameAnchor(), 0), 73.5);
    EXPECT_DOUBLE_EQ(header->hScrollViewWidthForColumnAtIndex(header->gameAnchor(), model->rooms1.size() - 1), 70);

    // Anchor column: the room scene with its id.
    header->hScrollViewDidSelectColumnAtIndex(header->gameAnchor(), 1);
    ASSERT_TRUE(lastScene());
    EXPECT_EQ(lastScene()->property("roomid").toString(), model->rooms1.at(1)->roomid);
    // Banner page 0 is a room banner.
    header->pageViewDidSelectPageAtIndex(header->bannerView(), 0);
    EXPECT_EQ(lastScene()->property("roomid").toString(), model->banner.at(0)->roomId);
    // Two scenes so far: one for the anchor column and one for the room banner.
    EXPECT_EQ(RecordingScene::made.size(), 2);

    // A room tile goes through the room entry.
    auto *row = qobject_cast<LiveRoomTableViewCell *>(table->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(row);
    row->FistView()->roomIcon()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(openedRooms, QStringList{model->rooms2.at(0)->rooms.at(0)->roomId});

    // The random room is one of the recommended anchors.
    core::NotificationCenter::shared().post(QStringLiteral("randomLiveRoomWithQBi"));
    // The notification makes one more room scene, the third.
    ASSERT_EQ(RecordingScene::made.size(), 3);
    QStringList anchors;
    for (const auto &a : model->rooms1)
        anchors << a->roomid;
    EXPECT_TRUE(anchors.contains(lastScene()->property("roomid").toString()));

    // "more" of a section selects that game's page.
    auto *head = qobject_cast<HomePageSectionHeadView *>(table->headerViewForSection(2));
    ASSERT_TRUE(head);
    head->moreButton()->sendActions(ui::ControlEvent::TouchUpInside);
    qint64 expected = -1;
    // The search starts at 1 because index 0 is the suggest page. If no category matches, expected
    // stays -1 and the ASSERT below stops the test.
    for (qsizetype i = 1; i < pager->categorys().size(); ++i) {
        if (pager->categorys().at(i)->categoryId == model->rooms2.at(1)->gameid) {
            expected = i;
            break;
        }
    }
    ASSERT_GT(expected, 0);
    EXPECT_EQ(pager->selectIndex(), expected);
    auto *gamePage = qobject_cast<GameRoomsViewController *>(pager->showPageDictionary().value(expected).data());
    ASSERT_TRUE(gamePage);
    EXPECT_EQ(gamePage->gameId(), model->rooms2.at(1)->gameid);
    // A game page opened from the pager asks without banners, unlike one opened from a game tile.
    EXPECT_EQ(gamePage->banner(), QStringLiteral("0"));
    settle(refreshed(gamePage));
    const QList<QJsonObject> asked = requestsTo(QStringLiteral("/mobile/game/data.html"));
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last().value(QStringLiteral("banner")).toString(), QStringLiteral("0"));
}

TEST_F(PeerBrowse, HomeLinkBannerShowsItsPageSignedIn)
{
    // Registers the real WebViewController under the name the fixture had bound to RecordingScene,
    // so the banner tap pushes a page that actually loads.
    ui::Storyboard::registerScene<WebViewController>(ui::Storyboard::kMain, QStringLiteral("WebViewController"));
    // Signed in first, so the link's URL can carry the user's token.
    signInOnService();
    ASSERT_TRUE(CurrentUserHelper::shared().isLogin());

    auto *pager = new HomeMainViewController;
    ui::NavigationController *nav = show(pager);
    auto *home = qobject_cast<HomeSuggestViewController *>(pager->showPageDictionary().value(0).data());
    ASSERT_TRUE(home);
    settle([home] { return !home->refreshHeader()->isRefreshing() && home->model() != nullptr; });
    auto *header = qobject_cast<HomePageHeaderCell *>(home->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(header);
    qsizetype link = -1;
    // The first banner whose type is not 0 is used; type 0 is the room banner tried in the test
    // above.
    for (qsizetype i = 0; i < home->model()->banner.size() && link < 0; ++i) {
        if (BaseModel::integerValue(home->model()->banner.at(i)->type) != 0)
            link = i;
    }
    ASSERT_GE(link, 0);
    const auto banner = home->model()->banner.at(link);

    // The tap goes up through the header row to the page, which pushes the real web page.
    header->pageViewDidSelectPageAtIndex(header->bannerView(), link);
    auto *web = qobject_cast<WebViewController *>(nav->topViewController());
    ASSERT_TRUE(web);
    // Waits until the page has finished loading and set a title from the served page.
    ASSERT_TRUE(testsupport::waitUntil([web] { return !web->webView()->isLoading() && !web->webView()->pageTitle().isEmpty(); }));
    EXPECT_EQ(web->title(), banner->name);
    EXPECT_EQ(web->webView()->pageTitle(), QStringLiteral("新春直播季"));
    const QUrlQuery query(web->webView()->request().url);
    // The token is decoded fully before it is compared with the signed-in user's token.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), CurrentUserHelper::shared().token());
    EXPECT_EQ(web->webView()->request().url.path(), QUrl(banner->link).path());
    // Ends the session this test opened.
    CurrentUserHelper::shared().logout();
}

TEST_F(PeerBrowse, HomeReplyWithoutBannersHasNoHeaderRow)
{
    auto *home = new HomeSuggestViewController;
    show(home);
    settle([home] { return !home->refreshHeader()->isRefreshing() && home->model() != nullptr; });
    // The model is emptied in place and the table reloaded, so the row counts are computed again
    // from the changed model.
    home->model()->banner.clear();
    home->tableView()->reloadData();
    // With no banners the header row is gone, but the room sections still show.
    EXPECT_EQ(home->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_GT(home->tableView()->numberOfRowsInSection(1), 0);
}

// The service stops under the live tab: the page says why (the empty-list view with the network
// tip) instead of going blank, and once the service is back a pull loads the list and the titles.
TEST_F(PeerBrowse, TheServiceStoppedUnderTheLiveTabShowsTheTipAndAPullLoadsItWhenBack)
{
    // The port is kept so the restarted service listens where the client still sends its requests.
    const quint16 port = service->port();
    service->stop();
    auto *pager = new LiveMainViewConrtroller;
    show(pager);
    auto *page = qobject_cast<LiveListViewController *>(pager->showPageDictionary().value(0).data());
    ASSERT_TRUE(page);
    // The failed request ends the refresh, so the header goes idle without any reply.
    settle(refreshed(page));
    EXPECT_TRUE(page->dataArray.isEmpty());
    auto *none = qobject_cast<EveryNoneView *>(page->tableView()->tableFooterView());
    ASSERT_TRUE(none) << "a blank page";
    EXPECT_EQ(none->titleLabel()->text(), QStringLiteral("网络异常"));
    EXPECT_TRUE(page->refreshHeader()) << "a pull still asks again";

    ASSERT_TRUE(service->start({QStringLiteral("--port"), QString::number(port)})) << service->error().toStdString();
    ui::ScrollView *table = page->tableView();
    // Drags down from y 100 to 500 in 10-point steps, a 400-point pull, so the refresh starts the
    // way a user's pull would rather than through beginRefreshing.
    table->beginDrag(QPointF(180, 100));
    for (int y = 110; y <= 500; y += 10)
        table->moveDrag(QPointF(180, y));
    table->endDrag(QPointF(180, 500));
    settle([page] { return !page->dataArray.isEmpty(); });
    EXPECT_EQ(page->dataArray.size(), 3);
    EXPECT_FALSE(qobject_cast<EveryNoneView *>(page->tableView()->tableFooterView()));
    // The pull also brings the tab titles back, the same 7 as in the first test.
    EXPECT_EQ(pager->tabTitles().size(), 7);
}
