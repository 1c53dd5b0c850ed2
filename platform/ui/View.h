#pragma once
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <vector>

namespace ui {

class ScrollView;
class Window;

// A rectangle of the screen in points: frame in the superview's coordinates, bounds whose origin
// shifts the subviews (scroll views), background, border, corner radius, tag and alpha. Mouse input
// arrives as touches (touchesBegan/Moved/Ended/Cancelled in bounds coordinates); a touch that moves
// far enough is handed to the nearest scroll view that can scroll that way, as a drag.
class View : public QWidget {
    Q_OBJECT
public:
    explicit View(View *superview = nullptr);
    explicit View(const QRectF &frame, View *superview = nullptr);
    ~View() override;

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame);
    QRectF bounds() const { return QRectF(m_boundsOrigin, m_frame.size()); }
    QPointF center() const { return m_frame.center(); }
    void setCenter(const QPointF &center);

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    bool clipsToBounds() const { return m_clips; }
    void setClipsToBounds(bool clips);
    // Containers hide a screen beneath another (a push, a presentation) without changing `hidden`.
    void setCovered(bool covered);
    bool isCovered() const { return m_covered; }
    bool isUserInteractionEnabled() const { return m_interaction; }
    void setUserInteractionEnabled(bool enabled);

    // The hierarchy.
    View *superview() const;
    QList<View *> subviews() const;
    // Takes ownership (Qt parent). A view already elsewhere moves here.
    void addSubview(View *view);
    void insertSubview(View *view, int index);
    // Leaves the view without a superview; whoever removes it owns it from then on.
    void removeFromSuperview();
    void bringSubviewToFront(View *view);
    void sendSubviewToBack(View *view);
    bool isDescendantOfView(const View *view) const;
    // This view or the first descendant (depth first) with the tag.
    View *viewWithTag(int tag);
    Window *window() const;

    // Layout: layoutSubviews runs whenever the size changes, and on layoutIfNeeded after
    // setNeedsLayout (or on the next turn of the event loop).
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual QSizeF sizeThatFits(const QSizeF &size) const;
    void sizeToFit();

    QPointF convertPoint(const QPointF &point, const View *to) const;
    QRectF convertRect(const QRectF &rect, const View *to) const;

    // A single-tap recogniser: the handler runs when a touch starts and ends inside the view
    // without turning into a drag.
    void addTapGesture(std::function<void()> handler);
    void removeTapGestures() { m_taps.clear(); }
    bool hasTapGesture() const { return !m_taps.empty(); }
    // Runs the tap handlers as a recognised tap would (tests, keyboard activation).
    void sendTap();

    // Ends editing of the text field or view in this view's subtree (the keyboard goes away).
    bool endEditing(bool force = true);

    // Touches in bounds coordinates. touchesBegan answers whether the view takes the touch;
    // a view that does not passes it to its superview.
    virtual bool touchesBegan(const QPointF &point);
    virtual void touchesMoved(const QPointF &point);
    virtual void touchesEnded(const QPointF &point);
    virtual void touchesCancelled();
    // The view a touch is down on now (pressed and not yet released or cancelled), or null.
    static View *touchedView();
    // Whether a touch on this view may turn into a drag of an enclosing scroll view.
    virtual bool cancelsTouchesForScrolling() const { return true; }

    // Animated changes: `changes` applies at once (the new state is what the screen shows), and
    // `completion` runs once the duration has passed (through core::Scheduler).
    static void animate(double duration, const std::function<void()> &changes,
                        std::function<void(bool)> completion = {});

signals:
    void frameChanged();
    // The view joined or left a superview.
    void superviewChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    // Content drawn between the background and the border, in bounds coordinates.
    virtual void draw(QPainter &painter);
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    virtual void didMoveToSuperview() {}

    // Scroll views move their subviews by changing the bounds origin.
    void setBoundsOrigin(const QPointF &origin);
    // Moves the bounds origin and every subview's frame by the same amount: nothing moves on
    // screen, so nothing is placed or painted again.
    void shiftBoundsAndSubviews(const QPointF &delta);
    void placeInSuperview();
    QPointF pointInBounds(const QPointF &widgetPoint) const { return widgetPoint + m_boundsOrigin; }

    friend class ViewController;
    friend class Window;

private:
    void init();
    void updateMask();
    void updateVisibility();
    ScrollView *scrollTargetFor(const QPointF &delta) const;
    // Ends a touch whose release will not come: touchesCancelled, or the end of its drag.
    void cancelTouch();

    QRectF m_frame;
    QPointF m_boundsOrigin;
    QColor m_background;
    QColor m_borderColor = Qt::black;
    double m_borderWidth = 0;
    double m_cornerRadius = 0;
    double m_alpha = 1;
    int m_tag = 0;
    bool m_hidden = false;
    bool m_covered = false;
    bool m_clips = false;
    bool m_interaction = true;
    bool m_needsLayout = false;
    std::vector<std::function<void()>> m_taps;

    // Touch tracking.
    bool m_touching = false;
    bool m_tapCandidate = false;
    QPointF m_touchStart;       // in widget coordinates
    QPointF m_touchStartGlobal; // global, for hand-over
    QPointF m_touchLastGlobal;  // where a drag ends when its touch is cut short
    QPointer<ScrollView> m_dragTarget;
};

} // namespace ui
