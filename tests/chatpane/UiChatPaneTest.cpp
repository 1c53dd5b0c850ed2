#include "tests/chatpane/ChatPaneFixture.h"

#include "account/AccountScenes.h"
#include "chatpane/PublicChatViewCell.h"
#include "liveroom/ChatAttributedHelper.h"
#include "liveroom/GiftViews.h"
#include "platform/core/Bundle.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Style.h"
#include "platform/ui/TextField.h"

// Mouse events through the window system: real hit-testing, as a user's tap.
#define QTEST_QPA_MOUSE_HANDLING
#include <QTest>
#include <cmath>

using namespace chatpanetest;

namespace {

class UiChatPane : public ChatPaneTest {
protected:
    // A moderator (role 2) taps another viewer's line: the popup that opens.
    PublicChatAdminView *openPopupAsModerator()
    {
        // With nobody signed in, sender 20001 is never the viewer, so tapping the only row opens
        // the popup.
        pane->followParent(room(u("r1"), u("2")));
        pane->addMsgWithArray(core::wrap(message(u("20001"), u("Fox"), u("hello"))), true);
        drain();
        pane->tableView()->tapRowAtIndexPath({0, 0});
        return pane->currentChatAdminView();
    }
};

// Pixels of `shot` inside `area` (points) within `tolerance` of `colour` on every channel.
int pixelsNear(const QImage &shot, const QRectF &area, const QColor &colour, int tolerance = 24)
{
    // The area is given in points. Scaling by the device pixel ratio turns it into pixels,
    // toAlignedRect rounds outward, and the intersection keeps the loops inside the image. At
    // ratio 2, points (0, 32, 150, 40) become pixels (0, 64, 300, 80).
    const double dpr = shot.devicePixelRatio();
    const QRect px = QRectF(area.topLeft() * dpr, area.size() * dpr).toAlignedRect() & shot.rect();
    int n = 0;
    for (int y = px.top(); y <= px.bottom(); ++y) {
        for (int x = px.left(); x <= px.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The comparison adds 1 only when red, green and blue are all within tolerance; alpha
            // is not checked.
            n += std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                 std::abs(c.blue() - colour.blue()) <= tolerance;
        }
    }
    return n;
}

TEST_F(UiChatPane, LaysOutTheListAboveTheInputBar)
{
    // The list fills the pane except the 49 points kept at the bottom for the input bar.
    EXPECT_EQ(pane->tableView()->frame(), QRectF(0, 0, 375, 407 - 49));
    EXPECT_EQ(pane->tableView()->backgroundColor(), QColor(230, 230, 230));
    EXPECT_EQ(pane->tableView()->separatorStyle(), ui::TableViewCellSeparatorStyle::None);
    // Later tests cast the table to TouchTableView to call touchesBegan, so its type is checked
    // here.
    EXPECT_NE(dynamic_cast<TouchTableView *>(pane->tableView()), nullptr);
}

TEST_F(UiChatPane, RowsAreDrawnByKindAndMeasuredOnAppend)
{
    pane->followParent(room(u("r1"), u("0")));
    const QString longText = u("很长的一行聊天内容").repeated(12);
    // These six appends are one chat message with an emoji code, a styled gift line, a notice, a
    // long plain text, an int and an invalid QVariant.
    pane->addMsgWithArray(core::wrap(message(u("20001"), u("Fox"), u("hi[0x1f604]"))), true);
    pane->addMsgWithArray(QVariant::fromValue(ui::StyledText(u("Fox 赠送给主播 3朵花"))), true);
    pane->addMsgWithArray(u("弹幕连接成功"), true);
    pane->addMsgWithArray(longText, true);
    pane->addMsgWithArray(QVariant(42), true);
    pane->addMsgWithArray(QVariant(), true); // nothing
    drain();

    // The invalid QVariant is not stored, so five rows remain; the int is kept as a row.
    ASSERT_EQ(pane->dataArray.size(), 5);
    ASSERT_EQ(pane->heightArray.size(), 5);
    // Heights cached at append are what the cell measures; only texts have a height.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pane->heightArray[i], PublicChatViewCell::calculateHeight(pane->chatMsgConversionAttributed(i))) << i;
    // Even a short text row comes out taller than 12 points.
    EXPECT_GT(pane->heightArray[0], 12);
    EXPECT_GT(pane->heightArray[3], pane->heightArray[2] * 2) << "a long line wraps";
    // The int row has no text, so its height is 0.
    EXPECT_EQ(pane->heightArray[4], 0);
    EXPECT_EQ(PublicChatViewCell::returnHeight(QVariant()), 0);

    // The chat message becomes its styled line with the emoji shown; the notice keeps its colour.
    const QVariant line = pane->chatMsgConversionAttributed(0);
    ASSERT_EQ(line.metaType(), QMetaType::fromType<ui::StyledText>());
    EXPECT_EQ(line.value<ui::StyledText>().plainText(), u("Fox:hi😄"));
    // Index 5 is past the end and gives an invalid QVariant.
    EXPECT_FALSE(pane->chatMsgConversionAttributed(5).isValid());

    auto *table = pane->tableView();
    auto cellLabel = [&](int row) {
        auto *cell = qobject_cast<PublicChatViewCell *>(table->cellForRowAtIndexPath({0, row}));
        return cell ? cell->bulletLabel() : nullptr;
    };
    // Scrolling to the top and laying out makes cells exist for rows 0 to 2.
    table->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
    table->layoutIfNeeded();
    ASSERT_TRUE(cellLabel(0) && cellLabel(1) && cellLabel(2));
    EXPECT_EQ(cellLabel(0)->styledText().plainText(), u("Fox:hi😄"));
    EXPECT_EQ(cellLabel(1)->styledText().plainText(), u("Fox 赠送给主播 3朵花"));
    EXPECT_EQ(cellLabel(2)->text(), u("弹幕连接成功"));
    EXPECT_EQ(cellLabel(2)->textColor(), QColor(231, 31, 7));
    table->scrollToRowAtIndexPath({0, 4}, ui::TableViewScrollPosition::Bottom, false);
    table->layoutIfNeeded();
    // Row 4 may have no cell after the scroll; when it has one, the label shows a single space.
    if (ui::Label *blank = cellLabel(4)) {
        EXPECT_EQ(blank->text(), u(" "));
    }
}

TEST_F(UiChatPane, TheSixHundredFirstRowDropsTheOldestTwoHundred)
{
    // Reaching 600 rows does not trim; only the row after them does.
    for (int i = 0; i < 600; ++i)
        pane->addMsgWithArray(QStringLiteral("line %1").arg(i), true);
    drain();
    ASSERT_EQ(pane->dataArray.size(), 600);
    EXPECT_EQ(pane->heightArray.size(), 600);
    // Remembered so the test can check that heights move down together with their rows when the
    // first 200 go.
    const double height200 = pane->heightArray[200];

    pane->addMsgWithArray(core::wrap(message(u("20001"), u("Fox"), u("the 601st"))), true);
    // The append itself leaves 601 rows; the trim runs only once the queue is drained.
    EXPECT_EQ(pane->dataArray.size(), 601) << "the trim waits for the main queue";
    drain();

    ASSERT_EQ(pane->dataArray.size(), 401);
    ASSERT_EQ(pane->heightArray.size(), 401);
    EXPECT_EQ(pane->dataArray.first().toString(), u("line 200"));
    EXPECT_EQ(pane->heightArray.first(), height200);
    EXPECT_TRUE(core::unwrap<ChatMsg>(pane->dataArray.last()));
    EXPECT_EQ(pane->tableView()->numberOfRowsInSection(0), 401);
    // After the trim the list is still scrolled to its last row.
    EXPECT_TRUE(atBottom());
}

// The trim drops rows far above the view: the rows on show keep their cells and their place on
// screen, and a showing with nothing new leaves the cells as they are.
TEST_F(UiChatPane, TheTrimAndAnEmptyShowingKeepTheRowsOnShow)
{
    for (int i = 0; i < 600; ++i)
        pane->addMsgWithArray(QStringLiteral("line %1").arg(i), true);
    drain();
    ui::TableView *table = pane->tableView();
    ASSERT_TRUE(atBottom());
    // The rows on show at the bottom, with their cells, kept to compare after the reload and after
    // the trim.
    const QList<ui::IndexPath> shown = table->indexPathsForVisibleRows();
    ASSERT_GT(shown.size(), 3);
    QList<ui::TableViewCell *> cells;
    for (const ui::IndexPath &ip : shown)
        cells << table->cellForRowAtIndexPath(ip);

    // A reload with nothing new must reuse the same cell objects for the rows on show.
    pane->reloadDataArray(true);
    drain();
    for (int i = 0; i < shown.size(); ++i)
        EXPECT_EQ(table->cellForRowAtIndexPath(shown[i]), cells[i]) << shown[i].row;

    // The window position of the last visible cell, taken before the 601st row causes the trim.
    const QPoint place = cells.last()->mapTo(table->window(), QPoint());
    pane->addMsgWithArray(u("the 601st"), true);
    drain();
    ASSERT_EQ(table->numberOfRowsInSection(0), 401);
    ASSERT_TRUE(atBottom());
    const double newRow = table->rectForRowAtIndexPath({0, 400}).height();
    // Row indexes drop by 200 after the trim; the first shown row is skipped because the list
    // moves up by the new row.
    for (int i = 1; i < shown.size(); ++i)
        EXPECT_EQ(table->cellForRowAtIndexPath({0, shown[i].row - 200}), cells[i]) << shown[i].row;
    // The list moved up by the new row only.
    EXPECT_EQ(cells.last()->mapTo(table->window(), QPoint()), place - QPoint(0, int(std::lround(newRow))));
    auto *label = qobject_cast<PublicChatViewCell *>(cells.last())->bulletLabel();
    EXPECT_EQ(label->text(), u("line 599"));
}

TEST_F(UiChatPane, RowsAddedInFullScreenShowOnTheNextReload)
{
    // A shorter pane, so that the 11 rows overflow and the maximum offset becomes positive.
    pane->view()->setFrame(QRectF(0, 260, 375, 200));
    pane->addMsgWithArray(u("before"), true);
    drain();
    for (int i = 0; i < 10; ++i)
        pane->addMsgWithArray(core::wrap(message(u("20001"), u("Fox"), QStringLiteral("message %1").arg(i))), false);
    drain();
    EXPECT_EQ(pane->dataArray.size(), 11);
    EXPECT_EQ(pane->tableView()->numberOfRowsInSection(0), 1) << "the hidden list is not reloaded";

    // Reloading with false again leaves the table at one row.
    pane->reloadDataArray(false);
    drain();
    EXPECT_EQ(pane->tableView()->numberOfRowsInSection(0), 1);

    pane->reloadDataArray(true);
    EXPECT_EQ(pane->tableView()->numberOfRowsInSection(0), 1) << "the reload is queued";
    drain();
    EXPECT_EQ(pane->tableView()->numberOfRowsInSection(0), 11);
    EXPECT_GT(pane->tableView()->maximumOffset().y(), 0);
    EXPECT_TRUE(atBottom());
    EXPECT_EQ(pane->heightArray.size(), 11);
}

// Lines that arrive in full screen are measured for the portrait list they will show in.
TEST_F(UiChatPane, RowsAddedInLandscapeKeepTheirPortraitHeight)
{
    const QString longText = u("很长的一行聊天内容").repeated(6);
    // The height now, in portrait. The probe lays the same text out at landscape width 667 - 40
    // with 12 points of padding and comes out lower, so the width clearly matters.
    const double portrait = PublicChatViewCell::returnHeight(longText);
    ui::Label probe;
    probe.setNumberOfLines(0);
    probe.setFont(ui::Font::system(14));
    probe.setText(longText);
    ASSERT_LT(probe.sizeThatFits(QSizeF(667 - 40, 1e9)).height() + 12, portrait) << "wraps less when turned";

    ui::Screen::main().setOrientation(ui::Orientation::LandscapeRight);
    pane->addMsgWithArray(longText, false);
    // Still in landscape, returnHeight gives the portrait value, so the height does not follow the
    // current orientation.
    EXPECT_EQ(PublicChatViewCell::returnHeight(longText), portrait);
    ui::Screen::main().setOrientation(ui::Orientation::Portrait);
    drain();
    ASSERT_EQ(pane->heightArray.size(), 1);
    EXPECT_EQ(pane->heightArray.first(), portrait);
}

TEST_F(UiChatPane, DroppedHeightsAreMeasuredAgainInRowOrder)
{
    pane->addMsgWithArray(u("short"), false);
    pane->addMsgWithArray(u("很长的一行聊天内容").repeated(12), false);
    pane->addMsgWithArray(QVariant(7), false);
    drain();
    const QList<double> measured = pane->heightArray;
    // Clearing the cache makes tableViewHeightForRowAtIndexPath measure rows again.
    pane->heightArray.clear();

    // A later row asked first still gets its own height, and the cache stays aligned.
    EXPECT_EQ(pane->tableViewHeightForRowAtIndexPath(pane->tableView(), {0, 1}), measured[1]);
    // Asking for row 1 measures rows 0 and 1 in order, so the cache stays aligned with the rows.
    EXPECT_EQ(pane->heightArray, measured.mid(0, 2));
    EXPECT_EQ(pane->tableViewHeightForRowAtIndexPath(pane->tableView(), {0, 2}), 0);
    // A row past the end gives 0 and adds nothing to the cache.
    EXPECT_EQ(pane->tableViewHeightForRowAtIndexPath(pane->tableView(), {0, 3}), 0) << "past the end";
    EXPECT_EQ(pane->heightArray, measured);
}

TEST_F(UiChatPane, DraggingTheListPutsTheKeyboardAway)
{
    // A text field holds the keyboard; dragging the table must make it resign.
    auto *field = new ui::TextField(QRectF(0, 0, 200, 30), parent->view());
    ASSERT_TRUE(field->becomeFirstResponder());
    for (int i = 0; i < 40; ++i)
        pane->addMsgWithArray(QStringLiteral("line %1").arg(i), true);
    drain();
    ui::TableView *table = pane->tableView();
    table->beginDrag(QPointF(100, 200));
    table->moveDrag(QPointF(100, 250));
    table->endDrag(QPointF(100, 250));
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(UiChatPane, QueuedStepsAreDroppedWithThePane)
{
    // The pending count before the appends; 601 appends queue a trim and a reload beyond it.
    const int before = core::Scheduler::shared().pendingCount();
    for (int i = 0; i < 601; ++i)
        pane->addMsgWithArray(QStringLiteral("line %1").arg(i), true);
    ASSERT_GT(core::Scheduler::shared().pendingCount(), before) << "trims and the reload wait for the main queue";
    // Deleting the view and the pane must remove every scheduler entry the pane queued.
    pane->view()->removeFromSuperview();
    delete pane->view();
    pane->removeFromParentViewController();
    delete pane;
    pane = nullptr;
    // Every step the pane queued went with it, so none can run on the deleted pane.
    EXPECT_EQ(core::Scheduler::shared().pendingCount(), before);
    drain();
    EXPECT_EQ(core::Scheduler::shared().pendingCount(), before);
}

// Lines that come faster than the list is shown (ten times a second) are shown together, and the
// rows already on show keep their cells.
TEST_F(UiChatPane, LinesOfOneFrameAreShownTogether)
{
    pane->addMsgWithArray(u("first"), true);
    // The first line after a quiet spell shows on the very next queue run.
    core::Scheduler::shared().advance(0);
    ASSERT_EQ(pane->tableView()->numberOfRowsInSection(0), 1) << "a line after a quiet spell shows at once";
    ui::TableViewCell *firstCell = pane->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(firstCell, nullptr);

    int layouts = 0;
    // Counts the table's row layouts so the five appends can be shown to cost at most two.
    QObject::connect(pane->tableView(), &ui::TableView::didLayoutRows, pane, [&layouts] { ++layouts; });
    for (int i = 0; i < 5; ++i)
        pane->addMsgWithArray(QStringLiteral("line %1").arg(i), true);
    // Five more lines inside the same tenth of a second: not shown at 0, nor at 0.05, only once
    // 0.11 seconds have passed.
    core::Scheduler::shared().advance(0);
    EXPECT_EQ(pane->tableView()->numberOfRowsInSection(0), 1) << "the previous lines were just shown";
    core::Scheduler::shared().advance(0.05);
    EXPECT_EQ(pane->tableView()->numberOfRowsInSection(0), 1) << "shown at most ten times a second";
    core::Scheduler::shared().advance(0.06);
    EXPECT_EQ(pane->tableView()->numberOfRowsInSection(0), 6);
    EXPECT_LE(layouts, 2) << "one insertion and one scroll for five lines";
    EXPECT_EQ(pane->tableView()->cellForRowAtIndexPath({0, 0}), firstCell) << "a row on show keeps its cell";
    EXPECT_TRUE(atBottom());
}

// A line of the viewer that did not go out is marked, measured again and shown so.
TEST_F(UiChatPane, AFailedSendIsMarkedOnItsLine)
{
    // Signing in as 10001 makes this message the viewer's own.
    logInAs(u("10001"));
    pane->followParent(room(u("r1"), u("0")));
    auto mine = message(u("10001"), u("me"), u("hello"));
    mine->status = ChatMsgStatusSending;
    pane->addMsgWithArray(core::wrap(mine), true);
    drain();
    const QString sent = pane->chatMsgConversionAttributed(0).value<ui::StyledText>().plainText();
    EXPECT_FALSE(sent.contains(u("发送失败")));

    // An unknown uuid returns false and changes nothing.
    EXPECT_FALSE(pane->msgStatusChanged(u("no-such-id"), ChatMsgStatusSendFailed));
    // A known uuid sets the status, appends the red failure suffix to the line and measures its
    // height again at once, before the next drain.
    ASSERT_TRUE(pane->msgStatusChanged(mine->uuid, ChatMsgStatusSendFailed));
    EXPECT_EQ(mine->status, ChatMsgStatusSendFailed);
    const ui::StyledText failed = pane->chatMsgConversionAttributed(0).value<ui::StyledText>();
    EXPECT_EQ(failed.plainText(), sent + u(" (发送失败)"));
    EXPECT_EQ(failed.runs().last().color, QColor(231, 31, 7));
    EXPECT_EQ(pane->heightArray[0], PublicChatViewCell::calculateHeight(QVariant::fromValue(failed)));
    drain();
    auto *cell = qobject_cast<PublicChatViewCell *>(pane->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->bulletLabel()->styledText().plainText(), failed.plainText());
}

// The list ends where whatever covers its bottom begins (nothing of it shows below), and keeps
// its last line in sight above it.
TEST_F(UiChatPane, TheListEndsWhereItsCoverBeginsAndKeepsItsLastLine)
{
    for (int i = 0; i < 40; ++i)
        pane->addMsgWithArray(QStringLiteral("line %1").arg(i), true);
    drain();
    ui::TableView *table = pane->tableView();
    const double full = table->frame().height();
    // With no cover the table frame equals uncoveredListFrame.
    EXPECT_EQ(table->frame(), pane->uncoveredListFrame());
    // The bottom of row 39 in the visible coordinates of the table, so it can be compared with the
    // table's height.
    auto lastLineBottom = [&] {
        return table->rectForRowAtIndexPath({0, 39}).bottom() - table->contentOffset().y();
    };
    EXPECT_LE(lastLineBottom(), full + 0.5);

    // A 120-point cover shrinks the table so that it ends 120 points above the uncovered bottom,
    // with the last line within 30 points above the cover.
    pane->setCoveredBottom(120);
    EXPECT_DOUBLE_EQ(table->frame().bottom(), pane->uncoveredListFrame().bottom() - 120) << "clipped at the cover";
    EXPECT_LE(lastLineBottom(), full - 120 + 0.5);
    EXPECT_GT(lastLineBottom(), full - 120 - 30) << "right above the cover";
    pane->addMsgWithArray(u("one more"), true);
    drain();
    EXPECT_LE(table->rectForRowAtIndexPath({0, 40}).bottom() - table->contentOffset().y(), full - 120 + 0.5);

    // Scrolled up and laid out again, the list stays clipped; uncovered, it takes its room back.
    table->setContentOffset(QPointF(0, 0), false);
    // Growing the pane by a point and shrinking it back forces layout passes, which processEvents
    // lets run; the clip must survive them.
    pane->view()->setFrame(pane->view()->frame().adjusted(0, 0, 0, 1));
    QCoreApplication::processEvents();
    pane->view()->setFrame(pane->view()->frame().adjusted(0, 0, 0, -1));
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(table->frame().height(), full - 120);
    // A cover of 0 gives the full frame back.
    pane->setCoveredBottom(0);
    EXPECT_EQ(table->frame(), pane->uncoveredListFrame());
}

TEST_F(UiChatPane, WelcomeLineAndPrizeButtonOnJoin)
{
    // With no room the pane still adds the notice line but makes no prize button.
    pane->didJoinData(nullptr);
    drain();
    EXPECT_EQ(pane->dataArray.last().toString(), u("弹幕连接成功"));
    EXPECT_EQ(pane->currentQbView(), nullptr);

    // A room with isQBi "1" gets a welcome line with its name and a prize button at the top right:
    // x = width - 102.5 - 3, y 35, size 102.5 by 41.
    pane->didJoinData(room(u("r1"), u("0"), u("1")));
    drain();
    EXPECT_EQ(pane->dataArray.last().toString(), u("欢迎来到 潮汐直播间 的直播间"));
    ASSERT_NE(pane->currentQbView(), nullptr);
    const double width = ui::Screen::main().applicationFrame().width();
    EXPECT_EQ(pane->currentQbView()->frame(), QRectF(width - 102.5 - 3, 35, 102.5, 41));
    EXPECT_EQ(pane->currentQbView()->superview(), pane->view());
    QBGetView *first = pane->currentQbView();
    // Joining again keeps the same button object.
    pane->didJoinData(room(u("r1"), u("0"), u("1")));
    EXPECT_EQ(pane->currentQbView(), first) << "made once";
}

// Taps that must do nothing: one's own line, non-message rows, and a role with no power.
TEST_F(UiChatPane, TapsThatDoNothing)
{
    // Signed in as 10001, so the first two cases tap the viewer's own line.
    logInAs(u("10001"));
    struct Case {
        const char *what;
        QString role;
        QVariant row;
    };
    const QList<Case> cases = {
        {"own message as administrator", u("2"), core::wrap(message(u("10001"), u("me"), u("mine")))},
        {"own message as viewer", u("0"), core::wrap(message(u("10001"), u("me"), u("mine")))},
        {"join line", u("2"), QVariant::fromValue(ui::StyledText(u("Fox 进入直播间")))},
        {"gift line", u("0"), QVariant::fromValue(ui::StyledText(u("Fox 赠送给主播 1个礼物")))},
        {"notice", u("0"), u("弹幕连接成功")},
        {"other role", u("5"), core::wrap(message(u("20001"), u("Fox"), u("hello")))},
    };
    // Each case appends its row and taps the new last row; nothing may open and no row may stay
    // selected.
    for (const Case &c : cases) {
        pane->followParent(room(u("r1"), c.role));
        pane->addMsgWithArray(c.row, true);
        drain();
        pane->tableView()->tapRowAtIndexPath({0, int(pane->dataArray.size()) - 1});
        EXPECT_EQ(pane->currentChatAdminView(), nullptr) << c.what;
        EXPECT_TRUE(ui::AlertView::visibleAlerts().isEmpty()) << c.what;
        EXPECT_FALSE(pane->tableView()->indexPathForSelectedRow().isValid()) << c.what;
    }
    EXPECT_TRUE(parent->reported.isEmpty());
}

TEST_F(UiChatPane, AdministratorPopupShowsTheSenderAndClosesOnATouch)
{
    PublicChatAdminView *popup = openPopupAsModerator();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->userName()->text(), u("Fox"));
    EXPECT_EQ(popup->msg->fromid, u("20001"));
    // The popup is 150 by 112, centred on the table and placed in the pane's view; later tests
    // find its buttons by tags 100 and 101.
    EXPECT_EQ(popup->frame().size(), QSizeF(150, 112));
    EXPECT_EQ(popup->center(), pane->tableView()->center());
    EXPECT_EQ(popup->superview(), pane->view());
    EXPECT_EQ(popup->muteButton()->tag(), 100);
    EXPECT_EQ(popup->reportButton()->tag(), 101);

    // A second tap reuses the open popup.
    pane->tableView()->tapRowAtIndexPath({0, 0});
    EXPECT_EQ(pane->currentChatAdminView(), popup);

    // A touch on the table closes the open popup without raising an alert.
    static_cast<TouchTableView *>(pane->tableView())->touchesBegan(QPointF(10, 10));
    EXPECT_EQ(pane->currentChatAdminView(), nullptr);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().isEmpty());
}

// The popup as the moderator sees it: the name and both buttons drawn, and a mouse tap on a
// button reaching it through the window.
TEST_F(UiChatPane, AdministratorPopupIsDrawnAndAnswersAMouseTap)
{
    PublicChatAdminView *popup = openPopupAsModerator();
    ASSERT_NE(popup, nullptr);
    // Lets the popup paint before it is grabbed.
    QCoreApplication::processEvents();

    const QImage shot = popup->grab().toImage();
    const double w = popup->bounds().width();
    // Point bands: the name in the top 31, the 1.5-point divider at 31, and the two 40-point
    // buttons at 32 and 72 (31 + 1 + 40 + 40 = 112).
    EXPECT_GT(pixelsNear(shot, QRectF(0, 0, w, 31), QColor(41, 47, 53)), 10) << "the sender's name";
    EXPECT_GT(pixelsNear(shot, QRectF(0, 32, w, 40), QColor(59, 162, 239)), 10) << "禁言";
    EXPECT_GT(pixelsNear(shot, QRectF(0, 72, w, 40), QColor(59, 162, 239)), 10) << "举报";
    EXPECT_GT(pixelsNear(shot, QRectF(10, 31, w - 20, 1.5), QColor(204, 204, 204), 30), 10) << "the line under the name";

    QWidget *window = ui::Application::shared().keyWindow();
    // Converting to a null view gives window coordinates, where QTest clicks.
    const QPoint mute = popup->muteButton()->convertPoint(popup->muteButton()->bounds().center(), nullptr).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, mute);
    EXPECT_EQ(pane->currentChatAdminView(), nullptr) << "closed once the alert shows";
    ui::AlertView *alert = lastAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), u("是否将【Fox】禁言"));
    // Cancelling does nothing, so the next tap on the row opens the popup again.
    alert->pressButton(alert->cancelButtonIndex());

    pane->tableView()->tapRowAtIndexPath({0, 0});
    popup = pane->currentChatAdminView();
    ASSERT_NE(popup, nullptr);
    const QPoint report = popup->reportButton()->convertPoint(popup->reportButton()->bounds().center(), nullptr).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, report);
    alert = lastAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), u("是否举报[Fox]发送的弹幕：[hello]?"));
}

TEST_F(UiChatPane, PopupButtonsAskForConfirmation)
{
    struct Case {
        int button;
        QString message;
        QString confirm;
    };
    const QList<Case> cases = {
        {100, u("是否将【Fox】禁言"), u("禁言")},
        {101, u("是否举报[Fox]发送的弹幕：[hi[0x1f604]]?"), u("举报")},
    };
    // Role "3" also gets the popup. The report message quotes the raw content, emoji code
    // included, unlike the displayed line.
    pane->followParent(room(u("r1"), u("3")));
    pane->addMsgWithArray(core::wrap(message(u("20001"), u("Fox"), u("hi[0x1f604]"))), true);
    drain();
    for (const Case &c : cases) {
        pane->tableView()->tapRowAtIndexPath({0, 0});
        ASSERT_NE(pane->currentChatAdminView(), nullptr);
        auto *button = qobject_cast<ui::Button *>(pane->currentChatAdminView()->viewWithTag(c.button));
        ASSERT_NE(button, nullptr);
        button->sendActions(ui::ControlEvent::TouchUpInside);

        EXPECT_EQ(pane->currentChatAdminView(), nullptr) << "closed once the alert shows";
        ui::AlertView *alert = lastAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->title().isEmpty());
        EXPECT_EQ(alert->message(), c.message);
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitle(alert->cancelButtonIndex()), u("取消"));
        EXPECT_EQ(alert->buttonTitle(1), c.confirm);
        // Each case cancels, so no report reaches the parent.
        alert->pressButton(alert->cancelButtonIndex());
    }
    EXPECT_TRUE(parent->reported.isEmpty()) << "cancel does nothing";
}

TEST_F(UiChatPane, ViewerReportReachesTheDelegateOnly)
{
    // Role "0": a tap goes straight to the report alert, with no popup.
    pane->followParent(room(u("r1"), u("0")));
    auto msg = message(u("20001"), u("Fox"), u("spam[0x1f604]"));
    pane->addMsgWithArray(core::wrap(msg), true);
    drain();
    pane->tableView()->tapRowAtIndexPath({0, 0});

    EXPECT_EQ(pane->currentChatAdminView(), nullptr);
    ui::AlertView *alert = lastAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), u("是否举报[Fox]发送的弹幕：[spam[0x1f604]]?"));
    // Button 1 confirms; the delegate then receives a copy with the same uuid, sender and content,
    // and no HUD shows.
    alert->pressButton(1);
    drain();

    ASSERT_EQ(parent->reported.size(), 1);
    EXPECT_NE(parent->reported.first(), msg) << "a copy of the tapped message";
    EXPECT_EQ(parent->reported.first()->uuid, msg->uuid);
    EXPECT_EQ(parent->reported.first()->fromid, u("20001"));
    EXPECT_EQ(parent->reported.first()->content, u("spam[0x1f604]"));
    EXPECT_TRUE(hudText(pane).isEmpty());

    // Without a delegate the report goes nowhere and nothing breaks.
    pane->delegate.reset();
    // With the delegate reset, the report has nobody to reach and the parent's list stays at one.
    pane->reportUser(msg);
    EXPECT_EQ(parent->reported.size(), 1);
}

TEST_F(UiChatPane, PrizeBeforeTheCountdownOnlyShowsTheTip)
{
    // qbiReady is still false, so pressing the prize button only passes the tip to the parent and
    // presents nothing.
    pane->didJoinData(room(u("r1"), u("0"), u("1")));
    drain();
    ASSERT_NE(pane->currentQbView(), nullptr);
    pane->currentQbView()->button()->sendActions(ui::ControlEvent::TouchUpInside);

    EXPECT_EQ(parent->tips, QStringList{u("观看3分钟才能领取")});
    EXPECT_EQ(parent->presentedViewController(), nullptr);
    EXPECT_NE(pane->currentQbView(), nullptr);
}

TEST_F(UiChatPane, PrizeAfterTheCountdownOpensTheQQFormAndASaveRemovesTheButton)
{
    // The account scenes are registered so the form can be presented by its storyboard identifier.
    account::registerScenes();
    core::Bundle::set(u("apiHost"), u("127.0.0.1:9"));
    pane->didJoinData(room(u("r1"), u("0"), u("1")));
    drain();
    parent->qbiReady = true;
    // Sends the prize view's action code 666 straight to the pane, now that qbiReady is true.
    pane->viewDidAction(pane->currentQbView(), 666, {});

    EXPECT_TRUE(parent->tips.isEmpty());
    auto *nav = qobject_cast<ui::NavigationController *>(parent->presentedViewController());
    ASSERT_NE(nav, nullptr);
    ui::ViewController *form = nav->topViewController();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->storyboardIdentifier(), u("GoodsAddressTableViewController"));
    EXPECT_TRUE(form->property("isOnlyQQ").toBool());
    EXPECT_TRUE(form->property("isPresent").toBool());
    EXPECT_EQ(form->property("delegate").value<QObject *>(), pane);

    // A save with false first keeps the button; a save with true first removes it.
    pane->saveOkWithIsOnlyQQ(false, true);
    EXPECT_NE(pane->currentQbView(), nullptr);
    pane->saveOkWithIsOnlyQQ(true, false);
    EXPECT_EQ(pane->currentQbView(), nullptr);
}

TEST_F(UiChatPane, CellColoursFollowTheSender)
{
    logInAs(u("10001"));
    PublicChatViewCell cell;
    const auto own = message(u("10001"), u("me"), u("x"));
    const auto other = message(u("20001"), u("Fox"), u("x"));
    // The viewer's own messages are blue whatever the flag; for others the flag picks grey when
    // true and dark when false.
    EXPECT_EQ(cell.giveMeColor(*own, true), QColor(59, 162, 239));
    EXPECT_EQ(cell.giveMeColor(*own, false), QColor(59, 162, 239));
    EXPECT_EQ(cell.giveMeColor(*other, true), QColor(141, 151, 158));
    EXPECT_EQ(cell.giveMeColor(*other, false), QColor(41, 47, 53));
}

} // namespace
