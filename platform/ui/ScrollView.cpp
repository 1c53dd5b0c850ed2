/*
 * Implements a scroll view that shows content by moving its bounds origin, driven by drags, the
 * wheel and program calls. A drag runs beginDrag, moveDrag and endDrag: movement past an edge is
 * rubber-banded, recent touch samples give the release velocity, and paging or a fling estimate
 * picks where it settles. Animated moves and decelerations share one timer-driven motion
 * (startMotion, step, finishMotion), cleared by stopScrolling. Offset changes go through
 * applyOffset or shiftContent, which tell the delegate and emit didScroll; after each callback a
 * QPointer check stops work if the view was deleted.
 */
#include "platform/ui/ScrollView.h"

#include "platform/core/Clock.h"

#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace ui {

namespace {
constexpr double kStep = 1.0 / 60.0;
constexpr double kAnimationDuration = 0.3;
constexpr double kPagingDuration = 0.3;
// Speed (points per second) above which a lifted finger flings the content or turns the page.
constexpr double kFlingSpeed = 250.0;
// Distance a fling carries per point-per-second of speed.
constexpr double kDecelerationFactor = 0.35;

// Cubic easings on 0..1: easeOut starts fast and settles, for decelerations, while easeInOut is
// symmetric, for animations. Example: easeOut(0.5) = 1 - 0.125 = 0.875.
double easeOut(double t) { return 1.0 - std::pow(1.0 - t, 3.0); }
double easeInOut(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }
} // namespace

// The scroll bars, drawn above the content while it moves.
class ScrollView::Indicators : public QWidget {
public:
    explicit Indicators(ScrollView *owner) : QWidget(owner), m_owner(owner)
    {
        // Lets mouse events pass through, so the bars never block drags on the content.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }
    // The thumb length is the visible fraction of the track, at least 20 points. Its position is
    // the offset's fraction of the scrollable range, clamped so rubber-banding pins it to an end.
    // Example: a 400-point view over 1600 points of content gets a 100-point thumb, which sits at
    // (400 - 100) * 0.5 = 150 at offset 600 of 1200.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        const QSizeF view = m_owner->frame().size();
        const QSizeF content = m_owner->contentSize();
        const QPointF off = m_owner->contentOffset();
        if (m_owner->showsVerticalScrollIndicator() && content.height() > view.height()) {
            const double h = std::max(20.0, view.height() * view.height() / content.height());
            const double y = (view.height() - h) * qBound(0.0, off.y() / (content.height() - view.height()), 1.0);
            p.drawRoundedRect(QRectF(view.width() - 4.5, y + 1, 2.5, h - 2), 1.25, 1.25);
        }
        if (m_owner->showsHorizontalScrollIndicator() && content.width() > view.width()) {
            const double w = std::max(20.0, view.width() * view.width() / content.width());
            const double x = (view.width() - w) * qBound(0.0, off.x() / (content.width() - view.width()), 1.0);
            p.drawRoundedRect(QRectF(x + 1, view.height() - 4.5, w - 2, 2.5), 1.25, 1.25);
        }
    }
    ScrollView *m_owner;
};

ScrollView::ScrollView(View *superview) : View(superview) { init(); }

ScrollView::ScrollView(const QRectF &frame, View *superview) : View(frame, superview) { init(); }

// Cancels the motion timer and the delayed indicator hide, both scheduled with this view as owner.
ScrollView::~ScrollView() { core::Scheduler::shared().cancelAll(this); }

void ScrollView::init()
{
    // Clipping shows only the bounds window of the content; the indicator widget is resized on
    // both frameChanged and resizeEvent.
    setClipsToBounds(true);
    m_indicators = new Indicators(this);
    m_indicators->setGeometry(rect());
    connect(this, &View::frameChanged, this, [this] { m_indicators->setGeometry(rect()); });
}

void ScrollView::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    m_indicators->setGeometry(rect());
}

void ScrollView::setContentSize(const QSizeF &size)
{
    m_contentSize = size;
    m_indicators->update();
}

// Only stores the inset; the offset is neither clamped nor moved, so a caller shrinking it moves
// the offset itself.
void ScrollView::setContentInset(const EdgeInsets &inset) { m_inset = inset; }

// A top inset of 64 lets the offset go down to y -64, revealing the inset area.
QPointF ScrollView::minimumOffset() const { return QPointF(-m_inset.left, -m_inset.top); }

// Never below the minimum, so short content cannot scroll. Example: content 500 high in a
// 600-point view with top inset 64 gives 500 - 600 = -100, raised to -64.
QPointF ScrollView::maximumOffset() const
{
    const QSizeF size = frame().size();
    const QPointF min = minimumOffset();
    return QPointF(std::max(min.x(), m_contentSize.width() + m_inset.right - size.width()),
                   std::max(min.y(), m_contentSize.height() + m_inset.bottom - size.height()));
}

// Scrolls when content plus insets exceed the view, or when bouncing with the always-bounce flag
// for that axis set.
bool ScrollView::canScrollHorizontally() const
{
    if (!m_scrollEnabled)
        return false;
    return m_contentSize.width() + m_inset.left + m_inset.right > frame().width() || (m_bounces && m_alwaysH);
}

bool ScrollView::canScrollVertically() const
{
    if (!m_scrollEnabled)
        return false;
    return m_contentSize.height() + m_inset.top + m_inset.bottom > frame().height() || (m_bounces && m_alwaysV);
}

QPointF ScrollView::clamp(const QPointF &offset) const
{
    const QPointF min = minimumOffset(), max = maximumOffset();
    return QPointF(qBound(min.x(), offset.x(), max.x()), qBound(min.y(), offset.y(), max.y()));
}

// Example: target y -100 with minimum -64 gives -64 + (-36) * 0.5 = -82.
QPointF ScrollView::rubberBand(const QPointF &offset) const
{
    const QPointF c = clamp(offset);
    if (!m_bounces)
        return c;
    // Past the edge the content follows the finger at half speed.
    return c + (offset - c) * 0.5;
}

// Unchanged offsets are skipped so listeners are not told twice. The delegate hears before
// didScroll, and layoutSubviews runs last; each step stops if an earlier listener deleted the
// view.
void ScrollView::applyOffset(const QPointF &offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    setBoundsOrigin(offset);
    m_indicators->update();
    QPointer<ScrollView> self(this);
    if (auto *d = m_delegate.get())
        d->scrollViewDidScroll(this);
    if (!self)
        return;
    emit didScroll();
    if (!self)
        return;
    layoutSubviews();
}

// Moves the offset and every stored reference point by the same delta, so an ongoing drag or
// motion carries on from the shifted content; unlike applyOffset it does not lay out subviews.
void ScrollView::shiftContent(const QPointF &delta)
{
    if (delta.isNull())
        return;
    m_offset += delta;
    m_dragStartOffset += delta;
    m_motionFrom += delta;
    m_motionTo += delta;
    m_motionLast += delta;
    shiftBoundsAndSubviews(delta);
    m_indicators->update();
    QPointer<ScrollView> self(this);
    if (auto *d = m_delegate.get())
        d->scrollViewDidScroll(this);
    if (self)
        emit didScroll();
}

void ScrollView::setContentOffset(const QPointF &offset, bool animated)
{
    if (!animated) {
        // A programmatic jump ends an animation to another place; a deceleration carries on from
        // the new place (listeners recentre wrap-around pagers this way).
        if (m_animating)
            stopScrolling();
        applyOffset(offset);
        return;
    }
    // An animated move to the current offset does nothing and sends no end-of-animation callback.
    if (offset == m_offset)
        return;
    startMotion(offset, kAnimationDuration, false);
}

void ScrollView::scrollRectToVisible(const QRectF &rect, bool animated)
{
    const QSizeF size = frame().size();
    QPointF target = m_offset;
    if (rect.right() > target.x() + size.width())
        target.setX(rect.right() - size.width());
    if (rect.left() < target.x())
        target.setX(rect.left());
    if (rect.bottom() > target.y() + size.height())
        target.setY(rect.bottom() - size.height());
    if (rect.top() < target.y())
        target.setY(rect.top());
    setContentOffset(clamp(target), animated);
}

// The previous motion is cancelled without end callbacks. Exactly one of m_decelerating and
// m_animating is set, choosing the easing in step and the callback in finishMotion.
void ScrollView::startMotion(const QPointF &target, double duration, bool deceleration)
{
    stopScrolling();
    m_motionFrom = m_offset;
    m_motionLast = m_offset;
    m_motionTo = target;
    m_motionStart = core::Clock::now();
    m_motionDuration = duration;
    m_decelerating = deceleration;
    m_animating = !deceleration;
    m_indicators->raise();
    m_indicators->show();
    m_timer = core::Scheduler::shared().every(kStep, [this] { step(); }, this);
}

void ScrollView::step()
{
    // Elapsed time over duration, clamped to 0..1; a zero duration jumps straight to the end.
    const double t = m_motionDuration > 0 ? qBound(0.0, (core::Clock::now() - m_motionStart) / m_motionDuration, 1.0) : 1.0;
    const double k = m_decelerating ? easeOut(t) : easeInOut(t);
    const QPointF along = m_motionFrom + (m_motionTo - m_motionFrom) * k;
    QPointer<ScrollView> self(this);
    // A deceleration adds only the change since the last step, so a jump made meanwhile by
    // setContentOffset keeps its shift; an animation sets the eased position outright.
    if (m_decelerating) {
        const QPointF delta = along - m_motionLast;
        m_motionLast = along;
        applyOffset(m_offset + delta);
    } else {
        applyOffset(along);
    }
    // Skipped if a scroll listener deleted the view or the motion is not yet over.
    if (self && t >= 1.0)
        finishMotion();
}

// The flags are copied before clearing so the matching end callback is chosen, and the bars flash
// so they hide after the delay.
void ScrollView::finishMotion()
{
    const bool wasDecelerating = m_decelerating;
    const bool wasAnimating = m_animating;
    if (m_timer)
        core::Scheduler::shared().cancel(m_timer);
    m_timer = 0;
    m_decelerating = false;
    m_animating = false;
    flashIndicators();
    QPointer<ScrollView> self(this);
    if (wasDecelerating) {
        if (auto *d = m_delegate.get())
            d->scrollViewDidEndDecelerating(this);
        if (self)
            emit didEndDecelerating();
    } else if (wasAnimating) {
        if (auto *d = m_delegate.get())
            d->scrollViewDidEndScrollingAnimation(this);
        if (self)
            emit didEndScrollingAnimation();
    }
}

void ScrollView::stopScrolling()
{
    if (m_timer)
        core::Scheduler::shared().cancel(m_timer);
    m_timer = 0;
    m_decelerating = false;
    m_animating = false;
}

void ScrollView::flashIndicators()
{
    m_indicators->raise();
    m_indicators->show();
    // Rechecked when it fires, so the bars stay if a drag or motion began meanwhile.
    core::Scheduler::shared().after(0.6, [this] {
        if (!m_dragging && !m_decelerating && !m_animating)
            m_indicators->hide();
    }, this, QStringLiteral("indicators"));
}

// Only a deceleration is stopped; a programmatic animation keeps running.
bool ScrollView::touchesBegan(const QPointF &point)
{
    // A touch stops the content where it is; taps still reach the tap handlers.
    if (m_decelerating)
        stopScrolling();
    View::touchesBegan(point);
    return true;
}

// The axes are fixed at drag start, and the samples restart from the touch point for the release
// velocity.
void ScrollView::beginDrag(const QPointF &point)
{
    if (!m_scrollEnabled)
        return;
    stopScrolling();
    m_tracking = true;
    m_dragging = true;
    m_dragH = canScrollHorizontally();
    m_dragV = canScrollVertically();
    m_dragStart = point;
    m_dragStartOffset = m_offset;
    m_samples.clear();
    m_samples.push_back({point, core::Clock::now()});
    m_indicators->raise();
    m_indicators->show();
    QPointer<ScrollView> self(this);
    if (auto *d = m_delegate.get())
        d->scrollViewWillBeginDragging(this);
    if (self)
        emit willBeginDragging();
}

void ScrollView::moveDrag(const QPointF &point)
{
    if (!m_dragging)
        return;
    // Follows the finger from the drag's starting offset rather than the last move, so no error
    // accumulates.
    const QPointF delta = point - m_dragStart;
    QPointF target = m_offset;
    if (m_dragH)
        target.setX(m_dragStartOffset.x() - delta.x());
    if (m_dragV)
        target.setY(m_dragStartOffset.y() - delta.y());
    // Only the part past the edge is slowed down: the start may itself lie past it.
    const QPointF banded = rubberBand(target);
    m_samples.push_back({point, core::Clock::now()});
    // Keeps at least two samples, dropping older ones while they span more than a tenth of a
    // second.
    while (m_samples.size() > 2 && m_samples.back().time - m_samples.front().time > 0.1)
        m_samples.pop_front();
    applyOffset(banded);
}

// Per axis, a fling over kFlingSpeed goes to the next page in its direction, otherwise the nearest
// page wins. The result stays within one page of the drag's start and inside the content. Example:
// page 320, offset 700 (2.19 pages), start 640 and speed 400 give floor(2.19) + 1 = 3, so 960;
// with maximum offset 900 it stops at 900.
QPointF ScrollView::pageTarget(const QPointF &velocity) const
{
    const QSizeF size = frame().size();
    auto axis = [](double offset, double start, double page, double v, double max) {
        if (page <= 0)
            return offset;
        const double current = offset / page;
        const double startPage = std::round(start / page);
        double target;
        if (v > kFlingSpeed)
            target = std::floor(current) + 1;
        else if (v < -kFlingSpeed)
            target = std::ceil(current) - 1;
        else
            target = std::round(current);
        target = qBound(startPage - 1, target, startPage + 1);
        // The 1e-9 stops a maximum that is an exact page multiple from rounding up an extra page
        // through floating error.
        const double lastPage = std::max(0.0, std::ceil(max / page - 1e-9));
        target = qBound(0.0, target, lastPage);
        return std::min(target * page, std::max(0.0, max));
    };
    const QPointF max = maximumOffset();
    return QPointF(m_dragH ? axis(m_offset.x(), m_dragStartOffset.x(), size.width(), velocity.x(), max.x()) : m_offset.x(),
                   m_dragV ? axis(m_offset.y(), m_dragStartOffset.y(), size.height(), velocity.y(), max.y()) : m_offset.y());
}

// The final point is applied first; willEndDragging goes out before the target is chosen, so a
// listener widening the inset there changes the clamp below.
void ScrollView::endDrag(const QPointF &point)
{
    if (!m_dragging)
        return;
    moveDrag(point);
    m_tracking = false;
    m_dragging = false;
    QPointer<ScrollView> guard(this);
    emit willEndDragging();
    if (!guard)
        return;
    // Content velocity (opposite to the finger), from the last tenth of a second.
    QPointF velocity;
    // With fewer than two samples or a near-zero window the velocity stays zero.
    if (m_samples.size() >= 2) {
        const double dt = m_samples.back().time - m_samples.front().time;
        if (dt > 1e-6)
            velocity = -(m_samples.back().point - m_samples.front().point) / dt;
    }
    if (!m_dragH)
        velocity.setX(0);
    if (!m_dragV)
        velocity.setY(0);
    QPointF target;
    if (m_paging) {
        target = pageTarget(velocity);
    } else {
        target = m_offset;
        // A release faster than kFlingSpeed throws velocity times 0.35, so 1000 points per second
        // carries 350 points; the delegate may then replace the target before clamping.
        if (std::hypot(velocity.x(), velocity.y()) > kFlingSpeed)
            target += velocity * kDecelerationFactor;
        QPointer<ScrollView> self(this);
        if (auto *d = m_delegate.get())
            d->scrollViewWillEndDragging(this, velocity, &target);
        if (!self)
            return;
        target = clamp(target);
    }
    // Any target off the current offset counts, including a rubber-banded offset returning to the
    // edge.
    const bool willDecelerate = target != m_offset;
    QPointer<ScrollView> self(this);
    if (auto *d = m_delegate.get())
        d->scrollViewDidEndDragging(this, willDecelerate);
    if (!self)
        return;
    emit didEndDragging(willDecelerate);
    if (!self)
        return;
    if (willDecelerate) {
        const double distance = std::hypot(target.x() - m_offset.x(), target.y() - m_offset.y());
        // Duration is distance over 800 points per second, held between 0.3 and 1.2 seconds;
        // paging always takes 0.3.
        const double duration = m_paging ? kPagingDuration : qBound(0.3, distance / 800.0, 1.2);
        startMotion(target, duration, true);
    } else {
        flashIndicators();
    }
}

// Pixel deltas are preferred, falling back to angle deltas. A vertical wheel drives a
// horizontal-only view, and deltas on axes that cannot scroll are dropped. An event left empty is
// ignored so the parent can take it.
void ScrollView::wheelEvent(QWheelEvent *event)
{
    QPointF delta = event->pixelDelta();
    if (delta.isNull())
        delta = QPointF(event->angleDelta()) / 8.0 * 3.0; // a notch of 15 degrees moves 45 points
    if (!canScrollVertically() && canScrollHorizontally() && delta.x() == 0)
        delta = QPointF(delta.y(), 0);
    if ((delta.x() != 0 && !canScrollHorizontally()) || (delta.y() != 0 && !canScrollVertically())) {
        if (!canScrollHorizontally())
            delta.setX(0);
        if (!canScrollVertically())
            delta.setY(0);
    }
    if (delta.isNull()) {
        event->ignore();
        return;
    }
    event->accept();
    // With paging each event turns one page against the delta's sign, and events during a running
    // turn are swallowed.
    if (m_paging) {
        if (m_animating || m_decelerating)
            return;
        const QSizeF size = frame().size();
        QPointF target = m_offset;
        if (delta.x() != 0)
            target.setX(std::round(m_offset.x() / size.width() + (delta.x() < 0 ? 1 : -1)) * size.width());
        if (delta.y() != 0)
            target.setY(std::round(m_offset.y() / size.height() + (delta.y() < 0 ? 1 : -1)) * size.height());
        target = clamp(target);
        if (target != m_offset)
            startMotion(target, kPagingDuration, true);
        return;
    }
    // Without paging the wheel moves directly, clamped with no rubber-band, after cancelling any
    // motion.
    stopScrolling();
    applyOffset(clamp(m_offset - delta));
    flashIndicators();
}

} // namespace ui
