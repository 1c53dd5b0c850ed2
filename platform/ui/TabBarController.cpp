/*
 * Draws a bar of tab items at the bottom and switches which child controller's view fills the
 * space above it. TabBar only paints items and reports taps through itemTapped. TabBarController
 * owns the children and keeps m_selected. On each change it removes the old child's view, inserts
 * the new one behind the bar, and calls layoutContent to size both. Appearance callbacks are sent
 * by hand around every switch, because automatic forwarding is off.
 */
#include "platform/ui/TabBarController.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Style.h"

#include <QPainter>

namespace ui {

TabBar::TabBar(View *superview) : View(superview) {}

void TabBar::setItems(const QList<TabBarItem *> &items)
{
    // Old items stop repainting this bar; the QPointer is already null for an item that was
    // deleted.
    for (const auto &i : m_items) {
        if (i)
            i->disconnect(this);
    }
    m_items.clear();
    for (TabBarItem *i : items) {
        m_items.append(i);
        // Any change to an item (title, image, badge) repaints the whole bar.
        connect(i, &TabBarItem::changed, this, [this] { update(); });
    }
    update();
}

QList<TabBarItem *> TabBar::items() const
{
    QList<TabBarItem *> out;
    for (const auto &i : m_items)
        out << i.data();
    return out;
}

void TabBar::setSelectedIndex(int index)
{
    m_selected = index;
    update();
}

void TabBar::setTintColor(const QColor &c)
{
    m_tint = c;
    update();
}

void TabBar::setBarTintColor(const QColor &c)
{
    m_barTint = c;
    update();
}

QRectF TabBar::itemRect(int index) const
{
    if (m_items.isEmpty() || index < 0 || index >= m_items.size())
        return {};
    // Items share the width equally: 4 items on a 320-point bar are 80 points each, and item 2
    // spans x 160 to 240.
    const double w = frame().width() / m_items.size();
    return QRectF(w * index, 0, w, frame().height());
}

bool TabBar::touchesBegan(const QPointF &point)
{
    // Remembers which item the touch began on; the touch is claimed only if it landed on one.
    m_pressed = -1;
    for (int i = 0; i < m_items.size(); ++i) {
        if (itemRect(i).contains(point))
            m_pressed = i;
    }
    return m_pressed >= 0;
}

void TabBar::touchesEnded(const QPointF &point)
{
    const int pressed = m_pressed;
    m_pressed = -1;
    // A tap counts only if the touch ends inside the same item it began on; dragging off the item
    // drops it.
    if (pressed >= 0 && itemRect(pressed).contains(point))
        emit itemTapped(pressed);
}

void TabBar::draw(QPainter &p)
{
    const QRectF r = bounds();
    p.fillRect(r, m_barTint);
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 0.5), QColor(0, 0, 0, 60));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < m_items.size(); ++i) {
        TabBarItem *item = m_items.at(i);
        if (!item)
            continue;
        const QRectF ir = itemRect(i);
        const bool sel = i == m_selected;
        // Falls back to the plain image when no selected image is set.
        QImage img = sel && !item->selectedImage().isNull() ? item->selectedImage() : item->image();
        if (!img.isNull()) {
            // Fits the icon into 30x30 points, keeping its aspect, but never enlarges it. A 20x40
            // image becomes 15x30, and a 20x20 one stays 20x20.
            const QSizeF s = Image::size(img).scaled(QSizeF(30, 30), Qt::KeepAspectRatio).boundedTo(Image::size(img));
            p.drawImage(QRectF(ir.center().x() - s.width() / 2, ir.top() + 4 + (30 - s.height()) / 2, s.width(), s.height()), img);
        }
        p.setFont(Font::system(10));
        p.setPen(sel ? m_tint : QColor(146, 146, 146));
        p.drawText(QRectF(ir.left(), ir.top() + 34, ir.width(), 13), Qt::AlignCenter | Qt::TextSingleLine, item->title());
        if (!item->badgeValue().isEmpty()) {
            const QFont f = Font::system(12);
            // The badge is at least 18 points wide, which makes a circle for one digit, and it
            // grows with the text plus 10 points of padding.
            const double w = std::max(18.0, QFontMetricsF(f).horizontalAdvance(item->badgeValue()) + 10);
            const QRectF b(ir.center().x() + 6, ir.top() + 2, w, 18);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 59, 48));
            p.drawRoundedRect(b, 9, 9);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(b, Qt::AlignCenter | Qt::TextSingleLine, item->badgeValue());
        }
    }
}

TabBarController::TabBarController(QObject *parent) : ViewController(parent) {}

TabBarController::~TabBarController() = default;

void TabBarController::loadView()
{
    // The root view fills the screen; layoutContent keeps the bar in front and sizes the child
    // above it.
    auto *v = new View(Screen::main().bounds());
    v->setBackgroundColor(Qt::white);
    setView(v);
    m_bar = new TabBar(v);
    connect(m_bar, &TabBar::itemTapped, this, [this](int i) { tapTab(i); });
    // Any resize of the root view re-lays out the bar and the selected child.
    connect(v, &View::frameChanged, this, [this] { layoutContent(); });
    QList<TabBarItem *> items;
    for (const auto &c : m_controllers)
        items << c->tabBarItem();
    m_bar->setItems(items);
    m_bar->setSelectedIndex(m_selected);
    // Index 0 puts the child's view behind the bar.
    if (ViewController *sel = selectedViewController())
        v->insertSubview(sel->view(), 0);
    layoutContent();
}

TabBar *TabBarController::tabBar()
{
    // Forces loadView, so the bar exists before it is returned.
    view();
    return m_bar;
}

QList<ViewController *> TabBarController::viewControllers() const
{
    QList<ViewController *> out;
    for (const auto &c : m_controllers) {
        if (c)
            out << c.data();
    }
    return out;
}

void TabBarController::setViewControllers(const QList<ViewController *> &controllers)
{
    ViewController *old = selectedViewController();
    const bool visible = isVisible();
    // If the tab view is shown, the outgoing child gets its disappear callbacks before the list
    // changes.
    if (old && visible) {
        old->beginAppearanceTransition(false, false);
        old->endAppearanceTransition();
    }
    // Controllers missing from the new list are detached and deleted later; those kept are added
    // again below.
    for (const auto &c : m_controllers) {
        if (c && !controllers.contains(c.data())) {
            c->removeFromParentViewController();
            c->deleteLater();
        }
    }
    m_controllers.clear();
    QList<TabBarItem *> items;
    for (ViewController *c : controllers) {
        if (!c)
            continue;
        addChildViewController(c);
        m_controllers.append(c);
        items << c->tabBarItem();
        // A kept controller's view may still sit in the tab view, so it is taken out; only the
        // selected child's view is inserted again.
        if (c->isViewLoaded())
            c->view()->removeFromSuperview();
        c->didMoveToParentViewController(this);
    }
    if (m_bar)
        m_bar->setItems(items);
    // The selection always resets: to the first controller, or to -1 for an empty list.
    m_selected = -1;
    if (!m_controllers.isEmpty()) {
        m_selected = 0;
        if (m_bar)
            m_bar->setSelectedIndex(0);
        if (isViewLoaded()) {
            ViewController *sel = selectedViewController();
            if (visible)
                sel->beginAppearanceTransition(true, false);
            view()->insertSubview(sel->view(), 0);
            layoutContent();
            if (visible)
                sel->endAppearanceTransition();
        }
    }
}

ViewController *TabBarController::selectedViewController() const
{
    return (m_selected >= 0 && m_selected < m_controllers.size()) ? m_controllers.at(m_selected).data() : nullptr;
}

void TabBarController::setSelectedViewController(ViewController *vc)
{
    for (int i = 0; i < m_controllers.size(); ++i) {
        if (m_controllers.at(i) == vc)
            setSelectedIndex(i);
    }
}

void TabBarController::setSelectedIndex(int index)
{
    // An out-of-range or already-selected index does nothing and sends no appearance callbacks.
    if (index < 0 || index >= m_controllers.size() || index == m_selected)
        return;
    ViewController *from = selectedViewController();
    ViewController *to = m_controllers.at(index);
    const bool visible = isVisible();
    // Both begin calls come before the swap and both end calls after it, so each child's will and
    // did callbacks bracket the change.
    if (visible) {
        if (from)
            from->beginAppearanceTransition(false, false);
        to->beginAppearanceTransition(true, false);
    }
    m_selected = index;
    // Without a loaded view only the index changes; loadView inserts the selected child later.
    if (isViewLoaded()) {
        if (from && from->isViewLoaded())
            from->view()->removeFromSuperview();
        view()->insertSubview(to->view(), 0);
        m_bar->setSelectedIndex(index);
        layoutContent();
    }
    if (visible) {
        if (from)
            from->endAppearanceTransition();
        to->endAppearanceTransition();
    }
}

bool TabBarController::tapTab(int index)
{
    if (index < 0 || index >= m_controllers.size())
        return false;
    ViewController *vc = m_controllers.at(index);
    // A delegate can veto the tap; without one, every valid tap selects.
    if (auto *d = m_delegate.get(); d && !d->tabBarControllerShouldSelect(this, vc))
        return false;
    setSelectedIndex(index);
    // The delegate is told even when the tab was already selected, in which case setSelectedIndex
    // did nothing.
    if (auto *d = m_delegate.get())
        d->tabBarControllerDidSelect(this, vc);
    return true;
}

QList<ViewController *> TabBarController::appearanceChildren() const
{
    // Only the selected child receives forwarded appearance calls.
    ViewController *sel = selectedViewController();
    return sel ? QList<ViewController *>{sel} : QList<ViewController *>{};
}

void TabBarController::layoutContent()
{
    if (!isViewLoaded() || !m_bar)
        return;
    View *v = view();
    const QRectF b = v->bounds();
    // A pushed screen that asks for it hides the bar.
    bool hideBar = false;
    if (auto *nav = qobject_cast<NavigationController *>(selectedViewController())) {
        const QList<ViewController *> stack = nav->viewControllers();
        // Index 0 is the navigation root; any screen pushed above it that hides the bottom bar
        // hides the tab bar.
        for (int i = 1; i < stack.size(); ++i)
            hideBar = hideBar || stack.at(i)->hidesBottomBarWhenPushed();
        // A dynamic property marks the navigation controller, so its stackChanged is connected
        // once however many layouts run.
        if (!nav->property("ui_tabWatched").toBool()) {
            nav->setProperty("ui_tabWatched", true);
            connect(nav, &NavigationController::stackChanged, this, [this] { layoutContent(); });
        }
    }
    m_bar->setHidden(hideBar);
    // The bar keeps its place at the bottom, TabBar::kHeight tall, even while hidden.
    m_bar->setFrame(QRectF(0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight));
    v->bringSubviewToFront(m_bar);
    if (ViewController *sel = selectedViewController())
        sel->view()->setFrame(QRectF(0, 0, b.width(), hideBar ? b.height() : b.height() - TabBar::kHeight));
}

bool TabBarController::shouldAutorotate() const
{
    ViewController *sel = selectedViewController();
    // Rotation follows the selected child, or the base class when there is none.
    return sel ? sel->shouldAutorotate() : ViewController::shouldAutorotate();
}

OrientationMask TabBarController::supportedInterfaceOrientations() const
{
    ViewController *sel = selectedViewController();
    return sel ? sel->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

} // namespace ui
