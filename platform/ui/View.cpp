#include "platform/ui/View.h"

#include "platform/core/Scheduler.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Style.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace ui {

namespace {
// A touch that moves this far (points) is a drag, not a tap.
constexpr double kDragSlop = 8.0;
const QEvent::Type kLayoutEvent = QEvent::Type(QEvent::registerEventType());

// The view whose touch is down: one mouse, one touch at a time.
QPointer<View> &touchHolder()
{
    static QPointer<View> view;
    return view;
}

// A view that fills its whole rectangle spares Qt painting what lies beneath it, and lets a
// scroll move its pixels.
void updateOpaque(View *view)
{
    const QColor c = view->backgroundColor();
    view->setAttribute(Qt::WA_OpaquePaintEvent, c.isValid() && c.alpha() == 255 && view->cornerRadius() <= 0);
}
} // namespace

View::View(View *superview) : QWidget(nullptr)
{
    init();
    if (superview)
        superview->addSubview(this);
}

View::View(const QRectF &frame, View *superview) : QWidget(nullptr)
{
    init();
    setFrame(frame);
    if (superview)
        superview->addSubview(this);
}

View::~View() = default;

void View::init()
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void View::setFrame(const QRectF &frame)
{
    const bool resized = frame.size() != m_frame.size();
    m_frame = frame;
    placeInSuperview();
    if (resized) {
        updateMask();
        m_needsLayout = false;
        layoutSubviews();
    }
    emit frameChanged();
}

void View::setCenter(const QPointF &center)
{
    QRectF f = m_frame;
    f.moveCenter(center);
    setFrame(f);
}

void View::placeInSuperview()
{
    QPointF origin;
    if (auto *parent = qobject_cast<View *>(parentWidget()))
        origin = parent->m_boundsOrigin;
    const QRectF r = m_frame.translated(-origin);
    // Round the edges, not the size, so neighbouring views leave no gaps.
    const int left = int(std::lround(r.left())), top = int(std::lround(r.top()));
    const int right = int(std::lround(r.right())), bottom = int(std::lround(r.bottom()));
    setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

void View::setBoundsOrigin(const QPointF &origin)
{
    if (origin == m_boundsOrigin)
        return;
    const QPointF old = m_boundsOrigin;
    m_boundsOrigin = origin;
    // The content moves by whole pixels with what is already painted: Qt moves the subviews and,
    // on an opaque view with nothing over it, the pixels, so that only what comes into view is
    // painted. Otherwise it repaints the whole view, as an update would.
    const QPoint by(int(std::lround(-origin.x()) - std::lround(-old.x())),
                    int(std::lround(-origin.y()) - std::lround(-old.y())));
    const bool scrolled = !by.isNull() && isVisible() && updatesEnabled();
    if (scrolled) {
        scroll(by.x(), by.y());
        // Widgets that are not subviews (scroll indicators) stay where they were.
        for (QObject *o : children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (w && !w->isWindow() && !qobject_cast<View *>(w))
                w->move(w->pos() - by);
        }
    }
    // Rounding may leave a subview a pixel off where the pixels went.
    for (View *v : subviews())
        v->placeInSuperview();
    if (!scrolled)
        update();
}

void View::shiftBoundsAndSubviews(const QPointF &delta)
{
    if (delta.isNull())
        return;
    m_boundsOrigin += delta;
    for (View *v : subviews()) {
        v->m_frame.translate(delta);
        // Normally where it already is; rounding may differ by a pixel.
        v->placeInSuperview();
        emit v->frameChanged();
    }
}

void View::setBackgroundColor(const QColor &color)
{
    m_background = color;
    updateOpaque(this);
    update();
}

void View::setHidden(bool hidden)
{
    m_hidden = hidden;
    updateVisibility();
}

void View::setCovered(bool covered)
{
    m_covered = covered;
    updateVisibility();
}

void View::updateVisibility()
{
    // A view without a superview is a window of its own: only ui::Window shows one.
    if (parentWidget())
        QWidget::setVisible(!m_hidden && !m_covered);
}

void View::setAlpha(double alpha)
{
    m_alpha = qBound(0.0, alpha, 1.0);
    if (m_alpha >= 1.0) {
        setGraphicsEffect(nullptr);
    } else {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(m_alpha);
    }
    // A nearly transparent view takes no touches, as on the phone.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_interaction || m_alpha < 0.01);
}

void View::setCornerRadius(double radius)
{
    m_cornerRadius = std::max(0.0, radius);
    updateOpaque(this);
    updateMask();
    update();
}

void View::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void View::setBorderWidth(double width)
{
    m_borderWidth = std::max(0.0, width);
    update();
}

void View::setClipsToBounds(bool clips)
{
    m_clips = clips;
    updateMask();
}

void View::updateMask()
{
    // Subviews are always clipped to the rectangle; rounded corners clip them only on request.
    if (m_clips && m_cornerRadius > 0 && !m_frame.isEmpty()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), m_frame.size()), m_cornerRadius, m_cornerRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
}

void View::setUserInteractionEnabled(bool enabled)
{
    m_interaction = enabled;
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_interaction || m_alpha < 0.01);
}

View *View::superview() const { return qobject_cast<View *>(parentWidget()); }

QList<View *> View::subviews() const
{
    QList<View *> out;
    for (QObject *o : children()) {
        if (auto *v = qobject_cast<View *>(o); v && !v->isWindow())
            out << v;
    }
    return out;
}

void View::addSubview(View *view) { insertSubview(view, -1); }

void View::insertSubview(View *view, int index)
{
    if (!view || view == this || isDescendantOfView(view))
        return;
    if (view->parentWidget() != this)
        view->setParent(this);
    // children() keeps the stacking order: later is on top.
    const QList<View *> subs = subviews();
    if (index >= 0 && index < subs.size()) {
        if (subs.at(index) != view)
            view->stackUnder(subs.at(index));
    } else {
        view->raise();
    }
    view->placeInSuperview();
    view->updateVisibility();
    view->didMoveToSuperview();
    emit view->superviewChanged();
}

void View::removeFromSuperview()
{
    if (!parentWidget())
        return;
    endEditing(true);
    setParent(nullptr);
    didMoveToSuperview();
    emit superviewChanged();
}

void View::bringSubviewToFront(View *view)
{
    if (view && view->parentWidget() == this)
        view->raise();
}

void View::sendSubviewToBack(View *view)
{
    if (view && view->parentWidget() == this)
        view->lower();
}

bool View::isDescendantOfView(const View *view) const
{
    for (const QWidget *w = this; w; w = w->parentWidget()) {
        if (w == view)
            return true;
    }
    return false;
}

View *View::viewWithTag(int tag)
{
    if (m_tag == tag)
        return this;
    for (View *v : subviews()) {
        if (View *found = v->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

Window *View::window() const
{
    for (QWidget *w = const_cast<View *>(this); w; w = w->parentWidget()) {
        if (auto *win = qobject_cast<Window *>(w))
            return win;
    }
    return nullptr;
}

void View::setNeedsLayout()
{
    if (m_needsLayout)
        return;
    m_needsLayout = true;
    QCoreApplication::postEvent(this, new QEvent(kLayoutEvent));
}

void View::layoutIfNeeded()
{
    if (m_needsLayout) {
        m_needsLayout = false;
        layoutSubviews();
    }
    for (View *v : subviews())
        v->layoutIfNeeded();
}

bool View::event(QEvent *event)
{
    if (event->type() == kLayoutEvent) {
        if (m_needsLayout) {
            m_needsLayout = false;
            layoutSubviews();
        }
        return true;
    }
    return QWidget::event(event);
}

QSizeF View::sizeThatFits(const QSizeF &) const { return m_frame.size(); }

void View::sizeToFit()
{
    const QSizeF s = sizeThatFits(QSizeF(1e6, 1e6));
    setFrame(QRectF(m_frame.topLeft(), s));
}

QPointF View::convertPoint(const QPointF &point, const View *to) const
{
    // Through global coordinates of the widgets: bounds origins are in the widget geometry.
    const QPointF widgetPoint = point - m_boundsOrigin;
    QPointF global = widgetPoint;
    for (const QWidget *w = this; w && !w->isWindow(); w = w->parentWidget())
        global += w->pos();
    if (!to)
        return global;
    QPointF toGlobal;
    for (const QWidget *w = to; w && !w->isWindow(); w = w->parentWidget())
        toGlobal += w->pos();
    return global - toGlobal + to->m_boundsOrigin;
}

QRectF View::convertRect(const QRectF &rect, const View *to) const
{
    return QRectF(convertPoint(rect.topLeft(), to), rect.size());
}

void View::addTapGesture(std::function<void()> handler)
{
    if (handler)
        m_taps.push_back(std::move(handler));
}

void View::sendTap()
{
    const auto taps = m_taps; // a handler may remove the gestures
    QPointer<View> self(this);
    for (const auto &fn : taps) {
        if (!self)
            return;
        fn();
    }
}

bool View::endEditing(bool force)
{
    TextInput *responder = TextInput::firstResponder();
    if (!responder)
        return true;
    auto *view = dynamic_cast<View *>(responder);
    if (view && view->isDescendantOfView(this))
        return responder->resignFirstResponder() || force;
    return true;
}

bool View::touchesBegan(const QPointF &) { return hasTapGesture(); }

void View::touchesMoved(const QPointF &) {}

void View::touchesEnded(const QPointF &point)
{
    if (m_tapCandidate && bounds().contains(point))
        sendTap();
}

void View::touchesCancelled() {}

void View::animate(double duration, const std::function<void()> &changes,
                   std::function<void(bool)> completion)
{
    if (changes)
        changes();
    if (completion)
        core::Scheduler::shared().after(std::max(0.0, duration), [completion] { completion(true); });
}

void View::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), m_frame.size());
    if (!Color::isClear(m_background)) {
        if (m_cornerRadius > 0) {
            QPainterPath path;
            path.addRoundedRect(r, m_cornerRadius, m_cornerRadius);
            p.fillPath(path, m_background);
        } else {
            // Every pixel the rounded frame takes, never a fraction of one: an opaque view tells Qt
            // that nothing beneath needs painting, so a pixel it only partly covered would show
            // whatever was left there before (a hairline of half a point, a frame's half-pixel
            // edge).
            p.fillRect(QRectF(rect()), m_background);
        }
    }
    p.save();
    p.translate(-m_boundsOrigin);
    draw(p);
    p.restore();
    if (m_borderWidth > 0 && !Color::isClear(m_borderColor)) {
        QPen pen(m_borderColor, m_borderWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double h = m_borderWidth / 2;
        p.drawRoundedRect(r.adjusted(h, h, -h, -h), std::max(0.0, m_cornerRadius - h),
                          std::max(0.0, m_cornerRadius - h));
    }
}

void View::draw(QPainter &) {}

void View::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A window resized by the desktop: take the new size as the frame.
    if (isWindow() && QSizeF(event->size()) != m_frame.size()) {
        m_frame.setSize(event->size());
        updateMask();
        layoutSubviews();
        emit frameChanged();
    }
}

ScrollView *View::scrollTargetFor(const QPointF &delta) const
{
    const bool horizontal = std::fabs(delta.x()) >= std::fabs(delta.y());
    for (QWidget *w = const_cast<View *>(this); w; w = w->parentWidget()) {
        if (auto *sv = qobject_cast<ScrollView *>(w)) {
            if (horizontal ? sv->canScrollHorizontally() : sv->canScrollVertically())
                return sv;
        }
    }
    return nullptr;
}

void View::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A left press while a touch is tracked: that touch's release went elsewhere (another window
    // took the mouse). It is over, and this press is a touch of its own, never ignored.
    cancelTouch();
    const QPointF p = event->position();
    if (!touchesBegan(pointInBounds(p))) {
        event->ignore();
        return;
    }
    event->accept();
    m_touching = true;
    touchHolder() = this;
    m_tapCandidate = true;
    m_touchStart = p;
    m_touchStartGlobal = m_touchLastGlobal = event->globalPosition();
    m_dragTarget = nullptr;
}

void View::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_touching) {
        event->ignore();
        return;
    }
    event->accept();
    const QPointF global = event->globalPosition();
    m_touchLastGlobal = global;
    if (m_dragTarget) {
        m_dragTarget->moveDrag(m_dragTarget->mapFromGlobal(global));
        return;
    }
    const QPointF delta = global - m_touchStartGlobal;
    if (m_tapCandidate && std::hypot(delta.x(), delta.y()) > kDragSlop) {
        m_tapCandidate = false;
        if (cancelsTouchesForScrolling()) {
            if (ScrollView *target = scrollTargetFor(delta)) {
                if (target != this)
                    touchesCancelled();
                m_dragTarget = target;
                target->beginDrag(target->mapFromGlobal(m_touchStartGlobal));
                target->moveDrag(target->mapFromGlobal(global));
                return;
            }
        }
    }
    // Our own geometry moves while an enclosing scroll view scrolls: map from the global point.
    touchesMoved(pointInBounds(mapFromGlobal(global)));
}

void View::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_touching || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_touching = false;
    if (touchHolder() == this)
        touchHolder() = nullptr;
    const QPointF global = event->globalPosition();
    if (QPointer<ScrollView> target = m_dragTarget) {
        m_dragTarget = nullptr;
        target->endDrag(target->mapFromGlobal(global));
        return;
    }
    touchesEnded(pointInBounds(mapFromGlobal(global)));
    m_tapCandidate = false;
}

View *View::touchedView() { return touchHolder(); }

void View::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Qt sends the release of a press to the widget that took it, and to none once that widget
    // (or a superview) is hidden: the touch ends here, as a cancelled one.
    cancelTouch();
}

void View::cancelTouch()
{
    if (!m_touching)
        return;
    m_touching = false;
    if (touchHolder() == this)
        touchHolder() = nullptr;
    m_tapCandidate = false;
    if (QPointer<ScrollView> target = m_dragTarget) {
        m_dragTarget = nullptr;
        target->endDrag(target->mapFromGlobal(m_touchLastGlobal));
        return;
    }
    touchesCancelled();
}

} // namespace ui
