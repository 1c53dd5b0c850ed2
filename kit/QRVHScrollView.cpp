/*
 * Lays out a horizontal row of variable-width columns, creating cells only for the columns in view
 * and recycling the rest. reloadData and width changes rebuild the widths and running right edges
 * in resetContentSize. layoutNeedDisplayCells then asks the delegate for each empty visible
 * column, parks cells that left the range in the cache detached from the view, and deletes
 * dequeued cells nobody used. Scrolling lays the cells out again only when displayRange changes.
 * Touches highlight the cell under the finger and report taps to a delegate that also implements
 * the select protocol.
 */
#include "kit/QRVHScrollView.h"

#include "platform/ui/Style.h"

QRVHScrollView::QRVHScrollView(ui::View *superview) : ui::ScrollView(superview) { init(); }

QRVHScrollView::QRVHScrollView(const QRectF &frame, ui::View *superview) : ui::ScrollView(frame, superview) { init(); }

QRVHScrollView::~QRVHScrollView()
{
    // Cached cells were detached from the view by enqueueCell, so nothing else deletes them; an
    // entry whose cell is already gone deletes null, which does nothing.
    for (const QPointer<QRVHScrollViewCell> &cell : std::as_const(m_cacheCells))
        delete cell.data();
}

void QRVHScrollView::init()
{
    setScrollsToTop(false);
    setUserInteractionEnabled(true);
    setAlwaysBounceVertical(false);
    m_selectBackgroundColor = ui::Color::white(0.5, 0.3);
    // A drag of this view itself ends the touch without a cancel from the platform: the
    // highlight goes all the same.
    connect(this, &ui::ScrollView::willBeginDragging, this, [this] { clearHighlights(); });
}

void QRVHScrollView::reloadData()
{
    // The layout flag stays off while Range{0, 0}, which keeps no column, moves every visible cell
    // to the cache, so each column in view is asked from the delegate again.
    resetContentSize();
    beginLayoutCells();
    cleanUnusedCellsWithDispalyRange(Range{0, 0});
    layoutNeedDisplayCells();
}

void QRVHScrollView::registerNib(const ui::Nib &nib, const QString &identifier)
{
    m_identifierdict.registerNib(nib, identifier);
}

void QRVHScrollView::registerClass(std::function<ui::View *()> factory, const QString &identifier)
{
    m_identifierdict.registerClass(std::move(factory), identifier);
}

QRVHScrollViewCell *QRVHScrollView::dequeueReusableCellWithIdentifier(const QString &identifier)
{
    QRVHScrollViewCell *cell = nullptr;
    // Finds the first live cached cell with the identifier; it leaves the cache so it cannot be
    // handed out twice.
    for (qsizetype i = 0; i < m_cacheCells.size(); ++i) {
        QRVHScrollViewCell *cached = m_cacheCells.at(i);
        if (cached && cached->restorationIdentifier() == identifier) {
            cell = cached;
            m_cacheCells.removeAt(i);
            break;
        }
    }
    if (!cell)
        cell = forCellReuseIdentifier(identifier);
    // Only dequeues made inside layoutNeedDisplayCells are tracked for the end-of-pass cleanup.
    if (cell && m_inPass)
        m_handedOut << cell;
    return cell;
}

QRVHScrollViewCell *QRVHScrollView::forCellReuseIdentifier(const QString &identifier)
{
    return m_identifierdict.makeCell<QRVHScrollViewCell>(identifier);
}

void QRVHScrollView::resetContentSize()
{
    QRVHScrollViewDelegate *d = m_delegate.get();
    // A missing delegate or a negative count gives zero columns.
    const qint64 n = d ? std::max<qint64>(0, d->numberColumnCountHScrollView(this)) : 0;
    m_cellNumbers = n;
    m_cellWidths.clear();
    m_cellXOffsets.clear();
    double sum = 0;
    for (qint64 i = 0; i < n; ++i) {
        const float w = float(d->hScrollViewWidthForColumnAtIndex(this, i));
        m_cellWidths.push_back(w);
        sum += w;
        // m_cellXOffsets holds running right edges: widths 100, 50 and 80 give 100, 150 and 230.
        m_cellXOffsets.insert(i, float(sum));
    }
    const QSizeF size = frame().size();
    // Always a little wider than the view, so the row can be dragged.
    const double width = sum < size.width() ? size.width() + 2 + 10 : sum + 10;
    setContentSize(QSizeF(width, size.height()));
}

QRVHScrollView::Range QRVHScrollView::displayRange() const
{
    const qint64 n = qint64(m_cellWidths.size());
    if (n == 0)
        return {};
    const float x = float(contentOffset().x());
    const double right = double(x) + frame().width();
    // first is the first column whose right edge lies past x: with widths 100, 50, 80 and x = 120,
    // column 0 ends at 100 and column 1 at 150, so first is 1.
    qint64 first = -1;
    float sum = 0;
    for (qint64 i = 0; i < n; ++i) {
        sum += m_cellWidths[size_t(i)];
        if (x < sum) {
            first = i;
            break;
        }
    }
    if (first < 0)
        first = 0; // past the end
    // Columns are counted until one ends past the right edge or the last column is reached: with a
    // view 100 wide, right is 220, column 1 ends at 150 and column 2 at 230, so the range is {1,
    // 2}.
    qint64 k = 0;
    for (;; ++k) {
        const qint64 column = first + k;
        if (double(m_cellXOffsets.value(column)) > right || column >= n - 1)
            break;
    }
    return Range{first, k + 1};
}

QRectF QRVHScrollView::rectForCellAtColumn(qint64 column) const
{
    if (column < 0 || column >= qint64(m_cellWidths.size()))
        return {};
    const double width = m_cellWidths[size_t(column)];
    // The left edge is the right edge minus the width: column 1 above gives x 100 and width 50, at
    // the view's full height. Out-of-range columns give a null rect.
    return QRectF(double(m_cellXOffsets.value(column)) - width, 0, width, frame().height());
}

QRVHScrollViewCell *QRVHScrollView::cellForColumn(qint64 column) const { return m_visibleCellsMap.value(column); }

QList<QRVHScrollViewCell *> QRVHScrollView::visibleCells() const { return m_visibleCellsMap.values(); }

void QRVHScrollView::layoutNeedDisplayCells()
{
    // The flag stays false through the pass, so layoutSubviews does no cell work until
    // endLayoutCells.
    beginLayoutCells();
    m_visibleRange = displayRange();
    QRVHScrollViewDelegate *d = m_delegate.get();
    m_inPass = true;
    m_handedOut.clear();
    for (qint64 i = m_visibleRange.location; i < m_visibleRange.location + m_visibleRange.length; ++i) {
        // Cells already showing a column are kept; only empty columns are asked from the delegate.
        QRVHScrollViewCell *cell = m_visibleCellsMap.value(i);
        if (!cell && d)
            cell = d->hScrollViewCellForColumnAtIndex(this, i);
        if (!cell)
            continue; // the column stays empty
        cell->setFrame(rectForCellAtColumn(i));
        addCell(cell, i);
    }
    m_inPass = false;
    cleanUnusedCellsWithDispalyRange(m_visibleRange);
    // A dequeued cell the delegate did not hand back has no other owner.
    for (const QPointer<QRVHScrollViewCell> &cell : std::as_const(m_handedOut)) {
        if (cell && !cell->superview() && !m_cacheCells.contains(cell))
            delete cell.data();
    }
    m_handedOut.clear();
    endLayoutCells();
}

void QRVHScrollView::addCell(QRVHScrollViewCell *cell, qint64 column)
{
    // A cell in view must not stay in the cache, or it could be dequeued for a second column; it
    // is added as a subview only once.
    m_cacheCells.removeAll(cell);
    if (cell->superview() != this)
        ui::View::addSubview(cell);
    // cellIndex is what touchesEnded reports for a tap.
    cell->setCellIndex(column);
    updateVisibleCell(cell, column);
}

void QRVHScrollView::updateVisibleCell(QRVHScrollViewCell *cell, qint64 column)
{
    // One cell shows one column.
    for (auto it = m_visibleCellsMap.begin(); it != m_visibleCellsMap.end();) {
        if (it.value() == cell && it.key() != column)
            it = m_visibleCellsMap.erase(it);
        else
            ++it;
    }
    m_visibleCellsMap.insert(column, cell);
}

void QRVHScrollView::enqueueCell(QRVHScrollViewCell *cell)
{
    // A cached cell keeps no superview, which the end-of-pass cleanup and the destructor rely on.
    if (!m_cacheCells.contains(cell))
        m_cacheCells << cell;
    cell->removeFromSuperview();
}

void QRVHScrollView::cleanUnusedCellsWithDispalyRange(const Range &range)
{
    // Keys outside [location, location + length) leave: {1, 2} keeps columns 1 and 2, and {0, 0}
    // keeps none.
    const qint64 end = range.location + range.length;
    QList<QRVHScrollViewCell *> leaving;
    for (auto it = m_visibleCellsMap.begin(); it != m_visibleCellsMap.end();) {
        if (it.key() < range.location || it.key() >= end) {
            leaving << it.value();
            it = m_visibleCellsMap.erase(it);
        } else {
            ++it;
        }
    }
    // Cells are enqueued after the map walk, so no cell is removed from the view while the map is
    // being iterated.
    for (QRVHScrollViewCell *cell : std::as_const(leaving))
        enqueueCell(cell);
}

void QRVHScrollView::layoutSubviews()
{
    ui::ScrollView::layoutSubviews();
    // Nothing runs before the first reloadData or during a cell pass.
    if (!canBeginLayoutCells())
        return;
    const double width = frame().width();
    // A new width changes the content size and possibly the range, so both are rebuilt.
    if (width != m_width) {
        resetContentSize();
        layoutNeedDisplayCells();
        m_width = width;
    }
    const double x = contentOffset().x();
    if (x != m_x) {
        m_x = x;
        // Any change of the visible columns, first column or count, lays them out again: a
        // column entering at the right edge gets its cell at once.
        if (displayRange() != m_visibleRange)
            layoutNeedDisplayCells();
    }
}

bool QRVHScrollView::touchesBegan(const QPointF &point)
{
    // The cell under the point takes its own highlight colour when valid, else the view's; the
    // other cells are cleared unless already clear.
    for (QRVHScrollViewCell *cell : visibleCells()) {
        if (cell->frame().contains(point)) {
            const QColor own = cell->selectBackgroundColor();
            cell->setBackgroundColor(own.isValid() ? own : m_selectBackgroundColor);
        } else if (!ui::Color::isClear(cell->backgroundColor())) {
            cell->setBackgroundColor(ui::Color::clear());
        }
    }
    return ui::ScrollView::touchesBegan(point);
}

void QRVHScrollView::touchesEnded(const QPointF &point)
{
    // Hit cells are gathered first and held as QPointer, with the view held as self, so a
    // selection callback that destroys the view or a cell ends or skips the loop instead of using
    // it.
    QList<QPointer<QRVHScrollViewCell>> hit;
    for (QRVHScrollViewCell *cell : visibleCells()) {
        if (cell->frame().contains(point))
            hit << cell;
    }
    QPointer<QRVHScrollView> self(this);
    for (const QPointer<QRVHScrollViewCell> &cell : std::as_const(hit)) {
        if (!self)
            return;
        if (!cell)
            continue;
        cell->setBackgroundColor(ui::Color::clear());
        // Taps are reported only when the delegate also implements the select protocol.
        if (auto *d = m_delegate.as<QRVHScrollViewSelectDelegate>())
            d->hScrollViewDidSelectColumnAtIndex(this, cell->cellIndex());
    }
    if (self)
        ui::ScrollView::touchesEnded(point);
}

void QRVHScrollView::touchesCancelled()
{
    clearHighlights();
    ui::ScrollView::touchesCancelled();
}

void QRVHScrollView::clearHighlights()
{
    for (QRVHScrollViewCell *cell : visibleCells())
        cell->setBackgroundColor(ui::Color::clear());
}

// The table cell with a column view.

QRVTableViewHScrollCell::QRVTableViewHScrollCell(const QString &reuseIdentifier, ui::View *superview)
    : QRVTableViewCell(reuseIdentifier, superview)
{
    // The qualified call runs this class's set-up for a cell built in code; the m_hScrollView
    // check makes a later awakeFromNib add nothing.
    QRVTableViewHScrollCell::awakeFromNib();
}

QRVTableViewHScrollCell::~QRVTableViewHScrollCell()
{
    // Any later call from the column view then finds no delegate instead of this partly destroyed
    // cell.
    if (m_hScrollView)
        m_hScrollView->setDelegate(nullptr);
}

void QRVTableViewHScrollCell::awakeFromNib()
{
    QRVTableViewCell::awakeFromNib();
    if (m_hScrollView)
        return;
    m_hScrollView = new QRVHScrollView(contentView()->bounds());
    m_hScrollView->setShowsHorizontalScrollIndicator(false);
    m_hScrollView->setShowsVerticalScrollIndicator(false);
    m_hScrollView->setBounces(true);
    m_hScrollView->setAlwaysBounceHorizontal(true);
    // Not owned: the cell owns the column view, so the reference back is weak.
    m_hScrollView->setDelegate(core::Weak<QRVHScrollViewDelegate>(this, this));
    contentView()->addSubview(m_hScrollView);
}

void QRVTableViewHScrollCell::update(const QVariant &data)
{
    QRVTableViewCell::update(data);
    // m_hScrollView is set by the constructor, so reloadData always has a target here.
    m_hScrollView->reloadData();
}

void QRVTableViewHScrollCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    if (m_hScrollView)
        m_hScrollView->setFrame(contentView()->bounds());
}

// With these defaults there are no columns, so the column view stays empty until a subclass
// overrides them.
qint64 QRVTableViewHScrollCell::numberColumnCountHScrollView(QRVHScrollView *) { return 0; }

double QRVTableViewHScrollCell::hScrollViewWidthForColumnAtIndex(QRVHScrollView *, qint64) { return 0; }

QRVHScrollViewCell *QRVTableViewHScrollCell::hScrollViewCellForColumnAtIndex(QRVHScrollView *, qint64)
{
    return nullptr;
}

void QRVTableViewHScrollCell::hScrollViewDidSelectColumnAtIndex(QRVHScrollView *, qint64 column)
{
    // column is the tapped cell's cellIndex.
    didSelectRowColumn(column);
}

// The sideways-scrolling cell.

QRVHScrollTableViewCell::QRVHScrollTableViewCell(const QString &reuseIdentifier, ui::View *superview)
    : QRVTableViewCell(reuseIdentifier, superview)
{
    // As in the column-view cell, this builds the scroll view for a cell made in code; the
    // m_scrollView check keeps a later call from adding another.
    QRVHScrollTableViewCell::awakeFromNib();
}

void QRVHScrollTableViewCell::awakeFromNib()
{
    QRVTableViewCell::awakeFromNib();
    if (m_scrollView)
        return;
    m_scrollView = new ui::ScrollView(QRectF(QPointF(0, 0), frame().size()));
    m_scrollView->setShowsHorizontalScrollIndicator(false);
    m_scrollView->setBounces(true);
    m_scrollView->setAlwaysBounceHorizontal(true);
    // The base addSubview is named because this class's own addSubview redirects into m_scrollView
    // and would add the scroll view to itself.
    ui::View::addSubview(m_scrollView);
}

void QRVHScrollTableViewCell::addSubview(ui::View *view) { m_scrollView->addSubview(view); }

QList<ui::View *> QRVHScrollTableViewCell::subviews() const { return m_scrollView->subviews(); }

void QRVHScrollTableViewCell::setContentWidth(double width)
{
    // Only the width is chosen; the height follows the scroll view's frame, which layoutSubviews
    // keeps equal to the cell's.
    m_scrollView->setContentSize(QSizeF(width, m_scrollView->frame().height()));
}

void QRVHScrollTableViewCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    // The scroll view is kept at the cell's full size.
    if (m_scrollView)
        m_scrollView->setFrame(QRectF(QPointF(0, 0), frame().size()));
}
