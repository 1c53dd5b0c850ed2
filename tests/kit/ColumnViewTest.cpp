// The horizontal column view: geometry, visible columns, reuse by identifier, highlight and tap,
// the table-cell hosts, and a rendered sample of the kit views.
#include "kit/QRVHScrollView.h"
#include "kit/QRVPageView.h"
#include "kit/QRVUIExtensions.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QFontDatabase>
#include <QPointer>
#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Mouse events as the window would deliver them: the press to the deepest widget under the
// point (ignored presses travel up to the parents), moves and the release to `grabber`.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &windowPoint)
{
    // The window point is mapped into the target's own coordinates, and the global position is
    // derived from that local point, so the two agree.
    const QPointF local = target->mapFrom(target->window(), QPointF(windowPoint));
    // Press and move carry the held left button and release carries none; the event's own button
    // is none only for moves.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, target->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}
void press(QWidget *window, const QPoint &p) { sendMouse(window->childAt(p), QEvent::MouseButtonPress, p); }

// The reuse identifier under which AnchorColumn is registered and from which the delegates
// dequeue.
const QString kAnchor = QStringLiteral("AnchorColumn");

// One column: a name under a round avatar.
class AnchorColumn : public QRVHScrollViewCell {
    Q_OBJECT
public:
    // The subviews are made once here; their frames are set in layoutSubviews, so they follow the
    // column's width.
    AnchorColumn()
    {
        avatar = new ui::View(this);
        avatar->setBackgroundColor(ui::Color::rgb(61, 162, 239));
        name = new ui::Label(this);
        name->setFont(ui::Font::system(12));
        name->setTextAlignment(Qt::AlignHCenter);
    }
    void layoutSubviews() override
    {
        const QSizeF s = frame().size();
        // A 50×50 avatar centred horizontally 6 down: in a 90-wide column it starts at x 20. A
        // radius of half its side makes it round. The name sits from 58 to 74, inside the 78-high
        // row.
        avatar->setFrame(QRectF(s.width() / 2 - 25, 6, 50, 50));
        avatar->setCornerRadius(25);
        name->setFrame(QRectF(0, 58, s.width(), 16));
    }
    ui::View *avatar;
    ui::Label *name;
};

// A column class with its own highlight.
class RedColumn : public AnchorColumn {
    Q_OBJECT
public:
    RedColumn() { setSelectBackgroundColor(QColor(255, 0, 0, 128)); }
};

// The delegate records every column asked for and every cell dequeued, so tests can tell which
// columns were built and whether cells came from the cache.
class Columns : public QObject, public QRVHScrollViewDelegate, public QRVHScrollViewSelectDelegate {
public:
    QList<double> widths;
    QStringList names;
    QList<qint64> asked, selected;
    QList<QRVHScrollViewCell *> dequeued;
    qint64 numberColumnCountHScrollView(QRVHScrollView *) override { return widths.size(); }
    double hScrollViewWidthForColumnAtIndex(QRVHScrollView *, qint64 column) override { return widths.at(column); }
    QRVHScrollViewCell *hScrollViewCellForColumnAtIndex(QRVHScrollView *hs, qint64 column) override
    {
        asked << column;
        // qobject_cast gives null when nothing is dequeued or the cell is not an AnchorColumn; the
        // null is still recorded and returned.
        auto *cell = qobject_cast<AnchorColumn *>(hs->dequeueReusableCellWithIdentifier(kAnchor));
        dequeued << cell;
        if (cell)
            cell->name->setText(names.value(column, QStringLiteral("主播%1").arg(column)));
        return cell;
    }
    void hScrollViewDidSelectColumnAtIndex(QRVHScrollView *, qint64 column) override { selected << column; }
};

using Range = QRVHScrollView::Range;

class UiColumnView : public testing::Test {
protected:
    // The shared application is reset and deferred deletions are flushed, so views scheduled for
    // deletion in one test are gone before the next.
    void TearDown() override
    {
        ui::Application::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A column view of `width` with `widths` columns, loaded.
    std::unique_ptr<QRVHScrollView> make(double width, QList<double> widths)
    {
        columns.widths = std::move(widths);
        // The 78-point height matches AnchorColumn's layout.
        auto hs = std::make_unique<QRVHScrollView>(QRectF(0, 0, width, 78));
        hs->registerClass<AnchorColumn>(kAnchor);
        hs->setDelegate(&columns);
        // Reloaded before it is returned, so callers see columns laid out at offset 0.
        hs->reloadData();
        return hs;
    }
    static QList<qint64> shown(const QRVHScrollView &hs)
    {
        QList<qint64> out;
        for (QRVHScrollViewCell *cell : hs.visibleCells())
            out << cell->cellIndex();
        return out;
    }
    // Views from make are destroyed inside the test body, so this delegate outlives them.
    Columns columns;
};

TEST_F(UiColumnView, GeometryAndVisibleColumns)
{
    auto hs = make(320, {90, 90, 90, 90, 90});
    // 460 is the five 90-wide columns (450) plus 10.
    EXPECT_EQ(hs->contentSize(), QSizeF(460, 78));
    // A Range is a location and a length. At offset 0 a 320-wide view overlaps the columns
    // starting at 0, 90, 180 and 270, giving {0, 4}.
    EXPECT_EQ(hs->displayRange(), (Range{0, 4}));
    EXPECT_EQ(shown(*hs), QList<qint64>({0, 1, 2, 3}));
    EXPECT_EQ(hs->rectForCellAtColumn(2), QRectF(180, 0, 90, 78));
    // Indexes outside 0..4 give an empty rect instead of a frame.
    EXPECT_EQ(hs->rectForCellAtColumn(5), QRectF());
    EXPECT_EQ(hs->rectForCellAtColumn(-1), QRectF());
    EXPECT_EQ(hs->cellForColumn(2)->frame(), QRectF(180, 0, 90, 78));
    hs->setContentOffset(QPointF(100, 0));
    // At offset 100 the view covers 100..420; column 0 ends at 90, so the range starts at 1, and
    // columns 1 to 4 (90..450) make length 4.
    EXPECT_EQ(hs->displayRange(), (Range{1, 4}));
    EXPECT_EQ(shown(*hs), QList<qint64>({1, 2, 3, 4}));
    // Past the end the walk starts again from the first column.
    hs->setContentOffset(QPointF(600, 0));
    EXPECT_EQ(hs->displayRange().location, 0);

    columns.widths = {90, 90};
    // The offset goes back to 0 before the reload, so the two columns are laid out from the start.
    hs->setContentOffset(QPointF(0, 0));
    hs->reloadData();
    // The two columns need 190 (180 plus 10), yet the expected content width is 332, wider than
    // the 320 view.
    EXPECT_EQ(hs->contentSize(), QSizeF(332, 78));
    EXPECT_EQ(shown(*hs), QList<qint64>({0, 1}));

    // A right edge exactly at the view's right edge does not end the walk.
    auto exact = make(200, {100, 100, 100});
    // Columns 0 and 1 fill 0..200 exactly, but the length is 3: the column starting at the right
    // edge is included.
    EXPECT_EQ(exact->displayRange(), (Range{0, 3}));
    columns.widths.clear();
    exact->reloadData();
    // With no columns the range is {0, 0} and no cell stays visible.
    EXPECT_EQ(exact->displayRange(), (Range{0, 0}));
    EXPECT_TRUE(exact->visibleCells().isEmpty());
}

TEST_F(UiColumnView, ColumnsEnteringAtTheRightEdgeAreNeverBlank)
{
    // The first column stays 0 while column 2 slides in at the right.
    auto hs = make(150, {100, 100, 100, 100});
    EXPECT_EQ(shown(*hs), QList<qint64>({0, 1}));
    hs->setContentOffset(QPointF(60, 0));
    // At offset 60 the view spans 60..210, so column 2, starting at 200, must already have a cell.
    EXPECT_EQ(hs->visibleRange(), (Range{0, 3}));
    ASSERT_NE(hs->cellForColumn(2), nullptr);
    EXPECT_EQ(hs->cellForColumn(2)->superview(), hs.get());
    // Cell frames are in content coordinates: column 2 starts at 2×100 = 200 whatever the offset.
    EXPECT_EQ(hs->cellForColumn(2)->frame(), QRectF(200, 0, 100, 78));

    // Scroll through in small steps: every column in view always has its cell.
    for (double x = 0; x <= 260; x += 7) {
        // Seven-point steps land between column boundaries (63, 98, 203…), and each step checks
        // every column of the display range.
        hs->setContentOffset(QPointF(x, 0));
        const Range r = hs->displayRange();
        for (qint64 c = r.location; c < r.location + r.length; ++c)
            ASSERT_NE(hs->cellForColumn(c), nullptr) << "column " << c << " blank at offset " << x;
    }

    // A width change lays the columns out again.
    hs->setContentOffset(QPointF(0, 0));
    // Widening from 150 to 320 lays the columns out again without reloadData; the content becomes
    // 4×100 + 10 = 410.
    hs->setFrame(QRectF(0, 0, 320, 78));
    EXPECT_EQ(shown(*hs), QList<qint64>({0, 1, 2, 3}));
    EXPECT_EQ(hs->contentSize(), QSizeF(410, 78));
}

TEST_F(UiColumnView, CellsAreReusedByIdentifier)
{
    auto hs = make(200, {100, 100, 100, 100, 100, 100});
    // A guarded pointer to column 0's cell, to see whether it is detached and later handed out
    // again.
    QPointer<QRVHScrollViewCell> first = hs->cellForColumn(0);
    columns.asked.clear();
    columns.dequeued.clear();
    hs->setContentOffset(QPointF(250, 0)); // columns 2..4 in view
    EXPECT_EQ(shown(*hs), QList<qint64>({2, 3, 4}));
    // At offset 0 the edge rule already gave column 2 a cell, so only 3 and 4 are asked for.
    EXPECT_EQ(columns.asked, QList<qint64>({3, 4}));
    EXPECT_EQ(hs->cachedCellCount(), 2); // the cells of columns 0 and 1 left the view
    EXPECT_EQ(first->superview(), nullptr);
    columns.asked.clear();
    columns.dequeued.clear();
    // The cache now holds the cells of columns 0 and 1 plus those of 2 and 3, which leave at this
    // step; one is taken for column 5, leaving 3.
    hs->setContentOffset(QPointF(450, 0)); // columns 4 and 5
    EXPECT_EQ(shown(*hs), QList<qint64>({4, 5}));
    EXPECT_EQ(columns.asked, QList<qint64>({5}));
    ASSERT_EQ(columns.dequeued.size(), 1);
    EXPECT_EQ(columns.dequeued.first(), first.data()); // handed out again, not made anew
    EXPECT_EQ(first->cellIndex(), 5);
    // The reused cell takes column 5's frame at 5×100 = 500.
    EXPECT_EQ(first->frame(), QRectF(500, 0, 100, 78));
    // Only the two visible cells stay as subviews; cached cells are detached, as column 0's was.
    EXPECT_EQ(hs->subviews().size(), 2);
    const qsizetype cached = hs->cachedCellCount();
    EXPECT_EQ(cached, 3);

    // Another identifier never takes them.
    hs->registerClass<RedColumn>(QStringLiteral("Red"));
    // No Red cell is cached, so a new RedColumn is made; it is never added to the view, so the
    // unique_ptr owns it.
    std::unique_ptr<QRVHScrollViewCell> red(hs->dequeueReusableCellWithIdentifier(QStringLiteral("Red")));
    ASSERT_NE(qobject_cast<RedColumn *>(red.get()), nullptr);
    EXPECT_EQ(red->restorationIdentifier(), QStringLiteral("Red"));
    // The count is unchanged: a request for "Red" takes none of the cached AnchorColumn cells.
    EXPECT_EQ(hs->cachedCellCount(), cached);
    EXPECT_EQ(hs->forCellReuseIdentifier(QStringLiteral("NoSuchColumn")), nullptr);
    ui::Nib::registerView<ui::Label>(QStringLiteral("KitColumnLabel"));
    hs->registerNib(ui::Nib(QStringLiteral("KitColumnLabel")), QStringLiteral("label"));
    // The nib's registered view is a ui::Label, and the lookup by that identifier is expected to
    // give null.
    EXPECT_EQ(hs->forCellReuseIdentifier(QStringLiteral("label")), nullptr);

    // A delegate that gives no cell leaves the column empty.
    class Sparse : public Columns {
    public:
        QRVHScrollViewCell *hScrollViewCellForColumnAtIndex(QRVHScrollView *hs, qint64 column) override
        {
            // Only column 1 gets no cell.
            return column == 1 ? nullptr : Columns::hScrollViewCellForColumnAtIndex(hs, column);
        }
    } sparse;
    sparse.widths = {100, 100, 100};
    hs->setDelegate(&sparse);
    hs->setContentOffset(QPointF(0, 0));
    hs->reloadData();
    EXPECT_EQ(shown(*hs), QList<qint64>({0, 2}));
    // Columns 0 and 2 keep their cells; column 1 simply has none.
    EXPECT_EQ(hs->cellForColumn(1), nullptr);
}

TEST_F(UiColumnView, ATapHighlightsThenReportsItsColumn)
{
    auto hs = make(320, {90, 90, 90, 90, 90});
    QRVHScrollViewCell *two = hs->cellForColumn(2);
    QRVHScrollViewCell *one = hs->cellForColumn(1);
    one->setBackgroundColor(Qt::white);
    hs->touchesBegan(QPointF(200, 30));
    // x 200 falls in column 2 (180..270), which takes the view's default highlight without any
    // colour being set.
    EXPECT_EQ(two->backgroundColor(), ui::Color::white(0.5, 0.3));
    // The touch also leaves column 1, set to white beforehand, clear.
    EXPECT_TRUE(ui::Color::isClear(one->backgroundColor()));
    hs->touchesEnded(QPointF(200, 30));
    // The release clears the highlight and then reports column 2 to the select delegate.
    EXPECT_TRUE(ui::Color::isClear(two->backgroundColor()));
    EXPECT_EQ(columns.selected, QList<qint64>({2}));

    // Down, then the touch is cancelled: no highlight and no report.
    hs->touchesBegan(QPointF(200, 30));
    // Cancelling clears the highlight without a report, so the list still holds only the first
    // tap.
    hs->touchesCancelled();
    EXPECT_TRUE(ui::Color::isClear(two->backgroundColor()));
    EXPECT_EQ(columns.selected.size(), 1);

    // The view's own colour, or the cell's.
    hs->setSelectBackgroundColor(ui::Color::clear());
    hs->touchesBegan(QPointF(200, 30));
    // With the view's highlight set to clear, nothing shows.
    EXPECT_TRUE(ui::Color::isClear(two->backgroundColor()));
    hs->touchesCancelled();
    two->setSelectBackgroundColor(QColor(255, 0, 0, 128));
    hs->touchesBegan(QPointF(200, 30));
    // A highlight colour set on the cell is used instead of the view's.
    EXPECT_EQ(two->backgroundColor(), QColor(255, 0, 0, 128));
    hs->touchesCancelled();
}

TEST_F(UiColumnView, MouseTapsReportAndDragsDoNot)
{
    auto *vc = new ui::ViewController;
    ui::Application::shared().setRootViewController(vc);
    ui::Application::shared().keyWindow()->makeKeyAndVisible();
    // The column view sits 100 down in a shown window, so real mouse events reach it.
    auto *hs = new QRVHScrollView(QRectF(0, 100, 320, 78), vc->view());
    hs->registerClass<AnchorColumn>(kAnchor);
    columns.widths = {90, 90, 90, 90, 90};
    hs->setDelegate(&columns);
    hs->reloadData();
    QWidget *win = ui::Application::shared().keyWindow();
    // Maps an x in the column view, at height 30, to window coordinates, where press and sendMouse
    // expect their points.
    auto at = [&](double x) { return hs->convertPoint(QPointF(x, 30), nullptr).toPoint(); };

    // x 110 is in column 1 (90..180), which is highlighted on press.
    press(win, at(110));
    EXPECT_EQ(hs->cellForColumn(1)->backgroundColor(), ui::Color::white(0.5, 0.3));
    // A release 2 points from the press still counts as a tap of column 1.
    sendMouse(hs, QEvent::MouseButtonRelease, at(112));
    EXPECT_EQ(columns.selected, QList<qint64>({1}));
    EXPECT_TRUE(ui::Color::isClear(hs->cellForColumn(1)->backgroundColor()));

    // A drag scrolls the row, clears the highlight and reports nothing.
    press(win, at(200));
    // Moves of 30 and then 50 points to the left make a drag: the row scrolls and no column is
    // highlighted.
    sendMouse(hs, QEvent::MouseMove, at(170));
    sendMouse(hs, QEvent::MouseMove, at(120));
    EXPECT_NE(hs->contentOffset().x(), 0);
    for (QRVHScrollViewCell *cell : hs->visibleCells())
        EXPECT_TRUE(ui::Color::isClear(cell->backgroundColor()));
    sendMouse(hs, QEvent::MouseButtonRelease, at(120));
    // Two seconds of manual time let whatever the drag scheduled run before the selection count is
    // checked.
    core::Scheduler::shared().advance(2.0);
    EXPECT_EQ(columns.selected.size(), 1);
    const Range r = hs->displayRange();
    // After the drag, every column in the display range still has its cell.
    for (qint64 c = r.location; c < r.location + r.length; ++c)
        EXPECT_NE(hs->cellForColumn(c), nullptr);
}

TEST_F(UiColumnView, TheDelegateIsNotKeptAlive)
{
    auto hs = std::make_unique<QRVHScrollView>(QRectF(0, 0, 320, 78));
    hs->registerClass<AnchorColumn>(kAnchor);
    {
        // The delegate dies at the end of this block.
        Columns local;
        local.widths = {90, 90};
        hs->setDelegate(&local);
        hs->reloadData();
        EXPECT_EQ(hs->visibleCells().size(), 2);
    }
    // The view does not keep its delegate alive; the pointer reads empty once the object is gone.
    EXPECT_FALSE(hs->delegate());
    hs->touchesBegan(QPointF(10, 10));
    hs->touchesEnded(QPointF(10, 10)); // nobody to tell, nothing breaks
    // With no delegate, a reload leaves no cells.
    hs->reloadData();
    EXPECT_TRUE(hs->visibleCells().isEmpty());
}

// A table as far as its cells see it.
class OneRowTable : public ui::View, public QRVTableViewContext {
public:
    OneRowTable() : ui::View(QRectF(0, 0, 375, 400)) {}
    QPointer<QObject> delegate;
    QRVIndexPath indexPathForCell(const ui::View *cell) const override
    {
        // Direct subviews count as the row at {1, 4}; anything else gets an empty path.
        return cell->superview() == this ? QRVIndexPath{1, 4} : QRVIndexPath{};
    }
    // A guarded pointer, so a deleted delegate reads as null here.
    QObject *tableViewDelegate() const override { return delegate; }
};

class ColumnTaps : public QObject, public QRVTableViewColumnDelegate {
public:
    QList<std::pair<QRVIndexPath, qint64>> taps;
    void tableViewRowAtIndexPathDidSelectColumnAtIndex(ui::View *, const QRVIndexPath &p, qint64 column) override
    {
        taps.append({p, column});
    }
};

// A row of anchors, as the home tab makes it.
class AnchorRow : public QRVTableViewHScrollCell {
    Q_OBJECT
public:
    explicit AnchorRow(ui::View *superview = nullptr) : QRVTableViewHScrollCell(QStringLiteral("AnchorRow"), superview)
    {
        // The row acts as its own column view's delegate and registers the cell class it dequeues.
        hScrollView()->registerClass<AnchorColumn>(kAnchor);
    }
    qint64 numberColumnCountHScrollView(QRVHScrollView *) override { return 6; }
    double hScrollViewWidthForColumnAtIndex(QRVHScrollView *, qint64 column) override { return column == 5 ? 70 : 73.5; }
    QRVHScrollViewCell *hScrollViewCellForColumnAtIndex(QRVHScrollView *hs, qint64) override
    {
        return hs->dequeueReusableCellWithIdentifier(kAnchor);
    }
};

TEST_F(UiColumnView, TableCellsHostColumns)
{
    OneRowTable table;
    ColumnTaps taps;
    table.delegate = &taps;
    auto *row = new AnchorRow(&table);
    row->setFrame(QRectF(0, 0, 375, 78));
    EXPECT_EQ(row->hScrollView()->frame(), QRectF(0, 0, 375, 78));
    EXPECT_TRUE(row->hScrollView()->isDescendantOfView(row->contentView()));
    row->update(QVariant());
    // 5×73.5 + 70 + 10 = 447.5.
    EXPECT_EQ(row->hScrollView()->contentSize().width(), 73.5 * 5 + 70 + 10);
    // Column 5 starts at 367.5, inside the 375-wide view, so all six columns are shown.
    EXPECT_EQ(row->hScrollView()->visibleCells().size(), 6);
    // x = 3×73.5 + 5 = 225.5 lies in column 3 (220.5..294); the tap reaches the table's delegate
    // with the row's path {1, 4}.
    row->hScrollView()->touchesBegan(QPointF(73.5 * 3 + 5, 20));
    row->hScrollView()->touchesEnded(QPointF(73.5 * 3 + 5, 20));
    ASSERT_EQ(taps.taps.size(), 1);
    EXPECT_EQ(taps.taps[0].first, (QRVIndexPath{1, 4}));
    EXPECT_EQ(taps.taps[0].second, 3);

    // The row and its column view go together: no cycle keeps either alive.
    QPointer<QRVHScrollView> strip = row->hScrollView();
    // Deleting the row also destroys its column view.
    delete row;
    EXPECT_FALSE(strip);

    // The base row has no columns of its own.
    QRVTableViewHScrollCell plain;
    plain.update(QVariant());
    // Without overrides the row reports no columns, so update leaves it empty.
    EXPECT_TRUE(plain.hScrollView()->visibleCells().isEmpty());

    // A sideways-scrolling row keeps what is added to it in its scroll view.
    QRVHScrollTableViewCell sideways(QStringLiteral("Sideways"));
    sideways.setFrame(QRectF(0, 0, 375, 44));
    auto *label = new ui::Label(QRectF(0, 0, 600, 44));
    // addSubview on this row goes to its scroll view, though subviews() on the row still lists the
    // label.
    sideways.addSubview(label);
    EXPECT_EQ(label->superview(), sideways.scrollView());
    EXPECT_EQ(sideways.subviews(), QList<ui::View *>({label}));
    sideways.setContentWidth(600);
    // The content widens to 600 while the scroll view's frame stays 375 wide.
    EXPECT_EQ(sideways.scrollView()->contentSize(), QSizeF(600, 44));
    EXPECT_EQ(sideways.scrollView()->frame(), QRectF(0, 0, 375, 44));
}

// A page of the sample screen: a coloured banner with a title.
class BannerPage : public QRVPageViewCell {
    Q_OBJECT
public:
    BannerPage()
    {
        title = new ui::Label(this);
        title->setFont(ui::Font::bold(22));
        title->setTextColor(Qt::white);
        title->setTextAlignment(Qt::AlignHCenter);
    }
    // A 30-high title centred vertically across the page.
    void layoutSubviews() override { title->setFrame(QRectF(0, bounds().height() / 2 - 15, bounds().width(), 30)); }
    ui::Label *title;
};

class Banners : public QObject, public QRVPageViewDelegate {
public:
    QStringList titles{QStringLiteral("王者荣耀 巅峰赛"), QStringLiteral("英雄联盟 手游"), QStringLiteral("和平精英")};
    QList<QColor> colours{ui::Color::rgb(255, 113, 50), ui::Color::rgb(61, 162, 239), ui::Color::rgb(48, 142, 234)};
    qint64 numberPageCountPageView(QRVPageView *) override { return titles.size(); }
    QRVPageViewCell *pageViewCellForPageAtIndex(QRVPageView *pv, qint64 index) override
    {
        // Dequeued by "banner", the identifier the test registers BannerPage under.
        auto *cell = qobject_cast<BannerPage *>(pv->dequeueReusableCellWithIdentifier(QStringLiteral("banner")));
        cell->title->setText(titles.at(index));
        cell->setBackgroundColor(colours.at(index));
        return cell;
    }
};

TEST_F(UiColumnView, RendersASampleOfTheKitViews)
{
    auto *vc = new ui::ViewController;
    ui::Application::shared().setRootViewController(vc);
    ui::Application::shared().keyWindow()->makeKeyAndVisible();
    ui::View *root = vc->view();
    root->setBackgroundColor(Qt::white);

    const double w = ui::Screen::kWidth;
    // The pager is w×8/25 high, 120 for a width of 375.
    auto *banner = new QRVPageView(QRectF(0, 20, w, w * 8 / 25), root);
    banner->registerClass<BannerPage>(QStringLiteral("banner"));
    Banners banners;
    banner->setDelegate(&banners);

    // The strip starts 15 below the pager.
    auto *strip = new QRVHScrollView(QRectF(0, 20 + w * 8 / 25 + 15, w, 78), root);
    strip->registerClass<AnchorColumn>(kAnchor);
    columns.widths = {73.5, 73.5, 73.5, 73.5, 73.5, 70};
    columns.names = {QStringLiteral("小鱼儿"), QStringLiteral("阿狸"), QStringLiteral("大神"), QStringLiteral("萌萌哒"),
                     QStringLiteral("老王"), QStringLiteral("夜猫")};
    strip->setDelegate(&columns);
    strip->reloadData();

    auto *tabBar = new ui::View(QRectF(0, 618, w, 49), root);
    tabBar->setBackgroundColor(ui::Color::rgb(247, 247, 247));
    const QStringList tabs{QStringLiteral("首页"), QStringLiteral("直播"), QStringLiteral("我的")};
    for (int i = 0; i < 3; ++i) {
        auto *item = new ui::Label(QRectF(i * w / 3, 15, w / 3, 20), tabBar);
        item->setTextAlignment(Qt::AlignHCenter);
        item->setText(tabs.at(i));
    }
    badge::showBadgeOnItemIndex(tabBar, 2);
    // The tip overlay is shown over the whole sample before the grab.
    QRVUIViewControllerCategory::showTips(vc, QStringLiteral("关注成功"));

    const QImage shot = ui::Application::shared().keyWindow()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(testsupport::imagePath(QStringLiteral("velmora-kit-sample.png"))));
    // Colours are read by view points, so they are scaled by the pixel ratio to land on the right
    // pixel.
    const double dpr = shot.devicePixelRatio();
    auto colourAt = [&](double x, double y) { return shot.pixelColor(QPoint(int(x * dpr), int(y * dpr))).rgb(); };
    // The first banner in the middle of the pager, the avatars in the strip, the dot on the bar.
    EXPECT_EQ(colourAt(10, 30), ui::Color::rgb(255, 113, 50).rgb());
    // x 36.75 is the middle of the first 73.5-wide column, and 31 down is the avatar's centre (6 +
    // 25).
    EXPECT_EQ(colourAt(73.5 / 2, strip->frame().y() + 31), ui::Color::rgb(61, 162, 239).rgb());
    // The badge is found on the tab bar by tag 890, and its centre pixel must be red.
    const QRectF dot = tabBar->viewWithTag(890)->frame();
    EXPECT_EQ(colourAt(dot.center().x(), 618 + dot.center().y()), QColor(Qt::red).rgb());
    // Checked last, so the sample image is saved even without a font.
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) << "no CJK font installed";
}

} // namespace

#include "ColumnViewTest.moc"
