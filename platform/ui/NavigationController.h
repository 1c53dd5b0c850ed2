#pragma once
#include "platform/ui/Control.h"
#include "platform/ui/ViewController.h"

namespace ui {

class Label;

// The look shared by every navigation bar (set once at start-up), and per bar overrides.
struct NavigationBarAppearance {
    QColor barTintColor = QColor(247, 247, 247);
    QColor tintColor = QColor(0, 122, 255);
    QColor titleColor = Qt::black;
    QFont titleFont;
    QImage backgroundImage;
    QImage backIndicatorImage;
    bool backTitleHidden = false;
    bool translucent = false;
};

// The bar at the top of a navigation controller: status-bar strip, title, back button, left and
// right buttons of the top controller's navigation item.
class NavigationBar : public View {
    Q_OBJECT
public:
    static constexpr double kHeight = 64; // 20 status bar + 44 bar
    static NavigationBarAppearance &appearance();

    explicit NavigationBar(View *superview = nullptr);
    NavigationBarAppearance style() const { return m_style; }
    void setStyle(const NavigationBarAppearance &style);
    void setBarTintColor(const QColor &c);
    void setTintColor(const QColor &c);
    void setTitleTextAttributes(const QColor &color, const QFont &font);
    void setBackgroundImage(const QImage &image);
    bool isTranslucent() const { return m_style.translucent; }
    void setTranslucent(bool on) { m_style.translucent = on; }

    // Shows an item; `backTitle` empty and `showBack` false for the root.
    void showItem(NavigationItem *item, bool showBack, const QString &backTitle);
    Button *backButton() const { return m_back; }
    Button *leftButton() const { return m_left; }
    Button *rightButton() const { return m_right; }
    QString titleText() const;
    void layoutSubviews() override;

signals:
    void backTapped();

protected:
    void draw(QPainter &p) override;

private:
    Button *makeButton(BarButtonItem *item, Button *old, View **customSlot);
    void refresh();

    NavigationBarAppearance m_style;
    QPointer<NavigationItem> m_item;
    Label *m_title = nullptr;
    Button *m_back = nullptr;
    Button *m_left = nullptr;
    Button *m_right = nullptr;
    View *m_leftCustom = nullptr;
    View *m_rightCustom = nullptr;
    QPointer<View> m_shownTitleView;
    bool m_showBack = false;
    QString m_backTitle;
};

// A stack of screens with a navigation bar: push, pop, the back button, the bar hidden on demand.
class NavigationController : public ViewController {
    Q_OBJECT
public:
    explicit NavigationController(ViewController *root = nullptr, QObject *parent = nullptr);
    ~NavigationController() override;

    QList<ViewController *> viewControllers() const;
    void setViewControllers(const QList<ViewController *> &controllers, bool animated = false);
    ViewController *topViewController() const;
    ViewController *visibleViewController() const;

    void pushViewController(ViewController *vc, bool animated);
    // The popped controllers are deleted later (after the current event).
    ViewController *popViewController(bool animated);
    QList<ViewController *> popToRootViewController(bool animated);
    QList<ViewController *> popToViewController(ViewController *vc, bool animated);
    // The scene of that identifier from this controller's storyboard; `configure` sees it before
    // it loads. Answers the pushed controller, or null for an unknown identifier.
    ViewController *pushViewControllerWithIdentifier(const QString &identifier, bool animated,
                                                     const std::function<void(ViewController *)> &configure = {});

    NavigationBar *navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    // The back button asks this first (answer false to keep the screen).
    virtual bool shouldPopOnBackButton() { return true; }

    bool shouldAutorotate() const override;
    OrientationMask supportedInterfaceOrientations() const override;
    Orientation preferredInterfaceOrientationForPresentation() const override;

    QRectF contentFrame() const;

signals:
    void stackChanged();

protected:
    void loadView() override;
    QList<ViewController *> appearanceChildren() const override;
    bool automaticallyForwardsAppearance() const override { return false; }

private:
    void transition(ViewController *from, ViewController *to, const QList<ViewController *> &removed);
    void layoutContent();
    void updateBar();

    QList<QPointer<ViewController>> m_stack;
    NavigationBar *m_bar = nullptr;
    bool m_barHidden = false;
};

} // namespace ui
