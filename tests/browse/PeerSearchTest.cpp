// Search, watch history and subscriptions against the local service.
#include "BrowseFixture.h"

#include "app/api/AppAPIHelper.h"
#include "app/frame/EveryNoneView.h"
#include "app/models/LiveModels.h"
#include "browse/HistoryPages.h"
#include "browse/LiveRoomCells.h"
#include "browse/SearchCells.h"
#include "browse/SearchTableViewController.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Variant.h"
#include "platform/net/HttpClient.h"
#include "tests/support/Replies.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Drives the search screen, the watch-history page and the subscriptions page against the local
// test service, and checks both what they show and what reaches the service. Each test starts from
// a service reset in SetUp, opens a screen through the fixture's show, then uses settle to let the
// scheduled refresh run under manual time and to wait for its replies. Search state is read back
// from the controller's dataArray, hotArray and recentHotArray and from the keyword list kept in
// user defaults under kKeywords. requestsTo reads what the service recorded for a path, so a test
// can prove that a request was or was not sent.
const QString kKeywords = QStringLiteral("searchKeywordList");
// Fixed room id that the history test visits first and that the subscriptions page is expected to
// list first.
const QString kRoomOne = QStringLiteral("4f9a1c2e7b3d4e5f8a9b0c1d2e3f4a5b");

// Reads the room id of tile i in one table row; a row is a list of one or two wrapped
// LiveRoomInfoModel values, so i is 0 or 1.
QString roomIdOf(const QVariant &row, int i) { return core::unwrap<LiveRoomInfoModel>(row.toList().value(i))->roomId; }

} // namespace

// Each test runs against the suite's shared service; the static helpers below all reach it through
// service.
class PeerSearch : public testsupport::ServiceSuite<BrowseFixture> {
protected:
    void SetUp() override
    {
        ServiceSuite::SetUp();
        // Resets the service through its test route before every test, so data and request logs
        // from an earlier test do not leak into counts read with requestsTo.
        hook(QStringLiteral("/test/reset"));
    }

    static QJsonObject hook(const QString &path) { return service->testRoute(path); }
    static QList<QJsonObject> requestsTo(const QString &path) { return service->requestsTo(path); }
    // Lets a scheduled refresh start, then waits for its replies until the header stops. Manual
    // time moves only while no reply is awaited: a slow reply never meets its time-out.
    static void settle(BaseRefreshTableViewController *page)
    {
        // The 0.3 s lets the delayed refresh fire. The last second of manual time runs timers
        // queued by the finished refresh before the test reads the screen.
        core::Scheduler::shared().advance(0.3);
        ASSERT_TRUE(testsupport::settleScreen([page] { return !page->refreshHeader()->isRefreshing(); }));
        core::Scheduler::shared().advance(1.0);
    }
    static QString tipOf(ui::ViewController *vc)
    {
        // Returns the hud text only while the hud is showing, so a tip that has already hidden
        // reads as no tip.
        ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(vc);
        return hud && hud->isShowing() ? hud->labelText() : QString();
    }
    static void visit(const QString &roomId)
    {
        // Both the success and the failure callback end the wait, so a failed lookup still returns
        // and only a timeout fails the test; the history test relies on each call adding the room
        // to the watch history.
        bool done = false;
        AppAPIHelper::shared().getLiveAPI()->getLiveRoomID(roomId, [&](const QVariant &) { done = true; },
                                                           [&](const AppError &) { done = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    }
    SearchTableViewController *openSearch()
    {
        // Settling here means the start list, with its hot words, is loaded before the test acts.
        auto *vc = new SearchTableViewController;
        show(vc);
        settle(vc);
        return vc;
    }
    void search(SearchTableViewController *vc, const QString &text)
    {
        // Sets the text and triggers the search as the keyboard action would, then settles so the
        // results have arrived.
        vc->searchFT()->setText(text);
        vc->didActionSearch();
        settle(vc);
    }

};

TEST_F(PeerSearch, StartListShowsHotWordsThenRecentSearchesAndAClearRow)
{
    SearchTableViewController *vc = openSearch();
    // The reset service returns six hot words, and all of them are held in one start-list row.
    ASSERT_EQ(vc->hotArray.size(), 6);
    EXPECT_EQ(vc->hotArray.first()->name, QStringLiteral("王者荣耀"));
    ASSERT_EQ(vc->dataArray.size(), 1); // the hot-word row alone: no clear row
    auto *hot = qobject_cast<HotNameViewCell *>(vc->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(hot);
    EXPECT_EQ(hot->hotButtons().size(), 6);

    // A hot word searches; going back shows it as a recent search with the clear row.
    hot->touchUpInsideButton(hot->hotButtons().value(2));
    // The third hot word was searched, and it is the word later listed as the recent search.
    settle(vc);
    EXPECT_TRUE(vc->isSearchResult);
    // Starting to edit again leaves result mode and empties the field. dataArray then holds three
    // rows: hot words, recent searches and the clear row.
    vc->textFieldDidBeginEditing(vc->searchFT());
    EXPECT_FALSE(vc->isSearchResult);
    EXPECT_EQ(vc->searchFT()->text(), QString());
    ASSERT_EQ(vc->dataArray.size(), 3);
    EXPECT_EQ(vc->tableViewCellIdentifierForRowAtIndexPath(vc->tableView(), {0, 1}), QStringLiteral("RecentSearchNameViewCell"));
    EXPECT_EQ(vc->tableViewCellIdentifierForRowAtIndexPath(vc->tableView(), {0, 2}), QStringLiteral("ClearRecentSearchViewCell"));
    auto *recent = qobject_cast<RecentSearchNameViewCell *>(vc->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->recentHotButton()->title(), QStringLiteral("上分"));
}

TEST_F(PeerSearch, ResultsComeInRowsOfTwoAndOpenTheRoom)
{
    SearchTableViewController *vc = openSearch();
    // Results are grouped two rooms per row; this word's reply yields two rooms, so there is
    // exactly one row.
    search(vc, QStringLiteral("教学"));
    ASSERT_EQ(vc->dataArray.size(), 1);
    EXPECT_EQ(vc->dataArray.first().toList().size(), 2);
    EXPECT_EQ(vc->tableViewCellIdentifierForRowAtIndexPath(vc->tableView(), {0, 0}), QStringLiteral("LiveRoomTableViewCell"));
    EXPECT_DOUBLE_EQ(vc->tableViewHeightForRowAtIndexPath(vc->tableView(), {0, 0}), LiveRoomTableViewCell::rowHeight());

    vc->tableViewRowAtIndexPathDidAction(vc->tableView(), {0, 0}, 65538, QStringLiteral("x")); // not in result mode
    vc->tableViewRowAtIndexPathDidAction(vc->tableView(), {0, 0}, 65541, vc->dataArray.first().toList().first());
    // The second call carries the room item and records that room in openedRooms, while the screen
    // stays in result mode.
    EXPECT_EQ(openedRooms, QStringList{roomIdOf(vc->dataArray.first(), 0)});
    EXPECT_TRUE(vc->isSearchResult);
}

TEST_F(PeerSearch, NoResultShowsTheTipAndBlankSearchSendsNothing)
{
    SearchTableViewController *vc = openSearch();
    search(vc, QStringLiteral("没有这个房间"));
    EXPECT_TRUE(vc->dataArray.isEmpty());
    auto *footer = qobject_cast<EveryNoneView *>(vc->tableView()->tableFooterView());
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->titleLabel()->text(), QStringLiteral("抱歉,没有搜到结果"));

    // Counts the search requests so far, so the blank search below can be shown to send none.
    const qsizetype sent = requestsTo(QStringLiteral("/mobile/game/dosearch.html")).size();
    vc->textFieldDidBeginEditing(vc->searchFT());
    EXPECT_FALSE(qobject_cast<EveryNoneView *>(vc->tableView()->tableFooterView()));
    vc->searchFT()->setText(QStringLiteral("   "));
    // A return typed at the end of a blank field asks for a search. Blanks only give the tip, and
    // the screen stays on the start list.
    vc->textFieldShouldChangeCharactersInRange(vc->searchFT(), 3, 0, QStringLiteral("\n"));
    EXPECT_EQ(tipOf(vc), QStringLiteral("请输入搜索内容"));
    EXPECT_FALSE(vc->isSearchResult);
    core::Scheduler::shared().advance(1.0);
    EXPECT_EQ(requestsTo(QStringLiteral("/mobile/game/dosearch.html")).size(), sent);
    // Only the keyword that reached the service was saved; the blank one was not.
    EXPECT_EQ(core::UserDefaults::standard().stringList(kKeywords), QStringList{QStringLiteral("没有这个房间")});
}

TEST_F(PeerSearch, RecentSearchesMoveToTheFrontAreRemovedAndCleared)
{
    SearchTableViewController *vc = openSearch();
    // Typed with blanks around: saved and sent as typed.
    search(vc, QStringLiteral(" 上分 "));
    EXPECT_EQ(requestsTo(QStringLiteral("/mobile/game/dosearch.html")).last().value(QStringLiteral("name")).toString(),
              QStringLiteral(" 上分 "));
    ASSERT_EQ(vc->dataArray.size(), 1);
    // Searching the first word again moves it to the front instead of saving it twice.
    search(vc, QStringLiteral("星河"));
    search(vc, QStringLiteral(" 上分 "));
    EXPECT_EQ(core::UserDefaults::standard().stringList(kKeywords),
              (QStringList{QStringLiteral(" 上分 "), QStringLiteral("星河")}));

    vc->textFieldDidBeginEditing(vc->searchFT());
    // recentHotArray holds more entries than there are keywords. With one keyword left, it is an
    // empty string, the keyword, then an empty string.
    ASSERT_EQ(vc->recentHotArray.size(), 4);
    // A recent search searches again.
    vc->tableViewRowAtIndexPathDidAction(vc->tableView(), {0, 2}, 65538, QStringLiteral("星河"));
    settle(vc);
    EXPECT_EQ(vc->searchFT()->text(), QStringLiteral("星河"));
    EXPECT_EQ(core::UserDefaults::standard().stringList(kKeywords).first(), QStringLiteral("星河"));

    vc->textFieldDidBeginEditing(vc->searchFT());
    // This action on row 1 removes only the named keyword from the list.
    vc->tableViewRowAtIndexPathDidAction(vc->tableView(), {0, 1}, 65539, QStringLiteral("星河"));
    EXPECT_EQ(vc->recentHotArray, (QStringList{QString(), QStringLiteral(" 上分 "), QString()}));
    // The last one goes with the clear row.
    vc->tableViewRowAtIndexPathDidAction(vc->tableView(), {0, 1}, 65539, QStringLiteral(" 上分 "));
    // With no keyword left the list shrinks to one empty entry, and dataArray goes back to the
    // hot-word row alone.
    EXPECT_EQ(vc->recentHotArray, QStringList{QString()});
    EXPECT_EQ(vc->dataArray.size(), 1);
    EXPECT_TRUE(core::UserDefaults::standard().stringList(kKeywords).isEmpty());

    search(vc, QStringLiteral("a"));
    search(vc, QStringLiteral("b"));
    vc->textFieldDidBeginEditing(vc->searchFT());
    // With two keywords saved, row 3 is the clear row; its action empties both the screen's list
    // and the saved keywords.
    vc->tableViewRowAtIndexPathDidAction(vc->tableView(), {0, 3}, 65540, {});
    EXPECT_EQ(vc->dataArray.size(), 1);
    EXPECT_TRUE(core::UserDefaults::standard().stringList(kKeywords).isEmpty());
}

TEST_F(PeerSearch, BackToTheStartListDropsTheSearchStillUnderWay)
{
    SearchTableViewController *vc = openSearch();
    vc->searchFT()->setText(QStringLiteral("教学"));
    vc->didActionSearch();
    core::Scheduler::shared().advance(0.3); // the search is sent
    // Leaves result mode while the search reply is still out. The reply arriving afterwards must
    // not turn the screen back into results.
    vc->textFieldDidBeginEditing(vc->searchFT());
    ASSERT_TRUE(testsupport::waitForReplies()); // its reply came back
    core::Scheduler::shared().advance(1.0);
    EXPECT_FALSE(vc->isSearchResult);
    // The start list's three rows remain, and the first holds no string, so no result row was put
    // in.
    ASSERT_EQ(vc->dataArray.size(), 3);
    EXPECT_EQ(vc->dataArray.first().toString(), QString());
}

TEST_F(PeerSearch, HistoryAndSubscriptionsOfTheSignedInUser)
{
    signInOnService();
    auto *history = new HistoricalRecordViewController;
    show(history);
    settle(history);
    // A signed-in user with no visits gets an empty history and the empty-history tip in the
    // footer.
    EXPECT_TRUE(history->dataArray.isEmpty());
    auto *footer = qobject_cast<EveryNoneView *>(history->tableView()->tableFooterView());
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->titleLabel()->text(), QStringLiteral("暂无观看历史记录"));

    // Five rooms watched: three rows, the last with one room, newest first.
    const QStringList ids = {kRoomOne, QStringLiteral("1a2b3c4d5e6f47a8b9c0d1e2f3a4b5c6"),
                             QStringLiteral("2b3c4d5e6f7a48b9c0d1e2f3a4b5c6d7"),
                             QStringLiteral("3c4d5e6f7a8b49c0d1e2f3a4b5c6d7e8"),
                             QStringLiteral("5e6f7a8b9c0d4be2f3a4b5c6d7e8f9a0")};
    // Five visits in rows of two give 2 + 2 + 1 = three rows. The newest visit, ids.last, comes
    // first, and kRoomOne, visited first, sits alone in the last row.
    for (const QString &id : ids)
        visit(id);
    history->beginRefreshing();
    settle(history);
    ASSERT_EQ(history->dataArray.size(), 3);
    EXPECT_EQ(history->dataArray.last().toList().size(), 1);
    EXPECT_EQ(roomIdOf(history->dataArray.first(), 0), ids.last());
    EXPECT_EQ(history->tableViewCellIdentifierForRowAtIndexPath(history->tableView(), {0, 2}),
              QStringLiteral("LiveRoomTableViewCell"));
    // Only the first of these two actions opens a room; the second, with another action number,
    // opens nothing, so openedRooms holds kRoomOne once.
    history->tableViewRowAtIndexPathDidAction(history->tableView(), {0, 2}, 65541, history->dataArray.last().toList().first());
    history->tableViewRowAtIndexPathDidAction(history->tableView(), {0, 2}, 98, history->dataArray.last().toList().first());
    EXPECT_EQ(openedRooms, QStringList{kRoomOne});

    auto *subs = new MySubscriptionViewController;
    show(subs);
    settle(subs);
    // The subscriptions page shows two rooms in a single row, with kRoomOne first.
    ASSERT_EQ(subs->dataArray.size(), 1);
    EXPECT_EQ(subs->dataArray.first().toList().size(), 2);
    EXPECT_EQ(roomIdOf(subs->dataArray.first(), 0), kRoomOne);
    EXPECT_EQ(subs->emptyDataTipsContent(), QStringLiteral("暂无订阅"));
}

TEST_F(PeerSearch, HistorySignedOutGoesToTheErrorPolicy)
{
    auto *history = new HistoricalRecordViewController;
    show(history);
    settle(history);
    EXPECT_TRUE(history->dataArray.isEmpty());
    // Signed out, the history page ends up with no rows.
    EXPECT_TRUE(requestsTo(QStringLiteral("/mobile/user/history.html")).isEmpty()); // 1001: nothing sent
}
