/*
 * Each touch override runs the table view's own handling first and then tells the touch delegate.
 * The delegate is told only when it implements that touch's own interface; an absent delegate, or
 * one without that interface, is skipped.
 */
#include "app/util/TouchTableView.h"

TouchTableView::TouchTableView(ui::TableViewStyle style, ui::View *superview) : ui::TableView(style, superview) {}

TouchTableView::TouchTableView(const QRectF &frame, ui::TableViewStyle style, ui::View *superview)
    : ui::TableView(frame, style, superview)
{
}

bool TouchTableView::touchesBegan(const QPointF &point)
{
    // The base result is answered unchanged, and the delegate is told whether or not the table
    // took the touch.
    const bool taken = ui::TableView::touchesBegan(point);
    if (auto *d = m_touchDelegate.as<TouchTableViewBeganDelegate>())
        d->tableViewTouchesBegan(this, point);
    return taken;
}

void TouchTableView::touchesMoved(const QPointF &point)
{
    ui::TableView::touchesMoved(point);
    if (auto *d = m_touchDelegate.as<TouchTableViewMovedDelegate>())
        d->tableViewTouchesMoved(this, point);
}

void TouchTableView::touchesEnded(const QPointF &point)
{
    ui::TableView::touchesEnded(point);
    if (auto *d = m_touchDelegate.as<TouchTableViewEndedDelegate>())
        d->tableViewTouchesEnded(this, point);
}

void TouchTableView::touchesCancelled()
{
    ui::TableView::touchesCancelled();
    if (auto *d = m_touchDelegate.as<TouchTableViewCancelledDelegate>())
        d->tableViewTouchesCancelled(this);
}
