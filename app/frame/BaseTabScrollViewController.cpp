/*
 * Builds a tab screen: a horizontal strip of title pills over a paging scroll view holding one
 * page per tab, each page as wide as the screen's short side. A tap on a pill or the end of a page
 * swipe goes to setSelectIndex, which moves the strip and content, returns every shown page to a
 * cache, then fills the selected page and its neighbours, reclaiming a cached page by index or by
 * reuse identifier before asking the subclass for a new one. Three maps keyed by tab index hold
 * the shown pages, the cached pages and the reuse data saved per index.
 */
#include "app/frame/BaseTabScrollViewController.h"

#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace {
const QString kTabItemViewCell = QStringLiteral("TabItemViewCell");
const QColor kTitleColor = ui::Color::rgb(41, 47, 53);
const QColor kSelectedColor = ui::Color::rgb(59, 162, 239);
} // namespace

TabItemViewCell::TabItemViewCell(ui::View *superview) : QRVHScrollViewCell(superview)
{
    // The 80-point width is only a start; layoutSubviews sets it from the cell's width.
    m_titleLable = new ui::Label(QRectF(10, 7, 80, 24), this);
    m_titleLable->setFont(ui::Font::system(15));
    m_titleLable->setTextColor(kTitleColor);
    m_titleLable->setBorderColor(kSelectedColor);
    m_titleLable->setCornerRadius(12);
    m_titleLable->setTextAlignment(Qt::AlignHCenter);
}

void TabItemViewCell::layoutSubviews()
{
    QRVHScrollViewCell::layoutSubviews();
    QRectF f = m_titleLable->frame();
    // With the label at x 10, a width 10 less than the cell's puts its right edge on the cell's
    // right edge; a 90-point cell gives the constructor's 80.
    f.setWidth(frame().width() - 10);
    m_titleLable->setFrame(f);
}

void TabItemViewCell::setSelected(bool selected)
{
    m_selected = selected;
    // A selected pill gets a 1-point border, drawn round by the 12-point corner radius, and the
    // selected colour for its text.
    m_titleLable->setBorderWidth(selected ? 1 : 0);
    m_titleLable->setTextColor(selected ? kSelectedColor : kTitleColor);
}

void TabItemViewCell::update(const QVariant &data)
{
    m_titleLable->setText(data.toString());
    QRVHScrollViewCell::update(data);
}

BaseTabScrollViewController::BaseTabScrollViewController(QObject *parent) : BaseViewController(parent) {}

BaseTabScrollViewController::~BaseTabScrollViewController() = default;

double BaseTabScrollViewController::shortSide()
{
    const QRectF f = ui::Screen::main().applicationFrame();
    // The smaller side is the page width whichever way the screen reports itself.
    return std::min(f.width(), f.height());
}

double BaseTabScrollViewController::contentHeight()
{
    // For a 667-point long side the content is 667 − kStripHeight − 94 points high.
    const QRectF f = ui::Screen::main().applicationFrame();
    // Under the strip, the navigation bar and 30 points of the tab bar.
    return std::max(f.width(), f.height()) - (kStripHeight + 64 + 30);
}

QRVHScrollView *BaseTabScrollViewController::tabScrollView()
{
    // Built on first use; every later call returns the same strip, hidden until titles arrive.
    if (!m_tabScrollView) {
        auto *strip = new QRVHScrollView(QRectF(0, 0, shortSide(), kStripHeight));
        strip->setShowsHorizontalScrollIndicator(false);
        strip->setShowsVerticalScrollIndicator(false);
        strip->setScrollsToTop(false);
        strip->setDelegate(core::Weak<QRVHScrollViewDelegate>(this));
        strip->setHidden(true);
        m_tabScrollView = strip;
    }
    return m_tabScrollView;
}

ui::ScrollView *BaseTabScrollViewController::contentScrollView()
{
    if (!m_contentScrollView) {
        auto *content = new ui::ScrollView(QRectF(0, kStripHeight, shortSide(), contentHeight()));
        content->setPagingEnabled(true);
        content->setScrollsToTop(false);
        content->setShowsHorizontalScrollIndicator(false);
        content->setShowsVerticalScrollIndicator(false);
        content->setContentSize(QSizeF(shortSide(), contentHeight()));
        content->setDelegate(core::Weak<ui::ScrollViewDelegate>(this));
        m_contentScrollView = content;
    }
    return m_contentScrollView;
}

ui::View *BaseTabScrollViewController::lineLayer()
{
    if (!m_lineLayer) {
        // The separator starts hidden and ignores touches; setTabTitles shows it.
        auto *line = new ui::View(QRectF(0, 38.5, shortSide(), 0.5));
        line->setBackgroundColor(ui::Color::rgb(141, 151, 158));
        line->setHidden(true);
        line->setUserInteractionEnabled(false);
        m_lineLayer = line;
    }
    return m_lineLayer;
}

void BaseTabScrollViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    view()->addSubview(tabScrollView());
    view()->addSubview(contentScrollView());
    tabScrollView()->setSelectBackgroundColor(ui::Color::clear());
    tabScrollView()->registerClass<TabItemViewCell>(kTabItemViewCell);
    m_showPageDictionary.clear();
    m_cachePageDictionary.clear();
    m_pageViewControllerData.clear();
    view()->addSubview(lineLayer());
    // −1 makes the next call's equality check fail, so page 0 really gets selected.
    m_selectIndex = -1;
    setSelectIndex(0);
}

void BaseTabScrollViewController::viewDidLayoutSubviews() { BaseViewController::viewDidLayoutSubviews(); }

void BaseTabScrollViewController::setTabTitles(const QStringList &titles)
{
    tabScrollView()->setHidden(false);
    m_tabTitles = titles;
    ui::ScrollView *content = contentScrollView();
    // One page width per title: 4 titles on a 375-point screen give 1500 points of content.
    content->setContentSize(QSizeF(content->frame().width() * titles.size(), content->frame().height()));
    tabScrollView()->reloadData();
    lineLayer()->setHidden(false);
    setSelectIndex(0);
}

void BaseTabScrollViewController::setSelectIndex(qint64 index)
{
    // Selecting the current tab again does nothing, so pages are not reshuffled.
    if (index == m_selectIndex)
        return;
    m_selectIndex = index;
    // With 3 tabs, index 2 gives next −1 and last 1; index 0 gives last −1; −1 means no neighbour.
    m_nextIndex = index + 1 < m_tabTitles.size() ? index + 1 : -1;
    m_lastIndex = index - 1;
    tabbarReloadData();
    contentScrollView()->setContentOffset(QPointF(index * shortSide(), 0), false);

    // Every live shown page goes back to the cache, so each selection rebuilds the shown map from
    // it.
    for (auto it = m_showPageDictionary.cbegin(); it != m_showPageDictionary.cend(); ++it) {
        if (it.value())
            m_cachePageDictionary.insert(it.key(), it.value());
    }
    m_showPageDictionary.clear();

    const bool current = currentShowViewController(index);
    // A neighbour is shown only when it was not reclaimed from the cache and has saved reuse data;
    // otherwise it stays unbuilt.
    const bool previous = lastViewController();
    const bool following = nextViewController();
    // Neighbours first: a recycled neighbour must not take the controller the selection needs.
    if (previous)
        showViewController(m_lastIndex);
    if (following)
        showViewController(m_nextIndex);
    if (!current)
        showViewController(index);
}

bool BaseTabScrollViewController::currentShowViewController(qint64 index)
{
    // The entry leaves the cache even when its page is gone; a dead page answers false so that a
    // new one is shown.
    auto it = m_cachePageDictionary.find(index);
    if (it == m_cachePageDictionary.end())
        return false;
    QPointer<ui::ViewController> vc = it.value();
    m_cachePageDictionary.erase(it);
    if (!vc)
        return false;
    addShowPageDictionary(vc, index);
    return true;
}

bool BaseTabScrollViewController::lastViewController()
{
    const qint64 j = m_lastIndex;
    if (j < 0 || currentShowViewController(j))
        return false;
    return m_pageViewControllerData.contains(j);
}

bool BaseTabScrollViewController::nextViewController()
{
    const qint64 j = m_nextIndex;
    if (j < 0 || currentShowViewController(j))
        return false;
    return m_pageViewControllerData.contains(j);
}

void BaseTabScrollViewController::showViewController(qint64 index)
{
    const QString identifier = pageViewControllerReuseIdentifier(index);
    ui::ViewController *vc = nullptr;
    // The first cached page with a matching identifier is taken; its current reuse data is saved
    // under the index it last showed, so that index can get its state back later.
    for (auto it = m_cachePageDictionary.begin(); it != m_cachePageDictionary.end(); ++it) {
        auto *page = dynamic_cast<ViewControllerReuseProtocol *>(it.value().data());
        if (page && page->reuseIdentifier() == identifier) {
            vc = it.value();
            m_pageViewControllerData.insert(it.key(), page->reuseData());
            m_cachePageDictionary.erase(it);
            break;
        }
    }
    if (!vc)
        vc = pageViewController(index);
    showViewControllerPageIndex(vc, index);
}

void BaseTabScrollViewController::showViewControllerPageIndex(ui::ViewController *vc, qint64 index)
{
    // A subclass without a page for this index: the page stays empty.
    if (!vc)
        return;
    // A page is adopted as a child only once; recycled pages keep their parent.
    if (!vc->parentViewController())
        addChildViewController(vc);
    const double s = shortSide();
    ui::View *pageView = vc->view();
    // Pages sit side by side: index 2 on a 375-point screen starts at x 750.
    pageView->setFrame(QRectF(index * s, 0, s, contentScrollView()->frame().height()));
    if (pageView->superview() != contentScrollView())
        contentScrollView()->addSubview(pageView);
    if (auto *scroll = qobject_cast<ui::ScrollView *>(pageView))
        scroll->setScrollsToTop(index == m_selectIndex);
    if (auto *page = dynamic_cast<ViewControllerReuseProtocol *>(vc)) {
        auto saved = m_pageViewControllerData.constFind(index);
        // Data saved for this index wins over the subclass's fresh data.
        page->setReuseData(saved != m_pageViewControllerData.constEnd() ? *saved : pageViewControllerReuseData(index));
    }
    addShowPageDictionary(vc, index);
}

void BaseTabScrollViewController::addShowPageDictionary(ui::ViewController *vc, qint64 index)
{
    m_showPageDictionary.insert(index, vc);
    const bool top = index == m_selectIndex;
    // Only the selected page keeps scrolls-to-top on, through the page's own protocol when it has
    // one, else through its root scroll view.
    if (auto *page = dynamic_cast<PageScrollsToTopProtocol *>(vc))
        page->setScrollsToTop(top);
    else if (auto *scroll = qobject_cast<ui::ScrollView *>(vc->view()))
        scroll->setScrollsToTop(top);
}

void BaseTabScrollViewController::tabbarReloadData()
{
    QRVHScrollView *strip = tabScrollView();
    const double s = shortSide();
    // Taking every pill as kMinimumPillWidth p wide, this rectangle centres the selected pill: for
    // index 3, its estimated left edge 3p minus half the remaining width, (s − p) / 2.
    strip->scrollRectToVisible(QRectF(m_selectIndex * kMinimumPillWidth - (s - kMinimumPillWidth) / 2, 0,
                                      strip->frame().width(), strip->frame().height()),
                               true);
    strip->reloadData();
}

ui::ViewController *BaseTabScrollViewController::pageViewController(qint64) { return nullptr; }

QString BaseTabScrollViewController::pageViewControllerReuseIdentifier(qint64) { return {}; }

QVariant BaseTabScrollViewController::pageViewControllerReuseData(qint64) { return {}; }

qint64 BaseTabScrollViewController::numberColumnCountHScrollView(QRVHScrollView *) { return m_tabTitles.size(); }

double BaseTabScrollViewController::hScrollViewWidthForColumnAtIndex(QRVHScrollView *, qint64 column)
{
    if (column < 0 || column >= m_tabTitles.size())
        return kMinimumPillWidth;
    const QFontMetricsF metrics(ui::Font::system(15));
    const QRectF box = metrics.boundingRect(QRectF(0, 0, 2000, 20), Qt::TextSingleLine, m_tabTitles.at(column));
    // Measured in the label's 15-point font, rounded up, plus 30 points of padding, never below
    // the minimum: a text 42.3 wide gives 73 points when the minimum is smaller.
    return std::max(std::ceil(box.width()) + 30, kMinimumPillWidth);
}

QRVHScrollViewCell *BaseTabScrollViewController::hScrollViewCellForColumnAtIndex(QRVHScrollView *hScrollView,
                                                                                  qint64 column)
{
    QRVHScrollViewCell *cell = hScrollView->dequeueReusableCellWithIdentifier(kTabItemViewCell);
    if (!cell)
        return nullptr;
    // value gives an empty text for a column beyond the titles.
    cell->update(m_tabTitles.value(column));
    if (auto *item = qobject_cast<TabItemViewCell *>(cell))
        item->setSelected(column == m_selectIndex);
    return cell;
}

void BaseTabScrollViewController::hScrollViewDidSelectColumnAtIndex(QRVHScrollView *, qint64 column)
{
    setSelectIndex(column);
}

void BaseTabScrollViewController::scrollViewDidEndDecelerating(ui::ScrollView *scrollView)
{
    if (scrollView != m_contentScrollView)
        return;
    // The offset divided by the page width is truncated: 760 on a 375-point page gives 2, and the
    // absolute value keeps a bounce past the left edge at 0.
    setSelectIndex(qint64(std::fabs(scrollView->contentOffset().x()) / shortSide()));
}
