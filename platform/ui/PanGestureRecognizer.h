#pragma once
#include "platform/ui/View.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>

namespace ui {

// A drag recogniser on a view: a touch that goes down anywhere in the view (its subviews
// included) and moves further than minimumDistance becomes a pan, if shouldBegin agrees. The
// action runs on begin, on every move and on the end. Touches keep reaching the views underneath;
// a touch that moved that far is no longer a tap there. Tests drive it with begin/move/end.
class PanGestureRecognizer : public QObject {
    Q_OBJECT
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };

    // Watches touches inside `view`; goes with the view.
    explicit PanGestureRecognizer(View *view);
    ~PanGestureRecognizer() override;

    View *view() const { return m_view; }
    State state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Asked once the touch has moved far enough; false makes the pan fail for this touch.
    void setShouldBegin(std::function<bool(PanGestureRecognizer *)> fn) { m_shouldBegin = std::move(fn); }
    void setAction(std::function<void(PanGestureRecognizer *)> fn) { m_action = std::move(fn); }
    double minimumDistance() const { return m_minimumDistance; }
    void setMinimumDistance(double points) { m_minimumDistance = points; }

    // Where the touch went down and where it is now, in `in`'s bounds (the recogniser's view when null).
    QPointF startLocationInView(const View *in = nullptr) const;
    QPointF locationInView(const View *in = nullptr) const;
    // Movement since the touch went down, in points.
    QPointF translationInView(const View *in = nullptr) const;

    // Programmatic touches (tests, other input): a touch down at `point` (view bounds) that is
    // ready to pan at once; answers whether the pan began.
    bool begin(const QPointF &point);
    void move(const QPointF &point);
    void end(const QPointF &point);
    void cancel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool inView(QObject *receiver) const;
    QPointF fromGlobal(const QPointF &global) const;
    void press(const QPointF &point);
    void track(const QPointF &point);
    void release(const QPointF &point);
    bool tryBegin();
    void fire();

    QPointer<View> m_view;
    State m_state = State::Possible;
    bool m_touching = false;
    bool m_enabled = true;
    double m_minimumDistance = 10;
    QPointF m_start;
    QPointF m_current;
    std::function<bool(PanGestureRecognizer *)> m_shouldBegin;
    std::function<void(PanGestureRecognizer *)> m_action;
};

} // namespace ui
