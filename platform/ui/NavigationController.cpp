/*
 * Implements the navigation bar view and the stack controller that drives it. The controller keeps
 * an ordered stack of weak pointers to child controllers. Push, pop and setViewControllers each
 * work out the outgoing top, the incoming top and the removed controllers, then pass them to
 * transition. Transition brackets the view swap with appearance calls when visible, keeps the bar
 * in front, refreshes it through updateBar and schedules removed controllers for deletion. The bar
 * shows one navigation item at a time and rebuilds its title, back and side buttons in refresh
 * whenever the item emits changed or the style changes.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ui/Label.h"
#include "platform/ui/Registry.h"
#include "platform/ui/Style.h"

#include <QPainter>

namespace ui {

NavigationBarAppearance &NavigationBar::appearance()
{
    // Built once on first use; only titleFont departs from the struct defaults.
    static NavigationBarAppearance a = [] {
        NavigationBarAppearance d;
        d.titleFont = Font::bold(17);
        return d;
    }();
    return a;
}

NavigationBar::NavigationBar(View *superview) : View(superview)
{
    // A copy, so later edits to appearance() reach only bars made afterwards, not this one.
    m_style = appearance();
    m_title = new Label(this);
    m_title->setTextAlignment(Qt::AlignHCenter);
    m_back = new Button(this);
    m_back->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    // The button only reports the tap; the controller decides whether to pop.
    m_back->addTarget(ControlEvent::TouchUpInside, [this](Control *) { emit backTapped(); });
    m_left = new Button(this);
    m_left->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    m_right = new Button(this);
    m_right->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
    // Runs with no item, so the title is empty and the back and side buttons start hidden.
    refresh();
}

void NavigationBar::setStyle(const NavigationBarAppearance &style)
{
    m_style = style;
    refresh();
}

void NavigationBar::setBarTintColor(const QColor &c)
{
    m_style.barTintColor = c;
    refresh();
}

void NavigationBar::setTintColor(const QColor &c)
{
    m_style.tintColor = c;
    refresh();
}

void NavigationBar::setTitleTextAttributes(const QColor &color, const QFont &font)
{
    m_style.titleColor = color;
    m_style.titleFont = font;
    refresh();
}

void NavigationBar::setBackgroundImage(const QImage &image)
{
    m_style.backgroundImage = image;
    refresh();
}

QString NavigationBar::titleText() const { return m_title->text(); }

// Prepares one side's button for an item and always returns that same button. An item with a
// custom view hides the button and shows the view in its place; no item hides both.
Button *NavigationBar::makeButton(BarButtonItem *item, Button *button, View **customSlot)
{
    if (*customSlot && (!item || item->customView() != *customSlot)) {
        // A custom view goes back to its item.
        (*customSlot)->removeFromSuperview();
        *customSlot = nullptr;
    }
    // Cleared on every call so repeated refreshes do not stack several trigger handlers on one
    // button.
    button->removeAllTargets();
    button->setHidden(!item || item->customView());
    if (!item)
        return button;
    if (View *custom = item->customView()) {
        *customSlot = custom;
        addSubview(custom);
        return button;
    }
    button->setTitle(item->title());
    button->setImage(item->image());
    button->setTitleColor(m_style.tintColor);
    button->setTitleFont(Font::system(16));
    button->setEnabled(item->isEnabled());
    // Weak, so a tap that arrives after the item is destroyed does nothing.
    QPointer<BarButtonItem> weak(item);
    button->addTarget(ControlEvent::TouchUpInside, [weak](Control *) {
        if (weak)
            weak->trigger();
    });
    return button;
}

void NavigationBar::showItem(NavigationItem *item, bool showBack, const QString &backTitle)
{
    // Drops the previous item's connections so that only the shown item's changed signal triggers
    // refresh.
    if (m_item)
        m_item->disconnect(this);
    m_item = item;
    m_showBack = showBack;
    m_backTitle = backTitle;
    if (item)
        connect(item, &NavigationItem::changed, this, &NavigationBar::refresh);
    refresh();
}

void NavigationBar::refresh()
{
    // Read through a QPointer, so a destroyed item reads as null and the bar falls back to an
    // empty title and hidden side buttons.
    NavigationItem *item = m_item;
    m_title->setText(item ? item->title() : QString());
    m_title->setFont(m_style.titleFont);
    m_title->setTextColor(m_style.titleColor);
    m_back->setHidden(!m_showBack);
    m_back->setImage(m_style.backIndicatorImage);
    // Empty when backTitleHidden; otherwise a single angle quotation mark is prefixed only when
    // there is no indicator image. Example: no image and backTitle "Inbox" gives "‹ Inbox".
    m_back->setTitle(m_style.backTitleHidden ? QString()
                                             : (m_style.backIndicatorImage.isNull() ? QStringLiteral("\u2039 ") : QString()) +
                                                   m_backTitle);
    m_back->setTitleColor(m_style.tintColor);
    m_back->setTitleFont(Font::system(16));
    makeButton(item ? item->leftBarButtonItem() : nullptr, m_left, &m_leftCustom);
    makeButton(item ? item->rightBarButtonItem() : nullptr, m_right, &m_rightCustom);
    // A left item, whether a button or a custom view, takes the back button's place.
    if (m_leftCustom || !m_left->isHidden())
        m_back->setHidden(true);
    layoutSubviews();
    update();
}

// Places everything in the 44-point strip under the status area: top = 64 - 44 = 20, with 8-point
// side margins. All left-side views share x = 8, and right-side views end at w - 8.
void NavigationBar::layoutSubviews()
{
    const double w = frame().width();
    const double top = kHeight - 44;
    const double side = 8;
    auto place = [&](View *v, bool right) {
        QSizeF s = v->sizeThatFits(QSizeF(w / 3, 44));
        if (qobject_cast<Button *>(v))
            s = QSizeF(std::min(w / 3, std::max(44.0, s.width() + 8)), 44);
        const double x = right ? w - side - s.width() : side;
        v->setFrame(QRectF(x, top + (44 - s.height()) / 2, s.width(), s.height()));
    };
    place(m_back, false);
    place(m_left, false);
    place(m_right, true);
    if (m_leftCustom)
        place(m_leftCustom, false);
    if (m_rightCustom)
        place(m_rightCustom, true);
    View *titleView = m_item ? m_item->titleView() : nullptr;
    // The title view of an item no longer shown goes back to that item.
    if (m_shownTitleView && m_shownTitleView != titleView && m_shownTitleView->superview() == this)
        m_shownTitleView->removeFromSuperview();
    m_shownTitleView = titleView;
    m_title->setHidden(titleView != nullptr);
    if (titleView) {
        if (titleView->superview() != this)
            addSubview(titleView);
        QRectF f = titleView->frame();
        // The title view keeps its own size and is centred at (w/2, 42).
        f.moveCenter(QPointF(w / 2, top + 22));
        titleView->setFrame(f);
    }
    // The label runs from w/4 - 10 to 3w/4 + 10, leaving the outer quarters to the side buttons.
    // Example: w = 320 gives x = 70 and width = 180.
    m_title->setFrame(QRectF(w / 4 - 10, top, w / 2 + 20, 44));
}

void NavigationBar::draw(QPainter &p)
{
    const QRectF r = bounds();
    // A background image, stretched to the bounds, wins over the tint colour; a half-point
    // translucent black hairline then marks the bottom edge.
    if (!m_style.backgroundImage.isNull())
        p.drawImage(r, m_style.backgroundImage);
    else
        p.fillRect(r, m_style.barTintColor);
    p.fillRect(QRectF(r.left(), r.bottom() - 0.5, r.width(), 0.5), QColor(0, 0, 0, 50));
}

NavigationController::NavigationController(ViewController *root, QObject *parent) : ViewController(parent)
{
    // Without a root the stack starts empty, and the bar shows no item.
    if (root)
        setViewControllers({root});
}

NavigationController::~NavigationController() = default;

void NavigationController::loadView()
{
    // The bar and the top controller's view are created with this view, so navigationBar() and
    // layoutContent depend on loadView having run.
    auto *v = new View(Screen::main().bounds());
    v->setBackgroundColor(Qt::white);
    setView(v);
    m_bar = new NavigationBar(v);
    connect(m_bar, &NavigationBar::backTapped, this, [this] {
        // Never pops the last controller; a subclass can veto the pop through
        // shouldPopOnBackButton.
        if (m_stack.size() > 1 && shouldPopOnBackButton())
            popViewController(true);
    });
    connect(v, &View::frameChanged, this, [this] { layoutContent(); });
    // Index 0 keeps the content below the bar.
    if (ViewController *top = topViewController())
        v->insertSubview(top->view(), 0);
    layoutContent();
    updateBar();
}

NavigationBar *NavigationController::navigationBar()
{
    // Forces loadView, which creates m_bar; without this call m_bar would be null until the view
    // was first shown.
    view(); // the bar is made with the view
    return m_bar;
}

QRectF NavigationController::contentFrame() const
{
    // Before the view loads this is the whole screen. Afterwards, only a visible opaque bar pushes
    // the content down by 64; a hidden or translucent bar lets the content run underneath it.
    if (!isViewLoaded())
        return Screen::main().bounds();
    QRectF r = const_cast<NavigationController *>(this)->view()->bounds();
    if (!m_barHidden && m_bar && !m_bar->isTranslucent())
        r.setTop(r.top() + NavigationBar::kHeight);
    return r;
}

void NavigationController::layoutContent()
{
    if (!isViewLoaded())
        return;
    View *v = view();
    m_bar->setFrame(QRectF(0, 0, v->frame().width(), NavigationBar::kHeight));
    m_bar->setHidden(m_barHidden);
    v->bringSubviewToFront(m_bar);
    // Only views that are direct subviews of this view are resized, including covered ones that
    // are still in the hierarchy.
    for (const auto &c : m_stack) {
        if (c && c->isViewLoaded() && c->view()->superview() == v)
            c->view()->setFrame(contentFrame());
    }
}

void NavigationController::updateBar()
{
    if (!m_bar)
        return;
    ViewController *top = topViewController();
    if (!top) {
        m_bar->showItem(nullptr, false, {});
        return;
    }
    NavigationItem *item = top->navigationItem();
    // Back is shown only when a controller lies beneath the top, the item does not hide it, and
    // the item has no left button. Example: with stack [A, B] and no left item on B, the back
    // button shows A's title.
    const bool back = m_stack.size() > 1 && !item->hidesBackButton() && !item->leftBarButtonItem();
    const QString backTitle = m_stack.size() > 1 ? m_stack.at(m_stack.size() - 2)->navigationItem()->title() : QString();
    m_bar->showItem(item, back, backTitle);
}

QList<ViewController *> NavigationController::viewControllers() const
{
    QList<ViewController *> out;
    for (const auto &c : m_stack) {
        // Entries whose controllers were destroyed elsewhere are skipped.
        if (c)
            out << c.data();
    }
    return out;
}

ViewController *NavigationController::topViewController() const
{
    // Scans from the end, so a destroyed top falls back to the next live entry below it.
    for (int i = int(m_stack.size()) - 1; i >= 0; --i) {
        if (m_stack.at(i))
            return m_stack.at(i);
    }
    return nullptr;
}

ViewController *NavigationController::visibleViewController() const
{
    // A presented controller outranks the stack top.
    if (ViewController *p = presentedViewController())
        return p;
    return topViewController();
}

QList<ViewController *> NavigationController::appearanceChildren() const
{
    // Only the top gets appearance calls forwarded; automatic forwarding is off, so transition
    // makes these calls itself.
    ViewController *top = topViewController();
    return top ? QList<ViewController *>{top} : QList<ViewController *>{};
}

// The order matters: begin-appearance calls come before any view moves, and end calls come after
// the bar is updated. Removed controllers are then marked Disappeared, detached and deleted later,
// and stackChanged fires last, once the stack is consistent.
void NavigationController::transition(ViewController *from, ViewController *to, const QList<ViewController *> &removed)
{
    const bool visible = isVisible();
    if (visible) {
        if (from && from != to)
            from->beginAppearanceTransition(false, false);
        if (to && to != from)
            to->beginAppearanceTransition(true, false);
    }
    if (isViewLoaded()) {
        View *v = view();
        if (to) {
            View *tv = to->view();
            tv->setCovered(false);
            if (tv->superview() != v)
                v->insertSubview(tv, int(v->subviews().indexOf(m_bar)));
            tv->setFrame(contentFrame());
        }
        if (from && from != to && from->isViewLoaded()) {
            if (removed.contains(from))
                from->view()->removeFromSuperview();
            else
                from->view()->setCovered(true);
        }
        // Middle entries removed by popToViewController or setViewControllers lose their views
        // without any appearance calls.
        for (ViewController *r : removed) {
            if (r != from && r->isViewLoaded())
                r->view()->removeFromSuperview();
        }
        v->bringSubviewToFront(m_bar);
    }
    updateBar();
    if (visible) {
        if (from && from != to)
            from->endAppearanceTransition();
        if (to && to != from)
            to->endAppearanceTransition();
    }
    for (ViewController *r : removed) {
        r->m_appearance = Appearance::Disappeared;
        r->removeFromParentViewController();
        // Deleted later, so a pointer returned by the pop methods stays valid until the current
        // event finishes.
        r->deleteLater();
    }
    emit stackChanged();
}

void NavigationController::setViewControllers(const QList<ViewController *> &controllers, bool)
{
    ViewController *from = topViewController();
    QList<ViewController *> removed;
    for (const auto &c : m_stack) {
        // Removed means on the old stack but absent from the new list.
        if (c && !controllers.contains(c.data()))
            removed << c.data();
    }
    m_stack.clear();
    for (ViewController *c : controllers) {
        // Null entries and duplicates are skipped, so each controller appears at most once.
        if (!c || m_stack.contains(c))
            continue;
        addChildViewController(c);
        m_stack.append(c);
        if (c != controllers.last() && c->isViewLoaded())
            c->view()->setCovered(true);
    }
    transition(from, topViewController(), removed);
    for (ViewController *c : controllers) {
        if (c)
            c->didMoveToParentViewController(this);
    }
}

void NavigationController::pushViewController(ViewController *vc, bool)
{
    // Refuses null, controllers already on the stack, and controllers that are currently
    // presented.
    if (!vc || m_stack.contains(vc) || vc->presentingViewController())
        return;
    ViewController *from = topViewController();
    addChildViewController(vc);
    m_stack.append(vc);
    transition(from, vc, {});
    vc->didMoveToParentViewController(this);
}

ViewController *NavigationController::popViewController(bool)
{
    // The root is never popped; with zero or one entries this returns null and changes nothing.
    if (m_stack.size() <= 1)
        return nullptr;
    ViewController *from = m_stack.takeLast();
    transition(from, topViewController(), {from});
    return from;
}

QList<ViewController *> NavigationController::popToViewController(ViewController *vc, bool)
{
    const int index = int(m_stack.indexOf(vc));
    if (index < 0 || index == m_stack.size() - 1)
        return {};
    ViewController *from = topViewController();
    QList<ViewController *> removed;
    // Prepend keeps the removed list in bottom-to-top order. Example: popping [A, B, C, D] to B
    // gives removed [C, D], with D as from.
    while (m_stack.size() > index + 1)
        removed.prepend(m_stack.takeLast());
    transition(from, vc, removed);
    return removed;
}

QList<ViewController *> NavigationController::popToRootViewController(bool animated)
{
    if (m_stack.isEmpty())
        return {};
    return popToViewController(m_stack.first(), animated);
}

ViewController *NavigationController::pushViewControllerWithIdentifier(
    const QString &identifier, bool animated, const std::function<void(ViewController *)> &configure)
{
    // Uses this controller's storyboard, or the main one when it has none.
    const QString board = storyboardName().isEmpty() ? Storyboard::kMain : storyboardName();
    ViewController *vc = Storyboard(board).instantiate(identifier);
    if (!vc)
        return nullptr;
    if (configure)
        configure(vc);
    pushViewController(vc, animated);
    return vc;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    m_barHidden = hidden;
    // The animated flag is ignored; layoutContent resizes the content at once to fill or free the
    // bar's space.
    layoutContent();
}

bool NavigationController::shouldAutorotate() const
{
    // Rotation questions go to the top controller, falling back to the base defaults when the
    // stack is empty.
    ViewController *top = topViewController();
    return top ? top->shouldAutorotate() : ViewController::shouldAutorotate();
}

OrientationMask NavigationController::supportedInterfaceOrientations() const
{
    ViewController *top = topViewController();
    return top ? top->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

Orientation NavigationController::preferredInterfaceOrientationForPresentation() const
{
    ViewController *top = topViewController();
    return top ? top->preferredInterfaceOrientationForPresentation()
               : ViewController::preferredInterfaceOrientationForPresentation();
}

} // namespace ui
