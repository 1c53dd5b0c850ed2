/*
 * Implements bar items, navigation items and controllers. A controller builds its root view on
 * first use, tracks its appearance state and passes begin/end appearance transitions to the
 * children whose views are shown inside its own view. It presents a modal controller by inserting
 * that controller's view into the key window. Each beginAppearanceTransition must be followed by
 * endAppearanceTransition: begin records the children it started in m_transitionChildren, and end
 * finishes those same children. Presenter and presented point at each other through
 * m_presented/m_presenting. Dismissal unwinds the chain above the target, removes the views in it
 * and deletes the target later.
 */
#include "platform/ui/ViewController.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace ui {

BarButtonItem::BarButtonItem(const QString &title, std::function<void()> action, QObject *parent)
    : QObject(parent), m_title(title), m_action(std::move(action))
{
}

BarButtonItem::BarButtonItem(const QImage &image, std::function<void()> action, QObject *parent)
    : QObject(parent), m_image(image), m_action(std::move(action))
{
}

BarButtonItem::BarButtonItem(View *customView, QObject *parent) : QObject(parent), m_custom(customView) {}

BarButtonItem::~BarButtonItem()
{
    // A custom view not shown by any bar goes with the item.
    if (m_custom && !m_custom->parentWidget())
        delete m_custom.data();
}

void BarButtonItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    emit changed();
}

// Does nothing while disabled or when there is no action, as with an item built from a custom
// view.
void BarButtonItem::trigger()
{
    if (m_enabled && m_action)
        m_action();
}

NavigationItem::~NavigationItem()
{
    // A title view not shown by any bar goes with the item.
    if (m_titleView && !m_titleView->parentWidget())
        delete m_titleView.data();
}

// An earlier, different item in the slot stops forwarding to this navigation item and is deleted
// later. Passing the item already in the slot keeps it, and UniqueConnection stops it connecting
// twice. A null item just empties the slot.
void NavigationItem::adoptBarButtonItem(QPointer<BarButtonItem> &slot, BarButtonItem *item)
{
    if (slot && slot != item) {
        slot->disconnect(this);
        slot->deleteLater();
    }
    slot = item;
    if (!item)
        return;
    // The navigation item becomes the Qt parent, so the bar item is deleted along with it.
    item->setParent(this);
    // A bar shows the item's state (enabled, title) as it changes, not only when it is set.
    connect(item, &BarButtonItem::changed, this, &NavigationItem::changed, Qt::UniqueConnection);
}

void NavigationItem::setTitle(const QString &title)
{
    m_title = title;
    emit changed();
}

void NavigationItem::setTitleView(View *view)
{
    m_titleView = view;
    emit changed();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem *item)
{
    adoptBarButtonItem(m_left, item);
    emit changed();
}

void NavigationItem::setRightBarButtonItem(BarButtonItem *item)
{
    adoptBarButtonItem(m_right, item);
    emit changed();
}

void NavigationItem::setHidesBackButton(bool hides)
{
    m_hidesBack = hides;
    emit changed();
}

ViewController::ViewController(QObject *parent) : QObject(parent) {}

// Clears the presenter's link and the parent's list entry so neither keeps pointing here, then
// deletes the root view at once.
ViewController::~ViewController()
{
    if (m_presenting && m_presenting->m_presented == this)
        m_presenting->m_presented = nullptr;
    if (m_parent)
        m_parent->m_children.removeAll(this);
    // The view and everything in it go with the controller.
    delete m_view.data();
}

View *ViewController::view()
{
    // m_loading is set only while loadView runs, so a call to view() from inside loadView returns
    // null instead of recursing. viewDidLoad runs once, after the guard is cleared.
    if (!m_view && !m_loading) {
        m_loading = true;
        loadView();
        // A loadView override that sets no view still leaves the controller with a white,
        // screen-sized view.
        if (!m_view) {
            auto *v = new View(Screen::main().bounds());
            v->setBackgroundColor(Qt::white);
            setView(v);
        }
        m_loading = false;
        viewDidLoad();
    }
    return m_view;
}

void ViewController::loadView()
{
    auto *v = new View(Screen::main().bounds());
    v->setBackgroundColor(Qt::white);
    setView(v);
}

void ViewController::setView(View *view)
{
    if (view == m_view)
        return;
    // The old view is disconnected first, so its signals no longer reach this controller, then it
    // is deleted on a later turn of the event loop. Setting null leaves no view, and the next
    // view() call loads one again.
    if (m_view) {
        m_view->disconnect(this);
        m_view->deleteLater();
    }
    m_view = view;
    if (!view)
        return;
    // Every frame change of the root view reports as viewDidLayoutSubviews.
    connect(view, &View::frameChanged, this, [this] { viewDidLayoutSubviews(); });
    connect(view, &View::superviewChanged, this, [this] {
        // A child screen whose view joins or leaves a shown parent appears or disappears with it.
        if (!m_parent || !m_parent->automaticallyForwardsAppearance() || !m_parent->m_view)
            return;
        const bool inside = m_view && m_view->isDescendantOfView(m_parent->m_view);
        // Each forward is an immediate begin/end pair. It appears only while the parent is
        // visible, and it disappears only if it is not already Disappeared.
        if (inside && m_parent->isVisible()) {
            beginAppearanceTransition(true, false);
            endAppearanceTransition();
        } else if (!inside && m_appearance != Appearance::Disappeared) {
            beginAppearanceTransition(false, false);
            endAppearanceTransition();
        }
    });
}

void ViewController::setTitle(const QString &title)
{
    m_title = title;
    if (m_navigationItem)
        m_navigationItem->setTitle(title);
    // The tab title follows the controller's title only while the tab item has none. Once a title
    // has been copied in, later titles leave the tab unchanged.
    if (m_tabBarItem && m_tabBarItem->title().isEmpty())
        m_tabBarItem->setTitle(title);
    emit titleChanged();
}

NavigationItem *ViewController::navigationItem()
{
    if (!m_navigationItem) {
        m_navigationItem = new NavigationItem(this);
        m_navigationItem->setTitle(m_title);
    }
    return m_navigationItem;
}

TabBarItem *ViewController::tabBarItem()
{
    if (!m_tabBarItem) {
        m_tabBarItem = new TabBarItem(this);
        m_tabBarItem->setTitle(m_title);
    }
    return m_tabBarItem;
}

QList<ViewController *> ViewController::childViewControllers() const
{
    QList<ViewController *> out;
    // Children are held weakly, so deleted ones show up as null and are skipped.
    for (const auto &c : m_children) {
        if (c)
            out << c.data();
    }
    return out;
}

void ViewController::addChildViewController(ViewController *child)
{
    // Ignored for null, for this controller and for an existing child. A child of another parent
    // is first detached, which fires didMoveToParentViewController(nullptr).
    // didMoveToParentViewController(this) is not called here.
    if (!child || child == this || child->m_parent == this)
        return;
    child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->setParent(this);
    child->m_parent = this;
    m_children.append(child);
}

void ViewController::removeFromParentViewController()
{
    if (!m_parent)
        return;
    ViewController *old = m_parent;
    old->m_children.removeAll(this);
    m_parent = nullptr;
    // Dropping the Qt parent hands ownership to the caller.
    setParent(nullptr);
    didMoveToParentViewController(nullptr);
}

void ViewController::removeChild(ViewController *child) { m_children.removeAll(child); }

NavigationController *ViewController::navigationController() const
{
    // Walks up the parent chain and returns the nearest navigation controller.
    for (ViewController *p = m_parent; p; p = p->m_parent) {
        if (auto *nav = qobject_cast<NavigationController *>(p))
            return nav;
    }
    return nullptr;
}

TabBarController *ViewController::tabBarController() const
{
    for (ViewController *p = m_parent; p; p = p->m_parent) {
        if (auto *tab = qobject_cast<TabBarController *>(p))
            return tab;
    }
    return nullptr;
}

void ViewController::setStoryboardOrigin(const QString &storyboard, const QString &identifier)
{
    m_storyboard = storyboard;
    m_identifier = identifier;
}

ViewController *ViewController::presentationRoot()
{
    ViewController *root = this;
    // Presentations hang off the topmost ancestor, so a child screen presents and dismisses on
    // behalf of its whole chain.
    while (root->m_parent)
        root = root->m_parent;
    return root;
}

QList<ViewController *> ViewController::appearanceChildren() const
{
    QList<ViewController *> out;
    if (!m_view)
        return out;
    for (ViewController *c : childViewControllers()) {
        // isHidden reads only the child view's own flag, not the flags of its ancestors.
        if (c->m_view && c->m_view->isDescendantOfView(m_view) && !c->m_view->isHidden())
            out << c;
    }
    return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    if (appearing) {
        // A second begin in the same direction is ignored, so nested containers can forward
        // without counting. The view is loaded before viewWillAppear runs.
        if (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing)
            return;
        view();
        m_appearance = Appearance::Appearing;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappeared || m_appearance == Appearance::Disappearing)
            return;
        m_appearance = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
    m_transitionChildren.clear();
    // The children are recorded here so that end finishes the same children even if the hierarchy
    // changes in between.
    for (ViewController *c : appearanceChildren()) {
        m_transitionChildren << c;
        c->beginAppearanceTransition(appearing, animated);
    }
}

void ViewController::endAppearanceTransition()
{
    // The did-callbacks always report animated as false.
    const bool animated = false;
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(animated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(animated);
    } else {
        // An end with no matching begin returns without touching the children.
        return;
    }
    // Copied before clearing. Children deleted since begin are null and skipped.
    const auto children = m_transitionChildren;
    m_transitionChildren.clear();
    for (const auto &c : children) {
        if (c)
            c->endAppearanceTransition();
    }
}

void ViewController::presentViewController(ViewController *vc, bool animated, std::function<void()> completion)
{
    // Refused if vc is already presented or is a child of another controller.
    if (!vc || vc == this || vc->m_presenting || vc->m_parent)
        return;
    // Presented from the top of this screen's chain: a screen already presenting passes it on.
    ViewController *presenter = presentationRoot();
    // Example: A presents B, and A's child C then presents D. The root is A, A->m_presented is B,
    // and B presents nothing, so B becomes D's presenter.
    while (presenter->m_presented)
        presenter = presenter->m_presented;
    Window *window = Application::shared().keyWindow();
    vc->setParent(presenter);
    presenter->m_presented = vc;
    vc->m_presenting = presenter;
    // If the presenter is not visible, neither controller gets appearance callbacks.
    const bool visible = presenter->isVisible();
    if (visible) {
        presenter->beginAppearanceTransition(false, animated);
        vc->beginAppearanceTransition(true, animated);
    }
    View *v = vc->view();
    v->setFrame(window->bounds());
    // Above the screens, beneath alerts and HUDs.
    int index = -1;
    const QList<View *> subs = window->subviews();
    // The first window subview flagged ui_overlay gives the insertion index. With no flagged
    // subview, -1 is passed.
    for (int i = 0; i < subs.size(); ++i) {
        if (subs.at(i)->property("ui_overlay").toBool()) {
            index = i;
            break;
        }
    }
    window->insertSubview(v, index);
    // Only a presenter view placed directly in the window is marked covered.
    if (presenter->m_view && presenter->m_view->parentWidget() == window)
        presenter->m_view->setCovered(true);
    if (visible) {
        presenter->endAppearanceTransition();
        vc->endAppearanceTransition();
    }
    Application::shared().attemptRotationToDeviceOrientation();
    if (completion)
        completion();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    ViewController *root = presentationRoot();
    ViewController *presenter = nullptr;
    ViewController *target = nullptr;
    // Example: A presents B and B presents C. When C dismisses, the root is C, which presents
    // nothing, so the presenter is B and the target is C. When A dismisses, the target is B and
    // the top is C: C disappears, A appears, and the views of both B and C are removed.
    if (root->m_presented) {
        presenter = root;
        target = root->m_presented;
    } else if (root->m_presenting) {
        presenter = root->m_presenting;
        target = root;
    }
    if (!target) {
        if (completion)
            completion();
        return;
    }
    ViewController *top = target;
    while (top->m_presented)
        top = top->m_presented;
    const bool visible = top->isVisible();
    if (visible) {
        top->beginAppearanceTransition(false, animated);
        presenter->beginAppearanceTransition(true, animated);
    }
    if (presenter->m_view)
        presenter->m_view->setCovered(false);
    for (ViewController *c = target; c; c = c->m_presented) {
        if (c->m_view)
            c->m_view->removeFromSuperview();
    }
    if (visible) {
        top->endAppearanceTransition();
        presenter->endAppearanceTransition();
    }
    // Controllers between the dismissed one and the top never showed again.
    for (ViewController *c = target; c; c = c->m_presented)
        c->m_appearance = Appearance::Disappeared;
    // The links are cleared before deletion. Controllers further up the chain are Qt children of
    // the target and are deleted with it.
    presenter->m_presented = nullptr;
    target->m_presenting = nullptr;
    target->deleteLater();
    Application::shared().attemptRotationToDeviceOrientation();
    if (completion)
        completion();
}

// Asks the whole application to end editing, not just this controller's view.
void ViewController::hideKeyboard() { Application::shared().endEditing(); }

} // namespace ui
