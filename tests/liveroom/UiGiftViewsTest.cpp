/*
 * Tests the live room's gift views: the box with its clock, lock and fade-in (GiftPlayerView), the
 * gift bar reading counts from a LiveRoomModel (GiftView), the currency button (QBGetView), the
 * day-ticket strip and the notice pop-up. Views report taps through a weak QRVViewActionProtocol
 * delegate as viewDidAction(view, code, data), and ActionRecorder keeps each report. Animations
 * run on the shared core::Scheduler, so tests advance its virtual clock. Views that free
 * themselves do so by deferred delete, so tests flush posted DeferredDelete events and check a
 * QPointer.
 */
#include "app/models/AccountModels.h"
#include "app/models/LiveModels.h"
#include "liveroom/GiftIds.h"
#include "liveroom/GiftViews.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/ui/Style.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace {

// Keeps each report in three parallel lists, index by index in arrival order.
class ActionRecorder : public QObject, public QRVViewActionProtocol {
public:
    void viewDidAction(ui::View *view, qint64 code, const QVariant &data) override
    {
        codes << code;
        datas << data;
        views << view;
    }
    QList<qint64> codes;
    QVariantList datas;
    QList<ui::View *> views;
};

// The weak handle gets the recorder twice: once as the QObject that tracks its lifetime, once as
// the interface that is called.
core::Weak<QRVViewActionProtocol> weak(ActionRecorder &r) { return {&r, &r}; }

// Only time defaults, to "60"; the other fields are set by each test.
QSharedPointer<LiveRoomModel> room(const QString &flowerTime, const QString &flowerStock, const QString &ticketNum,
                                   const QString &time = "60")
{
    auto m = QSharedPointer<LiveRoomModel>::create();
    m->flowerTime = flowerTime;
    m->flowerStock = flowerStock;
    m->ticketNum = ticketNum;
    m->time = time;
    return m;
}

// A null expected image is refused, so a missing asset cannot pass by comparing two null images.
bool sameImage(const QImage &a, const QString &name)
{
    const QImage expected = ui::Image::named(name);
    return !expected.isNull() && a == expected;
}

TEST(UiGiftPlayerView, ClockFormatsMinutesAndSeconds)
{
    // Minutes are not capped: 5400 s is 90:00 and 6000 s is 100:00; empty text reads as zero.
    const std::pair<const char *, const char *> cases[] = {
        {"3", "00:03"}, {"59", "00:59"}, {"60", "01:00"}, {"600", "10:00"},
        {"5400", "90:00"}, {"6000", "100:00"}, {"0", "00:00"}, {"", "00:00"},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(GiftPlayerView::clockText(in), QString::fromLatin1(out));
    }
}

TEST(UiGiftPlayerView, StatesOfTheBox)
{
    std::unique_ptr<GiftPlayerView> box(QRVNibOwnerView::loadFromNib<GiftPlayerView>());
    ASSERT_NE(box->giftButton(), nullptr);
    EXPECT_FALSE(box->giftButton()->isEnabled()); // disabled on load

    // The box's clock comes from the room's time field, here 5400 s.
    box->update(core::wrap(room("0", "0", "0", "5400")));
    EXPECT_EQ(box->timeLabel()->text(), "90:00");

    box->canGift(false);
    EXPECT_FALSE(box->giftButton()->isEnabled());
    EXPECT_FALSE(box->timeLabel()->isHidden());
    EXPECT_TRUE(sameImage(box->giftButton()->image(), "preciousLocked"));
    EXPECT_FALSE(box->isAnimating());

    // Opening: the clock goes, the button fades in from 0.22 to 1.0 over 0.78 s.
    box->canGift(true);
    EXPECT_TRUE(box->giftButton()->isEnabled());
    EXPECT_TRUE(box->timeLabel()->isHidden());
    EXPECT_EQ(box->timeLabel()->text(), QString());
    EXPECT_TRUE(sameImage(box->giftButton()->image(), "preciousOpen"));
    EXPECT_DOUBLE_EQ(box->giftButton()->alpha(), 0.22);
    core::Scheduler::shared().advance(0.4);
    EXPECT_GT(box->giftButton()->alpha(), 0.5);
    EXPECT_LT(box->giftButton()->alpha(), 1.0);
    core::Scheduler::shared().advance(0.4);
    EXPECT_DOUBLE_EQ(box->giftButton()->alpha(), 1.0);
    EXPECT_FALSE(box->isAnimating());

    // Logged out, the box stays tappable with the clock hidden but shows the locked image.
    box->unloginGift();
    EXPECT_TRUE(box->giftButton()->isEnabled());
    EXPECT_TRUE(box->timeLabel()->isHidden());
    EXPECT_TRUE(sameImage(box->giftButton()->image(), "preciousLocked"));

    ActionRecorder r;
    box->setDelegate(weak(r));
    box->giftButton()->sendActions(ui::ControlEvent::TouchUpInside);
    // A tap reports code 77 with the box gift id as data.
    ASSERT_EQ(r.codes, QList<qint64>({77}));
    EXPECT_EQ(r.datas[0].toString(), kMarlinFoodGiftId);
}

TEST(UiGiftPlayerView, HiddenBoxOpensWithoutAnimation)
{
    std::unique_ptr<GiftPlayerView> box(QRVNibOwnerView::loadFromNib<GiftPlayerView>());
    // A hidden box opens without an animation: full alpha at once and nothing pending.
    box->setHidden(true);
    box->canGift(true);
    EXPECT_TRUE(box->giftButton()->isEnabled());
    EXPECT_DOUBLE_EQ(box->giftButton()->alpha(), 1.0);
    EXPECT_FALSE(box->isAnimating());
}

TEST(UiGiftView, UpdateLogoutAndButtons)
{
    std::unique_ptr<GiftView> bar(QRVNibOwnerView::loadFromNib<GiftView>());
    ASSERT_NE(bar->giftPlayerView(), nullptr);
    ASSERT_NE(bar->giftButton(), nullptr);
    // Loaded from its nib, the bar spans the full width of the application frame.
    EXPECT_EQ(bar->frame().width(), ui::Screen::main().applicationFrame().width());

    // A flower time of "300" shows the gift button and stock; a ticket count of "0" gives the dark
    // ticket image.
    bar->update(core::wrap(room("300", "3", "0")));
    EXPECT_FALSE(bar->giftButton()->isHidden());
    EXPECT_FALSE(bar->flowerNumber()->isHidden());
    EXPECT_EQ(bar->flowerNumber()->text(), "3");
    EXPECT_EQ(bar->dayTicketsNumber()->text(), "0");
    EXPECT_TRUE(sameImage(bar->dayTicketsButton()->image(), "dayTicketsBigDark"));

    // A flower time of "0" hides both, and two tickets light the ticket image.
    bar->update(core::wrap(room("0", "3", "2")));
    EXPECT_TRUE(bar->giftButton()->isHidden());
    EXPECT_TRUE(bar->flowerNumber()->isHidden());
    EXPECT_EQ(bar->dayTicketsNumber()->text(), "2");
    EXPECT_TRUE(sameImage(bar->dayTicketsButton()->image(), "dayTicketsBig"));

    // A negative ticket count also gives the dark image.
    bar->update(core::wrap(room("300", "1", "-1")));
    EXPECT_TRUE(sameImage(bar->dayTicketsButton()->image(), "dayTicketsBigDark"));
    // Counts read by their leading digits, as the room reads them.
    bar->update(core::wrap(room("300s", "1", "2张")));
    EXPECT_FALSE(bar->giftButton()->isHidden());
    EXPECT_TRUE(sameImage(bar->dayTicketsButton()->image(), "dayTicketsBig"));
    bar->myFlowerNumber("7");
    EXPECT_EQ(bar->flowerNumber()->text(), "7");

    bar->didLogoutGift();
    // Logged out, both counts read "N" and the ticket image is the bright one.
    EXPECT_EQ(bar->flowerNumber()->text(), "N");
    EXPECT_EQ(bar->dayTicketsNumber()->text(), "N");
    EXPECT_TRUE(sameImage(bar->dayTicketsButton()->image(), "dayTicketsBig"));

    // clickGift only switches whether the ticket button takes touches.
    bar->clickGift(false);
    EXPECT_FALSE(bar->dayTicketsButton()->isUserInteractionEnabled());
    bar->clickGift(true);
    EXPECT_TRUE(bar->dayTicketsButton()->isUserInteractionEnabled());

    ActionRecorder r;
    bar->setDelegate(weak(r));
    bar->giftButton()->sendActions(ui::ControlEvent::TouchUpInside);
    bar->dayTicketsButton()->sendActions(ui::ControlEvent::TouchUpInside);
    // Both buttons report 99 and tell themselves apart by the gift id in the data.
    ASSERT_EQ(r.codes, QList<qint64>({99, 99}));
    EXPECT_EQ(r.datas[0].toString(), kFlowerGiftId);
    EXPECT_EQ(r.datas[1].toString(), kDayTicketGiftId);
}

TEST(UiQBGetView, FillsItsFrameAndReports666)
{
    QBGetView view(QRectF(269.5, 35, 102.5, 41));
    // The button fills the view's own bounds, so its frame starts at 0,0 whatever the view's
    // origin.
    EXPECT_EQ(view.button()->frame(), QRectF(0, 0, 102.5, 41));
    EXPECT_FALSE(view.button()->image().isNull());
    ActionRecorder r;
    view.setDelegate(weak(r));
    view.button()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(r.codes, QList<qint64>({666}));
}

TEST(UiDayTicketsView, ShowsColouredPartsAndClosesForGood)
{
    ui::View pane(QRectF(0, 0, 375, 400));
    DayTicketsView *strip = DayTicketsView::loadFromNibWithFrameHeight(44);
    ASSERT_NE(strip, nullptr);
    // The nib strip is placed at the given height, 44, and is 40 high across the full width.
    EXPECT_EQ(strip->frame(), QRectF(0, 44, ui::Screen::main().applicationFrame().width(), 40));
    EXPECT_FALSE(strip->hasTop());
    pane.addSubview(strip);
    // hasTop follows whether the strip has a superview.
    EXPECT_TRUE(strip->hasTop());

    auto model = QSharedPointer<DayTacketsModel>::create();
    model->ticketNum = "5";
    model->rank = "12";
    model->balance = "30";
    strip->update(core::wrap(model));
    const struct {
        ui::Label *label;
        QString first, second;
    } parts[] = {
        {strip->dayTicketTitle(), QString::fromUtf8("日票:"), "5"},
        {strip->topPlacingLabel(), QString::fromUtf8("排名:"), "12"},
        {strip->topGapLabel(), QString::fromUtf8("上一名:"), "30"},
    };
    for (const auto &p : parts) {
        SCOPED_TRACE(p.first.toStdString());
        const auto &runs = p.label->styledText().runs();
        // Each label has two runs: its caption in grey 102 and its value in orange.
        ASSERT_EQ(runs.size(), 2);
        EXPECT_EQ(runs[0].text, p.first);
        EXPECT_EQ(runs[0].color, QColor(102, 102, 102));
        EXPECT_EQ(runs[1].text, p.second);
        EXPECT_EQ(runs[1].color, QColor(255, 113, 50));
    }
    // Anything but a rank reply leaves the texts.
    strip->update(QVariant(QStringLiteral("x")));
    EXPECT_EQ(strip->topPlacingLabel()->styledText().plainText(), QString::fromUtf8("排名:12"));

    ActionRecorder r;
    strip->setDelegate(weak(r));
    // The guard turns null once the strip is deleted, without the test owning it.
    QPointer<DayTicketsView> guard(strip);
    strip->closedButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(r.codes, QList<qint64>({77}));
    // The close tap reports 77 and takes the strip off the pane, but the strip is still alive
    // during the tap.
    ASSERT_TRUE(guard);
    EXPECT_FALSE(strip->hasTop());
    EXPECT_TRUE(pane.subviews().isEmpty() || !pane.subviews().contains(strip));
    // Nobody keeps a closed strip: it is freed once the tap is over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
}

TEST(UiAnchorNoticePopView, SlidesInAndOutThenLeaves)
{
    ui::ViewController control;
    ui::Window *window = ui::Application::shared().keyWindow();
    window->addSubview(control.view());
    const QRectF frame = ui::Screen::main().applicationFrame();
    // The pop-up adds itself to the key window and starts with both its panel and its view below
    // the screen.
    QPointer<AnchorNoticePopView> pop = AnchorNoticePopView::anchorNoticeWithFrame(frame, &control);
    ASSERT_TRUE(pop);
    EXPECT_EQ(pop->superview(), window);
    const double h = frame.height();
    EXPECT_GE(pop->popView()->frame().top(), h);
    EXPECT_GE(pop->view()->frame().top(), h);
    EXPECT_EQ(pop->wordL()->styledText().plainText(), QString::fromUtf8("进入任意房间，停留10分钟可开启宝箱"));
    bool coloured = false;
    for (const auto &run : pop->wordL()->styledText().runs())
        coloured |= run.text == QString::fromUtf8("停留10分钟") && run.color == QColor(255, 113, 50);
    EXPECT_TRUE(coloured);

    pop->show();
    EXPECT_LT(pop->popView()->frame().bottom(), h);
    EXPECT_EQ(pop->view()->frame().top(), 0);
    // Showing again while shown leaves it where it is.
    pop->show(); // already in: stays
    EXPECT_EQ(pop->view()->frame().top(), 0);

    // Cancel slides the panel off at once, but the pop-up stays in the window until the 0.5 s
    // slide ends and its deferred delete runs.
    pop->cancelButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_GE(pop->popView()->frame().top(), h);
    EXPECT_EQ(pop->superview(), window); // leaves after the slide
    core::Scheduler::shared().advance(0.5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pop);
    // Takes the controller's view off the shared key window so later tests don't find it there.
    control.view()->removeFromSuperview();
}

TEST(UiAnchorNoticePopView, NoControllerNoPopUp)
{
    // Without a controller no pop-up is made and nullptr is returned.
    EXPECT_EQ(AnchorNoticePopView::anchorNoticeWithFrame(QRectF(0, 0, 10, 10), nullptr), nullptr);
}

} // namespace
