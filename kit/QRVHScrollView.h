#pragma once
#include "kit/QRVBaseView.h"
#include "kit/QRVTableViewCell.h"
#include "platform/ui/ScrollView.h"

#include <QMap>
#include <QPointer>
#include <vector>

class QRVHScrollView;
class QRVHScrollViewCell;

// The columns of a column view: their number, widths and cells.
class QRVHScrollViewDelegate {
public:
    virtual ~QRVHScrollViewDelegate() = default;
    virtual qint64 numberColumnCountHScrollView(QRVHScrollView *hScrollView) = 0;
    virtual double hScrollViewWidthForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) = 0;
    // A cell for the column (normally from dequeueReusableCellWithIdentifier), or null to leave
    // the column empty. The column view takes the cell.
    virtual QRVHScrollViewCell *hScrollViewCellForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) = 0;
};

// Optional: a column was tapped.
class QRVHScrollViewSelectDelegate {
public:
    virtual ~QRVHScrollViewSelectDelegate() = default;
    virtual void hScrollViewDidSelectColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) = 0;
};

// One column of a column view: cellIndex is the column it shows; selectBackgroundColor (when
// valid) replaces the column view's highlight colour.
class QRVHScrollViewCell : public QRVViewCell {
    Q_OBJECT
public:
    using QRVViewCell::QRVViewCell;
    QColor selectBackgroundColor() const { return m_selectBackgroundColor; }
    void setSelectBackgroundColor(const QColor &color) { m_selectBackgroundColor = color; }
    qint64 cellIndex() const { return m_cellIndex; }
    void setCellIndex(qint64 index) { m_cellIndex = index; }

private:
    QColor m_selectBackgroundColor;
    qint64 m_cellIndex = 0;
};

// A horizontal table of columns of individual widths: cells exist only for the columns in view,
// cells that leave the view are kept for reuse by identifier, the column under the finger is
// highlighted, and a tap on a column is reported. Its delegate is not owned (the scroll view's
// own delegate is a separate, unrelated setting).
class QRVHScrollView : public ui::ScrollView {
    Q_OBJECT
public:
    // A visible range: first column and count.
    struct Range {
        qint64 location = 0;
        qint64 length = 0;
        bool operator==(const Range &) const = default;
    };

    explicit QRVHScrollView(ui::View *superview = nullptr);
    explicit QRVHScrollView(const QRectF &frame, ui::View *superview = nullptr);
    ~QRVHScrollView() override;

    core::Weak<QRVHScrollViewDelegate> delegate() const { return m_delegate; }
    // Nothing loads until reloadData.
    void setDelegate(core::Weak<QRVHScrollViewDelegate> delegate) { m_delegate = delegate; }
    void reloadData();

    void registerNib(const ui::Nib &nib, const QString &identifier);
    void registerClass(std::function<ui::View *()> factory, const QString &identifier);
    template <typename T>
    void registerClass(const QString &identifier)
    {
        registerClass([] { return static_cast<ui::View *>(new T); }, identifier);
    }
    // A cached cell of that identifier, or a new one.
    QRVHScrollViewCell *dequeueReusableCellWithIdentifier(const QString &identifier);
    // A new cell for the identifier, or null when the identifier gives no column cell.
    QRVHScrollViewCell *forCellReuseIdentifier(const QString &identifier);

    QColor selectBackgroundColor() const { return m_selectBackgroundColor; }
    void setSelectBackgroundColor(const QColor &color) { m_selectBackgroundColor = color; }

    // Geometry and the visible columns.
    void resetContentSize();
    Range displayRange() const;
    Range visibleRange() const { return m_visibleRange; }
    QRectF rectForCellAtColumn(qint64 column) const;
    QRVHScrollViewCell *cellForColumn(qint64 column) const;
    QList<QRVHScrollViewCell *> visibleCells() const;
    qsizetype cachedCellCount() const { return m_cacheCells.size(); }

    void layoutSubviews() override;
    bool touchesBegan(const QPointF &point) override;
    void touchesEnded(const QPointF &point) override;
    void touchesCancelled() override;

protected:
    void layoutNeedDisplayCells();
    void addCell(QRVHScrollViewCell *cell, qint64 column);
    void updateVisibleCell(QRVHScrollViewCell *cell, qint64 column);
    void enqueueCell(QRVHScrollViewCell *cell);
    void cleanUnusedCellsWithDispalyRange(const Range &range);
    void beginLayoutCells() { m_isLayoutCells = false; }
    void endLayoutCells() { m_isLayoutCells = true; }
    bool canBeginLayoutCells() const { return m_isLayoutCells; }

private:
    void init();
    void clearHighlights();

    core::Weak<QRVHScrollViewDelegate> m_delegate;
    std::vector<float> m_cellWidths;
    QMap<qint64, float> m_cellXOffsets; // right edge of each column
    qint64 m_cellNumbers = 0;
    QList<QPointer<QRVHScrollViewCell>> m_cacheCells;
    QMap<qint64, QRVHScrollViewCell *> m_visibleCellsMap;
    // Cells dequeued during a pass; those the delegate does not hand back are dropped.
    QList<QPointer<QRVHScrollViewCell>> m_handedOut;
    bool m_inPass = false;
    bool m_isLayoutCells = false;
    double m_width = 0;
    double m_x = 0;
    Range m_visibleRange;
    QRVCellRegistry m_identifierdict;
    QColor m_selectBackgroundColor;
};

// A table cell that hosts a column view over its content view and turns a column tap into the
// row's column selection; subclasses supply the columns.
class QRVTableViewHScrollCell : public QRVTableViewCell, public QRVHScrollViewDelegate, public QRVHScrollViewSelectDelegate {
    Q_OBJECT
public:
    explicit QRVTableViewHScrollCell(const QString &reuseIdentifier = {}, ui::View *superview = nullptr);
    ~QRVTableViewHScrollCell() override;

    QRVHScrollView *hScrollView() const { return m_hScrollView; }
    void awakeFromNib() override;
    // The base's update, then the columns reload.
    void update(const QVariant &data) override;
    void layoutSubviews() override;

    qint64 numberColumnCountHScrollView(QRVHScrollView *hScrollView) override;
    double hScrollViewWidthForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;
    QRVHScrollViewCell *hScrollViewCellForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;
    void hScrollViewDidSelectColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;

private:
    QRVHScrollView *m_hScrollView = nullptr;
};

// A table cell whose content scrolls sideways: subviews added to it go into its scroll view.
class QRVHScrollTableViewCell : public QRVTableViewCell {
    Q_OBJECT
public:
    explicit QRVHScrollTableViewCell(const QString &reuseIdentifier = {}, ui::View *superview = nullptr);

    ui::ScrollView *scrollView() const { return m_scrollView; }
    void awakeFromNib() override;
    // Into the scroll view instead of the cell.
    void addSubview(ui::View *view);
    QList<ui::View *> subviews() const;
    void setContentWidth(double width);
    void layoutSubviews() override;

private:
    ui::ScrollView *m_scrollView = nullptr;
};
