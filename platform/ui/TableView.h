#pragma once
#include "platform/core/Weak.h"
#include "platform/ui/Registry.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <QHash>
#include <QMap>
#include <functional>
#include <vector>

namespace ui {

class ImageView;
class Label;
class TableView;

// A row of a table: section and row, both counted from 0.
struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath &) const = default;
    bool isValid() const { return section >= 0 && row >= 0; }
    static IndexPath invalid() { return {-1, -1}; }
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellStyle { Default, Subtitle };
enum class TableViewCellSelectionStyle { None, Default };
enum class TableViewCellSeparatorStyle { None, SingleLine };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

// One row's view: a content view for the row's own subviews, optional text and image, the
// selection highlight and the separator line under it. Dequeued and reused by its identifier.
class TableViewCell : public View {
    Q_OBJECT
public:
    explicit TableViewCell(const QString &reuseIdentifier = {}, TableViewCellStyle style = TableViewCellStyle::Default);
    ~TableViewCell() override;

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(const QString &identifier) { m_reuseIdentifier = identifier; }
    // Put row content here: it takes the cell's bounds.
    View *contentView() const { return m_content; }
    // Made on first use.
    Label *textLabel();
    Label *detailTextLabel();
    ImageView *imageView();

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { m_selectionStyle = style; }
    // Left and right insets of the separator line.
    double separatorInsetLeft() const { return m_separatorLeft; }
    void setSeparatorInset(double left, double right = 0);

    // The table that shows the cell (null while it waits for reuse or was never shown).
    TableView *tableView() const;
    // Before the cell is handed out again by a dequeue.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    bool touchesBegan(const QPointF &point) override;
    void touchesEnded(const QPointF &point) override;
    void touchesCancelled() override;

protected:
    friend class TableView;
    void setSeparatorShown(bool shown, const QColor &color);

private:
    void refreshBackground();
    QString m_reuseIdentifier;
    TableViewCellStyle m_style;
    View *m_content = nullptr;
    View *m_selectedBackground = nullptr;
    View *m_separator = nullptr;
    Label *m_text = nullptr;
    Label *m_detail = nullptr;
    ImageView *m_image = nullptr;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_separatorShown = false;
    double m_separatorLeft = 15, m_separatorRight = 0;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Default;
};

// The view of a section title: a text label over a tint-coloured background.
class TableViewHeaderFooterView : public View {
    Q_OBJECT
public:
    explicit TableViewHeaderFooterView(const QString &text = {}, bool grouped = false);
    Label *textLabel() const { return m_label; }
    QColor tintColor() const { return backgroundColor(); }
    void setTintColor(const QColor &color) { setBackgroundColor(color); }
    void layoutSubviews() override;

private:
    Label *m_label = nullptr;
    bool m_grouped;
};

// The rows a table shows. Both methods are required.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int tableViewNumberOfRowsInSection(TableView *tableView, int section) = 0;
    // A cell for the row, normally from dequeueReusableCell; null leaves the row empty.
    virtual TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) = 0;
};

// Optional data-source methods, each asked for with dynamic_cast.
class TableViewSectionCountSource {
public:
    virtual ~TableViewSectionCountSource() = default;
    virtual int numberOfSectionsInTableView(TableView *tableView) = 0;
};
class TableViewSectionTitleSource {
public:
    virtual ~TableViewSectionTitleSource() = default;
    // Empty: no title.
    virtual QString tableViewTitleForHeaderInSection(TableView *tableView, int section) = 0;
};

// The table's delegate; it also hears the scroll callbacks (all optional, as on the scroll view).
class TableViewDelegate : public ScrollViewDelegate {
};

// Optional delegate methods, each its own interface, asked for with dynamic_cast.
class TableViewRowHeightDelegate {
public:
    virtual ~TableViewRowHeightDelegate() = default;
    virtual double tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) = 0;
};
class TableViewHeaderViewDelegate {
public:
    virtual ~TableViewHeaderViewDelegate() = default;
    // A new view for the section header (the table owns it), or null.
    virtual View *tableViewViewForHeaderInSection(TableView *tableView, int section) = 0;
};
class TableViewHeaderHeightDelegate {
public:
    virtual ~TableViewHeaderHeightDelegate() = default;
    virtual double tableViewHeightForHeaderInSection(TableView *tableView, int section) = 0;
};
class TableViewFooterViewDelegate {
public:
    virtual ~TableViewFooterViewDelegate() = default;
    virtual View *tableViewViewForFooterInSection(TableView *tableView, int section) = 0;
};
class TableViewFooterHeightDelegate {
public:
    virtual ~TableViewFooterHeightDelegate() = default;
    virtual double tableViewHeightForFooterInSection(TableView *tableView, int section) = 0;
};
class TableViewWillDisplayHeaderDelegate {
public:
    virtual ~TableViewWillDisplayHeaderDelegate() = default;
    virtual void tableViewWillDisplayHeaderViewForSection(TableView *tableView, View *view, int section) = 0;
};
class TableViewDidSelectDelegate {
public:
    virtual ~TableViewDidSelectDelegate() = default;
    virtual void tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) = 0;
};
class TableViewDidDeselectDelegate {
public:
    virtual ~TableViewDidDeselectDelegate() = default;
    virtual void tableViewDidDeselectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) = 0;
};

// A vertical list of rows in sections, on a scroll view. Geometry (every height, asked in row
// order) is computed on reloadData and on inserts and deletes; only the rows in view hold cells,
// which are dequeued by identifier and go back to the reuse pool when they leave the view.
// Plain tables keep the header of the top section pinned; grouped tables have a grey
// background and gaps between sections.
class TableView : public ScrollView {
    Q_OBJECT
public:
    explicit TableView(TableViewStyle style = TableViewStyle::Plain, View *superview = nullptr);
    TableView(const QRectF &frame, TableViewStyle style, View *superview = nullptr);
    ~TableView() override;

    static constexpr double kDefaultRowHeight = 44;
    static QColor groupedBackgroundColor();

    TableViewStyle style() const { return m_style; }

    core::Weak<TableViewDataSource> dataSource() const { return m_dataSource; }
    void setDataSource(core::Weak<TableViewDataSource> dataSource);
    core::Weak<TableViewDelegate> tableDelegate() const { return m_delegate; }
    // Also the scroll view's delegate.
    void setDelegate(core::Weak<TableViewDelegate> delegate);

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height) { m_rowHeight = height; }
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height) { m_sectionHeaderHeight = height; }
    double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double height) { m_sectionFooterHeight = height; }

    // Header and footer of the whole table, owned by the table; a replaced one is deleted.
    View *tableHeaderView() const { return m_tableHeader; }
    void setTableHeaderView(View *view);
    View *tableFooterView() const { return m_tableFooter; }
    void setTableFooterView(View *view);

    TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    QColor separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const QColor &color);
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool on) { m_allowsSelection = on; }

    // Reuse.
    void registerNib(const Nib &nib, const QString &identifier);
    void registerClass(std::function<TableViewCell *()> factory, const QString &identifier);
    template <typename T>
    void registerClass(const QString &identifier)
    {
        registerClass([] { return static_cast<TableViewCell *>(new T); }, identifier);
    }
    // A waiting cell of that identifier, else null.
    TableViewCell *dequeueReusableCellWithIdentifier(const QString &identifier);
    // A waiting cell, else a new one from the registered nib or class (null when none is).
    TableViewCell *dequeueReusableCellWithIdentifier(const QString &identifier, const IndexPath &indexPath);

    // Data.
    void reloadData();
    int numberOfSections() const { return int(m_sections.size()); }
    int numberOfRowsInSection(int section) const;
    // The data source must already answer the new counts.
    void insertSections(const QList<int> &sections, bool animated = false);
    void deleteSections(const QList<int> &sections, bool animated = false);
    void insertRowsAtIndexPaths(const QList<IndexPath> &indexPaths, bool animated = false);
    void deleteRowsAtIndexPaths(const QList<IndexPath> &indexPaths, bool animated = false);
    void reloadRowsAtIndexPaths(const QList<IndexPath> &indexPaths, bool animated = false);
    // Removes the first `count` rows of a section (the data source already answers without them).
    // When none of them is on show, the rows on show stay where they are on screen (the content
    // offset moves up by the removed height) and keep their cells: nothing is laid out or painted
    // again. Otherwise it is deleteRowsAtIndexPaths.
    void deleteLeadingRows(int section, int count);

    // Geometry in content coordinates.
    QRectF rectForRowAtIndexPath(const IndexPath &indexPath) const;
    QRectF rectForHeaderInSection(int section) const;
    QRectF rectForFooterInSection(int section) const;
    QRectF rectForSection(int section) const;
    IndexPath indexPathForRowAtPoint(const QPointF &point) const;
    void scrollToRowAtIndexPath(const IndexPath &indexPath, TableViewScrollPosition position, bool animated);

    // Cells of the rows in view.
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) const;
    QList<TableViewCell *> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    IndexPath indexPathForCell(const TableViewCell *cell) const;
    View *headerViewForSection(int section) const;
    View *footerViewForSection(int section) const;
    // Every cell the table holds, shown or waiting for reuse.
    int cellCount() const;

    // Selection.
    IndexPath indexPathForSelectedRow() const { return m_selected; }
    // The program's own selection: no delegate call.
    void selectRowAtIndexPath(const IndexPath &indexPath, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath &indexPath, bool animated);
    // A tap on a row, as the user's finger would (tests; the cells call it).
    void tapRowAtIndexPath(const IndexPath &indexPath);

    void layoutSubviews() override;

signals:
    // After every layout of the rows in view (the refresh header listens).
    void didLayoutRows();

private:
    friend class TableViewCell;
    struct Section {
        double top = 0;
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<double> rowTops; // content y of each row
        std::vector<double> rowHeights;
        double bottom = 0;
        QPointer<View> header;
        QPointer<View> footer;
    };
    void init();
    void computeGeometry();
    void discardSectionViews();
    void enqueue(TableViewCell *cell);
    void layoutRows(bool reloadAll);
    void placeTableHeaderFooter();
    void placeSectionViews(const QRectF &visible);
    void applySeparator(TableViewCell *cell, const IndexPath &ip);
    void cellTouchBegan(TableViewCell *cell);
    void cellTouchEnded(TableViewCell *cell);
    double headerHeightFor(int section, const QString &title, bool hasView) const;
    double footerHeightFor(int section, bool hasView) const;

    TableViewStyle m_style;
    core::Weak<TableViewDataSource> m_dataSource;
    core::Weak<TableViewDelegate> m_delegate;
    double m_rowHeight = kDefaultRowHeight;
    double m_sectionHeaderHeight = -1; // -1: by style
    double m_sectionFooterHeight = -1;
    QPointer<View> m_tableHeader, m_tableFooter;
    TableViewCellSeparatorStyle m_separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    QColor m_separatorColor = QColor(200, 199, 204);
    bool m_allowsSelection = true;

    std::vector<Section> m_sections;
    double m_rowsTop = 0;    // below the table header
    double m_rowsBottom = 0; // above the table footer
    QMap<IndexPath, QPointer<TableViewCell>> m_visible;
    QHash<QString, QList<QPointer<TableViewCell>>> m_pool;
    QHash<QString, Nib> m_nibs;
    QHash<QString, std::function<TableViewCell *()>> m_classes;
    IndexPath m_selected = IndexPath::invalid();
    IndexPath m_highlighted = IndexPath::invalid();
    bool m_laidOut = false;
    bool m_inLayout = false;
};

// A screen whose root view is a table; it is the table's data source and delegate. Without
// rows of its own it shows its static cells (sections of cells made in code).
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate,
                            public TableViewSectionCountSource {
    Q_OBJECT
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain, QObject *parent = nullptr);
    ~TableViewController() override;

    TableView *tableView();
    // Static content: a section of ready cells (owned by the controller's table).
    void addStaticSection(const QList<TableViewCell *> &cells);
    QList<TableViewCell *> staticCells(int section) const;

    int numberOfSectionsInTableView(TableView *tableView) override;
    int tableViewNumberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    TableViewStyle m_style;
    QList<QList<QPointer<TableViewCell>>> m_static;
};

} // namespace ui
