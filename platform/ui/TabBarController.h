#pragma once
#include "platform/core/Weak.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TabBarController;

// Told when the user taps a tab; both methods optional.
class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool tabBarControllerShouldSelect(TabBarController *, ViewController *) { return true; }
    virtual void tabBarControllerDidSelect(TabBarController *, ViewController *) {}
};

// The bar of tab items at the bottom; subviews added by others (badge dots) stay on it.
class TabBar : public View {
    Q_OBJECT
public:
    static constexpr double kHeight = 49;
    explicit TabBar(View *superview = nullptr);
    void setItems(const QList<TabBarItem *> &items);
    QList<TabBarItem *> items() const;
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &c);
    void setBarTintColor(const QColor &c);
    QRectF itemRect(int index) const;
    bool touchesBegan(const QPointF &point) override;
    void touchesEnded(const QPointF &point) override;

signals:
    void itemTapped(int index);

protected:
    void draw(QPainter &p) override;

private:
    QList<QPointer<TabBarItem>> m_items;
    int m_selected = -1;
    QColor m_tint = QColor(0, 122, 255);
    QColor m_barTint = QColor(247, 247, 247);
    int m_pressed = -1;
};

// Screens side by side behind a tab bar; one shows at a time.
class TabBarController : public ViewController {
    Q_OBJECT
public:
    explicit TabBarController(QObject *parent = nullptr);
    ~TabBarController() override;

    QList<ViewController *> viewControllers() const;
    // Owns the controllers (previous ones are deleted); selects the first.
    void setViewControllers(const QList<ViewController *> &controllers);
    int selectedIndex() const { return m_selected; }
    // The program's own choice: no delegate calls.
    void setSelectedIndex(int index);
    ViewController *selectedViewController() const;
    void setSelectedViewController(ViewController *vc);
    // A tap on a tab, as the user makes it: asks the delegate, selects, tells the delegate.
    bool tapTab(int index);

    TabBar *tabBar();
    core::Weak<TabBarControllerDelegate> delegate() const { return m_delegate; }
    void setDelegate(core::Weak<TabBarControllerDelegate> d) { m_delegate = d; }

    bool shouldAutorotate() const override;
    OrientationMask supportedInterfaceOrientations() const override;

protected:
    void loadView() override;
    QList<ViewController *> appearanceChildren() const override;
    bool automaticallyForwardsAppearance() const override { return false; }

private:
    void layoutContent();
    QList<QPointer<ViewController>> m_controllers;
    int m_selected = -1;
    TabBar *m_bar = nullptr;
    core::Weak<TabBarControllerDelegate> m_delegate;
};

} // namespace ui
