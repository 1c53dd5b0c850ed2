#pragma once
#include "platform/ui/Style.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>

namespace ui {

class NavigationController;
class TabBarController;

// A button of a navigation bar: a title or an image, or a custom view, and an action.
class BarButtonItem : public QObject {
    Q_OBJECT
public:
    BarButtonItem(const QString &title, std::function<void()> action, QObject *parent = nullptr);
    BarButtonItem(const QImage &image, std::function<void()> action, QObject *parent = nullptr);
    // A custom view (owned by the item until a bar shows it).
    explicit BarButtonItem(View *customView, QObject *parent = nullptr);
    ~BarButtonItem() override;
    QString title() const { return m_title; }
    QImage image() const { return m_image; }
    View *customView() const { return m_custom; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    void trigger();

signals:
    void changed();

private:
    QString m_title;
    QImage m_image;
    QPointer<View> m_custom;
    std::function<void()> m_action;
    bool m_enabled = true;
};

// What a controller shows in the navigation bar while it is on top.
class NavigationItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NavigationItem() override;
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    View *titleView() const { return m_titleView; }
    // A view in place of the title (owned by the item while no bar shows it).
    void setTitleView(View *view);
    BarButtonItem *leftBarButtonItem() const { return m_left; }
    // The item is owned by the navigation item from then on (a previous one is deleted).
    void setLeftBarButtonItem(BarButtonItem *item);
    BarButtonItem *rightBarButtonItem() const { return m_right; }
    void setRightBarButtonItem(BarButtonItem *item);
    bool hidesBackButton() const { return m_hidesBack; }
    void setHidesBackButton(bool hides);

signals:
    void changed();

private:
    void adoptBarButtonItem(QPointer<BarButtonItem> &slot, BarButtonItem *item);
    QString m_title;
    QPointer<View> m_titleView;
    QPointer<BarButtonItem> m_left, m_right;
    bool m_hidesBack = false;
};

// What a controller shows in a tab bar.
class TabBarItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString title() const { return m_title; }
    void setTitle(const QString &t) { m_title = t; emit changed(); }
    QImage image() const { return m_image; }
    void setImage(const QImage &i) { m_image = i; emit changed(); }
    QImage selectedImage() const { return m_selectedImage; }
    void setSelectedImage(const QImage &i) { m_selectedImage = i; emit changed(); }
    QString badgeValue() const { return m_badge; } // empty: no badge
    void setBadgeValue(const QString &b) { m_badge = b; emit changed(); }

signals:
    void changed();

private:
    QString m_title, m_badge;
    QImage m_image, m_selectedImage;
};

// A screen: its root view (made on first use by loadView, then viewDidLoad), the appearance
// callbacks, child controllers, modal presentation and the orientations it allows.
// Transitions take effect at once; `animated` is accepted for the callers' sake.
class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(QObject *parent = nullptr);
    ~ViewController() override;

    View *view();
    bool isViewLoaded() const { return m_view != nullptr; }
    // Replaces the root view (the controller owns it).
    void setView(View *view);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    NavigationItem *navigationItem();
    TabBarItem *tabBarItem();
    bool hidesBottomBarWhenPushed() const { return m_hidesBottomBar; }
    void setHidesBottomBarWhenPushed(bool hides) { m_hidesBottomBar = hides; }

    // Children.
    ViewController *parentViewController() const { return m_parent; }
    QList<ViewController *> childViewControllers() const;
    // The child is owned by this controller; its view is placed by the caller.
    void addChildViewController(ViewController *child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController *) {}
    virtual void didMoveToParentViewController(ViewController *) {}
    NavigationController *navigationController() const;
    TabBarController *tabBarController() const;

    // Presentation: the presented controller covers the window and is owned by the presenter
    // until it is dismissed (then deleted).
    void presentViewController(ViewController *vc, bool animated, std::function<void()> completion = {});
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController *presentedViewController() const { return m_presented; }
    ViewController *presentingViewController() const { return m_presenting; }

    // Orientations.
    virtual bool shouldAutorotate() const { return true; }
    virtual OrientationMask supportedInterfaceOrientations() const { return kPortraitMask; }
    virtual Orientation preferredInterfaceOrientationForPresentation() const { return Orientation::Portrait; }
    virtual bool prefersStatusBarHidden() const { return false; }

    // The storyboard and scene the controller came from (ui::Storyboard).
    QString storyboardName() const { return m_storyboard; }
    QString storyboardIdentifier() const { return m_identifier; }
    void setStoryboardOrigin(const QString &storyboard, const QString &identifier);

    // Appearance state; containers drive their children through these.
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return m_appearance; }
    bool isVisible() const { return m_appearance == Appearance::Appeared; }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // Ends editing in this screen's view (hides the keyboard).
    void hideKeyboard();

signals:
    void titleChanged();

protected:
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewDidLayoutSubviews() {}
    // The children that appear and disappear with this controller: by default those whose
    // views are shown inside its view.
    virtual QList<ViewController *> appearanceChildren() const;
    // Containers that place their children's views drive the children's appearance themselves;
    // other controllers forward it when a child's view joins or leaves their view.
    virtual bool automaticallyForwardsAppearance() const { return true; }

    friend class NavigationController;
    friend class TabBarController;
    friend class Window;

private:
    ViewController *presentationRoot();
    void removeChild(ViewController *child);

    QPointer<View> m_view;
    QString m_title;
    NavigationItem *m_navigationItem = nullptr;
    TabBarItem *m_tabBarItem = nullptr;
    bool m_hidesBottomBar = false;
    QPointer<ViewController> m_parent;
    QList<QPointer<ViewController>> m_children;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_presenting;
    QString m_storyboard, m_identifier;
    Appearance m_appearance = Appearance::Disappeared;
    QList<QPointer<ViewController>> m_transitionChildren;
    bool m_loading = false;
};

} // namespace ui
