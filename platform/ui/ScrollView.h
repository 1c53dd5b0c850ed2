#pragma once
#include "platform/core/Scheduler.h"
#include "platform/core/Weak.h"
#include "platform/ui/Style.h"
#include "platform/ui/View.h"

#include <deque>

namespace ui {

class ScrollView;

// What a scroll view tells its delegate; every method is optional (empty by default).
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // Every change of the content offset, programmatic ones included, as it happens.
    virtual void scrollViewDidScroll(ScrollView *) {}
    virtual void scrollViewWillBeginDragging(ScrollView *) {}
    // The finger lifted; `velocity` in points per second, `target` may be changed (not when paging).
    virtual void scrollViewWillEndDragging(ScrollView *, QPointF /*velocity*/, QPointF * /*target*/) {}
    virtual void scrollViewDidEndDragging(ScrollView *, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView *) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView *) {}
};

// A view whose subviews lie on a content area larger than itself: content size, offset and
// insets, paging, bounce, indicators. Dragging comes from mouse drags over the view or its
// subviews, or from beginDrag/moveDrag/endDrag (tests); animations and deceleration run in
// steps of core::Scheduler. The table view derives from it.
class ScrollView : public View {
    Q_OBJECT
public:
    explicit ScrollView(View *superview = nullptr);
    explicit ScrollView(const QRectF &frame, View *superview = nullptr);
    ~ScrollView() override;

    core::Weak<ScrollViewDelegate> delegate() const { return m_delegate; }
    void setDelegate(core::Weak<ScrollViewDelegate> delegate) { m_delegate = delegate; }

    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(const QSizeF &size);
    QPointF contentOffset() const { return m_offset; }
    // Not clamped, as on the phone; animated moves end with scrollViewDidEndScrollingAnimation.
    void setContentOffset(const QPointF &offset, bool animated = false);
    EdgeInsets contentInset() const { return m_inset; }
    void setContentInset(const EdgeInsets &inset);
    // Scrolls the least distance that shows the rectangle (content coordinates).
    void scrollRectToVisible(const QRectF &rect, bool animated);

    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool on) { m_paging = on; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool on) { m_bounces = on; }
    bool alwaysBounceHorizontal() const { return m_alwaysH; }
    void setAlwaysBounceHorizontal(bool on) { m_alwaysH = on; }
    bool alwaysBounceVertical() const { return m_alwaysV; }
    void setAlwaysBounceVertical(bool on) { m_alwaysV = on; }
    bool showsHorizontalScrollIndicator() const { return m_showsH; }
    void setShowsHorizontalScrollIndicator(bool on) { m_showsH = on; }
    bool showsVerticalScrollIndicator() const { return m_showsV; }
    void setShowsVerticalScrollIndicator(bool on) { m_showsV = on; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool on) { m_scrollEnabled = on; }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool on) { m_scrollsToTop = on; }

    bool isTracking() const { return m_tracking; }
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }
    bool isScrollAnimating() const { return m_animating; }

    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    // The range of offsets the content rests within.
    QPointF minimumOffset() const;
    QPointF maximumOffset() const;

    // A drag, in the scroll view's own widget coordinates (the visible rectangle's top-left is 0,0).
    void beginDrag(const QPointF &point);
    void moveDrag(const QPointF &point);
    void endDrag(const QPointF &point);
    // Stops a deceleration or animation where it is.
    void stopScrolling();

    bool touchesBegan(const QPointF &point) override;

signals:
    void didScroll();
    void willBeginDragging();
    // The finger lifted, before the resting place is chosen: a listener may still change the
    // content insets that bound it (a pull-to-refresh header keeps itself in view this way).
    void willEndDragging();
    void didEndDragging(bool willDecelerate);
    void didEndDecelerating();
    void didEndScrollingAnimation();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Sets the offset and tells everyone: delegate, signal, then the layout pass.
    void applyOffset(const QPointF &offset);
    // Moves the offset and the content together by `delta` (content removed or added above what
    // is shown): what the view shows stays where it is, a drag or motion in progress carries on
    // from there. Tells the delegate and listeners, without a layout pass.
    void shiftContent(const QPointF &delta);

private:
    void init();
    void startMotion(const QPointF &target, double duration, bool deceleration);
    void step();
    void finishMotion();
    QPointF clamp(const QPointF &offset) const;
    QPointF rubberBand(const QPointF &offset) const;
    QPointF pageTarget(const QPointF &velocity) const;
    void flashIndicators();

    core::Weak<ScrollViewDelegate> m_delegate;
    QSizeF m_contentSize;
    QPointF m_offset;
    EdgeInsets m_inset;
    bool m_paging = false;
    bool m_bounces = true;
    bool m_alwaysH = false;
    bool m_alwaysV = false;
    bool m_showsH = true;
    bool m_showsV = true;
    bool m_scrollEnabled = true;
    bool m_scrollsToTop = true;

    bool m_tracking = false;
    bool m_dragging = false;
    bool m_decelerating = false;
    bool m_animating = false;
    bool m_dragH = false, m_dragV = false;
    QPointF m_dragStart;
    QPointF m_dragStartOffset;
    struct Sample {
        QPointF point;
        double time;
    };
    std::deque<Sample> m_samples;

    // A running motion: deceleration moves relative to where it started (so a jump made by a
    // listener during it is kept); an animation moves to an absolute target.
    core::TimerHandle m_timer = 0;
    QPointF m_motionFrom, m_motionTo, m_motionLast;
    double m_motionStart = 0, m_motionDuration = 0;

    class Indicators;
    Indicators *m_indicators = nullptr;
    friend class Indicators;
};

} // namespace ui
