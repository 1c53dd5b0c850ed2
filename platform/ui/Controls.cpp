/*
 * Provides a switch, a slider, a segmented control, a spinning indicator and page dots built on
 * Control and View. The three interactive controls override parts of the touch sequence. Each lets
 * Control run its own handling and then sends ValueChanged, while the program's own setters change
 * the value without any event. The spinner advances a phase from a repeating core::Scheduler timer
 * registered under this object and the tag "spin"; stopAnimating and the destructor cancel it. The
 * activity indicator and page dots turn off user interaction and only draw.
 */
#include "platform/ui/Controls.h"

#include "platform/ui/Style.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace ui {

Switch::Switch(View *superview) : Control(QRectF(0, 0, 51, 31), superview) {}

// The animated flag is ignored. The value changes at once and no ValueChanged is sent.
void Switch::setOn(bool on, bool)
{
    m_on = on;
    update();
}

void Switch::touchesEnded(const QPointF &point)
{
    // The switch flips before Control sends TouchUpInside, so those targets already see the new
    // value. ValueChanged follows only for a lift inside the margin.
    const bool inside = touchInside(point);
    if (inside) {
        m_on = !m_on;
        update();
    }
    Control::touchesEnded(point);
    if (inside)
        sendActions(ControlEvent::ValueChanged);
}

void Switch::draw(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = bounds().adjusted(1, 1, -1, -1);
    p.setPen(m_on ? Qt::NoPen : QPen(QColor(229, 229, 229), 1.5));
    p.setBrush(m_on ? m_onTint : QColor(Qt::white));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const double d = r.height() - 2;
    // The knob diameter is the inset height minus 2, placed 1 point in from the left when off or
    // from the right when on. Example: a 51×31 switch has a 49×29 track and a 27-point knob.
    const QRectF knob(m_on ? r.right() - d - 1 : r.left() + 1, r.top() + 1, d, d);
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
}

Slider::Slider(View *superview) : Control(superview) {}

Slider::Slider(const QRectF &frame, View *superview) : Control(frame, superview) {}

void Slider::setValue(double value)
{
    // The value is clamped to the range.
    m_value = qBound(m_min, value, m_max);
    update();
}

void Slider::setRange(double minimum, double maximum)
{
    m_min = minimum;
    // The maximum is never below the minimum, and the current value is clamped again into the new
    // range.
    m_max = std::max(minimum, maximum);
    setValue(m_value);
}

void Slider::trackTo(const QPointF &point)
{
    const QRectF r = bounds();
    const double thumb = 14;
    // The usable span leaves 14 points for the thumb at each end, and is at least 1 so the
    // division is defined. Example: a width of 228 gives a span of 200; x = 114 gives t = 0.5, the
    // middle value.
    const double span = std::max(1.0, r.width() - 2 * thumb);
    const double t = qBound(0.0, (point.x() - r.left() - thumb) / span, 1.0);
    const double v = m_min + t * (m_max - m_min);
    // An unchanged value sends nothing and does not count as a change.
    if (v == m_value)
        return;
    m_value = v;
    update();
    m_changedWhileTracking = true;
    if (m_continuous)
        sendActions(ControlEvent::ValueChanged);
}

bool Slider::touchesBegan(const QPointF &point)
{
    if (!Control::touchesBegan(point))
        return false;
    // The flag is reset before the first trackTo, so a touch-down that moves the thumb counts as a
    // change.
    m_changedWhileTracking = false;
    trackTo(point);
    return true;
}

void Slider::touchesMoved(const QPointF &point)
{
    Control::touchesMoved(point);
    trackTo(point);
}

void Slider::touchesEnded(const QPointF &point)
{
    // The lift point is tracked first. A non-continuous slider then sends one ValueChanged, after
    // the touch-up event and only if the value moved.
    trackTo(point);
    Control::touchesEnded(point);
    if (!m_continuous && m_changedWhileTracking)
        sendActions(ControlEvent::ValueChanged);
}

void Slider::draw(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = bounds();
    const double thumb = 14;
    const double span = std::max(0.0, r.width() - 2 * thumb);
    // An empty range draws the thumb at the minimum end.
    const double t = m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0;
    const double x = r.left() + thumb + span * t;
    const double cy = r.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(m_maxTint);
    p.drawRoundedRect(QRectF(r.left() + 2, cy - 1, r.width() - 4, 2), 1, 1);
    p.setBrush(m_minTint);
    // The minimum tint is drawn over the full track, from its left end up to the thumb centre.
    p.drawRoundedRect(QRectF(r.left() + 2, cy - 1, x - r.left() - 2, 2), 1, 1);
    if (!m_thumb.isNull()) {
        const QSizeF s = Image::size(m_thumb);
        p.drawImage(QRectF(QPointF(x - s.width() / 2, cy - s.height() / 2), s), m_thumb);
    } else {
        p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(x, cy), thumb, thumb);
    }
}

SegmentedControl::SegmentedControl(const QStringList &titles, View *superview) : Control(superview), m_titles(titles)
{
    m_font = Font::system(15);
    m_selectedFont = m_font;
}

void SegmentedControl::setTitles(const QStringList &titles)
{
    m_titles = titles;
    // An out-of-range selection falls back to 0, or -1 when there are no titles. A selection of -1
    // stays -1.
    if (m_selected >= titles.size())
        m_selected = titles.isEmpty() ? -1 : 0;
    update();
}

void SegmentedControl::setSelectedIndex(int index, bool)
{
    // An invalid index clears the selection.
    m_selected = (index >= 0 && index < m_titles.size()) ? index : -1;
    update();
}

QRectF SegmentedControl::segmentRect(int index) const
{
    if (m_titles.isEmpty() || index < 0 || index >= m_titles.size())
        return {};
    const QRectF r = bounds();
    // Segments share the width equally. Example: 300 points and 3 titles give 100 each.
    const double w = r.width() / m_titles.size();
    return QRectF(r.left() + w * index, r.top(), w, r.height());
}

void SegmentedControl::tapSegment(int index)
{
    // Tapping the already selected segment does nothing.
    if (index < 0 || index >= m_titles.size() || index == m_selected)
        return;
    m_selected = index;
    update();
    // The callback may delete the control, so ValueChanged is sent only if it still exists.
    QPointer<SegmentedControl> self(this);
    if (m_onChange)
        m_onChange(index);
    if (self)
        sendActions(ControlEvent::ValueChanged);
}

void SegmentedControl::touchesEnded(const QPointF &point)
{
    // This uses the plain bounds, not the touch margin: a lift in the margin ends the touch
    // without selecting anything.
    const bool inside = bounds().contains(point);
    Control::touchesEnded(point);
    if (!inside)
        return;
    for (int i = 0; i < m_titles.size(); ++i) {
        if (segmentRect(i).contains(point)) {
            tapSegment(i);
            break;
        }
    }
}

void SegmentedControl::draw(QPainter &p)
{
    for (int i = 0; i < m_titles.size(); ++i) {
        const QRectF r = segmentRect(i);
        const bool sel = i == m_selected;
        p.setFont(sel ? m_selectedFont : m_font);
        p.setPen(sel ? m_selectedColor : m_color);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, m_titles.at(i));
        if (sel && m_indicatorHeight > 0)
            p.fillRect(QRectF(r.left(), r.bottom() - m_indicatorHeight, r.width(), m_indicatorHeight), m_indicatorColor);
    }
}

ActivityIndicator::ActivityIndicator(ActivityStyle style, View *superview) : View(superview)
{
    setStyle(style);
    setUserInteractionEnabled(false);
    setHidden(true);
}

ActivityIndicator::~ActivityIndicator() { core::Scheduler::shared().cancelAll(this); }

void ActivityIndicator::setStyle(ActivityStyle style)
{
    m_style = style;
    m_color = style == ActivityStyle::Gray ? QColor(128, 128, 128) : QColor(Qt::white);
    // The side is 37 for the large style and 20 otherwise; the top-left corner is kept.
    const double side = style == ActivityStyle::WhiteLarge ? 37 : 20;
    setFrame(QRectF(frame().topLeft(), QSizeF(side, side)));
}

void ActivityIndicator::startAnimating()
{
    if (m_animating)
        return;
    m_animating = true;
    setHidden(false);
    // The m_animating guard above keeps a second timer from starting. The timer ticks 12 times a
    // second, so the spinner makes one lap per second.
    core::Scheduler::shared().every(1.0 / 12.0, [this] {
        m_phase = (m_phase + 1) % 12;
        update();
    }, this, QStringLiteral("spin"));
}

void ActivityIndicator::stopAnimating()
{
    m_animating = false;
    core::Scheduler::shared().cancel(this, QStringLiteral("spin"));
    if (m_hidesWhenStopped)
        setHidden(true);
}

void ActivityIndicator::setHidesWhenStopped(bool on)
{
    m_hidesWhenStopped = on;
    if (on && !m_animating)
        setHidden(true);
}

void ActivityIndicator::draw(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = bounds();
    const double radius = std::min(r.width(), r.height()) / 2;
    p.translate(r.center());
    for (int i = 0; i < 12; ++i) {
        QColor c = m_color;
        // Spoke alpha runs from 0.25 for the spoke at m_phase up to 1.0 for the spoke just before
        // it, so the bright spokes move forward as the phase advances.
        c.setAlphaF(float(0.25 + 0.75 * ((i - m_phase + 12) % 12) / 11.0));
        p.setPen(QPen(c, radius / 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        p.rotate(30);
    }
}

PageControl::PageControl(View *superview) : View(superview) { setUserInteractionEnabled(false); }

void PageControl::setNumberOfPages(int n)
{
    m_pages = std::max(0, n);
    refreshHidden();
    update();
}

void PageControl::setCurrentPage(int page)
{
    // The current page is clamped to 0 through pages - 1, and to 0 when there are no pages.
    m_current = qBound(0, page, std::max(0, m_pages - 1));
    update();
}

void PageControl::setHidesForSinglePage(bool on)
{
    m_hidesForSingle = on;
    refreshHidden();
}

void PageControl::refreshHidden()
{
    // When hiding for a single page is off, the hidden state is left as it is.
    if (m_hidesForSingle)
        setHidden(m_pages <= 1);
}

void PageControl::draw(QPainter &p)
{
    if (m_pages <= 0)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = bounds();
    const double dot = 7, gap = 9;
    // The row is centred. Example: 3 pages take 3×7 + 2×9 = 39 points.
    const double total = m_pages * dot + (m_pages - 1) * gap;
    double x = r.center().x() - total / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < m_pages; ++i) {
        p.setBrush(i == m_current ? m_currentTint : m_tint);
        p.drawEllipse(QRectF(x, r.center().y() - dot / 2, dot, dot));
        x += dot + gap;
    }
}

} // namespace ui
