#pragma once
#include "platform/core/Weak.h"
#include "platform/ui/TableView.h"

class TouchTableView;

// Who hears a TouchTableView's raw touches. Each method is optional: its own interface below.
class TouchTableViewDelegate {
public:
    virtual ~TouchTableViewDelegate() = default;
};
class TouchTableViewBeganDelegate : public virtual TouchTableViewDelegate {
public:
    virtual void tableViewTouchesBegan(TouchTableView *tableView, const QPointF &point) = 0;
};
class TouchTableViewMovedDelegate : public virtual TouchTableViewDelegate {
public:
    virtual void tableViewTouchesMoved(TouchTableView *tableView, const QPointF &point) = 0;
};
class TouchTableViewEndedDelegate : public virtual TouchTableViewDelegate {
public:
    virtual void tableViewTouchesEnded(TouchTableView *tableView, const QPointF &point) = 0;
};
class TouchTableViewCancelledDelegate : public virtual TouchTableViewDelegate {
public:
    virtual void tableViewTouchesCancelled(TouchTableView *tableView) = 0;
};

// A table view that, after its own handling of each touch, tells its touch delegate (the chat
// pane closes the keyboard on a touch).
class TouchTableView : public ui::TableView {
    Q_OBJECT
public:
    explicit TouchTableView(ui::TableViewStyle style = ui::TableViewStyle::Plain, ui::View *superview = nullptr);
    TouchTableView(const QRectF &frame, ui::TableViewStyle style, ui::View *superview = nullptr);

    core::Weak<TouchTableViewDelegate> touchDelegate() const { return m_touchDelegate; }
    void setTouchDelegate(core::Weak<TouchTableViewDelegate> delegate) { m_touchDelegate = delegate; }

    bool touchesBegan(const QPointF &point) override;
    void touchesMoved(const QPointF &point) override;
    void touchesEnded(const QPointF &point) override;
    void touchesCancelled() override;

private:
    core::Weak<TouchTableViewDelegate> m_touchDelegate;
};
