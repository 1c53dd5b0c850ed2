#pragma once
#include "platform/ui/Control.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace ui {

enum class DatePickerMode { Date };

// A date chosen on three wheels (year, month, day) kept between a minimum and a maximum. A drag
// on a wheel turns it a row per 36 points, a tap above or below its middle row turns it one row,
// the mouse wheel one row a notch; each change by the user sends ValueChanged. Months and days
// wrap within their year and month, as the phone's wheels do.
class DatePicker : public Control {
    Q_OBJECT
public:
    enum Column { Year = 0, Month = 1, Day = 2 };
    static constexpr double kRowHeight = 36;

    explicit DatePicker(View *superview = nullptr);
    explicit DatePicker(const QRectF &frame, View *superview = nullptr);

    DatePickerMode datePickerMode() const { return m_mode; }
    void setDatePickerMode(DatePickerMode mode) { m_mode = mode; }
    int minuteInterval() const { return m_minuteInterval; }
    void setMinuteInterval(int minutes) { m_minuteInterval = minutes; }
    QLocale locale() const { return m_locale; }
    void setLocale(const QLocale &locale);

    QDateTime date() const { return m_date; }
    // The program's own change: kept within the limits, no event.
    void setDate(const QDateTime &date, bool animated = false);
    QDateTime minimumDate() const { return m_min; }
    void setMinimumDate(const QDateTime &date);
    QDateTime maximumDate() const { return m_max; }
    void setMaximumDate(const QDateTime &date);

    // Turns a wheel by `rows` as the user would (ValueChanged when the date changed).
    void turnColumn(Column column, int rows);
    QRectF columnRect(Column column) const;

    bool touchesBegan(const QPointF &point) override;
    void touchesMoved(const QPointF &point) override;
    void touchesEnded(const QPointF &point) override;
    bool cancelsTouchesForScrolling() const override { return false; }

protected:
    void draw(QPainter &p) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QDateTime clamp(const QDateTime &date) const;
    QString rowText(Column column, const QDate &date) const;
    int columnAt(const QPointF &point) const;

    DatePickerMode m_mode = DatePickerMode::Date;
    int m_minuteInterval = 1;
    QLocale m_locale;
    QDateTime m_date;
    QDateTime m_min, m_max;
    int m_dragColumn = -1;
    double m_dragStartY = 0;
    int m_dragRows = 0;
};

} // namespace ui
