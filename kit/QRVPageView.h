#pragma once
#include "kit/QRVBaseView.h"
#include "kit/QRVTableViewCell.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

#include <QPointer>

class QRVPageView;
class QRVPageViewCell;

// The pages of a page view: their number and a cell for each.
class QRVPageViewDelegate {
public:
    virtual ~QRVPageViewDelegate() = default;
    virtual qint64 numberPageCountPageView(QRVPageView *pageView) = 0;
    // A cell for the page (normally from dequeueReusableCellWithIdentifier), or null. The page
    // view takes the cell.
    virtual QRVPageViewCell *pageViewCellForPageAtIndex(QRVPageView *pageView, qint64 index) = 0;
};

// Optional: the current page was tapped.
class QRVPageViewSelectDelegate {
public:
    virtual ~QRVPageViewSelectDelegate() = default;
    virtual void pageViewDidSelectPageAtIndex(QRVPageView *pageView, qint64 index) = 0;
};

// Optional: a page became current.
class QRVPageViewShowDelegate {
public:
    virtual ~QRVPageViewShowDelegate() = default;
    virtual void pageViewDidShowPageAtIndex(QRVPageView *pageView, qint64 index) = 0;
};

// One page of a page view; pageIndex is the page it shows now.
class QRVPageViewCell : public QRVViewCell {
    Q_OBJECT
public:
    using QRVViewCell::QRVViewCell;
    qint64 pageIndex() const { return m_pageIndex; }
    void setPageIndex(qint64 index) { m_pageIndex = index; }

private:
    qint64 m_pageIndex = 0;
};

// A page that shows one image filling it (layout "QRVPageViewImageCell").
class QRVPageViewImageCell : public QRVPageViewCell {
    Q_OBJECT
public:
    explicit QRVPageViewImageCell(ui::View *superview = nullptr);
    ui::ImageView *contentImage() const { return m_contentImage; }
    void layoutSubviews() override;

private:
    QPointer<ui::ImageView> m_contentImage;
};

// Full-width pages swiped endlessly in both directions: the current page sits in the middle of a
// paging scroll area three pages wide between its predecessor and its successor; reaching either
// side rebuilds the three around the new page and jumps back to the middle. Page cells are
// recycled by reuse identifier. An owner turns the page by scrolling the scroll view to twice its
// width, animated.
class QRVPageView : public ui::View, public ui::ScrollViewDelegate {
    Q_OBJECT
public:
    explicit QRVPageView(ui::View *superview = nullptr);
    explicit QRVPageView(const QRectF &frame, ui::View *superview = nullptr);
    ~QRVPageView() override;

    // The set-up (made once; construction runs it).
    virtual void awakeFromNib();

    core::Weak<QRVPageViewDelegate> delegate() const { return m_delegate; }
    // Stores the delegate (not owned), then reloads.
    void setDelegate(core::Weak<QRVPageViewDelegate> delegate);
    // Back to page 0 with the delegate's pages.
    void reloadData();

    void registerNib(const ui::Nib &nib, const QString &identifier);
    void registerClass(std::function<ui::View *()> factory, const QString &identifier);
    template <typename T>
    void registerClass(const QString &identifier)
    {
        registerClass([] { return static_cast<ui::View *>(new T); }, identifier);
    }
    // A cached cell of that identifier, or a new one.
    QRVPageViewCell *dequeueReusableCellWithIdentifier(const QString &identifier);
    // A new cell for the identifier, or null when the identifier gives no page cell.
    QRVPageViewCell *forCellReuseIdentifier(const QString &identifier);
    // The cell on show for the page, or null.
    QRVPageViewCell *cellForRowAtIndex(qint64 index) const;

    qint64 pageCount() const;
    qint64 currentPageIndex() const { return m_currentPageIndex; }
    virtual void setPageIndex(qint64 index);
    // One step past either end wraps round: -1 gives count - 1, count gives 0.
    virtual qint64 getValidPageIndex(qint64 index) const;
    static QString getCellKey(qint64 index);

    ui::ScrollView *scrollView() const { return m_scrollView; }
    ui::PageControl *pageControl() const { return m_pageControl; }
    // The cells on show, left to right.
    QList<QRVPageViewCell *> contentViews() const { return m_contentViews; }

    void scrollViewDidScroll(ui::ScrollView *scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView *scrollView) override;
    void contentViewTapAction();

    void layoutSubviews() override;

protected:
    // Rebuilds the cells around the current page, then tells the delegate the page shows.
    virtual void configContentViews();
    // Rebuild without the notice: the cells, then their layout.
    void rebuildContentViews();
    virtual void setScrollViewContentDataSource();
    // Fills contentViews for the pages, reusing cached cells of the same page first.
    void fillContentViews(const QList<qint64> &indices);
    QRVPageViewCell *getCacheCell(qint64 index);
    void setView(QRVPageViewCell *cached, qint64 index);
    virtual void layoutContentViews();
    void tellDidShow();
    void setCurrentPageIndex(qint64 index) { m_currentPageIndex = index; }
    void clearCells();

private:
    core::Weak<QRVPageViewDelegate> m_delegate;
    QList<QRVPageViewCell *> m_contentViews;
    QList<QRVPageViewCell *> m_cacheViews;
    // Cells dequeued during a rebuild; those the delegate does not hand back are dropped.
    QList<QPointer<QRVPageViewCell>> m_handedOut;
    bool m_rebuilding = false;
    qint64 m_currentPageIndex = 0;
    QRVCellRegistry m_identifiers;
    ui::ScrollView *m_scrollView = nullptr;
    ui::PageControl *m_pageControl = nullptr;
};

// The non-wrapping variant: all pages side by side, from the first to the last.
class QRVPageView1 : public QRVPageView {
    Q_OBJECT
public:
    using QRVPageView::QRVPageView;

    // One step past either end stays at the end.
    qint64 getValidPageIndex(qint64 index) const override;
    // Moves to the page (no notice) and shows it in the page control.
    void setPageIndex1(qint64 index);
    // setPageIndex1, then scrolls there, animated.
    void setPageIndex(qint64 index) override;

    void scrollViewDidScroll(ui::ScrollView *scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView *scrollView) override;
    void layoutSubviews() override;

protected:
    void configContentViews() override;
    void setScrollViewContentDataSource() override;
    void layoutContentViews() override;
};

// A table cell hosting a page view over its whole area; subclasses supply the pages.
class QRVTableViewPageCell : public QRVTableViewCell, public QRVPageViewDelegate {
    Q_OBJECT
public:
    explicit QRVTableViewPageCell(const QString &reuseIdentifier = {}, ui::View *superview = nullptr);
    ~QRVTableViewPageCell() override;

    QRVPageView *pageView() const { return m_pageView; }
    void awakeFromNib() override;
    // The base's update, then the pages reload.
    void update(const QVariant &data) override;
    void layoutSubviews() override;

    qint64 numberPageCountPageView(QRVPageView *pageView) override;
    QRVPageViewCell *pageViewCellForPageAtIndex(QRVPageView *pageView, qint64 index) override;

private:
    QRVPageView *m_pageView = nullptr;
};
