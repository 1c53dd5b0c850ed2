/*
 * Builds a horizontally paging carousel from a scroll view that holds at most three page cells,
 * which a delegate supplies by index. QRVPageView wraps around: it shows the previous, current and
 * next pages at offsets of zero, one and two widths. Reaching either end shifts the current index,
 * rebuilds the cells and recentres on the middle one. Cells are reused first by page index and
 * then by identifier through dequeueReusableCellWithIdentifier, and cells no page takes are
 * deleted. QRVPageView1 handles cells the same way but lays pages out side by side without
 * wrapping, and QRVTableViewPageCell hosts a page view in a table cell with itself as delegate.
 */
#include "kit/QRVPageView.h"

#include <cmath>

QRV_REGISTER_NIB(QRVPageViewImageCell)

QRVPageViewImageCell::QRVPageViewImageCell(ui::View *superview) : QRVPageViewCell(superview)
{
    // The image fills the cell and is cropped to keep its aspect.
    m_contentImage = new ui::ImageView(bounds(), this);
    m_contentImage->setContentMode(ui::ContentMode::AspectFill);
    m_contentImage->setClipsToBounds(true);
}

void QRVPageViewImageCell::layoutSubviews()
{
    QRVPageViewCell::layoutSubviews();
    if (m_contentImage)
        m_contentImage->setFrame(bounds());
}

// Both constructors run awakeFromNib, which guards against a second setup.
QRVPageView::QRVPageView(ui::View *superview) : ui::View(superview) { awakeFromNib(); }

QRVPageView::QRVPageView(const QRectF &frame, ui::View *superview) : ui::View(frame, superview) { awakeFromNib(); }

QRVPageView::~QRVPageView()
{
    // The scroll view's delegate is cleared, and cached cells that are outside any view are
    // deleted here.
    if (m_scrollView)
        m_scrollView->setDelegate(nullptr);
    qDeleteAll(m_cacheViews);
}

void QRVPageView::awakeFromNib()
{
    if (m_scrollView)
        return; // set up once
    // The scroll view starts at the current bounds, and layoutSubviews resizes it.
    m_scrollView = new ui::ScrollView(bounds());
    m_scrollView->setScrollsToTop(false);
    m_scrollView->setShowsHorizontalScrollIndicator(false);
    m_scrollView->setShowsVerticalScrollIndicator(false);
    m_scrollView->setBounces(false);
    m_scrollView->setAlwaysBounceHorizontal(true);
    m_scrollView->setAlwaysBounceVertical(false);
    m_scrollView->setPagingEnabled(true);
    m_scrollView->setDelegate(core::Weak<ui::ScrollViewDelegate>(this, this));
    m_scrollView->addTapGesture([this] { contentViewTapAction(); });
    // Our scroll view drags from where the finger started, so the strip is recentred only once
    // the finger lifts (a lifted finger with no motion left is checked here).
    connect(m_scrollView, &ui::ScrollView::didEndDragging, this, [this](bool willDecelerate) {
        // With momentum, the scroll events during deceleration make the check instead.
        if (!willDecelerate)
            scrollViewDidScroll(m_scrollView);
    });
    m_scrollView->setUserInteractionEnabled(true);
    m_pageControl = new ui::PageControl;
    addSubview(m_scrollView);
    addSubview(m_pageControl);
    // Laying out at once gives the strip its three-width content size before any data arrives.
    layoutSubviews();
}

void QRVPageView::setDelegate(core::Weak<QRVPageViewDelegate> delegate)
{
    m_delegate = delegate;
    // A new delegate always reloads, starting from page 0.
    reloadData();
}

void QRVPageView::clearCells()
{
    // Cells on show leave with the data they showed.
    qDeleteAll(m_contentViews);
    m_contentViews.clear();
    qDeleteAll(m_cacheViews);
    m_cacheViews.clear();
}

void QRVPageView::reloadData()
{
    // Page 0 and empty cell lists come first. Cells are built only for at least one page, and a
    // negative count shows as zero pages.
    m_currentPageIndex = 0;
    clearCells();
    const qint64 count = pageCount();
    if (count > 0)
        configContentViews();
    m_pageControl->setCurrentPage(0);
    m_pageControl->setNumberOfPages(int(std::max<qint64>(0, count)));
}

void QRVPageView::registerNib(const ui::Nib &nib, const QString &identifier)
{
    m_identifiers.registerNib(nib, identifier);
}

void QRVPageView::registerClass(std::function<ui::View *()> factory, const QString &identifier)
{
    m_identifiers.registerClass(std::move(factory), identifier);
}

QRVPageViewCell *QRVPageView::dequeueReusableCellWithIdentifier(const QString &identifier)
{
    for (qsizetype i = 0; i < m_cacheViews.size(); ++i) {
        // A matching cell leaves the cache, so emptying the cache cannot delete it. During a
        // rebuild it is also recorded, so it is deleted if the delegate never hands it back.
        if (m_cacheViews.at(i)->restorationIdentifier() == identifier) {
            QRVPageViewCell *cell = m_cacheViews.takeAt(i);
            if (m_rebuilding)
                m_handedOut << cell;
            return cell;
        }
    }
    // With none cached, a new cell comes from the registrations in m_identifiers.
    QRVPageViewCell *cell = forCellReuseIdentifier(identifier);
    if (cell && m_rebuilding)
        m_handedOut << cell;
    return cell;
}

QRVPageViewCell *QRVPageView::forCellReuseIdentifier(const QString &identifier)
{
    return m_identifiers.makeCell<QRVPageViewCell>(identifier);
}

QRVPageViewCell *QRVPageView::cellForRowAtIndex(qint64 index) const
{
    // Only the cells on show are searched; a page not among them gives null.
    for (QRVPageViewCell *cell : m_contentViews) {
        if (cell->pageIndex() == index)
            return cell;
    }
    return nullptr;
}

qint64 QRVPageView::pageCount() const
{
    QRVPageViewDelegate *d = m_delegate.get();
    // With no delegate there are no pages.
    return d ? d->numberPageCountPageView(const_cast<QRVPageView *>(this)) : 0;
}

void QRVPageView::setPageIndex(qint64 index)
{
    if (pageCount() <= 0)
        return;
    const qint64 page = getValidPageIndex(index);
    // The cells are rebuilt only when the page changes, but the page control is set either way.
    if (page != m_currentPageIndex) {
        m_currentPageIndex = page;
        configContentViews();
    }
    m_pageControl->setCurrentPage(int(page));
}

qint64 QRVPageView::getValidPageIndex(qint64 index) const
{
    const qint64 count = pageCount();
    // Wraps one step past either end: with 5 pages, -1 gives 4 and 5 gives 0. Values further out
    // are returned unchanged.
    if (index < 0)
        return count - 1;
    if (index == count)
        return 0;
    return index;
}

// Index 3 gives "cell3".
QString QRVPageView::getCellKey(qint64 index) { return QStringLiteral("cell%1").arg(index); }

void QRVPageView::scrollViewDidScroll(ui::ScrollView *scrollView)
{
    const double width = scrollView->frame().width();
    // Nothing happens while the finger is down; the didEndDragging handler and the deceleration
    // events make the check afterwards.
    if (width <= 0 || scrollView->isDragging())
        return; // not laid out yet, or the finger is still down
    // Offsets reached by summed animation steps may fall a hair short of a whole point.
    const double x = std::trunc(scrollView->contentOffset().x() + 1e-6);
    // An offset of two widths means the next page is showing and 0 means the previous one. Either
    // moves the index one step, and the rebuild then recentres the offset at one width.
    if (x >= 2 * width)
        setPageIndex(m_currentPageIndex + 1);
    else if (x <= 0)
        setPageIndex(m_currentPageIndex - 1);
}

void QRVPageView::scrollViewDidEndDecelerating(ui::ScrollView *scrollView)
{
    // Once momentum stops, the strip animates back to the middle page.
    scrollView->setContentOffset(QPointF(scrollView->frame().width(), 0), true);
}

void QRVPageView::contentViewTapAction()
{
    if (pageCount() <= 0)
        return;
    // Only a delegate that implements the select interface hears the tap.
    if (auto *d = m_delegate.as<QRVPageViewSelectDelegate>())
        d->pageViewDidSelectPageAtIndex(this, m_currentPageIndex);
}

void QRVPageView::tellDidShow()
{
    if (auto *d = m_delegate.as<QRVPageViewShowDelegate>())
        d->pageViewDidShowPageAtIndex(this, m_currentPageIndex);
}

void QRVPageView::configContentViews()
{
    // The show notice comes after the rebuild, so the new page's cells are already in place.
    rebuildContentViews();
    tellDidShow();
}

void QRVPageView::rebuildContentViews()
{
    // The cells leave the scroll area; setScrollViewContentDataSource keeps the ones it reuses.
    for (QRVPageViewCell *cell : std::as_const(m_contentViews))
        cell->removeFromSuperview();
    setScrollViewContentDataSource();
    layoutContentViews();
}

void QRVPageView::setScrollViewContentDataSource()
{
    // With 3 pages and current 0 the indices are 2, 0, 1; with a single page all three are 0.
    const qint64 prev = getValidPageIndex(m_currentPageIndex - 1);
    const qint64 next = getValidPageIndex(m_currentPageIndex + 1);
    fillContentViews({prev, m_currentPageIndex, next});
}

void QRVPageView::fillContentViews(const QList<qint64> &indices)
{
    // The old cells join the cache, so a page still in view reuses its cell by page index before
    // the delegate is asked.
    m_cacheViews << m_contentViews;
    m_contentViews.clear();
    if (m_delegate) {
        // All matches by index are taken before any delegate call, so a dequeue inside setView
        // cannot hand out a cell that another index is about to reuse.
        QList<QRVPageViewCell *> cached;
        for (qint64 index : indices)
            cached << getCacheCell(index);
        // While m_rebuilding is set, each cell the delegate dequeues is recorded in m_handedOut.
        m_rebuilding = true;
        m_handedOut.clear();
        for (qsizetype k = 0; k < indices.size(); ++k)
            setView(cached.at(k), indices.at(k));
        m_rebuilding = false;
        // A dequeued cell the delegate did not hand back has no other owner.
        for (const QPointer<QRVPageViewCell> &cell : std::as_const(m_handedOut)) {
            // A recorded cell that is neither shown nor in a superview is deleted; QPointer skips
            // cells that are already gone.
            if (cell && !m_contentViews.contains(cell.data()) && !cell->superview())
                delete cell.data();
        }
        m_handedOut.clear();
    }
    // Cache cells that nobody took are deleted, which leaves the cache empty between rebuilds.
    qDeleteAll(m_cacheViews);
    m_cacheViews.clear();
}

QRVPageViewCell *QRVPageView::getCacheCell(qint64 index)
{
    for (qsizetype i = 0; i < m_cacheViews.size(); ++i) {
        // The first cached cell whose page index matches is taken.
        if (m_cacheViews.at(i)->pageIndex() == index)
            return m_cacheViews.takeAt(i);
    }
    return nullptr;
}

void QRVPageView::setView(QRVPageViewCell *cached, qint64 index)
{
    if (cached) {
        m_contentViews << cached;
        return;
    }
    QRVPageViewDelegate *d = m_delegate.get();
    QRVPageViewCell *cell = d ? d->pageViewCellForPageAtIndex(this, index) : nullptr;
    // A null cell, or one already shown for another index, is skipped, which leaves fewer cells
    // than indices.
    if (!cell || m_contentViews.contains(cell))
        return;
    // The delegate may return a cell straight from the cache; taking it out of the cache keeps the
    // cleanup from deleting a cell that is on show.
    m_cacheViews.removeAll(cell);
    cell->setPageIndex(index);
    m_contentViews << cell;
}

void QRVPageView::layoutContentViews()
{
    const double pageWidth = m_scrollView->frame().width();
    const QSizeF size = frame().size();
    for (qsizetype k = 0; k < m_contentViews.size(); ++k) {
        QRVPageViewCell *cell = m_contentViews.at(k);
        // Cells are placed by their position in the list, k widths apart and each at the page
        // view's full size; the offset then shows the second one.
        cell->setFrame(QRectF(k * pageWidth, 0, size.width(), size.height()));
        if (cell->superview() != m_scrollView)
            m_scrollView->addSubview(cell);
    }
    m_scrollView->setContentOffset(QPointF(pageWidth, 0), false);
}

void QRVPageView::layoutSubviews()
{
    if (!m_scrollView)
        return; // still being set up
    const QSizeF size = frame().size();
    // The content is three widths wide, and the page control is a strip 10 high starting 20 above
    // the bottom edge.
    m_scrollView->setContentSize(QSizeF(3 * size.width(), size.height()));
    m_scrollView->setFrame(QRectF(0, 0, size.width(), size.height()));
    m_pageControl->setFrame(QRectF(0, size.height() - 20, size.width(), 10));
    layoutContentViews();
}

// The non-wrapping variant.

qint64 QRVPageView1::getValidPageIndex(qint64 index) const
{
    // Clamps one step past either end: with 5 pages, -1 gives 0 and 5 gives 4.
    const qint64 count = pageCount();
    if (index < 0)
        return 0;
    if (index == count)
        return count - 1;
    return index;
}

// No show notice goes out here; scrollViewDidEndDecelerating sends it.
void QRVPageView1::configContentViews() { rebuildContentViews(); }

void QRVPageView1::setScrollViewContentDataSource()
{
    const qint64 current = currentPageIndex();
    const qint64 prev = getValidPageIndex(current - 1);
    const qint64 next = getValidPageIndex(current + 1);
    QList<qint64> indices;
    // At the ends the repeated neighbour is left out, so page 0 builds cells for indices 0 and 1,
    // and a single page builds one cell.
    if (prev != current)
        indices << prev;
    indices << current;
    if (next != current)
        indices << next;
    fillContentViews(indices);
}

void QRVPageView1::layoutContentViews()
{
    const double pageWidth = scrollView()->frame().width();
    const QSizeF size = frame().size();
    // Cells sit at the top of the scroll area, whatever the page view's own place.
    for (QRVPageViewCell *cell : contentViews()) {
        // Cells sit at their page index times the width, not at their position in the list.
        cell->setFrame(QRectF(double(cell->pageIndex()) * pageWidth, 0, size.width(), size.height()));
        if (cell->superview() != scrollView())
            scrollView()->addSubview(cell);
    }
}

void QRVPageView1::layoutSubviews()
{
    if (!scrollView())
        return;
    const QSizeF size = frame().size();
    // One width per page: 4 pages in a 320-wide view give 1280, and a negative count gives 0.
    scrollView()->setContentSize(QSizeF(double(std::max<qint64>(0, pageCount())) * size.width(), size.height()));
    scrollView()->setFrame(QRectF(0, 0, size.width(), size.height()));
    pageControl()->setFrame(QRectF(0, size.height() - 20, size.width(), 10));
    layoutContentViews();
}

void QRVPageView1::setPageIndex1(qint64 index)
{
    // No pages: there is no page to move to (and no last index to clamp to).
    if (pageCount() <= 0)
        return;
    // The index moves and the cells are rebuilt without scrolling; setPageIndex adds the animated
    // scroll.
    const qint64 page = getValidPageIndex(index);
    if (page != currentPageIndex()) {
        setCurrentPageIndex(page);
        configContentViews();
    }
    pageControl()->setCurrentPage(int(page));
}

void QRVPageView1::setPageIndex(qint64 index)
{
    setPageIndex1(index);
    // The offset follows the index actually reached after clamping.
    scrollView()->setContentOffset(QPointF(double(currentPageIndex()) * scrollView()->frame().width(), 0), true);
}

void QRVPageView1::scrollViewDidScroll(ui::ScrollView *scrollView)
{
    const double width = scrollView->frame().width();
    const qint64 count = pageCount();
    if (width <= 0 || count <= 0)
        return;
    // Any offset, a single page's included, names a page that exists.
    const qint64 page = qBound<qint64>(0, qint64(std::trunc(scrollView->contentOffset().x() / width)), count - 1);
    setPageIndex1(page);
}

void QRVPageView1::scrollViewDidEndDecelerating(ui::ScrollView *scrollView)
{
    // The show notice goes out once the motion stops, and then the offset snaps to the current
    // page.
    tellDidShow();
    scrollView->setContentOffset(QPointF(double(currentPageIndex()) * scrollView->frame().width(), 0), true);
}

// The table cell host.

QRVTableViewPageCell::QRVTableViewPageCell(const QString &reuseIdentifier, ui::View *superview)
    : QRVTableViewCell(reuseIdentifier, superview)
{
    // The qualified call runs this class's own awakeFromNib.
    QRVTableViewPageCell::awakeFromNib();
}

QRVTableViewPageCell::~QRVTableViewPageCell()
{
    // The page view's delegate, which is this cell, is cleared first.
    if (m_pageView)
        m_pageView->setDelegate(nullptr);
}

void QRVTableViewPageCell::awakeFromNib()
{
    QRVTableViewCell::awakeFromNib();
    if (m_pageView)
        return;
    m_pageView = new QRVPageView(QRectF(QPointF(0, 0), frame().size()));
    m_pageView->setDelegate(core::Weak<QRVPageViewDelegate>(this, this));
    // The call is qualified to ui::View's version, so QRVTableViewCell's addSubview is not used.
    ui::View::addSubview(m_pageView); // on the cell itself, above the content view
}

void QRVTableViewPageCell::update(const QVariant &data)
{
    QRVTableViewCell::update(data);
    // Each update reloads the pages from the delegate, which is the cell itself.
    m_pageView->reloadData();
}

void QRVTableViewPageCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    if (m_pageView)
        m_pageView->setFrame(bounds());
}

// As its own delegate, the cell reports no pages, so its page view stays empty.
qint64 QRVTableViewPageCell::numberPageCountPageView(QRVPageView *) { return 0; }

QRVPageViewCell *QRVTableViewPageCell::pageViewCellForPageAtIndex(QRVPageView *, qint64) { return nullptr; }
