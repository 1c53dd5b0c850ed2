// The player's toolbars, menus and overlays on their own.
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "player/PlayerTexts.h"
#include "player/PlayerToolbarBottomLongView.h"
#include "player/PlayerViews.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>

using namespace player;

namespace {

// Records what a view reports.
class ActionRecorder : public QObject, public QRVViewActionProtocol {
public:
    // Appends the code and its data together, so index i of codes and of payloads always describe
    // the same report, in the order the views sent them.
    void viewDidAction(ui::View *, qint64 code, const QVariant &data) override
    {
        codes.append(code);
        payloads.append(data);
    }
    QList<qint64> codes;
    QVariantList payloads;
};

// A null image never matches, so a missing asset, where both sides could be null and compare
// equal, still fails the check.
bool sameImage(const QImage &a, const QString &name) { return !a.isNull() && a == ui::Image::named(name); }

} // namespace

// Expected: below 10000 in size the count stays as typed, from 10000 on it is divided by 10000
// with one decimal and a W, so 15500 gives 1.5W and 99999 rounds up to 10.0W; text that is not a
// number comes back unchanged, while " 123456x" still reads as 123456 and gives 12.3W.
TEST(UiPlayerViews, NumberOfPeopleKeepsSmallCountsAndShowsTenThousandsInSinglePrecision)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"9999", "9999"},     {"-9999", "-9999"},   {"10000", "1.0W"}, {"15500", "1.5W"},
        {"99999", "10.0W"},   {"-10000", "-1.0W"},  {"0", "0"},        {"abc", "abc"},
        {" 123456x", "12.3W"},
    };
    // Each case carries its input in the failure message, so a broken row names itself.
    for (const auto &c : cases)
        EXPECT_EQ(PlayerToolbarBottomShortView::numberOfPeople(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.in;
}

TEST(UiPlayerViews, VolumeCellsAreTruncatedSixteenths)
{
    // The bar is 131 wide and 8 high; cellRect below is checked for index 2.
    ABXVolumeView cells(QRectF(0, 0, 131, 8));
    const struct {
        double percent;
        int cells;
    } cases[] = {{0.5, 8}, {0.0625, 1}, {0.06, 0}, {0.0, 0}, {-0.2, 0}, {0.99, 15}, {1.0, 16}, {1.7, 16}};
    for (const auto &c : cases) {
        cells.drawRectInPercent(c.percent);
        EXPECT_EQ(cells.cellCount(), c.cells) << c.percent;
        // The stored percent is the raw argument, even outside 0..1 such as -0.2 or 1.7.
        EXPECT_DOUBLE_EQ(cells.percent(), c.percent);
    }
    EXPECT_EQ(ABXVolumeView::cellRect(2), QRectF(17, 1, 7, 6));
}

TEST(UiPlayerViews, LoadingOverlayTextsAndStates)
{
    // Nibs are registered before any loadFromNib in this test.
    registerPlayerNibs();
    std::unique_ptr<LoadingStatusView> loading(QRVNibOwnerView::loadFromNib<LoadingStatusView>());
    // Hidden first, so the next call must show the overlay itself.
    loading->setHidden(true);

    loading->setTitleTextAndStart();
    EXPECT_FALSE(loading->isHidden());
    EXPECT_TRUE(loading->activity()->isAnimating());
    EXPECT_EQ(loading->titleLable()->text(), QStringLiteral("正在加载"));

    // Stop undoes all three parts of the start: hidden, no spinner, empty title.
    loading->stop();
    EXPECT_TRUE(loading->isHidden());
    EXPECT_FALSE(loading->activity()->isAnimating());
    EXPECT_TRUE(loading->titleLable()->text().isEmpty());

    // A switching text stays when the stall is reported afterwards.
    loading->setTitleTextWithActionStart(kClaritySuper);
    // The stall report after a switch keeps the switching text instead of the plain loading text.
    loading->setTitleTextAndStart();
    EXPECT_EQ(loading->titleLable()->text(), QStringLiteral("正在为您切换至超清画质"));
    loading->stop();
    loading->setTitleTextWithActionStart(kClarityNormal);
    EXPECT_EQ(loading->titleLable()->text(), QStringLiteral("正在为您切换至标清画质"));
    loading->stop();
    // An unknown clarity code still shows the overlay, with the switching text and no quality
    // name.
    loading->setTitleTextWithActionStart(999);
    EXPECT_EQ(loading->titleLable()->text(), QStringLiteral("正在为您切换"));
    EXPECT_FALSE(loading->isHidden());
}

TEST(UiPlayerViews, QualityMenuReportsThroughTheTopBarAsAction101)
{
    registerPlayerNibs();
    std::unique_ptr<PlayerToolbarTopLongView> top(QRVNibOwnerView::loadFromNib<PlayerToolbarTopLongView>());
    std::unique_ptr<HDView> menu(QRVNibOwnerView::loadFromNib<HDView>());
    ActionRecorder screen;
    top->setDelegate(&screen);
    // The menu reports to the top bar, not to the recorder, so the recorder sees the choice only
    // as the top bar passes it on.
    menu->setDelegate(core::Weak<QRVViewActionProtocol>(top.get()));
    // Before any choice the high entry is drawn as the selected one.
    EXPECT_EQ(menu->highButton()->titleColor(), selectedQualityColor());

    // After the super choice the menu hides, the top bar's title becomes 超清, and the selected
    // colour moves to that entry while the others turn white.
    menu->HDButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(menu->isHidden());
    ASSERT_EQ(screen.codes, QList<qint64>{kActionQuality});
    EXPECT_EQ(screen.payloads.at(0).toInt(), kClaritySuper);
    EXPECT_EQ(top->hdButton()->title(), QStringLiteral("超清"));
    EXPECT_EQ(menu->HDButton()->titleColor(), selectedQualityColor());
    EXPECT_EQ(menu->highButton()->titleColor(), QColor(Qt::white));
    EXPECT_EQ(menu->lowButton()->titleColor(), QColor(Qt::white));

    // The top bar's own buttons report their tags without data.
    top->hdButton()->sendActions(ui::ControlEvent::TouchUpInside);
    top->praiseButton()->sendActions(ui::ControlEvent::TouchUpInside);
    top->halfScreenButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(screen.codes, (QList<qint64>{kActionQuality, kActionQuality, kActionPraise, kActionHalfScreen}));
    // Index 1 is the top bar's own quality press, which carries no data.
    EXPECT_FALSE(screen.payloads.at(1).isValid());
}

TEST(UiPlayerViews, TopBarShowsTitleAndSubscription)
{
    registerPlayerNibs();
    std::unique_ptr<PlayerToolbarTopLongView> top(QRVNibOwnerView::loadFromNib<PlayerToolbarTopLongView>());
    auto room = QSharedPointer<LiveRoomModel>::create();
    room->name = QStringLiteral("<b>王者</b>");
    room->isRelation = QStringLiteral("1");
    // The title is set to the name as it stands, markup included, and isRelation "1" gives the
    // subscribed image.
    top->update(core::wrap(room));
    EXPECT_EQ(top->roomTitleLabel()->text(), room->name);
    EXPECT_TRUE(sameImage(top->praiseButton()->image(), kSubscribedImage));
    room->isRelation = QStringLiteral("0");
    // changePraise redraws the button from the model's current isRelation.
    top->changePraise(room);
    EXPECT_TRUE(sameImage(top->praiseButton()->image(), kSubscribeImage));
}

TEST(UiPlayerViews, MoreMenuReportsAndHides)
{
    registerPlayerNibs();
    std::unique_ptr<OtherToolBarView> menu(QRVNibOwnerView::loadFromNib<OtherToolBarView>());
    ActionRecorder screen;
    menu->setDelegate(&screen);
    menu->shareButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(menu->isHidden());
    // Shown again so the report press starts from a visible menu and its own hiding can be seen.
    menu->setHidden(false);
    menu->reportButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(menu->isHidden());
    EXPECT_EQ(screen.codes, (QList<qint64>{kActionShare, kActionReport}));
}

// Between 分享 and 举报 the menu draws a line: over the picture no pixel of it shows through.
TEST(UiPlayerViews, MoreMenuSeparatorIsALineOverThePicture)
{
    registerPlayerNibs();
    ui::View picture(QRectF(0, 0, 375, 211));
    // A green picture makes any pixel of the gap that is not drawn over show up as green, not as
    // the line's grey.
    picture.setBackgroundColor(QColor(0, 160, 0));
    auto *menu = QRVNibOwnerView::loadFromNib<OtherToolBarView>();
    picture.addSubview(menu);
    // x = 375 - 109 - 6 = 260, so the menu spans 260 to 369 and every sampled x below falls inside
    // it.
    menu->setFrame(QRectF(375 - 109 - 6, 44, 109, 102.5));
    const QImage shot = picture.grab().toImage();
    // The grab is in device pixels, so view coordinates are scaled by this ratio before pixels are
    // read.
    const double ratio = shot.devicePixelRatio();
    const int shareBottom = menu->shareButton()->mapTo(&picture, QPoint(0, menu->shareButton()->height())).y();
    const int reportTop = menu->reportButton()->mapTo(&picture, QPoint(0, 0)).y();
    ASSERT_LT(shareBottom, reportTop) << "a gap for the line";
    const QColor line = ui::Color::rgb(204, 204, 204);
    for (int x : {275, 300, 330, 360}) {
        // Rows run from the share button's bottom up to, but not including, the report button's
        // top.
        for (int y = int(shareBottom * ratio); y < int(reportTop * ratio); ++y)
            EXPECT_EQ(shot.pixelColor(int(x * ratio), y).rgba(), line.rgba()) << x << "," << y;
    }
}

TEST(UiPlayerViews, FullScreenBarButtonsAndImages)
{
    std::unique_ptr<PlayerToolbarBottomLongView> bar(QRVNibOwnerView::loadFromNib<PlayerToolbarBottomLongView>());
    ActionRecorder screen;
    bar->setDelegate(&screen);
    ASSERT_TRUE(bar->messigeTextField());
    ASSERT_TRUE(bar->marlinFoodButton());
    bar->playOrStopButton()->sendActions(ui::ControlEvent::TouchUpInside);
    bar->replayButton()->sendActions(ui::ControlEvent::TouchUpInside);
    bar->bulletScreenButton()->sendActions(ui::ControlEvent::TouchUpInside);
    // The free-currency button gives the gift (203), not the chat bar's 99.
    bar->marlinFoodButton()->sendActions(ui::ControlEvent::TouchUpInside);
    // Codes come in press order, with the food button's code last.
    EXPECT_EQ(screen.codes, (QList<qint64>{kActionPlayPause, kActionReplay, kActionBullet, kActionMarlinFood}));

    // true gives the start image and false the stop image; the bullet button follows the same
    // pattern with its closing and opening images.
    bar->changePlayButton(true);
    EXPECT_TRUE(sameImage(bar->playOrStopButton()->image(), kPlayerStartImage));
    bar->changePlayButton(false);
    EXPECT_TRUE(sameImage(bar->playOrStopButton()->image(), kPlayerStopImage));
    bar->changeBulletScreen(true);
    EXPECT_TRUE(sameImage(bar->bulletScreenButton()->image(), kBulletClosingImage));
    bar->changeBulletScreen(false);
    EXPECT_TRUE(sameImage(bar->bulletScreenButton()->image(), kBulletOpeningImage));
}

TEST(UiPlayerViews, ClarityTableChoosesTheStream)
{
    LiveRoomModel room;
    room.rtmp = QStringLiteral("rtmp://h/live/normal");
    room.rtmpHd = QStringLiteral("rtmp://h/live/hd");
    room.rtmpSd = QStringLiteral("rtmp://h/live/sd");
    // 150 picks rtmpSd, 151 rtmpHd and 152 the plain rtmp; the unknown code 0 falls back to
    // rtmpHd.
    EXPECT_EQ(PlayerClarity::streamUrl(room, 150), room.rtmpSd);
    EXPECT_EQ(PlayerClarity::streamUrl(room, 151), room.rtmpHd);
    EXPECT_EQ(PlayerClarity::streamUrl(room, 152), room.rtmp);
    EXPECT_EQ(PlayerClarity::streamUrl(room, 0), room.rtmpHd);
    EXPECT_EQ(PlayerClarity::text(151), QStringLiteral("至高清画质"));
    // An unknown clarity has no text at all.
    EXPECT_TRUE(PlayerClarity::text(7).isEmpty());
}
