// The wrap-around page view and its non-wrapping variant: pages by content offset, reuse, taps,
// the carousel timer and the table-cell host.
#include "kit/QRVPageView.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

// Reuse identifier shared by registerClass and by the delegate's dequeue; both must use the same
// text for a cell to come back.
const QString kPage = QStringLiteral("page");

// A page that shows its number.
class NumberPage : public QRVPageViewCell {
    Q_OBJECT
public:
    // The label is parented to the page, so it is destroyed with it.
    NumberPage()
    {
        label = new ui::Label(this);
        label->setTextAlignment(Qt::AlignHCenter);
    }
    // The label is stretched to the page's bounds on each layout, so the text follows frame
    // changes.
    void layoutSubviews() override { label->setFrame(bounds()); }
    ui::Label *label;
};

// Pages 0..count-1 of NumberPage; logs what it is asked and told.
class Pages : public QObject, public QRVPageViewDelegate, public QRVPageViewShowDelegate, public QRVPageViewSelectDelegate {
public:
    // Read on every load, so a test changes it and then calls reloadData.
    qint64 count = 5;
    QList<qint64> asked, shown, selected;
    // Records each pointer the dequeue returned, null included, so tests can check which cell was
    // reused.
    QList<QRVPageViewCell *> dequeued;
    qint64 numberPageCountPageView(QRVPageView *) override { return count; }
    QRVPageViewCell *pageViewCellForPageAtIndex(QRVPageView *pv, qint64 index) override
    {
        asked << index;
        // The cast yields null when no NumberPage came back, and that null is returned to the page
        // view as a missing page.
        auto *cell = qobject_cast<NumberPage *>(pv->dequeueReusableCellWithIdentifier(kPage));
        dequeued << cell;
        if (cell)
            cell->label->setText(QStringLiteral("第%1页").arg(index + 1));
        return cell;
    }
    void pageViewDidShowPageAtIndex(QRVPageView *, qint64 index) override { shown << index; }
    void pageViewDidSelectPageAtIndex(QRVPageView *, qint64 index) override { selected << index; }
};

// Page indices of the shown cells from left to right; for the wrapping view this is previous,
// current, next.
QList<qint64> strip(const QRVPageView &pv)
{
    QList<qint64> out;
    for (QRVPageViewCell *cell : pv.contentViews())
        out << cell->pageIndex();
    return out;
}

class UiPageView : public testing::Test {
protected:
    // The class is registered before the delegate is set, because setting the delegate loads the
    // pages at once and their dequeue needs the registration.
    void SetUp() override
    {
        pv.registerClass<NumberPage>(kPage);
        pv.setDelegate(&pages);
    }
    // Sets the offset without animation; the page view reacts within the call, so checks can
    // follow straight away.
    void scrollTo(double x) { pv.scrollView()->setContentOffset(QPointF(x, 0)); }
    // One page width; the content is three pages wide and the middle page starts at x = w.
    static constexpr double w = 375;
    QRVPageView pv{QRectF(0, 0, w, 120)};
    Pages pages;
};

TEST_F(UiPageView, WrapsRoundByContentOffset)
{
    // On page 0 of 5 the left-hand page wraps to the last one, giving 4, 0, 1, and the offset sits
    // on the middle page.
    EXPECT_EQ(strip(pv), QList<qint64>({4, 0, 1}));
    EXPECT_EQ(pv.scrollView()->contentOffset(), QPointF(w, 0));
    EXPECT_EQ(pv.scrollView()->contentSize(), QSizeF(3 * w, 120));
    EXPECT_EQ(pv.pageControl()->numberOfPages(), 5);
    EXPECT_EQ(pv.pageControl()->frame(), QRectF(0, 100, w, 10));
    for (qsizetype k = 0; k < 3; ++k)
        EXPECT_EQ(pv.contentViews().at(k)->frame(), QRectF(k * w, 0, w, 120));

    pv.setPageIndex(4);
    EXPECT_EQ(strip(pv), QList<qint64>({3, 4, 0}));
    // Forward from the last page: just short of the right-hand page nothing changes.
    scrollTo(2 * w - 0.5);
    EXPECT_EQ(pv.currentPageIndex(), 4);
    // Reaching the right-hand page makes it current; the strip is rebuilt around it (4, 0, 1) and
    // the offset jumps back to w.
    scrollTo(2 * w);
    EXPECT_EQ(pv.currentPageIndex(), 0);
    EXPECT_EQ(pv.pageControl()->currentPage(), 0);
    EXPECT_EQ(strip(pv), QList<qint64>({4, 0, 1}));
    EXPECT_EQ(pv.scrollView()->contentOffset(), QPointF(w, 0));
    EXPECT_EQ(pages.shown.last(), 0);

    // Back from the first page: the truncated offset reaching 0 turns it.
    scrollTo(1);
    EXPECT_EQ(pv.currentPageIndex(), 0);
    // An offset of 1 stays on page 0, while 0.9 truncates to 0 and turns back to page 4.
    scrollTo(0.9);
    EXPECT_EQ(pv.currentPageIndex(), 4);
    EXPECT_EQ(strip(pv), QList<qint64>({3, 4, 0}));
    // Looks cells up by page index among the three shown; page 2 is not shown here, so it gives
    // null.
    EXPECT_EQ(pv.cellForRowAtIndex(3), pv.contentViews().first());
    EXPECT_EQ(pv.cellForRowAtIndex(2), nullptr);
    EXPECT_EQ(QRVPageView::getCellKey(12), QStringLiteral("cell12"));
}

// From page 1, moving right keeps the cells of pages 1 and 2, shifted left, and only page 3 is
// asked for. Its dequeue returns the cell that held page 0, so the scroll view keeps three
// subviews.
TEST_F(UiPageView, MovingOnReusesTheCellsOnShow)
{
    pv.setPageIndex(1);
    const QList<QRVPageViewCell *> before = pv.contentViews(); // pages 0, 1, 2
    pages.asked.clear();
    pages.dequeued.clear();
    scrollTo(2 * w);
    EXPECT_EQ(strip(pv), QList<qint64>({1, 2, 3}));
    EXPECT_EQ(pv.contentViews().at(0), before.at(1));
    EXPECT_EQ(pv.contentViews().at(1), before.at(2));
    EXPECT_EQ(pages.asked, QList<qint64>({3}));
    // The dequeue got the former cell of page 0.
    ASSERT_EQ(pages.dequeued.size(), 1);
    EXPECT_EQ(pages.dequeued.first(), before.at(0));
    // The delegate writes index + 1 into the text, so page index 3 shows 4.
    EXPECT_EQ(qobject_cast<NumberPage *>(pv.contentViews().at(2))->label->text(), QStringLiteral("第4页"));
    EXPECT_EQ(pv.scrollView()->subviews().size(), 3);
}

TEST_F(UiPageView, ReloadTapsAndSmallCounts)
{
    pv.setPageIndex(3);
    pages.shown.clear();
    // Reloading goes back to page 0 and reports it shown once.
    pv.reloadData();
    EXPECT_EQ(pv.currentPageIndex(), 0);
    EXPECT_EQ(pages.shown, QList<qint64>({0}));
    EXPECT_EQ(pv.pageControl()->currentPage(), 0);

    // A tap selects the current page.
    pv.scrollView()->sendTap();
    EXPECT_EQ(pages.selected, QList<qint64>({0}));

    // One page shows three times; two pages put the other one on both sides.
    pages.count = 1;
    pv.reloadData();
    // A single page fills all three slots, and scrolling right keeps it current.
    EXPECT_EQ(strip(pv), QList<qint64>({0, 0, 0}));
    scrollTo(2 * w);
    EXPECT_EQ(pv.currentPageIndex(), 0);
    pages.count = 2;
    pv.reloadData();
    // With two pages the other page shows on both sides of page 0.
    EXPECT_EQ(strip(pv), QList<qint64>({1, 0, 1}));

    // No pages: nothing shown (the earlier pages go too), taps and moves do nothing.
    pages.count = 0;
    pages.selected.clear();
    // With no pages, reloading removes the earlier cells from the scroll view too. Later taps, a
    // negative index and scrolling report nothing and leave the current page at 0.
    pv.reloadData();
    EXPECT_TRUE(pv.contentViews().isEmpty());
    EXPECT_TRUE(pv.scrollView()->subviews().isEmpty());
    EXPECT_EQ(pv.pageControl()->numberOfPages(), 0);
    pv.scrollView()->sendTap();
    pv.setPageIndex(-1);
    scrollTo(0);
    EXPECT_TRUE(pages.selected.isEmpty());
    EXPECT_EQ(pv.currentPageIndex(), 0);
}

TEST_F(UiPageView, CellsComeFromRegistrationsOrLayoutsOfTheIdentifier)
{
    // An identifier with neither a registered class nor a layout of that name gives null.
    EXPECT_EQ(pv.forCellReuseIdentifier(QStringLiteral("NoSuchPage")), nullptr);
    // The kit's image page, found by the layout of its name.
    std::unique_ptr<QRVPageViewCell> image(pv.forCellReuseIdentifier(QStringLiteral("QRVPageViewImageCell")));
    ASSERT_NE(image, nullptr);
    // A cell made from a layout carries the identifier it was requested by as its restoration
    // identifier.
    EXPECT_EQ(image->restorationIdentifier(), QStringLiteral("QRVPageViewImageCell"));
    auto *imageCell = qobject_cast<QRVPageViewImageCell *>(image.get());
    ASSERT_NE(imageCell, nullptr);
    ASSERT_NE(imageCell->contentImage(), nullptr);
    image->setFrame(QRectF(0, 0, 200, 64));
    // The image fills the whole cell when the cell's frame is set.
    EXPECT_EQ(imageCell->contentImage()->frame(), QRectF(0, 0, 200, 64));

    // A layout whose view is not a page cell gives nothing.
    ui::Nib::registerView<ui::Label>(QStringLiteral("KitLabelLayout"));
    pv.registerNib(ui::Nib(QStringLiteral("KitLabelLayout")), QStringLiteral("banner"));
    EXPECT_EQ(pv.forCellReuseIdentifier(QStringLiteral("banner")), nullptr);
    // Registering again under "banner" replaces the earlier layout. The cell carries "banner", not
    // the layout's name.
    pv.registerNib(ui::Nib(QStringLiteral("QRVPageViewImageCell")), QStringLiteral("banner"));
    // The caller owns a dequeued cell that is not placed in the page view.
    std::unique_ptr<QRVPageViewCell> banner(pv.dequeueReusableCellWithIdentifier(QStringLiteral("banner")));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->restorationIdentifier(), QStringLiteral("banner"));

    // Pages the delegate leaves out shift the rest to the left.
    class Gappy : public Pages {
    public:
        QRVPageViewCell *pageViewCellForPageAtIndex(QRVPageView *pv, qint64 index) override
        {
            // A null cell for page 4 leaves it out of the strip.
            return index == 4 ? nullptr : Pages::pageViewCellForPageAtIndex(pv, index);
        }
    } gappy;
    // Setting the delegate loads at once. Page 4 is missing, so the strip is just 0 and 1, with
    // page 0 at x 0.
    pv.setDelegate(&gappy);
    EXPECT_EQ(strip(pv), QList<qint64>({0, 1}));
    EXPECT_EQ(pv.contentViews().at(0)->frame().x(), 0);
}

TEST_F(UiPageView, ATimerTurnsThePagesAndADragTurnsOne)
{
    // The carousel's way: every 5 s scroll to the right-hand page, animated.
    core::Scheduler::shared().every(5.0, [this] {
        pv.scrollView()->setContentOffset(QPointF(2 * w, 0), true);
    }, &pv);
    // 4.9 s is short of the first tick. The next 0.5 s passes 5.0, and the animated scroll
    // finishes within the 0.4 s left, recentering on page 1.
    core::Scheduler::shared().advance(4.9);
    EXPECT_EQ(pv.currentPageIndex(), 0);
    core::Scheduler::shared().advance(0.5);
    EXPECT_EQ(pv.currentPageIndex(), 1);
    EXPECT_EQ(pv.scrollView()->contentOffset(), QPointF(w, 0));
    for (int i = 0; i < 4; ++i)
        core::Scheduler::shared().advance(5.0);
    EXPECT_EQ(pv.currentPageIndex(), 0); // round the five pages
    core::Scheduler::shared().cancelAll(&pv);

    // A swipe to the left turns one page once the finger lifts.
    ui::ScrollView *sv = pv.scrollView();
    // The drag moves left in steps of 40 px, 16 ms apart. The page does not change until the
    // finger lifts, and one second then settles on page 1.
    sv->beginDrag(QPointF(300, 60));
    for (int x = 280; x >= 40; x -= 40) {
        core::Scheduler::shared().advance(0.016);
        sv->moveDrag(QPointF(x, 60));
    }
    EXPECT_EQ(pv.currentPageIndex(), 0);
    sv->endDrag(QPointF(40, 60));
    core::Scheduler::shared().advance(1.0);
    EXPECT_EQ(pv.currentPageIndex(), 1);
    EXPECT_EQ(sv->contentOffset(), QPointF(w, 0));
    EXPECT_EQ(strip(pv), QList<qint64>({0, 1, 2}));
}

class UiPageView1 : public testing::Test {
protected:
    // Unlike UiPageView, no delegate is set here, so each test sets the page count first.
    void SetUp() override { pv.registerClass<NumberPage>(kPage); }
    static constexpr double w = 300;
    // Below the top of its superview: the pages still sit at the top of the scroll area.
    QRVPageView1 pv{QRectF(0, 100, w, 150)};
    Pages pages;
};

TEST_F(UiPageView1, EmptyAndSinglePageCasesStayInRange)
{
    // With no pages, setPageIndex1, a negative index and an offset past the end all leave page 0
    // and never ask the delegate.
    pages.count = 0;
    pv.setDelegate(&pages);
    pv.setPageIndex1(3);
    pv.setPageIndex(-1);
    pv.scrollView()->setContentOffset(QPointF(450, 0));
    EXPECT_EQ(pv.currentPageIndex(), 0);
    EXPECT_TRUE(pv.contentViews().isEmpty());
    EXPECT_TRUE(pages.asked.isEmpty());

    pages.count = 1;
    pv.reloadData();
    EXPECT_EQ(strip(pv), QList<qint64>({0}));
    // With one page, offsets before, inside and past the content keep page 0, and no further page
    // is asked for.
    for (double x : {-40.0, 150.0, 300.0, 900.0})
        pv.scrollView()->setContentOffset(QPointF(x, 0));
    EXPECT_EQ(pv.currentPageIndex(), 0);
    EXPECT_EQ(pages.asked, QList<qint64>({0}));

    // A page view of no width yet names no page.
    QRVPageView1 unsized;
    unsized.setDelegate(&pages);
    // A default-built view has no width, and scrolling it still names page 0.
    unsized.scrollView()->setContentOffset(QPointF(10, 0));
    EXPECT_EQ(unsized.currentPageIndex(), 0);
}

TEST_F(UiPageView1, PagesSideBySide)
{
    pages.count = 3;
    pv.setDelegate(&pages);
    // Without wrapping, page 0 has no left neighbour, so only pages 0 and 1 are shown, while the
    // content is still three pages wide.
    EXPECT_EQ(strip(pv), QList<qint64>({0, 1}));
    EXPECT_EQ(pv.scrollView()->contentSize(), QSizeF(3 * w, 150));
    EXPECT_EQ(pv.contentViews().at(1)->frame(), QRectF(w, 0, w, 150));

    pages.shown.clear();
    // Setting the index loads both neighbours, and after a second the offset rests on page 1.
    // Nothing is reported shown, because only the end of deceleration reports it.
    pv.setPageIndex(1);
    EXPECT_EQ(pv.currentPageIndex(), 1);
    EXPECT_EQ(strip(pv), QList<qint64>({0, 1, 2}));
    core::Scheduler::shared().advance(1.0);
    EXPECT_EQ(pv.scrollView()->contentOffset(), QPointF(w, 0));
    EXPECT_EQ(pv.currentPageIndex(), 1);
    EXPECT_TRUE(pages.shown.isEmpty()); // told only when a swipe settles
    // An offset of 2w + 10 truncates to page 2, the last, which keeps only its left neighbour.
    pv.scrollView()->setContentOffset(QPointF(2 * w + 10, 0));
    EXPECT_EQ(pv.currentPageIndex(), 2);
    EXPECT_EQ(strip(pv), QList<qint64>({1, 2}));
    pv.scrollViewDidEndDecelerating(pv.scrollView());
    EXPECT_EQ(pages.shown, QList<qint64>({2}));
}

// A table row hosting a page view.
class BannerRow : public QRVTableViewPageCell {
    Q_OBJECT
public:
    using QRVTableViewPageCell::QRVTableViewPageCell;
    // Page titles taken from the row's data; each page shows one.
    QStringList titles;
    void update(const QVariant &data) override
    {
        // The titles are stored before the base update, since the pages loaded in that call read
        // them.
        titles = data.toStringList();
        QRVTableViewPageCell::update(data);
    }
    qint64 numberPageCountPageView(QRVPageView *) override { return titles.size(); }
    QRVPageViewCell *pageViewCellForPageAtIndex(QRVPageView *pv, qint64 index) override
    {
        // No null check: it relies on the row's page view having NumberPage registered under
        // kPage. titles.value gives an empty text past the end.
        auto *cell = qobject_cast<NumberPage *>(pv->dequeueReusableCellWithIdentifier(kPage));
        cell->label->setText(titles.value(index));
        return cell;
    }
};

TEST(UiTableViewPageCell, HostsAPageViewOverTheWholeCell)
{
    BannerRow row(QStringLiteral("HomeBannerViewCell"));
    row.pageView()->registerClass<NumberPage>(kPage);
    // The row's frame is passed on to its page view, which covers the whole row.
    row.setFrame(QRectF(0, 0, 375, 120));
    EXPECT_EQ(row.pageView()->frame(), QRectF(0, 0, 375, 120));
    EXPECT_EQ(row.pageView()->superview(), &row);
    EXPECT_TRUE(row.pageView()->contentViews().isEmpty());
    row.update(QStringList({QStringLiteral("王者荣耀"), QStringLiteral("英雄联盟")}));
    // Two titles give three shown cells, other-first-other, so the middle one carries the first
    // title.
    ASSERT_EQ(row.pageView()->contentViews().size(), 3);
    EXPECT_EQ(qobject_cast<NumberPage *>(row.pageView()->contentViews().at(1))->label->text(), QStringLiteral("王者荣耀"));
    EXPECT_EQ(row.pageView()->pageControl()->numberOfPages(), 2);

    QRVTableViewPageCell plain;
    // An empty QVariant gives no titles and so no pages.
    plain.update(QVariant());
    EXPECT_EQ(plain.pageView()->pageCount(), 0);
}

} // namespace

#include "PageViewTest.moc"
