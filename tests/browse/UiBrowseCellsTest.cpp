// The room and game cells, the banner carousel and the banner path, the game-room banners and the
// tab pagers' way into search, without the service.
#include "BrowseFixture.h"

#include "app/frame/AppNavigationController.h"
#include "app/models/HomeModels.h"
#include "app/models/LiveModels.h"
#include "app/models/UserModels.h"
#include "app/web/WebViewController.h"
#include "browse/HistoryPages.h"
#include "browse/HomeCells.h"
#include "browse/HomePages.h"
#include "browse/ListPages.h"
#include "browse/LiveRoomCells.h"
#include "browse/SearchTableViewController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace {

// Checks browse cells and pages without the service: room and game rows filled from wrapped
// models, the banner carousel under manual time and drags, where a banner jump leads, and when
// game-room pages keep or drop banners. It also checks the home bar logo's pixels and each tab
// pager's search button. Small helpers build rooms, banners and a signed-in user in memory. Scenes
// opened by a banner are seen through RecordingScene::made and lastScene, or through the
// navigation stack. core::Scheduler time moves only when a test advances it, so carousel timers
// fire at the exact points checked.
QSharedPointer<LiveRoomInfoModel> room(const QString &id, const QString &number, const QString &online)
{
    auto r = QSharedPointer<LiveRoomInfoModel>::create();
    r->roomId = id;
    r->name = QStringLiteral("房间") + id;
    r->nickName = QStringLiteral("主播") + id;
    r->number = number;
    r->online = online;
    return r;
}

// Every banner has the same fixed name, which the web scene is expected to take as its title.
QSharedPointer<HomeBannerModel> banner(const QString &type, const QString &link, const QString &roomId)
{
    auto b = QSharedPointer<HomeBannerModel>::create();
    b->type = type;
    b->name = QStringLiteral("活动");
    b->link = link;
    b->roomId = roomId;
    return b;
}

// Wraps each banner, because the cells' update takes a QVariantList of wrapped models.
QVariantList wrapped(const QList<QSharedPointer<HomeBannerModel>> &banners)
{
    QVariantList out;
    for (const auto &b : banners)
        out << core::wrap(b);
    return out;
}

// Signs a user in locally, with no controller; the token is what link banners append to the
// services' links.
void signIn(const QString &token)
{
    auto user = QSharedPointer<CurrentUserInfo>::create();
    user->token = token;
    user->uid = QStringLiteral("7");
    user->nickName = QStringLiteral("tester");
    CurrentUserHelper::shared().login(nullptr, user);
}

} // namespace

using UiBrowseCells = BrowseFixture;

TEST_F(UiBrowseCells, RoomRowShowsOneOrTwoTilesAndAnOfflineRoomHasNoAudience)
{
    LiveRoomTableViewCell cell;
    cell.awakeFromNib();
    cell.update(QVariantList{core::wrap(room(QStringLiteral("a"), QStringLiteral("120"), QStringLiteral("1"))),
                             core::wrap(room(QStringLiteral("b"), QStringLiteral("88"), QStringLiteral("0")))});
    EXPECT_FALSE(cell.FistView()->isHidden());
    EXPECT_FALSE(cell.SecondView()->isHidden());
    EXPECT_EQ(cell.FistView()->userNumber()->text(), QStringLiteral("120"));
    // Online "0" marks the room offline. The tile shows 0, and the tile's room model carries
    // number "0" as well.
    EXPECT_EQ(cell.SecondView()->userNumber()->text(), QStringLiteral("0"));
    EXPECT_EQ(cell.SecondView()->liveRoomInfo()->number, QStringLiteral("0"));
    EXPECT_EQ(cell.FistView()->roomName()->text(), QStringLiteral("房间a"));

    // The odd room at the end of a page: one tile.
    cell.update(QVariantList{core::wrap(room(QStringLiteral("c"), QStringLiteral("5"), QStringLiteral("1")))});
    EXPECT_FALSE(cell.FistView()->isHidden());
    EXPECT_TRUE(cell.SecondView()->isHidden());
    EXPECT_EQ(cell.FistView()->liveRoomInfo()->roomId, QStringLiteral("c"));

    // A text changes nothing.
    cell.update(QStringLiteral("x"));
    EXPECT_EQ(cell.FistView()->liveRoomInfo()->roomId, QStringLiteral("c"));

    // The online flag is read by its leading digits, as everywhere else.
    cell.update(QVariantList{core::wrap(room(QStringLiteral("d"), QStringLiteral("42"), QStringLiteral("1x"))),
                             core::wrap(room(QStringLiteral("e"), QStringLiteral("9"), QStringLiteral("0x1")))});
    // "1x" reads 1, so the room is online and 42 shows; "0x1" reads 0, so the room is offline and
    // 0 shows.
    EXPECT_EQ(cell.FistView()->userNumber()->text(), QStringLiteral("42"));
    EXPECT_EQ(cell.SecondView()->userNumber()->text(), QStringLiteral("0"));
}

TEST_F(UiBrowseCells, GameRowHidesTheTilesItHasNoGameFor)
{
    GameTableViewCell cell;
    auto game = [](const QString &id) {
        auto g = QSharedPointer<LiveGameModel>::create();
        g->gameId = id;
        g->name = QStringLiteral("游戏") + id;
        g->roomNumber = QStringLiteral("3");
        return core::wrap(g);
    };
    cell.update(QVariantList{game(QStringLiteral("1")), game(QStringLiteral("2"))});
    EXPECT_FALSE(cell.tile(0)->isHidden());
    EXPECT_FALSE(cell.tile(1)->isHidden());
    // Two games fill tiles 0 and 1; tile 2 has no game, so it hides.
    EXPECT_TRUE(cell.tile(2)->isHidden());
    EXPECT_EQ(cell.tile(1)->tag(), 1001);
    EXPECT_EQ(cell.tile(1)->liveNum()->text(), QStringLiteral("直播人数:3"));
    // An empty list hides all three tiles.
    cell.update(QVariantList{});
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(cell.tile(i)->isHidden());
}

TEST_F(UiBrowseCells, CarouselTurnsOnlyWithTwoOrMoreBannersAndRestartsOnANewList)
{
    HomeBannerViewCell cell;
    cell.awakeFromNib();
    cell.setFrame(QRectF(0, 0, 375, HomeBannerViewCell::calculateHeight()));
    // With a single banner there is no timer, no scrolling and no page dots.
    cell.update(wrapped({banner(QStringLiteral("1"), QStringLiteral("http://x/"), {})}));
    EXPECT_FALSE(cell.carousel()->isTimerRunning());
    EXPECT_FALSE(cell.pageView()->scrollView()->isScrollEnabled());
    EXPECT_TRUE(cell.pageControl()->isHidden());

    const QList<QSharedPointer<HomeBannerModel>> three{banner(QStringLiteral("1"), QStringLiteral("http://x/"), {}),
                                                       banner(QStringLiteral("1"), QStringLiteral("http://y/"), {}),
                                                       banner(QStringLiteral("1"), QStringLiteral("http://z/"), {})};
    cell.update(wrapped(three));
    EXPECT_TRUE(cell.carousel()->isTimerRunning());
    EXPECT_EQ(cell.pageControl()->numberOfPages(), 3);
    EXPECT_EQ(cell.pageView()->currentPageIndex(), 0);
    // The carousel turns every five seconds; five seconds plus a margin move it exactly one page,
    // from 0 to 1.
    core::Scheduler::shared().advance(5.0 + 1.0);
    EXPECT_EQ(cell.pageView()->currentPageIndex(), 1);
    EXPECT_EQ(cell.pageControl()->currentPage(), 1);

    // The same banners again (a table reload) keep the page; a new list of equal banners resets it.
    cell.update(wrapped(three));
    EXPECT_EQ(cell.pageView()->currentPageIndex(), 1);
    // The copies are new model objects with the same fields.
    QList<QSharedPointer<HomeBannerModel>> copies;
    for (const auto &b : three)
        copies << banner(b->type, b->link, b->roomId);
    cell.update(wrapped(copies));
    EXPECT_EQ(cell.pageView()->currentPageIndex(), 0);

    // A tap stops the carousel until a page shows again.
    cell.pageViewDidSelectPageAtIndex(cell.pageView(), 0);
    EXPECT_FALSE(cell.carousel()->isTimerRunning());
}

TEST_F(UiBrowseCells, CarouselHoldsStillUnderADraggingFinger)
{
    HomeBannerViewCell cell;
    cell.awakeFromNib();
    cell.setFrame(QRectF(0, 0, 375, HomeBannerViewCell::calculateHeight()));
    cell.update(wrapped({banner(QStringLiteral("1"), QStringLiteral("http://x/"), {}),
                         banner(QStringLiteral("1"), QStringLiteral("http://y/"), {}),
                         banner(QStringLiteral("1"), QStringLiteral("http://z/"), {})}));
    ui::ScrollView *sv = cell.pageView()->scrollView();
    // w is one page width. Page 0 rests at content offset w, as the check after the release shows.
    const double w = sv->frame().width();
    // Four of the five seconds pass before the finger comes down.
    core::Scheduler::shared().advance(4.0);

    // The finger holds the banner past the moment it would have turned: it stays under the finger.
    sv->beginDrag(QPointF(200, 50));
    sv->moveDrag(QPointF(170, 50));
    core::Scheduler::shared().advance(3.0);
    // Dragging from x 200 to 170 moves the content 30 points forward, so the offset is w + 30, and
    // the turn that was due at five seconds did not happen.
    EXPECT_EQ(sv->contentOffset(), QPointF(w + 30, 0));
    EXPECT_EQ(cell.pageView()->currentPageIndex(), 0);
    EXPECT_FALSE(cell.carousel()->isTimerRunning());

    // Let go short of half a page: back on the same page, and a full five seconds before it turns.
    sv->endDrag(QPointF(170, 50));
    core::Scheduler::shared().advance(1.0);
    EXPECT_EQ(sv->contentOffset(), QPointF(w, 0));
    EXPECT_EQ(cell.pageView()->currentPageIndex(), 0);
    // At 4.5 s after the release the page still holds, and by 5.5 s it has turned, so the timer
    // restarts from the release.
    core::Scheduler::shared().advance(3.5);
    EXPECT_EQ(cell.pageView()->currentPageIndex(), 0);
    core::Scheduler::shared().advance(1.0);
    EXPECT_EQ(cell.pageView()->currentPageIndex(), 1);
}

// The page opened runs the browser engine (suites named UiWeb*: see velmora_test).
class UiWebBanner : public UiBrowseCells {};

TEST_F(UiWebBanner, LinkBannerOpensTheRealWebPageWithTheTokenOnlyForTheServicesHosts)
{
    // Registers the web scene under its storyboard name, so the jump builds a real
    // WebViewController.
    ui::Storyboard::registerScene<WebViewController>(ui::Storyboard::kMain, QStringLiteral("WebViewController"));
    // apiHost includes a port, so a link matches it only with that same host and port.
    core::Bundle::set(QStringLiteral("apiHost"), QStringLiteral("127.0.0.1:8123"));
    core::Bundle::set(QStringLiteral("webHost"), QStringLiteral("www.velmora.tv"));
    auto *page = new ui::ViewController;
    ui::NavigationController *nav = show(page);
    // open jumps, reads the top controller, then pops it without animation so the next jump starts
    // from page again. It returns the web scene, or null if none was pushed.
    auto open = [&](const QString &link) -> WebViewController * {
        BannerHelper::bannerJumpWithController(page, banner(QStringLiteral("1"), link, {}));
        auto *web = qobject_cast<WebViewController *>(nav->topViewController());
        if (web)
            nav->popViewController(false);
        return web;
    };
    const QString own = QStringLiteral("http://127.0.0.1:8123/web/activity.html");
    WebViewController *web = open(own);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->url(), own) << "nobody signed in";
    EXPECT_EQ(web->webTitle(), QStringLiteral("活动"));

    signIn(QStringLiteral("tok/en"));
    struct Case {
        QString link, expected;
    };
    // The token is percent-encoded, so tok/en becomes tok%2Fen. It is joined with ? or with &
    // after an existing query, and it goes before a fragment. It is added only when host and port
    // equal apiHost or webHost, so hosts that merely begin with those names, or use another port,
    // keep the link unchanged.
    const Case cases[] = {
        {own, own + QStringLiteral("?token=tok%2Fen")},
        {own + QStringLiteral("?a=1"), own + QStringLiteral("?a=1&token=tok%2Fen")},
        {own + QStringLiteral("#rules"), own + QStringLiteral("?token=tok%2Fen#rules")},
        // The service's web host: its activity pages know the user as well.
        {QStringLiteral("http://www.velmora.tv/web/recruit.html"), QStringLiteral("http://www.velmora.tv/web/recruit.html?token=tok%2Fen")},
        {QStringLiteral("http://www.velmora.tv.evil.example/a"), QStringLiteral("http://www.velmora.tv.evil.example/a")},
        {QStringLiteral("http://evil.example/steal"), QStringLiteral("http://evil.example/steal")},
        {QStringLiteral("http://127.0.0.1:9999/web/a.html"), QStringLiteral("http://127.0.0.1:9999/web/a.html")},
        {QStringLiteral("http://127.0.0.1.evil.example:8123/a"), QStringLiteral("http://127.0.0.1.evil.example:8123/a")},
    };
    for (const Case &c : cases) {
        web = open(c.link);
        ASSERT_TRUE(web) << c.link.toStdString();
        EXPECT_EQ(web->url(), c.expected) << c.link.toStdString();
    }
    // Signs out so the user does not carry over into later tests.
    CurrentUserHelper::shared().logout();
}

TEST_F(UiBrowseCells, BannerJumpOpensARoomOrAWebPageOrNothing)
{
    auto *page = new ui::ViewController;
    show(page);
    struct Case {
        QSharedPointer<HomeBannerModel> banner;
        qsizetype scenes;
    };
    // Nothing opens for a banner with no type, for a type-1 banner with no link, or for a type-0
    // banner with no room id.
    const Case ignored[] = {
        {banner(QString(), QStringLiteral("http://a/"), QStringLiteral("r")), 0},
        {banner(QStringLiteral("1"), QString(), QStringLiteral("r")), 0},
        {banner(QStringLiteral("0"), QStringLiteral("http://a/"), QString()), 0},
    };
    for (const Case &c : ignored)
        BannerHelper::bannerJumpWithController(page, c.banner);
    EXPECT_TRUE(RecordingScene::made.isEmpty());

    // A type that is not a number reads 0: a room, opened without the length check.
    BannerHelper::bannerJumpWithController(page, banner(QStringLiteral("x"), {}, QStringLiteral("short")));
    ASSERT_TRUE(lastScene());
    EXPECT_EQ(lastScene()->property("roomid").toString(), QStringLiteral("short"));

    // Type 2 opens the link as a web scene titled with the banner name, pushed on the page's
    // navigation controller.
    BannerHelper::bannerJumpWithController(page, banner(QStringLiteral("2"), QStringLiteral("http://a/b"), {}));
    ASSERT_EQ(RecordingScene::made.size(), 2);
    EXPECT_EQ(lastScene()->property("url").toString(), QStringLiteral("http://a/b"));
    EXPECT_EQ(lastScene()->property("webTitle").toString(), QStringLiteral("活动"));
    EXPECT_EQ(page->navigationController()->topViewController(), lastScene());

    // The type is read by its leading digits: "1 " and "2x" are link banners.
    for (const QString &type : {QStringLiteral("1 "), QStringLiteral("2x")})
        BannerHelper::bannerJumpWithController(page, banner(type, QStringLiteral("http://a/c"), QString()));
    // Each of the two types adds one scene, which makes four in all.
    ASSERT_EQ(RecordingScene::made.size(), 4);
    EXPECT_EQ(lastScene()->property("url").toString(), QStringLiteral("http://a/c"));
}

TEST_F(UiBrowseCells, GameRoomBannersFollowTheReplyThatAskedForThem)
{
    auto *rooms = new GameRoomsViewController;
    // Auto load is off, so only the replies fed in below decide the banners.
    rooms->setProperty("isAutoLoad", false);
    show(rooms);
    auto reply = [](const QList<QSharedPointer<HomeBannerModel>> &banners) {
        auto m = QSharedPointer<LiveGameRoomsModel>::create();
        m->banners = banners;
        m->rooms.append(QSharedPointer<LiveRoomInfoModel>::create());
        return core::wrap(m);
    };
    const auto one = banner(QStringLiteral("0"), {}, QStringLiteral("r"));
    // setBanner("1") marks the page as one that asks for banners, and on page 1 the reply's banner
    // list is taken.
    rooms->setBanner(QStringLiteral("1"));
    rooms->pageIndex = 1;
    rooms->didRequestComplete(reply({one}));
    ASSERT_EQ(rooms->banners().size(), 1);

    // Later pages and pages that never ask carry no list: the banners stay.
    rooms->pageIndex = 2;
    rooms->didRequestComplete(reply({}));
    EXPECT_EQ(rooms->banners().size(), 1);
    rooms->setBanner(QStringLiteral("0"));
    rooms->pageIndex = 1;
    rooms->didRequestComplete(reply({}));
    EXPECT_EQ(rooms->banners().size(), 1);

    // A first page that asked for banners and got none: the banner row goes.
    rooms->setBanner(QStringLiteral("1"));
    rooms->didRequestComplete(reply({}));
    EXPECT_TRUE(rooms->banners().isEmpty());
    // Section 0 holds only the banner row, so with no banners it has no rows.
    EXPECT_EQ(rooms->tableView()->numberOfRowsInSection(0), 0);
}

TEST_F(UiBrowseCells, HomeTabLogoStandsOutOnTheBlueBar)
{
    // The global bar appearance is saved and restored after the grab, so later tests see the
    // original.
    const ui::NavigationBarAppearance saved = ui::NavigationBar::appearance();
    // Applies the app's own bar appearance; the bar colour compared against is read from it.
    AppNavigationController::appearance();
    auto *pager = new HomeMainViewController;
    auto *nav = new AppNavigationController(pager);
    ui::Application::shared().setRootViewController(nav);
    ui::Application::shared().keyWindow()->makeKeyAndVisible();
    ui::BarButtonItem *item = pager->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(item && item->customView());
    ui::View *logo = item->customView();
    ASSERT_EQ(logo->superview(), nav->navigationBar());
    const QColor bar = ui::NavigationBar::appearance().barTintColor;
    const QImage shot = nav->navigationBar()->grab().toImage();
    ui::NavigationBar::appearance() = saved;

    auto distance = [](QColor a, QColor b) {
        // Summed channel difference, from 0 for equal colours up to 765.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // Share of the pixels of a part of the logo (in bar points) far from a colour.
    const qreal ratio = shot.devicePixelRatio();
    auto shareFarFrom = [&](const QRectF &part, QColor colour) {
        // Maps the part from points to pixels by the grab's pixel ratio and clips it to the image;
        // at ratio 2, a 10 by 5 part covers 20 by 10 pixels.
        const QRect px = QRectF(part.topLeft() * ratio, part.size() * ratio).toAlignedRect() & shot.rect();
        int far = 0;
        for (int y = px.top(); y <= px.bottom(); ++y) {
            for (int x = px.left(); x <= px.right(); ++x)
                far += distance(shot.pixelColor(x, y), colour) > 150;
        }
        // An empty area gives 0, so the checks fail instead of dividing by zero.
        return px.isEmpty() ? 0.0 : double(far) / double(px.width() * px.height());
    };
    const QRectF f = logo->frame();
    ASSERT_GT(f.width(), 60);
    // The mark as a whole stands out from the bar, and so does the word part on its own;
    // inside it the letters stand out from what they are drawn on.
    EXPECT_GT(shareFarFrom(f, bar), 0.5);
    // The word part starts at a quarter of the logo's width and is 70% wide, so it ends at 95% of
    // the width.
    const QRectF word(f.x() + f.width() * 0.25, f.y(), f.width() * 0.7, f.height());
    EXPECT_GT(shareFarFrom(word, bar), 0.5);
    // Trimmed by 3 points at top and bottom, at least a tenth of the word area must be far from
    // white.
    EXPECT_GT(shareFarFrom(word.adjusted(0, 3, 0, -3), Qt::white), 0.1);
}

TEST_F(UiBrowseCells, EachTabPagerHasASearchButtonThatOpensSearch)
{
    for (ui::ViewController *pager : std::initializer_list<ui::ViewController *>{
             new HomeMainViewController, new LiveMainViewConrtroller, new GameMainViewController}) {
        const QString name = QString::fromLatin1(pager->metaObject()->className());
        auto *nav = new AppNavigationController(pager);
        ui::Application::shared().setRootViewController(nav);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
        ui::Button *search = nav->navigationBar()->rightButton();
        ASSERT_TRUE(search && !search->isHidden()) << name.toStdString();
        EXPECT_FALSE(search->image().isNull()) << name.toStdString();
        // Tapping the right bar button pushes the search screen, leaving two controllers on the
        // stack.
        search->sendActions(ui::ControlEvent::TouchUpInside);
        auto *screen = qobject_cast<SearchTableViewController *>(nav->topViewController());
        ASSERT_TRUE(screen) << name.toStdString();
        EXPECT_EQ(nav->viewControllers().size(), 2);
        // The QPointer becomes null once the field is deleted, which the last check relies on.
        QPointer<ui::TextField> field = screen->searchFT();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->superview(), nav->navigationBar());

        // Back on the tab page, the search field leaves the bar, and goes with its screen.
        nav->popViewController(false);
        EXPECT_TRUE(!field || field->superview() != nav->navigationBar()) << name.toStdString();
        // Runs pending deferred deletes so that the field's deletion, together with its screen,
        // can be seen right away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(field) << name.toStdString();
    }
}

// The watch history and the subscriptions name themselves in the navigation bar.
TEST_F(UiBrowseCells, HistoryAndSubscriptionsShowTheirTitles)
{
    const QList<std::pair<ui::ViewController *, QString>> screens{
        {new HistoricalRecordViewController, QStringLiteral("观看历史")},
        {new MySubscriptionViewController, QStringLiteral("我的订阅")}};
    // Each screen becomes the root of its own navigation controller in turn.
    for (const auto &[screen, title] : screens) {
        auto *nav = new AppNavigationController(screen);
        ui::Application::shared().setRootViewController(nav);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
        EXPECT_EQ(nav->navigationBar()->titleText(), title);
    }
}

TEST_F(UiBrowseCells, MoreJumpsToTheGamesPageButNeverToTheFirstEntry)
{
    HomeMainViewController pager;
    // Loads the view so the pager is built before any categories arrive.
    pager.view();
    auto category = [](const QString &id, const QString &name) {
        auto c = QSharedPointer<CategoryModel>::create();
        c->categoryId = id;
        c->name = name;
        return c;
    };
    QList<QSharedPointer<CategoryModel>> games;
    games.append(category(QStringLiteral("0"), QStringLiteral("推荐")));
    games.append(category(QStringLiteral("1"), QStringLiteral("王者荣耀")));
    games.append(category(QStringLiteral("2"), QStringLiteral("和平精英")));
    // The first list of categories sets the tab titles in order.
    pager.findAllGame(games);
    EXPECT_EQ(pager.tabTitles(), (QStringList{QStringLiteral("推荐"), QStringLiteral("王者荣耀"), QStringLiteral("和平精英")}));
    // Later replies do not change the titles.
    QList<QSharedPointer<CategoryModel>> other;
    other.append(category(QStringLiteral("9"), QStringLiteral("别的")));
    pager.findAllGame(other);
    EXPECT_EQ(pager.tabTitles().size(), 3);

    // Id "0" belongs to the first entry, and the index stays 0.
    pager.jumpToMoreController(QStringLiteral("0"));
    EXPECT_EQ(pager.selectIndex(), 0);
    pager.jumpToMoreController(QStringLiteral("2"));
    EXPECT_EQ(pager.selectIndex(), 2);
    // An id that is not among the categories leaves the selection where it was.
    pager.jumpToMoreController(QStringLiteral("404"));
    EXPECT_EQ(pager.selectIndex(), 2);
}

