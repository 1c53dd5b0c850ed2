/*
 * Lays out a scrolling list of rows grouped in sections, creating cells only for the rows in view.
 * computeGeometry asks the data source and delegate for every section's header, rows and footer,
 * stores their tops and heights in m_sections, and sets the content size. layoutRows uses those
 * tables to find the rows that meet the visible rectangle. It returns cells that left view to
 * per-identifier pools and asks the data source for the new ones. m_inLayout guards both against
 * re-entry from callbacks, and m_laidOut records that a first load has happened. Cells report
 * touches to their table, which tracks the highlighted and selected index paths.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

#include <QDebug>
#include <QPainter>
#include <algorithm>

namespace ui {

namespace {

// Heights used when neither the delegate nor a fixed section height decides; see headerHeightFor
// and footerHeightFor.
constexpr double kPlainHeaderHeight = 22;
constexpr double kGroupedTitleHeaderHeight = 38;
constexpr double kGroupedGapHeight = 18;
// Marks cells added by addStaticSection, which enqueue keeps instead of deleting.
const char *const kStaticCellProperty = "ui_staticCell";

// The hairline under a row: half a point at the bottom of a one-point strip.
class SeparatorLine : public View {
public:
    using View::View;
    QColor color;

protected:
    void draw(QPainter &p) override
    {
        const QRectF r = bounds();
        // Only the bottom half point of the strip is painted, so the line sits flush with the
        // cell's bottom edge.
        p.fillRect(QRectF(r.left(), r.bottom() - 0.5, r.width(), 0.5), color);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TableViewCell

TableViewCell::TableViewCell(const QString &reuseIdentifier, TableViewCellStyle style)
    : View(nullptr), m_reuseIdentifier(reuseIdentifier), m_style(style)
{
    setBackgroundColor(Qt::white);
    // Creation order sets the stacking: the selection background lies under the content view. The
    // separator is created last and raised again at each layout, so it lies above both.
    m_selectedBackground = new View(this);
    m_selectedBackground->setBackgroundColor(QColor(217, 217, 217));
    m_selectedBackground->setHidden(true);
    m_selectedBackground->setUserInteractionEnabled(false);
    m_content = new View(this);
    m_separator = new SeparatorLine(this);
    m_separator->setUserInteractionEnabled(false);
    m_separator->setHidden(true);
    // A new cell starts one screen wide at the default row height, until the table sets its frame.
    setFrame(QRectF(0, 0, Screen::kWidth, TableView::kDefaultRowHeight));
}

TableViewCell::~TableViewCell() = default;

Label *TableViewCell::textLabel()
{
    // Labels and the image view are made on first use, so a cell that never asks for one has none;
    // each creation runs the layout again to give the new view a frame.
    if (!m_text) {
        m_text = new Label(m_content);
        m_text->setFont(Font::system(m_style == TableViewCellStyle::Subtitle ? 16 : 17));
        layoutSubviews();
    }
    return m_text;
}

Label *TableViewCell::detailTextLabel()
{
    if (!m_detail) {
        m_detail = new Label(m_content);
        m_detail->setFont(Font::system(12));
        m_detail->setTextColor(QColor(128, 128, 128));
        layoutSubviews();
    }
    return m_detail;
}

ImageView *TableViewCell::imageView()
{
    if (!m_image) {
        m_image = new ImageView(m_content);
        m_image->setContentMode(ContentMode::AspectFit);
        layoutSubviews();
    }
    return m_image;
}

void TableViewCell::setSelected(bool selected, bool)
{
    m_selected = selected;
    refreshBackground();
}

void TableViewCell::setHighlighted(bool highlighted, bool)
{
    m_highlighted = highlighted;
    refreshBackground();
}

void TableViewCell::refreshBackground()
{
    // The grey background shows while the cell is selected or highlighted, unless the selection
    // style is None.
    m_selectedBackground->setHidden(m_selectionStyle == TableViewCellSelectionStyle::None ||
                                    !(m_selected || m_highlighted));
}

void TableViewCell::setSeparatorInset(double left, double right)
{
    m_separatorLeft = left;
    m_separatorRight = right;
    layoutSubviews();
}

void TableViewCell::setSeparatorShown(bool shown, const QColor &color)
{
    // Asked at every layout of the rows: a line that does not change is not painted again.
    auto *line = static_cast<SeparatorLine *>(m_separator);
    if (shown == m_separatorShown && color == line->color && m_separator->isHidden() == !shown)
        return;
    m_separatorShown = shown;
    line->color = color;
    m_separator->setHidden(!shown);
    m_separator->update();
}

// The table is the cell's parent widget; a cell not yet added to a table gets null.
TableView *TableViewCell::tableView() const { return qobject_cast<TableView *>(parentWidget()); }

void TableViewCell::prepareForReuse()
{
    // Clears only the highlight and the selection; text, images and other content are left for the
    // data source to overwrite.
    m_highlighted = false;
    m_selected = false;
    refreshBackground();
}

void TableViewCell::layoutSubviews()
{
    const QRectF b(QPointF(0, 0), frame().size());
    m_selectedBackground->setFrame(b);
    m_content->setFrame(b);
    // The separator is one point high at the bottom, between the two insets: a 320-wide cell with
    // insets 15 and 0 gets a 305-wide line from x 15.
    m_separator->setFrame(QRectF(m_separatorLeft, b.height() - 1, std::max(0.0, b.width() - m_separatorLeft - m_separatorRight), 1));
    m_separator->raise();
    double x = 15;
    // The image is scaled down to at most the cell height, keeping its aspect. A 60x60 image in a
    // 44-point cell becomes 44x44 at x 15, and the text then starts at x 74.
    if (m_image && !m_image->image().isNull()) {
        const QSizeF s = Image::size(m_image->image());
        const double h = std::min(s.height(), b.height());
        m_image->setFrame(QRectF(15, (b.height() - h) / 2, s.width() * (s.height() > 0 ? h / s.height() : 1), h));
        x = m_image->frame().right() + 15;
    }
    const double w = std::max(0.0, b.width() - x - 15);
    // Subtitle cells with a detail label put the title in 12-54% of the height and the detail in
    // 54-88%; other styles give both labels the full height.
    if (m_style == TableViewCellStyle::Subtitle && m_detail) {
        if (m_text)
            m_text->setFrame(QRectF(x, b.height() * 0.12, w, b.height() * 0.42));
        m_detail->setFrame(QRectF(x, b.height() * 0.54, w, b.height() * 0.34));
    } else {
        if (m_text)
            m_text->setFrame(QRectF(x, 0, w, b.height()));
        if (m_detail)
            m_detail->setFrame(QRectF(x, 0, w, b.height()));
    }
}

bool TableViewCell::touchesBegan(const QPointF &point)
{
    View::touchesBegan(point);
    TableView *table = tableView();
    // With no table, or with selection off, the touch is claimed only if the cell has a tap
    // gesture; otherwise the table highlights this row.
    if (!table || !table->allowsSelection())
        return hasTapGesture();
    table->cellTouchBegan(this);
    return true;
}

void TableViewCell::touchesEnded(const QPointF &point)
{
    View::touchesEnded(point);
    TableView *table = tableView();
    if (!table)
        return;
    // Lifting inside the cell is a tap; lifting outside only clears the highlight.
    if (bounds().contains(point))
        table->cellTouchEnded(this);
    else
        table->cellTouchBegan(nullptr);
}

void TableViewCell::touchesCancelled()
{
    View::touchesCancelled();
    if (TableView *table = tableView())
        table->cellTouchBegan(nullptr);
}

// ---------------------------------------------------------------------------------------------
// TableViewHeaderFooterView

TableViewHeaderFooterView::TableViewHeaderFooterView(const QString &text, bool grouped)
    : View(nullptr), m_grouped(grouped)
{
    // Grouped headers are clear, with small grey uppercase text; plain headers are a light bar
    // with bold text.
    setBackgroundColor(grouped ? Color::clear() : QColor(247, 247, 247));
    m_label = new Label(this);
    m_label->setText(grouped ? text.toUpper() : text);
    m_label->setFont(grouped ? Font::system(13) : Font::bold(15));
    m_label->setTextColor(grouped ? QColor(109, 109, 114) : QColor(51, 51, 51));
}

void TableViewHeaderFooterView::layoutSubviews()
{
    const QRectF b(QPointF(0, 0), frame().size());
    if (m_grouped)
        m_label->setFrame(QRectF(15, std::max(0.0, b.height() - 25), std::max(0.0, b.width() - 30), 20));
    else
        m_label->setFrame(QRectF(15, 0, std::max(0.0, b.width() - 30), b.height()));
}

// ---------------------------------------------------------------------------------------------
// TableView

QColor TableView::groupedBackgroundColor() { return QColor(239, 239, 244); }

TableView::TableView(TableViewStyle style, View *superview) : ScrollView(superview), m_style(style) { init(); }

TableView::TableView(const QRectF &frame, TableViewStyle style, View *superview)
    : ScrollView(frame, superview), m_style(style)
{
    init();
}

TableView::~TableView() = default;

void TableView::init()
{
    setBackgroundColor(m_style == TableViewStyle::Grouped ? groupedBackgroundColor() : QColor(Qt::white));
    // Vertical bounce stays on even when all the rows fit on screen.
    setAlwaysBounceVertical(true);
    setShowsHorizontalScrollIndicator(false);
}

void TableView::setDataSource(core::Weak<TableViewDataSource> dataSource) { m_dataSource = dataSource; }

void TableView::setDelegate(core::Weak<TableViewDelegate> delegate)
{
    m_delegate = delegate;
    // The same delegate also receives the scroll view's callbacks.
    ScrollView::setDelegate(core::Weak<ScrollViewDelegate>(delegate.get(), delegate.object()));
}

void TableView::setTableHeaderView(View *view)
{
    if (view == m_tableHeader)
        return;
    if (m_tableHeader) {
        m_tableHeader->removeFromSuperview();
        // The old header is removed and deleted later; setting the same view again does nothing.
        m_tableHeader->deleteLater();
    }
    m_tableHeader = view;
    if (view)
        addSubview(view);
    // Before the first load the new header waits; after it, the rows are moved by the header's
    // height at once.
    if (m_laidOut) {
        computeGeometry();
        layoutRows(false);
    }
}

void TableView::setTableFooterView(View *view)
{
    if (view == m_tableFooter)
        return;
    if (m_tableFooter) {
        m_tableFooter->removeFromSuperview();
        m_tableFooter->deleteLater();
    }
    m_tableFooter = view;
    if (view)
        addSubview(view);
    if (m_laidOut) {
        computeGeometry();
        layoutRows(false);
    }
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style)
{
    m_separatorStyle = style;
    // Only cells on show are updated; other cells get the style when layoutRows places them.
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it) {
        if (it.value())
            applySeparator(it.value(), it.key());
    }
}

void TableView::setSeparatorColor(const QColor &color)
{
    m_separatorColor = color;
    setSeparatorStyle(m_separatorStyle);
}

void TableView::registerNib(const Nib &nib, const QString &identifier)
{
    if (identifier.isEmpty())
        return;
    // Registering an identifier replaces any earlier nib or factory for it, so one identifier has
    // one source.
    m_classes.remove(identifier);
    m_nibs.insert(identifier, nib);
}

void TableView::registerClass(std::function<TableViewCell *()> factory, const QString &identifier)
{
    if (identifier.isEmpty() || !factory)
        return;
    m_nibs.remove(identifier);
    m_classes.insert(identifier, std::move(factory));
}

TableViewCell *TableView::dequeueReusableCellWithIdentifier(const QString &identifier)
{
    auto it = m_pool.find(identifier);
    if (it == m_pool.end())
        return nullptr;
    // Pool entries whose cell was deleted are skipped. The last live cell is reset and returned,
    // or null when none is left.
    while (!it->isEmpty()) {
        QPointer<TableViewCell> cell = it->takeLast();
        if (cell) {
            cell->prepareForReuse();
            return cell;
        }
    }
    return nullptr;
}

TableViewCell *TableView::dequeueReusableCellWithIdentifier(const QString &identifier, const IndexPath &)
{
    // Pooled cells come first; a new cell is made only when the pool is empty, from the factory or
    // nib registered for the identifier.
    if (TableViewCell *cell = dequeueReusableCellWithIdentifier(identifier))
        return cell;
    TableViewCell *cell = nullptr;
    if (auto f = m_classes.find(identifier); f != m_classes.end()) {
        cell = f.value()();
    } else if (auto n = m_nibs.find(identifier); n != m_nibs.end()) {
        View *v = n->instantiate();
        cell = qobject_cast<TableViewCell *>(v);
        // A nib view that is not a cell is deleted, and the call yields null.
        if (!cell && v) {
            qWarning() << "TableView: nib" << n->name() << "is not a table cell";
            delete v;
        }
    }
    if (!cell) {
        qWarning() << "TableView: no cell registered for" << identifier;
        return nullptr;
    }
    // The identifier is set so that the cell returns to this pool when it leaves view.
    cell->setReuseIdentifier(identifier);
    // Owned by the table from now on, even if the data source drops it.
    cell->setHidden(true);
    addSubview(cell);
    return cell;
}

int TableView::numberOfRowsInSection(int section) const
{
    if (section < 0 || section >= int(m_sections.size()))
        return 0;
    // Counts from the stored geometry, not from the data source, so the count changes only when
    // computeGeometry runs.
    return int(m_sections[size_t(section)].rowHeights.size());
}

double TableView::headerHeightFor(int section, const QString &title, bool hasView) const
{
    // A delegate that answers for header heights wins, with negative answers read as 0; next comes
    // a fixed height if one is set (>= 0), then the style default.
    if (auto *d = m_delegate.as<TableViewHeaderHeightDelegate>())
        return std::max(0.0, d->tableViewHeightForHeaderInSection(const_cast<TableView *>(this), section));
    if (m_sectionHeaderHeight >= 0)
        return m_sectionHeaderHeight;
    // Plain tables give a header height only for a view or a title. Grouped tables always leave a
    // gap, 38 points with a title and 18 without.
    if (m_style == TableViewStyle::Plain)
        return (hasView || !title.isEmpty()) ? kPlainHeaderHeight : 0;
    return title.isEmpty() ? kGroupedGapHeight : kGroupedTitleHeaderHeight;
}

double TableView::footerHeightFor(int section, bool hasView) const
{
    if (auto *d = m_delegate.as<TableViewFooterHeightDelegate>())
        return std::max(0.0, d->tableViewHeightForFooterInSection(const_cast<TableView *>(this), section));
    if (m_sectionFooterHeight >= 0)
        return m_sectionFooterHeight;
    // Plain footers take height only when there is a view; grouped sections always end with an
    // 18-point gap.
    if (m_style == TableViewStyle::Plain)
        return hasView ? kPlainHeaderHeight : 0;
    return kGroupedGapHeight;
}

void TableView::discardSectionViews()
{
    // Every computeGeometry builds header and footer views again, so the old ones are taken out
    // and deleted later.
    for (Section &s : m_sections) {
        for (View *v : {s.header.data(), s.footer.data()}) {
            if (v) {
                v->removeFromSuperview();
                v->deleteLater();
            }
        }
    }
}

void TableView::computeGeometry()
{
    discardSectionViews();
    m_sections.clear();
    TableViewDataSource *ds = m_dataSource.get();
    int sections = 0;
    if (ds) {
        auto *count = m_dataSource.as<TableViewSectionCountSource>();
        // A data source that gives no section count has one section; with no data source there are
        // none.
        sections = count ? std::max(0, count->numberOfSectionsInTableView(this)) : 1;
    }
    // The data source may go away while we ask it: re-read it for every call.
    const double width = frame().width();
    // Rows start below the table header, whose height is read from its current frame.
    double y = m_tableHeader ? m_tableHeader->frame().height() : 0;
    m_rowsTop = y;
    m_sections.resize(size_t(sections));
    // The loop also stops if the data source goes away during a callback, leaving the rest of
    // m_sections as resize made them.
    for (int s = 0; s < sections && m_dataSource; ++s) {
        Section &sec = m_sections[size_t(s)];
        sec.top = y;
        QString title;
        if (auto *t = m_dataSource.as<TableViewSectionTitleSource>())
            title = t->tableViewTitleForHeaderInSection(this, s);
        View *header = nullptr;
        if (auto *h = m_delegate.as<TableViewHeaderViewDelegate>())
            header = h->tableViewViewForHeaderInSection(this, s);
        // A section with a title but no delegate view gets a standard header view, which the table
        // owns like delegate views.
        if (!header && !title.isEmpty())
            header = new TableViewHeaderFooterView(title, m_style == TableViewStyle::Grouped);
        sec.headerHeight = headerHeightFor(s, title, header != nullptr);
        if (header) {
            sec.header = header;
            addSubview(header);
            header->setFrame(QRectF(0, y, width, sec.headerHeight));
        }
        y += sec.headerHeight;
        const int rows = m_dataSource ? std::max(0, m_dataSource->tableViewNumberOfRowsInSection(this, s)) : 0;
        sec.rowTops.reserve(size_t(rows));
        sec.rowHeights.reserve(size_t(rows));
        auto *heights = m_delegate.as<TableViewRowHeightDelegate>();
        for (int r = 0; r < rows; ++r) {
            // Row heights come from the delegate when it answers for them (a negative answer is
            // taken as 0); otherwise every row gets m_rowHeight. Example: a plain first section
            // with a 22-point header, three 44-point rows and no footer has row tops 22, 66 and
            // 110, and a bottom of 154.
            const double h = heights ? std::max(0.0, heights->tableViewHeightForRowAtIndexPath(this, {s, r})) : m_rowHeight;
            sec.rowTops.push_back(y);
            sec.rowHeights.push_back(h);
            y += h;
        }
        View *footer = nullptr;
        if (auto *f = m_delegate.as<TableViewFooterViewDelegate>())
            footer = f->tableViewViewForFooterInSection(this, s);
        sec.footerHeight = footerHeightFor(s, footer != nullptr);
        if (footer) {
            sec.footer = footer;
            addSubview(footer);
            footer->setFrame(QRectF(0, y, width, sec.footerHeight));
        }
        y += sec.footerHeight;
        sec.bottom = y;
    }
    m_rowsBottom = y;
    if (m_tableFooter)
        y += m_tableFooter->frame().height();
    // The content width follows the table's own width, so rows never cause horizontal scrolling.
    setContentSize(QSizeF(width, y));
    // A selection that falls outside the new counts is dropped.
    if (m_selected.isValid() && (m_selected.section >= numberOfSections() || m_selected.row >= numberOfRowsInSection(m_selected.section)))
        m_selected = IndexPath::invalid();
}

void TableView::enqueue(TableViewCell *cell)
{
    if (!cell)
        return;
    // A returned cell loses its highlight and stays hidden until it is reused.
    cell->setHighlighted(false);
    cell->setHidden(true);
    if (cell->reuseIdentifier().isEmpty()) {
        // Static cells stay with the table; other cells without identifier cannot be reused.
        if (!cell->property(kStaticCellProperty).toBool())
            cell->deleteLater();
        return;
    }
    auto &pool = m_pool[cell->reuseIdentifier()];
    // A cell that is already pooled is not added twice.
    if (!pool.contains(cell))
        pool.append(cell);
}

void TableView::applySeparator(TableViewCell *cell, const IndexPath &ip)
{
    bool shown = m_separatorStyle == TableViewCellSeparatorStyle::SingleLine;
    // Grouped sections have no line under their last row.
    if (shown && m_style == TableViewStyle::Grouped && ip.row == numberOfRowsInSection(ip.section) - 1)
        shown = false;
    cell->setSeparatorShown(shown, m_separatorColor);
}

void TableView::reloadData()
{
    // Calls made from inside a layout are ignored, so a data source that reloads from a callback
    // cannot recurse.
    if (m_inLayout)
        return;
    m_inLayout = true;
    // Marks the table as loaded: from now on, header, footer and row edits update the geometry at
    // once.
    m_laidOut = true;
    m_highlighted = IndexPath::invalid();
    computeGeometry();
    m_inLayout = false;
    // m_inLayout is cleared before layoutRows, which sets it again itself; reloadAll returns every
    // cell on show to the pools before the cells are asked for again.
    layoutRows(true);
}

void TableView::insertSections(const QList<int> &sections, bool)
{
    // Section edits reload the whole table; the indexes are not used.
    Q_UNUSED(sections);
    reloadData();
}

void TableView::deleteSections(const QList<int> &sections, bool)
{
    Q_UNUSED(sections);
    reloadData();
}

void TableView::insertRowsAtIndexPaths(const QList<IndexPath> &indexPaths, bool)
{
    // Keep the selection on the same row as it moves down.
    if (m_selected.isValid()) {
        int shift = 0;
        for (const IndexPath &ip : indexPaths) {
            // Example: with the selection at row 3, inserting rows 1 and 4 of its section gives a
            // shift of 1 for row 1, then row 4 <= 3 + 1 adds another, so the selection moves to
            // row 5.
            if (ip.section == m_selected.section && ip.row <= m_selected.row + shift)
                ++shift;
        }
        m_selected.row += shift;
    }
    // Rows added after the last one of their section move no row already shown: the cells on
    // show keep their content, and only rows coming into view get a cell.
    bool appendedOnly = m_laidOut && !m_inLayout && !indexPaths.isEmpty();
    for (const IndexPath &ip : indexPaths) {
        if (!appendedOnly)
            break;
        // Uses the counts from before the insert: each row at or past its section's old count
        // counts as appended.
        appendedOnly = ip.section >= 0 && ip.section < numberOfSections() && ip.row >= numberOfRowsInSection(ip.section);
    }
    if (!appendedOnly) {
        reloadData();
        return;
    }
    // Appending keeps the cells on show (reloadAll is false), so their content is not asked for
    // again.
    m_inLayout = true;
    computeGeometry();
    m_inLayout = false;
    layoutRows(false);
}

void TableView::deleteRowsAtIndexPaths(const QList<IndexPath> &indexPaths, bool)
{
    if (m_selected.isValid()) {
        int shift = 0;
        for (const IndexPath &ip : indexPaths) {
            // Deleting the selected row clears the selection; otherwise each deleted row above it
            // in its section moves it up by one.
            if (ip == m_selected) {
                m_selected = IndexPath::invalid();
                break;
            }
            if (ip.section == m_selected.section && ip.row < m_selected.row)
                ++shift;
        }
        if (m_selected.isValid())
            m_selected.row -= shift;
    }
    reloadData();
}

void TableView::deleteLeadingRows(int section, int count)
{
    if (section < 0 || section >= numberOfSections() || count <= 0)
        return;
    count = std::min(count, numberOfRowsInSection(section));
    if (count == 0)
        return;
    const Section &s = m_sections[size_t(section)];
    const double removedTop = s.rowTops.front();
    const double removedBottom = s.rowTops[size_t(count) - 1] + s.rowHeights[size_t(count) - 1];
    // The rows can go in place only if they lie wholly above the visible top and none of them has
    // a cell on show.
    bool inPlace = m_laidOut && !m_inLayout && removedBottom <= contentOffset().y();
    for (auto it = m_visible.cbegin(); inPlace && it != m_visible.cend(); ++it)
        inPlace = it.key().section != section || it.key().row >= count;
    if (!inPlace) {
        QList<IndexPath> rows;
        rows.reserve(count);
        for (int r = 0; r < count; ++r)
            rows.append(IndexPath{section, r});
        // Otherwise it falls back to a normal delete, which reloads everything.
        deleteRowsAtIndexPaths(rows, false);
        return;
    }
    // Maps an index path to where it lands after the removal: later rows move up by count, and
    // removed rows become invalid. With count 3, row 5 becomes row 2 and row 1 becomes invalid.
    auto shifted = [&](IndexPath ip) {
        if (ip.section == section && ip.row >= 0)
            ip = ip.row < count ? IndexPath::invalid() : IndexPath{section, ip.row - count};
        return ip;
    };
    m_selected = shifted(m_selected);
    m_highlighted = shifted(m_highlighted);
    QMap<IndexPath, QPointer<TableViewCell>> visible;
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it)
        visible.insert(shifted(it.key()), it.value());
    m_visible = visible;
    m_inLayout = true;
    computeGeometry();
    m_inLayout = false;
    // The content above the view shrank by the removed height, so the offset moves up by the same
    // amount and the rows on show stay still: removing 132 points of rows at offset 500 leaves
    // offset 368.
    shiftContent(QPointF(0, -(removedBottom - removedTop)));
    layoutRows(false);
}

void TableView::reloadRowsAtIndexPaths(const QList<IndexPath> &indexPaths, bool)
{
    Q_UNUSED(indexPaths);
    reloadData();
}

QRectF TableView::rectForRowAtIndexPath(const IndexPath &ip) const
{
    // Out-of-range paths give a null rectangle, which callers test with isNull.
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
        return {};
    const Section &s = m_sections[size_t(ip.section)];
    return QRectF(0, s.rowTops[size_t(ip.row)], frame().width(), s.rowHeights[size_t(ip.row)]);
}

QRectF TableView::rectForHeaderInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const Section &s = m_sections[size_t(section)];
    return QRectF(0, s.top, frame().width(), s.headerHeight);
}

QRectF TableView::rectForFooterInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const Section &s = m_sections[size_t(section)];
    return QRectF(0, s.bottom - s.footerHeight, frame().width(), s.footerHeight);
}

QRectF TableView::rectForSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const Section &s = m_sections[size_t(section)];
    return QRectF(0, s.top, frame().width(), s.bottom - s.top);
}

IndexPath TableView::indexPathForRowAtPoint(const QPointF &point) const
{
    for (int si = 0; si < numberOfSections(); ++si) {
        const Section &s = m_sections[size_t(si)];
        if (point.y() < s.top || point.y() >= s.bottom)
            continue;
        // Finds the last row whose top is at or above the point. A point in the header has no such
        // row, and a point in the footer falls past that row's bottom; both give invalid.
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), point.y());
        if (it == s.rowTops.begin())
            return IndexPath::invalid();
        const size_t r = size_t(it - s.rowTops.begin()) - 1;
        if (point.y() < s.rowTops[r] + s.rowHeights[r])
            return {si, int(r)};
        return IndexPath::invalid();
    }
    return IndexPath::invalid();
}

void TableView::scrollToRowAtIndexPath(const IndexPath &ip, TableViewScrollPosition position, bool animated)
{
    if (!m_laidOut)
        reloadData();
    const QRectF r = rectForRowAtIndexPath(ip);
    if (r.isNull())
        return;
    const double h = frame().height();
    QPointF target = contentOffset();
    switch (position) {
    case TableViewScrollPosition::None:
        // None scrolls only when the row is not wholly visible, and by the least distance: up to
        // the row's top or down to its bottom.
        if (r.top() >= target.y() && r.bottom() <= target.y() + h)
            return;
        target.setY(r.top() < target.y() ? r.top() : r.bottom() - h);
        break;
    case TableViewScrollPosition::Top:
        target.setY(r.top());
        break;
    case TableViewScrollPosition::Middle:
        target.setY(r.center().y() - h / 2);
        break;
    case TableViewScrollPosition::Bottom:
        target.setY(r.bottom() - h);
        break;
    }
    // The target is clamped, so the table never comes to rest past its content.
    target.setY(qBound(minimumOffset().y(), target.y(), maximumOffset().y()));
    setContentOffset(target, animated);
}

// Only rows with a cell on show answer; other rows give null.
TableViewCell *TableView::cellForRowAtIndexPath(const IndexPath &ip) const { return m_visible.value(ip).data(); }

QList<TableViewCell *> TableView::visibleCells() const
{
    QList<TableViewCell *> out;
    for (const auto &c : m_visible) {
        if (c)
            out << c.data();
    }
    return out;
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const
{
    QList<IndexPath> out;
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it) {
        if (it.value())
            out << it.key();
    }
    return out;
}

IndexPath TableView::indexPathForCell(const TableViewCell *cell) const
{
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it) {
        if (it.value() == cell)
            return it.key();
    }
    return IndexPath::invalid();
}

View *TableView::headerViewForSection(int section) const
{
    return section >= 0 && section < numberOfSections() ? m_sections[size_t(section)].header.data() : nullptr;
}

View *TableView::footerViewForSection(int section) const
{
    return section >= 0 && section < numberOfSections() ? m_sections[size_t(section)].footer.data() : nullptr;
}

int TableView::cellCount() const
{
    int n = 0;
    // Counts every cell the table owns, including pooled, hidden and static cells.
    for (QObject *o : children()) {
        if (qobject_cast<TableViewCell *>(o))
            ++n;
    }
    return n;
}

void TableView::placeTableHeaderFooter()
{
    const double width = frame().width();
    if (m_tableHeader)
        m_tableHeader->setFrame(QRectF(0, 0, width, m_tableHeader->frame().height()));
    // The table footer follows the last section, at m_rowsBottom.
    if (m_tableFooter)
        m_tableFooter->setFrame(QRectF(0, m_rowsBottom, width, m_tableFooter->frame().height()));
}

void TableView::placeSectionViews(const QRectF &visible)
{
    const double width = frame().width();
    // The pin line is the top of the visible area, just below the content inset.
    const double pinTop = contentOffset().y() + contentInset().top;
    for (int si = 0; si < numberOfSections(); ++si) {
        Section &s = m_sections[size_t(si)];
        if (View *h = s.header) {
            // Example: for a section spanning y 100-400 with a 22-point header and no footer, at
            // offset 200 the header sits at 200. At offset 390 it stops at 378 and moves up with
            // its section.
            double y = s.top;
            // Plain tables keep the header of the section under the top edge in view.
            if (m_style == TableViewStyle::Plain)
                y = std::max(s.top, std::min(pinTop, s.bottom - s.footerHeight - s.headerHeight));
            const bool wasShown = h->property("ui_displayed").toBool();
            const bool shown = s.headerHeight > 0 && visible.intersects(QRectF(0, y, width, s.headerHeight));
            h->setFrame(QRectF(0, y, width, s.headerHeight));
            h->setHidden(s.headerHeight <= 0);
            // Raised so that a pinned header covers the rows scrolling under it.
            h->raise();
            h->setProperty("ui_displayed", shown);
            // willDisplay is sent once each time a header comes into view; a dynamic property on
            // the header tracks whether it was shown.
            if (shown && !wasShown) {
                if (auto *d = m_delegate.as<TableViewWillDisplayHeaderDelegate>())
                    d->tableViewWillDisplayHeaderViewForSection(this, h, si);
            }
        }
        if (View *f = s.footer) {
            f->setFrame(QRectF(0, s.bottom - s.footerHeight, width, s.footerHeight));
            f->setHidden(s.footerHeight <= 0);
        }
    }
}

void TableView::layoutRows(bool reloadAll)
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    // The data source may delete the table while it hands out a cell; the guard lets the method
    // stop without touching the table.
    QPointer<TableView> self(this);
    const double width = frame().width();
    const QRectF visible(contentOffset().x(), contentOffset().y(), width, frame().height());

    // Rows in view.
    QList<IndexPath> wanted;
    for (int si = 0; si < numberOfSections(); ++si) {
        const Section &s = m_sections[size_t(si)];
        if (s.bottom <= visible.top() || s.top >= visible.bottom())
            continue;
        auto first = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), visible.top());
        // Starts at the last row whose top is at or above the visible top, which may be partly
        // hidden.
        size_t r = first == s.rowTops.begin() ? 0 : size_t(first - s.rowTops.begin()) - 1;
        for (; r < s.rowTops.size() && s.rowTops[r] < visible.bottom(); ++r) {
            // Zero-height rows get no cell. Example: with 44-point rows from y 0 and a view of y
            // 100-200, rows 2 (88-132) to 4 (176-220) are wanted.
            if (s.rowHeights[r] > 0 && s.rowTops[r] + s.rowHeights[r] > visible.top())
                wanted << IndexPath{si, int(r)};
        }
    }

    // Cells of rows that left the view (every cell on a full reload) wait for reuse.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        // Entries whose cell was deleted are dropped here too.
        if (reloadAll || !wanted.contains(it.key()) || !it.value()) {
            enqueue(it.value());
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }

    for (const IndexPath &ip : wanted) {
        TableViewCell *cell = m_visible.value(ip);
        if (!cell) {
            // Without a data source, the remaining rows stay empty.
            if (!m_dataSource)
                break;
            cell = m_dataSource->tableViewCellForRowAtIndexPath(this, ip);
            if (!self)
                return;
            if (!cell)
                continue;
            // A cell made elsewhere is adopted by the table.
            if (cell->parentWidget() != this)
                addSubview(cell);
            // A data source that hands out a cell already on show moves it.
            for (auto it = m_visible.begin(); it != m_visible.end(); ++it) {
                if (it.value() == cell) {
                    m_visible.erase(it);
                    break;
                }
            }
            // A cell handed out again is taken off every pool, so it cannot be dequeued twice.
            for (auto &pool : m_pool)
                pool.removeAll(cell);
            m_visible.insert(ip, cell);
        }
        // Every wanted cell, new or kept, gets its frame, separator and selection state refreshed
        // and is shown.
        cell->setFrame(rectForRowAtIndexPath(ip));
        applySeparator(cell, ip);
        cell->setSelected(ip == m_selected);
        cell->setHighlighted(ip == m_highlighted);
        cell->setHidden(false);
    }
    placeSectionViews(visible);
    placeTableHeaderFooter();
    m_inLayout = false;
    // Emitted after the flag is cleared, so listeners may start another layout.
    emit didLayoutRows();
}

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    if (m_inLayout)
        return;
    if (!m_laidOut) {
        // The first layout with a data source loads the rows.
        if (m_dataSource)
            reloadData();
        return;
    }
    // After a width change, the content width is kept equal to the table's width.
    if (contentSize().width() != frame().width())
        setContentSize(QSizeF(frame().width(), contentSize().height()));
    layoutRows(false);
}

void TableView::selectRowAtIndexPath(const IndexPath &ip, bool animated, TableViewScrollPosition position)
{
    if (m_selected.isValid() && m_selected != ip) {
        if (TableViewCell *old = cellForRowAtIndexPath(m_selected))
            old->setSelected(false, animated);
    }
    // A path that has no row clears the selection.
    m_selected = rectForRowAtIndexPath(ip).isNull() ? IndexPath::invalid() : ip;
    if (TableViewCell *cell = cellForRowAtIndexPath(m_selected))
        cell->setSelected(true, animated);
    // Scrolling happens only for a valid selection and a position other than None.
    if (m_selected.isValid() && position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(m_selected, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath &ip, bool animated)
{
    if (TableViewCell *cell = cellForRowAtIndexPath(ip))
        cell->setSelected(false, animated);
    if (ip == m_selected)
        m_selected = IndexPath::invalid();
}

void TableView::tapRowAtIndexPath(const IndexPath &ip)
{
    if (!m_allowsSelection || rectForRowAtIndexPath(ip).isNull())
        return;
    QPointer<TableView> self(this);
    // The old row is deselected and reported first; if the delegate deletes the table, the tap
    // stops there.
    if (m_selected.isValid() && m_selected != ip) {
        const IndexPath old = m_selected;
        deselectRowAtIndexPath(old, false);
        if (auto *d = m_delegate.as<TableViewDidDeselectDelegate>())
            d->tableViewDidDeselectRowAtIndexPath(this, old);
        if (!self)
            return;
    }
    // Tapping the selected row again still reports didSelect.
    selectRowAtIndexPath(ip, false, TableViewScrollPosition::None);
    if (auto *d = m_delegate.as<TableViewDidSelectDelegate>())
        d->tableViewDidSelectRowAtIndexPath(this, ip);
}

void TableView::cellTouchBegan(TableViewCell *cell)
{
    // Only one row is highlighted at a time, and null clears it; a cell that is not on show gets
    // no highlight.
    if (TableViewCell *old = cellForRowAtIndexPath(m_highlighted))
        old->setHighlighted(false);
    m_highlighted = cell ? indexPathForCell(cell) : IndexPath::invalid();
    if (cell && m_highlighted.isValid())
        cell->setHighlighted(true);
}

void TableView::cellTouchEnded(TableViewCell *cell)
{
    const IndexPath ip = indexPathForCell(cell);
    // The highlight is cleared before the tap is handled.
    cellTouchBegan(nullptr);
    if (ip.isValid())
        tapRowAtIndexPath(ip);
}

// ---------------------------------------------------------------------------------------------
// TableViewController

TableViewController::TableViewController(TableViewStyle style, QObject *parent)
    : ViewController(parent), m_style(style)
{
}

TableViewController::~TableViewController() = default;

void TableViewController::loadView()
{
    auto *table = new TableView(Screen::main().bounds(), m_style);
    // The controller is its own data source and delegate.
    table->setDataSource(this);
    table->setDelegate(this);
    setView(table);
}

TableView *TableViewController::tableView() { return qobject_cast<TableView *>(view()); }

void TableViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Coming back to the list clears the row that was tapped.
    if (TableView *table = tableView(); table && table->indexPathForSelectedRow().isValid())
        table->deselectRowAtIndexPath(table->indexPathForSelectedRow(), animated);
}

void TableViewController::addStaticSection(const QList<TableViewCell *> &cells)
{
    QList<QPointer<TableViewCell>> section;
    TableView *table = tableView();
    for (TableViewCell *c : cells) {
        // Static cells have no identifier, and the property marks them, so enqueue keeps them
        // rather than deleting them.
        c->setReuseIdentifier({});
        c->setProperty(kStaticCellProperty, true);
        c->setHidden(true);
        table->addSubview(c);
        section << c;
    }
    m_static << section;
}

QList<TableViewCell *> TableViewController::staticCells(int section) const
{
    QList<TableViewCell *> out;
    for (const auto &c : m_static.value(section)) {
        if (c)
            out << c.data();
    }
    return out;
}

// At least one section is reported; it is empty when no static section was added.
int TableViewController::numberOfSectionsInTableView(TableView *) { return std::max<int>(1, int(m_static.size())); }

int TableViewController::tableViewNumberOfRowsInSection(TableView *, int section)
{
    return int(m_static.value(section).size());
}

TableViewCell *TableViewController::tableViewCellForRowAtIndexPath(TableView *, const IndexPath &indexPath)
{
    // Out-of-range sections or rows give null through value's defaults, and layoutRows skips a
    // null cell.
    return m_static.value(indexPath.section).value(indexPath.row).data();
}

} // namespace ui
