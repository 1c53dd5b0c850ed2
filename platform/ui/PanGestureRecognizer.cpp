/*
 * Turns mouse presses, moves and releases inside a view into a pan state machine. Real events
 * arrive through an application-wide event filter, are converted into the view's bounds
 * coordinates and are passed to press, track and release. The programmatic begin, move and end
 * reach the same methods. The state goes from Possible to Began once the drag exceeds
 * minimumDistance and shouldBegin agrees, to Changed on each further move, and to Ended on
 * release. It becomes Failed if the release comes first or shouldBegin refuses, and the action
 * runs on Began, Changed, Ended and Cancelled.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <QApplication>
#include <QMouseEvent>
#include <cmath>

namespace ui {

PanGestureRecognizer::PanGestureRecognizer(View *view) : QObject(view), m_view(view)
{
    // Presses land on the deepest widget under the mouse, so the application's stream is watched
    // and only touches inside the view are taken.
    if (qApp)
        qApp->installEventFilter(this);
}

PanGestureRecognizer::~PanGestureRecognizer()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void PanGestureRecognizer::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // Disabling in the middle of a pan cancels it, so the action sees Cancelled.
    if (!enabled)
        cancel();
}

bool PanGestureRecognizer::inView(QObject *receiver) const
{
    auto *widget = qobject_cast<QWidget *>(receiver);
    // Any widget nested inside the view counts, not just the view itself.
    return m_view && widget && (widget == m_view || m_view->isAncestorOf(widget));
}

QPointF PanGestureRecognizer::fromGlobal(const QPointF &global) const
{
    if (!m_view)
        return {};
    // Widget coordinates are shifted by the bounds origin to become bounds coordinates.
    return m_view->mapFromGlobal(global) + m_view->bounds().topLeft();
}

bool PanGestureRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    if (!m_enabled || !inView(watched))
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPointF point = fromGlobal(mouse->globalPosition());
    // A second press during a touch is ignored, and so are moves made without the left button
    // held.
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && !m_touching)
        press(point);
    else if (type == QEvent::MouseMove && m_touching && (mouse->buttons() & Qt::LeftButton))
        track(point);
    else if (type == QEvent::MouseButtonRelease && m_touching && mouse->button() == Qt::LeftButton)
        release(point);
    // Observed only: the views underneath keep their touches.
    return false;
}

void PanGestureRecognizer::press(const QPointF &point)
{
    m_touching = true;
    m_state = State::Possible;
    m_start = m_current = point;
}

void PanGestureRecognizer::track(const QPointF &point)
{
    m_current = point;
    if (m_state == State::Possible) {
        const QPointF d = m_current - m_start;
        // Straight-line distance that must strictly exceed the minimum: with the default of 10, a
        // move of (6, 8) does not begin, but (6, 9) does.
        if (std::hypot(d.x(), d.y()) > m_minimumDistance)
            tryBegin();
        return;
    }
    if (m_state == State::Began || m_state == State::Changed) {
        m_state = State::Changed;
        fire();
    }
}

void PanGestureRecognizer::release(const QPointF &point)
{
    m_current = point;
    m_touching = false;
    if (m_state == State::Began || m_state == State::Changed) {
        m_state = State::Ended;
        fire();
    } else if (m_state == State::Possible) {
        // A touch that never moved far enough ends as Failed; the next press resets the state to
        // Possible.
        m_state = State::Failed;
    }
}

bool PanGestureRecognizer::tryBegin()
{
    QPointer<PanGestureRecognizer> self(this);
    const bool ok = !m_shouldBegin || m_shouldBegin(this);
    // shouldBegin may destroy the recogniser, and it may also end the touch; the touch ending
    // makes the pan fail.
    if (!self)
        return false;
    if (!ok || !m_touching) {
        m_state = State::Failed;
        return false;
    }
    m_state = State::Began;
    fire();
    // The action may cancel the pan or destroy the recogniser; true only if the pan is still
    // running afterwards.
    return self && (m_state == State::Began || m_state == State::Changed);
}

void PanGestureRecognizer::fire()
{
    if (m_action)
        m_action(this);
}

QPointF PanGestureRecognizer::startLocationInView(const View *in) const
{
    if (!in || !m_view || in == m_view)
        return m_start;
    return m_view->convertPoint(m_start, in);
}

QPointF PanGestureRecognizer::locationInView(const View *in) const
{
    if (!in || !m_view || in == m_view)
        return m_current;
    return m_view->convertPoint(m_current, in);
}

// The argument is ignored; the translation is always in the recogniser's view coordinates.
QPointF PanGestureRecognizer::translationInView(const View *) const { return m_current - m_start; }

bool PanGestureRecognizer::begin(const QPointF &point)
{
    if (!m_enabled)
        return false;
    // Any pan already running is cancelled first, so its action sees Cancelled before the new
    // touch starts.
    cancel();
    press(point);
    return tryBegin();
}

void PanGestureRecognizer::move(const QPointF &point)
{
    if (m_touching)
        track(point);
}

void PanGestureRecognizer::end(const QPointF &point)
{
    if (m_touching)
        release(point);
}

void PanGestureRecognizer::cancel()
{
    const bool running = m_state == State::Began || m_state == State::Changed;
    m_touching = false;
    if (running) {
        m_state = State::Cancelled;
        fire();
    }
    // After firing Cancelled, the state returns to Possible, ready for the next touch.
    m_state = State::Possible;
}

} // namespace ui
