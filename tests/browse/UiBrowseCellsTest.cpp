// The room and game cells, the banner carousel and the banner rule, without the service.
#include "BrowseFixture.h"

#include "app/models/HomeModels.h"
#include "app/models/LiveModels.h"
#include "app/models/UserModels.h"
#include "browse/HomeCells.h"
#include "browse/HomePages.h"
#include "browse/LiveRoomCells.h"
#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"

namespace {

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

QSharedPointer<HomeBannerModel> banner(const QString &type, const QString &link, const QString &roomId)
{
    auto b = QSharedPointer<HomeBannerModel>::create();
    b->type = type;
    b->name = QStringLiteral("活动");
    b->link = link;
    b->roomId = roomId;
    return b;
}

QVariantList wrapped(const QList<QSharedPointer<HomeBannerModel>> &banners)
{
    QVariantList out;
    for (const auto &b : banners)
        out << core::wrap(b);
    return out;
}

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
    EXPECT_TRUE(cell.tile(2)->isHidden());
    EXPECT_EQ(cell.tile(1)->tag(), 1001);
    EXPECT_EQ(cell.tile(1)->liveNum()->text(), QStringLiteral("直播人数:3"));
    cell.update(QVariantList{});
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(cell.tile(i)->isHidden());
}

TEST_F(UiBrowseCells, CarouselTurnsOnlyWithTwoOrMoreBannersAndRestartsOnANewList)
{
    HomeBannerViewCell cell;
    cell.awakeFromNib();
    cell.setFrame(QRectF(0, 0, 375, HomeBannerViewCell::calculateHeight()));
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
    core::Scheduler::shared().advance(5.0 + 1.0);
    EXPECT_EQ(cell.pageView()->currentPageIndex(), 1);
    EXPECT_EQ(cell.pageControl()->currentPage(), 1);

    // The same banners again (a table reload) keep the page; a new list of equal banners resets it.
    cell.update(wrapped(three));
    EXPECT_EQ(cell.pageView()->currentPageIndex(), 1);
    QList<QSharedPointer<HomeBannerModel>> copies;
    for (const auto &b : three)
        copies << banner(b->type, b->link, b->roomId);
    cell.update(wrapped(copies));
    EXPECT_EQ(cell.pageView()->currentPageIndex(), 0);

    // A tap stops the carousel until a page shows again.
    cell.pageViewDidSelectPageAtIndex(cell.pageView(), 0);
    EXPECT_FALSE(cell.carousel()->isTimerRunning());
}

TEST_F(UiBrowseCells, TokenGoesOnlyToTheServicesOwnHost)
{
    core::Bundle::set(QStringLiteral("apiHost"), QStringLiteral("127.0.0.1:8123"));
    const QString own = QStringLiteral("http://127.0.0.1:8123/web/activity.html");
    EXPECT_EQ(BannerHelper::bannerAddress(own), own) << "nobody signed in";

    signIn(QStringLiteral("tok/en"));
    struct Case {
        QString link, expected;
    };
    const Case cases[] = {
        {own, own + QStringLiteral("?token=tok%2Fen")},
        {own + QStringLiteral("?a=1"), own + QStringLiteral("?a=1&token=tok%2Fen")},
        {QStringLiteral("http://evil.example/steal"), QStringLiteral("http://evil.example/steal")},
        {QStringLiteral("http://127.0.0.1:9999/web/a.html"), QStringLiteral("http://127.0.0.1:9999/web/a.html")},
        {QStringLiteral("ftp://127.0.0.1:8123/a"), QStringLiteral("ftp://127.0.0.1:8123/a")},
        {QStringLiteral("http://127.0.0.1.evil.example:8123/a"), QStringLiteral("http://127.0.0.1.evil.example:8123/a")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BannerHelper::bannerAddress(c.link), c.expected) << c.link.toStdString();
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

    BannerHelper::bannerJumpWithController(page, banner(QStringLiteral("2"), QStringLiteral("http://a/b"), {}));
    ASSERT_EQ(RecordingScene::made.size(), 2);
    EXPECT_EQ(lastScene()->property("url").toString(), QStringLiteral("http://a/b"));
    EXPECT_EQ(lastScene()->property("webTitle").toString(), QStringLiteral("活动"));
    EXPECT_EQ(page->navigationController()->topViewController(), lastScene());
}

TEST_F(UiBrowseCells, MoreJumpsToTheGamesPageButNeverToTheFirstEntry)
{
    HomeMainViewController pager;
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
    pager.findAllGame(games);
    EXPECT_EQ(pager.tabTitles(), (QStringList{QStringLiteral("推荐"), QStringLiteral("王者荣耀"), QStringLiteral("和平精英")}));
    // Later replies do not change the titles.
    QList<QSharedPointer<CategoryModel>> other;
    other.append(category(QStringLiteral("9"), QStringLiteral("别的")));
    pager.findAllGame(other);
    EXPECT_EQ(pager.tabTitles().size(), 3);

    pager.jumpToMoreController(QStringLiteral("0"));
    EXPECT_EQ(pager.selectIndex(), 0);
    pager.jumpToMoreController(QStringLiteral("2"));
    EXPECT_EQ(pager.selectIndex(), 2);
    pager.jumpToMoreController(QStringLiteral("404"));
    EXPECT_EQ(pager.selectIndex(), 2);
}

