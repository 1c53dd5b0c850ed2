/*
 * Keeps a date and time between optional minimum and maximum limits, and lets the user change it
 * with three columns (year, month and day) laid side by side across the bounds. Drags, taps and
 * mouse-wheel notches all go through turnColumn, which rebuilds the date, clamps it and sends
 * ValueChanged only when the stored value moved. The setters clamp too but send nothing. The drag
 * fields are set in touchesBegan, read in touchesMoved and reset in touchesEnded. draw paints each
 * column outward from the current date.
 */
#include "platform/ui/DatePicker.h"

#include "platform/core/Clock.h"
#include "platform/ui/Style.h"

#include <QPainter>
#include <QTimeZone>
#include <QWheelEvent>
#include <cmath>

namespace ui {

// A 320 by 216 frame holds six rows of kRowHeight (216 / 36 = 6).
DatePicker::DatePicker(View *superview) : DatePicker(QRectF(0, 0, 320, 216), superview) {}

DatePicker::DatePicker(const QRectF &frame, View *superview) : Control(frame, superview)
{
    // No limits exist yet, so this starting value needs no clamping.
    m_date = core::Clock::currentDateTime().toLocalTime();
}

void DatePicker::setLocale(const QLocale &locale)
{
    m_locale = locale;
    update();
}

// An invalid limit means no bound on that side. The setters keep max at or above min, so the order
// of the two checks never matters.
QDateTime DatePicker::clamp(const QDateTime &date) const
{
    QDateTime d = date;
    if (m_min.isValid() && d < m_min)
        d = m_min;
    if (m_max.isValid() && d > m_max)
        d = m_max;
    return d;
}

// The animation flag is ignored. An invalid date leaves the current one in place.
void DatePicker::setDate(const QDateTime &date, bool)
{
    if (!date.isValid())
        return;
    m_date = clamp(date);
    update();
}

void DatePicker::setMinimumDate(const QDateTime &date)
{
    m_min = date;
    // A minimum above the maximum drags the maximum up to it, so the limits never cross. For
    // example, min 2020 with max 2019 makes max 2020.
    if (m_max.isValid() && m_min.isValid() && m_max < m_min)
        m_max = m_min;
    m_date = clamp(m_date);
    update();
}

void DatePicker::setMaximumDate(const QDateTime &date)
{
    m_max = date;
    // Mirror of setMinimumDate: a maximum below the minimum pulls the minimum down to it.
    if (m_max.isValid() && m_min.isValid() && m_max < m_min)
        m_min = m_max;
    m_date = clamp(m_date);
    update();
}

namespace {
// The second modulo corrects C++'s negative remainders. wrap(13, 1, 12): (12 % 12 + 12) % 12 = 0,
// giving 1. wrap(0, 1, 12): (-1 % 12 + 12) % 12 = 11, giving 12.
int wrap(int value, int low, int high) // into [low, high]
{
    const int span = high - low + 1;
    return low + ((value - low) % span + span) % span;
}
} // namespace

// Months and days wrap without carrying into the year or month: December plus one month is January
// of the same year.
void DatePicker::turnColumn(Column column, int rows)
{
    if (rows == 0)
        return;
    const QDate d = m_date.date();
    int y = d.year(), m = d.month(), day = d.day();
    switch (column) {
    case Year:
        y += rows;
        break;
    case Month:
        m = wrap(m + rows, 1, 12);
        break;
    case Day:
        day = wrap(day + rows, 1, d.daysInMonth());
        break;
    }
    // The day is capped to the target month's length, so January 31 turned one month becomes the
    // last day of February.
    const int last = QDate(y, m, 1).daysInMonth();
    const QDate next(y, m, std::min(day, last));
    // A year that QDate rejects leaves the date unchanged.
    if (!next.isValid())
        return;
    const QDateTime before = m_date;
    // The time of day and the time zone are carried over from the current value.
    m_date = clamp(QDateTime(next, m_date.time(), m_date.timeZone()));
    update();
    // Clamping can pin the result back to the old value, for example when the date already sits at
    // the maximum; then no event is sent.
    if (m_date != before)
        sendActions(ControlEvent::ValueChanged);
}

QRectF DatePicker::columnRect(Column column) const
{
    // Three equal thirds of the width; the Column value is the index.
    const double w = bounds().width() / 3;
    return QRectF(w * int(column), 0, w, bounds().height());
}

int DatePicker::columnAt(const QPointF &point) const
{
    for (int c = Year; c <= Day; ++c) {
        if (columnRect(Column(c)).contains(point))
            return c;
    }
    // -1 means the point lies in no column.
    return -1;
}

bool DatePicker::touchesBegan(const QPointF &point)
{
    Control::touchesBegan(point);
    // A touch outside every column stores -1, and later moves then do nothing.
    m_dragColumn = columnAt(point);
    m_dragStartY = point.y();
    m_dragRows = 0;
    return true;
}

void DatePicker::touchesMoved(const QPointF &point)
{
    Control::touchesMoved(point);
    if (m_dragColumn < 0)
        return;
    // Dragging up brings later values into the middle row.
    const int rows = int(std::trunc((m_dragStartY - point.y()) / kRowHeight));
    // rows is the total since the touch began, truncated toward zero, and only the difference is
    // applied. An 80-point upward drag gives 2 rows; if 1 row was already turned, this turns one
    // more.
    if (rows != m_dragRows) {
        turnColumn(Column(m_dragColumn), rows - m_dragRows);
        m_dragRows = rows;
    }
}

void DatePicker::touchesEnded(const QPointF &point)
{
    Control::touchesEnded(point);
    // A tap means no rows turned and less than 8 points of vertical movement. A tap above the
    // middle row steps back one row, and a tap below it steps forward one.
    if (m_dragColumn >= 0 && m_dragRows == 0 && std::abs(point.y() - m_dragStartY) < 8) {
        const double mid = bounds().height() / 2;
        if (point.y() < mid - kRowHeight / 2)
            turnColumn(Column(m_dragColumn), -1);
        else if (point.y() > mid + kRowHeight / 2)
            turnColumn(Column(m_dragColumn), 1);
    }
    // Resetting the column makes stray moves after the touch ends do nothing.
    m_dragColumn = -1;
}

void DatePicker::wheelEvent(QWheelEvent *event)
{
    const int c = columnAt(event->position());
    // A standard notch is 120 angleDelta units. Integer division drops partial deltas, so 60 gives
    // 0. A positive delta turns to earlier values.
    const int notches = event->angleDelta().y() / 120;
    if (c >= 0 && notches != 0)
        turnColumn(Column(c), -notches);
    // The event is accepted even outside the columns, so it does not pass on to the parent.
    event->accept();
}

QString DatePicker::rowText(Column column, const QDate &date) const
{
    // A Chinese locale gets numbers with a year, month or day character; every other locale gets
    // the plain day and year and the locale's short month name.
    const bool chinese = m_locale.language() == QLocale::Chinese;
    switch (column) {
    case Year:
        return QString::number(date.year()) + (chinese ? QStringLiteral("年") : QString());
    case Month:
        return chinese ? QString::number(date.month()) + QStringLiteral("月") : m_locale.monthName(date.month(), QLocale::ShortFormat);
    case Day:
        return QString::number(date.day()) + (chinese ? QStringLiteral("日") : QString());
    }
    return {};
}

void DatePicker::draw(QPainter &p)
{
    p.setRenderHint(QPainter::TextAntialiasing);
    const double mid = bounds().height() / 2;
    const QDate d = m_date.date();
    p.setPen(QPen(QColor(204, 204, 204), 0.5));
    // Two thin lines frame the middle row, the one that holds the chosen value.
    p.drawLine(QPointF(0, mid - kRowHeight / 2), QPointF(bounds().width(), mid - kRowHeight / 2));
    p.drawLine(QPointF(0, mid + kRowHeight / 2), QPointF(bounds().width(), mid + kRowHeight / 2));
    // This is the number of rows to paint on each side. A height of 216 gives mid 108 and ceil(108
    // / 36) = 3, so rows -3 to 3 are painted; the outer ones are partly clipped.
    const int visible = int(std::ceil(mid / kRowHeight));
    for (int c = Year; c <= Day; ++c) {
        const QRectF col = columnRect(Column(c));
        for (int i = -visible; i <= visible; ++i) {
            QDate row;
            if (c == Year)
                row = QDate(d.year() + i, d.month(), 1);
            else if (c == Month)
                row = QDate(d.year(), wrap(d.month() + i, 1, 12), 1);
            else
                row = QDate(d.year(), d.month(), wrap(d.day() + i, 1, d.daysInMonth()));
            // Rows beyond QDate's range are skipped.
            if (!row.isValid())
                continue;
            // Rows outside the limits show greyed, as on the phone.
            QDate check = row;
            if (c != Day)
                check = QDate(row.year(), row.month(), std::min(d.day(), row.daysInMonth()));
            const bool allowed = (!m_min.isValid() || check >= m_min.date()) && (!m_max.isValid() || check <= m_max.date());
            QFont f = Font::system(i == 0 ? 21 : 17);
            p.setFont(f);
            // Opacity is 1 for the middle row, 0.75 and 0.5 for the next two, and 0.3 from the
            // third row on, because the reduction is capped at 0.7.
            const double fade = 1.0 - std::min(0.7, std::abs(i) * 0.25);
            QColor color = allowed ? QColor(0, 0, 0) : QColor(180, 180, 180);
            color.setAlphaF(float(fade));
            p.setPen(color);
            const QRectF cell(col.left(), mid - kRowHeight / 2 + i * kRowHeight, col.width(), kRowHeight);
            p.drawText(cell, Qt::AlignCenter, rowText(Column(c), row));
        }
    }
}

} // namespace ui
