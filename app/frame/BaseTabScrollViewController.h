#pragma once
#include "app/frame/BaseViewController.h"
#include "kit/QRVHScrollView.h"
#include "platform/ui/ScrollView.h"

#include <QMap>
#include <QPointer>
#include <QVariant>

namespace ui {
class Label;
}

// How a page of a tabbed pager keeps its state when its controller is recycled for another page.
class ViewControllerReuseProtocol {
public:
    virtual ~ViewControllerReuseProtocol() = default;
    // The kind of page the controller can show.
    virtual QString reuseIdentifier() const = 0;
    // The page's current state (the app's pages answer a QVariantMap).
    virtual QVariant reuseData() = 0;
    // Restores that state, or starts afresh when given an invalid QVariant.
    virtual void setReuseData(const QVariant &data) = 0;
};

// Optional for a page: only the selected page's scroll view scrolls to top.
class PageScrollsToTopProtocol {
public:
    virtual ~PageScrollsToTopProtocol() = default;
    virtual void setScrollsToTop(bool scrollsToTop) = 0;
};

// A title pill of the pager's strip.
class TabItemViewCell : public QRVHScrollViewCell {
    Q_OBJECT
public:
    explicit TabItemViewCell(ui::View *superview = nullptr);
    ui::Label *titleLable() const { return m_titleLable; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The title text.
    void update(const QVariant &data) override;
    void layoutSubviews() override;

private:
    ui::Label *m_titleLable = nullptr;
    bool m_selected = false;
};

// The base of the category pagers of the home, live and games tabs: a strip of title pills over
// a horizontally paging content area, one child controller per page. Controllers that leave the
// selection's neighbourhood are parked; a page that needs a controller takes a parked one of its
// reuse identifier after saving that one's state under its old index.
class BaseTabScrollViewController : public BaseViewController,
                                    public QRVHScrollViewDelegate,
                                    public QRVHScrollViewSelectDelegate,
                                    public ui::ScrollViewDelegate {
    Q_OBJECT
public:
    static constexpr double kStripHeight = 39;
    static constexpr double kMinimumPillWidth = 90;

    explicit BaseTabScrollViewController(QObject *parent = nullptr);
    ~BaseTabScrollViewController() override;

    QStringList tabTitles() const { return m_tabTitles; }
    void setTabTitles(const QStringList &titles);
    qint64 selectIndex() const { return m_selectIndex; }
    void setSelectIndex(qint64 index);
    qint64 nextIndex() const { return m_nextIndex; }
    qint64 lastIndex() const { return m_lastIndex; }

    const QMap<qint64, QPointer<ui::ViewController>> &showPageDictionary() const { return m_showPageDictionary; }
    const QMap<qint64, QPointer<ui::ViewController>> &cachePageDictionary() const { return m_cachePageDictionary; }
    const QMap<qint64, QVariant> &pageViewControllerData() const { return m_pageViewControllerData; }

    QRVHScrollView *tabScrollView();
    ui::ScrollView *contentScrollView();
    ui::View *lineLayer();

    // Hooks.
    virtual ui::ViewController *pageViewController(qint64 index);
    virtual QString pageViewControllerReuseIdentifier(qint64 index);
    virtual QVariant pageViewControllerReuseData(qint64 index);

    void showViewController(qint64 index);
    void showViewControllerPageIndex(ui::ViewController *vc, qint64 index);
    bool currentShowViewController(qint64 index);
    bool lastViewController();
    bool nextViewController();
    void addShowPageDictionary(ui::ViewController *vc, qint64 index);
    void tabbarReloadData();

    // The strip.
    qint64 numberColumnCountHScrollView(QRVHScrollView *hScrollView) override;
    double hScrollViewWidthForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;
    QRVHScrollViewCell *hScrollViewCellForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;
    void hScrollViewDidSelectColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;

    // The content area.
    void scrollViewDidEndDecelerating(ui::ScrollView *scrollView) override;

    // Sizes: the shorter side of the application frame, and the content area's height.
    static double shortSide();
    static double contentHeight();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    QStringList m_tabTitles;
    qint64 m_selectIndex = -1;
    qint64 m_nextIndex = -1;
    qint64 m_lastIndex = -1;
    QMap<qint64, QPointer<ui::ViewController>> m_showPageDictionary;
    QMap<qint64, QPointer<ui::ViewController>> m_cachePageDictionary;
    QMap<qint64, QVariant> m_pageViewControllerData;
    QPointer<QRVHScrollView> m_tabScrollView;
    QPointer<ui::ScrollView> m_contentScrollView;
    QPointer<ui::View> m_lineLayer;
};
