// The table view (rows, sections, reuse, selection) and the pull-to-refresh header, in manual time.
#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QScreen>
#include <QSet>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace ui;

// A data source and delegate of `rows[s]` rows per section, logging what the table asks.
class Rows : public QObject,
             public TableViewDataSource,
             public TableViewSectionCountSource,
             public TableViewDelegate,
             public TableViewRowHeightDelegate,
             public TableViewHeaderViewDelegate,
             public TableViewDidSelectDelegate,
             public TableViewDidDeselectDelegate {
public:
    QList<int> rows{100};
    double height = 44;
    double headerHeight = 0;
    QList<IndexPath> heightsAsked;
    QList<IndexPath> selected, deselected;
    int cellsMade = 0;

    int numberOfSectionsInTableView(TableView *) override { return int(rows.size()); }
    int tableViewNumberOfRowsInSection(TableView *, int section) override { return rows.value(section); }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *table, const IndexPath &ip) override
    {
        TableViewCell *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("Row"));
        if (!cell) {
            cell = new TableViewCell(QStringLiteral("Row"));
            ++cellsMade;
        }
        cell->textLabel()->setText(QStringLiteral("%1-%2").arg(ip.section).arg(ip.row));
        return cell;
    }
    double tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &ip) override
    {
        heightsAsked << ip;
        return height;
    }
    View *tableViewViewForHeaderInSection(TableView *, int section) override
    {
        if (headerHeight <= 0)
            return nullptr;
        auto *v = new View(QRectF(0, 0, 10, headerHeight));
        v->setTag(100 + section);
        return v;
    }
    void tableViewDidSelectRowAtIndexPath(TableView *, const IndexPath &ip) override { selected << ip; }
    void tableViewDidDeselectRowAtIndexPath(TableView *, const IndexPath &ip) override { deselected << ip; }
};

// Headers of their own height.
class RowsWithHeaderHeights : public Rows, public TableViewHeaderHeightDelegate {
public:
    double tableViewHeightForHeaderInSection(TableView *, int) override { return headerHeight; }
};

class UiTableViewTest : public testing::Test {
protected:
    void TearDown() override
    {
        delete table;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TableView *makeTable(TableViewStyle style = TableViewStyle::Plain, Rows *source = nullptr)
    {
        if (!source)
            source = &rows;
        table = new TableView(QRectF(0, 0, 375, 667), style);
        table->setDataSource(source);
        table->setDelegate(source);
        table->reloadData();
        return table;
    }
    Rows rows;
    TableView *table = nullptr;
};

TEST_F(UiTableViewTest, OnlyRowsInViewHoldCellsAndCellsAreReused)
{
    makeTable();
    // 667 / 44 = 15.2: rows 0 to 15 are in view.
    EXPECT_EQ(table->visibleCells().size(), 16);
    EXPECT_EQ(table->indexPathsForVisibleRows().first(), (IndexPath{0, 0}));
    EXPECT_EQ(table->indexPathsForVisibleRows().last(), (IndexPath{0, 15}));
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 4400);

    // Scrolling through the whole list never needs more cells than a screen and one more.
    for (double y = 0; y <= 4400 - 667; y += 30)
        table->setContentOffset(QPointF(0, y));
    EXPECT_LE(rows.cellsMade, 17);
    EXPECT_EQ(table->cellCount(), rows.cellsMade);
    const QList<IndexPath> shown = table->indexPathsForVisibleRows();
    EXPECT_EQ(shown.last(), (IndexPath{0, 99}));
    EXPECT_EQ(table->visibleCells().size(), shown.size());
    TableViewCell *last = table->cellForRowAtIndexPath({0, 99});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->textLabel()->text(), QStringLiteral("0-99"));
    EXPECT_EQ(last->frame(), QRectF(0, 99 * 44, 375, 44));
    EXPECT_EQ(table->indexPathForCell(last), (IndexPath{0, 99}));
    // A row that left the view has no cell.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
}

TEST_F(UiTableViewTest, HeightsAreAskedInRowOrderOnEveryReload)
{
    rows.rows = {3, 0, 2};
    makeTable();
    const QList<IndexPath> expected{{0, 0}, {0, 1}, {0, 2}, {2, 0}, {2, 1}};
    EXPECT_EQ(rows.heightsAsked, expected);
    rows.heightsAsked.clear();
    rows.rows = {1};
    table->reloadData();
    EXPECT_EQ(rows.heightsAsked, (QList<IndexPath>{{0, 0}}));
}

TEST_F(UiTableViewTest, SectionsHeadersAndFootersTakeTheirPlaces)
{
    RowsWithHeaderHeights rows;
    rows.rows = {2, 3};
    rows.headerHeight = 30;
    makeTable(TableViewStyle::Plain, &rows);
    auto *header = new View(QRectF(0, 0, 1, 50));
    table->setTableHeaderView(header);
    auto *footer = new View(QRectF(0, 0, 1, 80));
    table->setTableFooterView(footer);

    EXPECT_EQ(header->frame(), QRectF(0, 0, 375, 50));
    EXPECT_EQ(table->rectForHeaderInSection(0), QRectF(0, 50, 375, 30));
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), QRectF(0, 80, 375, 44));
    EXPECT_EQ(table->rectForHeaderInSection(1), QRectF(0, 168, 375, 30));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 2}), QRectF(0, 286, 375, 44));
    EXPECT_EQ(footer->frame(), QRectF(0, 330, 375, 80));
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 410);
    ASSERT_TRUE(table->headerViewForSection(1));
    EXPECT_EQ(table->headerViewForSection(1)->tag(), 101);
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 170}), IndexPath::invalid()); // a header
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 200}), (IndexPath{1, 0}));

    // Replacing the footer deletes the old one.
    QPointer<View> old(footer);
    table->setTableFooterView(new View(QRectF(0, 0, 1, 10)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 340);

    // A plain table pins the header of the section under the top edge.
    table->setContentOffset(QPointF(0, 100));
    EXPECT_DOUBLE_EQ(table->headerViewForSection(0)->frame().y(), 100);
    // ... until the section's last row pushes it up.
    table->setContentOffset(QPointF(0, 150));
    EXPECT_DOUBLE_EQ(table->headerViewForSection(0)->frame().y(), 168 - 30);
}

TEST_F(UiTableViewTest, GroupedSectionsHaveGapsAndNoLineUnderTheLastRow)
{
    rows.rows = {2};
    makeTable(TableViewStyle::Grouped);
    EXPECT_EQ(table->backgroundColor(), TableView::groupedBackgroundColor());
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).y(), 18);
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 18 + 88 + 18);
}

TEST_F(UiTableViewTest, TappingSelectsAndMovesTheSelection)
{
    rows.rows = {5};
    makeTable();
    table->tapRowAtIndexPath({0, 1});
    EXPECT_EQ(rows.selected, (QList<IndexPath>{{0, 1}}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isSelected());
    table->tapRowAtIndexPath({0, 3});
    EXPECT_EQ(rows.deselected, (QList<IndexPath>{{0, 1}}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    // The program's own deselection tells nobody.
    table->deselectRowAtIndexPath({0, 3}, true);
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::invalid());
    EXPECT_EQ(rows.deselected.size(), 1);
    // A touch on a cell goes the same way.
    TableViewCell *cell = table->cellForRowAtIndexPath({0, 2});
    EXPECT_TRUE(cell->touchesBegan({5, 5}));
    EXPECT_TRUE(cell->isHighlighted());
    cell->touchesEnded({5, 5});
    EXPECT_EQ(rows.selected.last(), (IndexPath{0, 2}));
    // Tapping rows that do not exist, or with selection off, selects nothing.
    table->setAllowsSelection(false);
    table->tapRowAtIndexPath({0, 4});
    table->setAllowsSelection(true);
    table->tapRowAtIndexPath({0, 9});
    EXPECT_EQ(rows.selected.size(), 3);
}

TEST_F(UiTableViewTest, InsertedRowsMoveTheRowsBelowAndTheSelection)
{
    rows.rows = {3};
    makeTable();
    table->selectRowAtIndexPath({0, 1}, false, TableViewScrollPosition::None);
    rows.rows = {5};
    table->insertRowsAtIndexPaths({{0, 0}, {0, 1}});
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 4})->textLabel()->text(), QStringLiteral("0-4"));
    rows.rows = {5, 2};
    table->insertSections({1});
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 1}), QRectF(0, 264, 375, 44));
}

TEST_F(UiTableViewTest, ScrollToRowPutsItWhereAsked)
{
    makeTable();
    table->scrollToRowAtIndexPath({0, 50}, TableViewScrollPosition::Top, false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 2200);
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 50}));
    table->scrollToRowAtIndexPath({0, 50}, TableViewScrollPosition::Bottom, false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 2244 - 667);
    table->scrollToRowAtIndexPath({0, 99}, TableViewScrollPosition::Top, true);
    core::Scheduler::shared().advance(1);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 4400 - 667); // no further than the end
}

// The widgets that received a paint event, in a window on the screen.
class Paints : public QObject {
public:
    QSet<QObject *> painted;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            painted.insert(o);
        }
        return false;
    }
    // Paints what is pending in the window now and answers what was painted.
    QSet<QObject *> flush()
    {
        painted.clear();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QEvent sync(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(Application::shared().keyWindow(), &sync);
        return painted;
    }
};

class UiShownTableTest : public UiTableViewTest {
protected:
    void SetUp() override
    {
        auto *root = new ViewController;
        Application::shared().setRootViewController(root);
        Application::shared().keyWindow()->makeKeyAndVisible();
        makeTable();
        root->view()->addSubview(table);
        qApp->installEventFilter(&paints);
        paints.flush();
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&paints);
        UiTableViewTest::TearDown();
        Application::shared().reset();
    }
    bool paintedCellOf(const QSet<QObject *> &painted, const IndexPath &ip) const
    {
        TableViewCell *cell = table->cellForRowAtIndexPath(ip);
        for (QObject *o : painted) {
            auto *w = qobject_cast<QWidget *>(o);
            if (cell && w && (w == cell || cell->isAncestorOf(w)))
                return true;
        }
        return false;
    }
    Paints paints;
};

// A scroll moves what is painted already: only rows coming into view are painted, and the
// window shows what a full paint would. Widgets that are not subviews stay where they were.
TEST_F(UiShownTableTest, ScrollingPaintsOnlyWhatComesIntoView)
{
    auto *overlay = new QWidget(table); // hidden, as the scroll indicators mostly are
    overlay->setGeometry(5, 6, 10, 10);
    table->setContentOffset(QPointF(0, 440));
    ASSERT_FALSE(paints.flush().isEmpty());

    table->setContentOffset(QPointF(0, 484)); // one row down: rows 11 to 26 in view
    const QSet<QObject *> painted = paints.flush();
    EXPECT_TRUE(paintedCellOf(painted, {0, 26}));
    for (int r = 11; r < 25; ++r) // row 25 lies partly in the strip that came into view
        EXPECT_FALSE(paintedCellOf(painted, {0, r})) << r;
    EXPECT_EQ(overlay->pos(), QPoint(5, 6));

    Window *win = Application::shared().keyWindow();
    const QImage shown = win->windowHandle()->screen()->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage full = win->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), full.size());
    EXPECT_TRUE(shown == full) << "the moved pixels differ from a full paint";
}

// Rows dropped above the view leave the rows on show in place, with their cells, unpainted;
// rows on show among the dropped ones are shown anew at the same offset.
TEST_F(UiShownTableTest, LeadingRowsDropWithoutMovingTheRowsOnShow)
{
    table->setContentOffset(QPointF(0, 2000));
    table->selectRowAtIndexPath({0, 50}, false, TableViewScrollPosition::None);
    ASSERT_FALSE(paints.flush().isEmpty());
    const QList<IndexPath> before = table->indexPathsForVisibleRows();
    QList<TableViewCell *> cells;
    QList<QPoint> places;
    for (const IndexPath &ip : before) {
        cells << table->cellForRowAtIndexPath(ip);
        places << cells.last()->mapTo(table->window(), QPoint());
    }

    rows.rows = {70};
    table->deleteLeadingRows(0, 30);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 2000 - 30 * 44);
    EXPECT_EQ(table->numberOfRowsInSection(0), 70);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 20}));
    ASSERT_EQ(table->indexPathsForVisibleRows().size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        const IndexPath now{0, before[i].row - 30};
        EXPECT_EQ(table->cellForRowAtIndexPath(now), cells[i]) << now.row;
        EXPECT_EQ(cells[i]->frame(), table->rectForRowAtIndexPath(now));
        EXPECT_EQ(cells[i]->mapTo(table->window(), QPoint()), places[i]) << now.row;
    }
    EXPECT_TRUE(paints.flush().isEmpty());

    rows.rows = {40};
    table->deleteLeadingRows(0, 30); // rows 15 to 30 are on show
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 680);
    EXPECT_EQ(table->numberOfRowsInSection(0), 40);
    EXPECT_FALSE(table->indexPathForSelectedRow().isValid());
    ASSERT_TRUE(table->cellForRowAtIndexPath({0, 15}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 15})->textLabel()->text(), QStringLiteral("0-15"));
}

// ---------------------------------------------------------------------------------------------
// The pull-to-refresh header

TEST(RefreshHeaderText, LastRefreshLineFollowsTheTimeRules)
{
    const double t = testsupport::kManualEpoch;
    const QString date = QDateTime::fromSecsSinceEpoch(qint64(t)).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    struct Case {
        double ago;
        QString text;
    };
    const Case cases[] = {
        {0, QStringLiteral("刚刚刷新")},
        {60, QStringLiteral("刚刚刷新")},
        {61, QStringLiteral("1分钟前刷新")},
        {90, QStringLiteral("2分钟前刷新")},   // 1.5 rounds to even
        {150, QStringLiteral("2分钟前刷新")},  // 2.5 rounds to even
        {210, QStringLiteral("4分钟前刷新")},  // 3.5 rounds to even
        {3599, QStringLiteral("60分钟前刷新")},
        {3600, QStringLiteral("1小时前刷新")},
        {9000, QStringLiteral("2小时前刷新")}, // 2.5 rounds to even
        {86399, QStringLiteral("24小时前刷新")},
        {86400, date + QStringLiteral(" 刷新")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RefreshHeader::lastRefreshTextFor(t + c.ago, t), c.text) << c.ago;
    EXPECT_EQ(RefreshHeader::lastRefreshTextFor(t, std::nullopt), QStringLiteral("从未刷新"));
}

// defaults.ini is outside input: a time no clock gives reads as never refreshed (converting it to a
// date was undefined behaviour, fatal in the sanitized client).
TEST(UiRefreshHeader, ImpossibleStoredTimesReadAsNeverRefreshed)
{
    for (const char *stored : {"-1e300", "1e300", "nan", "inf", "-inf", "-5"}) {
        core::UserDefaults::standard().setValue(RefreshHeader::kLastRefreshKey, QString::fromLatin1(stored));
        EXPECT_FALSE(RefreshHeader::lastRefreshTime().has_value()) << stored;
        bool ok = false;
        const double value = QString::fromLatin1(stored).toDouble(&ok);
        if (ok) {
            EXPECT_EQ(RefreshHeader::lastRefreshTextFor(testsupport::kManualEpoch, value), QStringLiteral("从未刷新"))
                << stored;
        }
    }
    core::UserDefaults::standard().setValue(RefreshHeader::kLastRefreshKey, testsupport::kManualEpoch - 120);
    EXPECT_EQ(RefreshHeader::lastRefreshTime(), testsupport::kManualEpoch - 120);
}

class Refreshes : public QObject, public RefreshHeaderDelegate {
public:
    int begun = 0;
    void refreshHeaderDidBeginRefreshing(RefreshHeader *) override { ++begun; }
};

TEST_F(UiTableViewTest, PullPastTheThresholdRefreshesAndTheTimeIsKept)
{
    rows.rows = {20};
    makeTable();
    auto *header = new RefreshHeader;
    header->attachToScrollView(table);
    Refreshes log;
    header->setDelegate(&log);
    EXPECT_EQ(header->statusLabel()->text(), QStringLiteral("使劲啊~~"));
    EXPECT_EQ(header->lastRefreshLabel()->text(), QStringLiteral("从未刷新"));
    EXPECT_EQ(header->frame(), QRectF(0, -60, 375, 60));

    // A short pull goes back without refreshing.
    table->beginDrag({100, 100});
    table->moveDrag({100, 200}); // half speed past the edge: 50 points
    EXPECT_EQ(header->state(), RefreshHeader::State::Idle);
    table->endDrag({100, 200});
    core::Scheduler::shared().advance(2);
    EXPECT_EQ(log.begun, 0);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 0);

    // A long one turns the arrow, and letting go refreshes and keeps the header in view.
    table->beginDrag({100, 100});
    table->moveDrag({100, 260});
    EXPECT_EQ(header->state(), RefreshHeader::State::Pulling);
    EXPECT_EQ(header->statusLabel()->text(), QStringLiteral("放手吧,大神..."));
    EXPECT_DOUBLE_EQ(header->arrowView()->rotation(), 180);
    table->moveDrag({100, 200});
    EXPECT_EQ(header->state(), RefreshHeader::State::Idle);
    table->moveDrag({100, 260});
    table->endDrag({100, 260});
    EXPECT_EQ(log.begun, 1);
    EXPECT_EQ(header->statusLabel()->text(), QStringLiteral("正在刷新..."));
    EXPECT_TRUE(header->spinner()->isAnimating());
    core::Scheduler::shared().advance(2);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), -60);
    header->beginRefreshing(); // already refreshing: no second start
    EXPECT_EQ(log.begun, 1);

    header->endRefreshing();
    core::Scheduler::shared().advance(1);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 0);
    EXPECT_DOUBLE_EQ(table->contentInset().top, 0);
    EXPECT_EQ(header->lastRefreshLabel()->text(), QStringLiteral("刚刚刷新"));

    // Every header reads the same stored time, also after a restart.
    core::Scheduler::shared().advance(149); // 150 s after the end: 2.5 minutes
    auto *other = new RefreshHeader;
    other->attachToScrollView(table);
    EXPECT_EQ(other->lastRefreshLabel()->text(), QStringLiteral("2分钟前刷新"));
    EXPECT_TRUE(core::UserDefaults::standard().contains(RefreshHeader::kLastRefreshKey));

    // Started by the program: scrolled into view, then the delegate hears it.
    table->setContentOffset(QPointF(0, 300));
    header->beginRefreshing();
    EXPECT_EQ(log.begun, 2);
    core::Scheduler::shared().advance(1);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), -60);
}

TEST_F(UiTableViewTest, WhiteModeDropsTheArrowAndWhitensTheText)
{
    makeTable();
    RefreshHeader header;
    header.attachToScrollView(table);
    header.setWhiteMode(true);
    EXPECT_EQ(header.arrowView(), nullptr);
    EXPECT_EQ(header.statusLabel()->textColor(), QColor(Qt::white));
    header.detach();
    EXPECT_EQ(header.superview(), nullptr);
}

} // namespace
