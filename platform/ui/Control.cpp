/*
 * Turns touches into control events and draws a push button that picks its title, colour, image
 * and background by state. A touch runs through touchesBegan, touchesMoved, then touchesEnded or
 * touchesCancelled. Those steps track whether the finger is inside the bounds widened by a margin,
 * keep the highlight in step with it, and send each event through sendActions to the targets
 * registered for it. Button reads the state flags from Control, resolves per-state values with a
 * fallback order, and lays out image and title side by side.
 */
#include "platform/ui/Control.h"

#include "platform/ui/Style.h"

#include <QPainter>

namespace ui {

namespace {
// A finger may wander this far outside a control and still lift "inside".
constexpr double kTouchMargin = 70.0;
} // namespace

Control::Control(View *superview) : View(superview) {}

Control::Control(const QRectF &frame, View *superview) : View(frame, superview) {}

void Control::addTarget(ControlEvents events, Action action, const QObject *owner)
{
    // Null actions are dropped. hasOwner records that an owner was given, so a target whose owner
    // was later destroyed, leaving the QPointer null, can be told apart from one that never had an
    // owner.
    if (action)
        m_targets.append(Target{events, std::move(action), owner, owner != nullptr});
}

void Control::removeTargets(const QObject *owner)
{
    // Targets added without an owner are never removed here. With nullptr it removes owned targets
    // whose owner has been destroyed, since their QPointer now reads null.
    m_targets.removeIf([owner](const Target &t) { return t.hasOwner && t.owner == owner; });
}

void Control::removeAllTargets() { m_targets.clear(); }

void Control::sendActions(ControlEvent event)
{
    // The loop walks a copy, so an action that adds or removes targets does not disturb it.
    const QList<Target> targets = m_targets; // an action may change the targets
    QPointer<Control> self(this);
    for (const Target &t : targets) {
        // If an earlier action deleted this control, the loop stops before using members.
        if (!self)
            return;
        // Targets not registered for this event are skipped, as are owned targets whose owner is
        // gone.
        if (!(t.events & event) || (t.hasOwner && t.owner.isNull()))
            continue;
        t.action(this);
    }
}

void Control::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // A disabled control cannot stay highlighted. Setting the field directly means stateChanged
    // runs once for both changes.
    if (!enabled)
        m_highlighted = false;
    stateChanged();
}

void Control::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    stateChanged();
}

void Control::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    stateChanged();
}

// Example: highlighted and selected gives 1|4 = 5. A normal, enabled control gives 0.
unsigned Control::state() const
{
    unsigned s = 0;
    if (m_highlighted)
        s |= unsigned(ControlState::Highlighted);
    if (!m_enabled)
        s |= unsigned(ControlState::Disabled);
    if (m_selected)
        s |= unsigned(ControlState::Selected);
    return s;
}

bool Control::touchInside(const QPointF &point) const
{
    // Example: a 100×40 control accepts points from (-70,-70) to (170,110) in its own coordinates.
    return bounds().adjusted(-kTouchMargin, -kTouchMargin, kTouchMargin, kTouchMargin).contains(point);
}

bool Control::touchesBegan(const QPointF &)
{
    // A disabled control refuses the touch, so tracking never starts and no later touch event is
    // handled.
    if (!m_enabled)
        return false;
    m_trackingTouch = true;
    m_wasInside = true;
    setHighlighted(true);
    sendActions(ControlEvent::TouchDown);
    return true;
}

void Control::touchesMoved(const QPointF &point)
{
    if (!m_trackingTouch)
        return;
    const bool inside = touchInside(point);
    QPointer<Control> self(this);
    // Enter and exit are sent only when the finger crosses the margin. The control may be deleted
    // by those actions, hence the check before going on.
    if (inside != m_wasInside) {
        m_wasInside = inside;
        sendActions(inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit);
        if (!self)
            return;
    }
    // The highlight follows the finger, and an inside or outside drag event is sent on every move.
    setHighlighted(inside);
    sendActions(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside);
}

void Control::touchesEnded(const QPointF &point)
{
    if (!m_trackingTouch)
        return;
    // Tracking and highlight are cleared before the final event, so its actions see the control at
    // rest.
    m_trackingTouch = false;
    setHighlighted(false);
    sendActions(touchInside(point) ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::touchesCancelled()
{
    if (!m_trackingTouch)
        return;
    m_trackingTouch = false;
    setHighlighted(false);
    sendActions(ControlEvent::TouchCancel);
}

Button::Button(View *superview) : Control(superview) { m_font = Font::system(15); }

Button::Button(const QRectF &frame, View *superview) : Control(frame, superview) { m_font = Font::system(15); }

void Button::setTitle(const QString &title, ControlState state)
{
    m_titles.insert(unsigned(state), title);
    update();
}

QString Button::title(ControlState state) const { return m_titles.value(unsigned(state)); }

void Button::setTitleColor(const QColor &color, ControlState state)
{
    m_titleColors.insert(unsigned(state), color);
    update();
}

QColor Button::titleColor(ControlState state) const
{
    // Only the Normal state has a built-in default (white). Other unset states answer an invalid
    // QColor.
    return m_titleColors.value(unsigned(state), state == ControlState::Normal ? QColor(Qt::white) : QColor());
}

void Button::setImage(const QImage &image, ControlState state)
{
    m_images.insert(unsigned(state), image);
    update();
}

QImage Button::image(ControlState state) const { return m_images.value(unsigned(state)); }

void Button::setBackgroundImage(const QImage &image, ControlState state)
{
    m_backgrounds.insert(unsigned(state), image);
    update();
}

void Button::setBackgroundContentMode(ContentMode mode)
{
    m_backgroundMode = mode;
    update();
}

QImage Button::backgroundImage(ControlState state) const { return m_backgrounds.value(unsigned(state)); }

template <typename T>
T Button::valueFor(const QMap<unsigned, T> &map, unsigned state, const T &fallback) const
{
    // The exact state, then the single states in the phone's order of precedence, then normal.
    auto it = map.constFind(state);
    if (it != map.constEnd())
        return *it;
    // Precedence is Disabled, then Highlighted, then Selected. Example: state 3 with no entry for
    // 3 takes the Disabled value if one is stored; otherwise it takes the Highlighted value, then
    // Normal, then the fallback.
    for (ControlState s : {ControlState::Disabled, ControlState::Highlighted, ControlState::Selected}) {
        if ((state & unsigned(s)) && map.contains(unsigned(s)))
            return map.value(unsigned(s));
    }
    return map.value(unsigned(ControlState::Normal), fallback);
}

QString Button::currentTitle() const { return valueFor(m_titles, state(), QString()); }

QColor Button::currentTitleColor() const { return valueFor(m_titleColors, state(), QColor(Qt::white)); }

QImage Button::currentImage() const { return valueFor(m_images, state(), QImage()); }

QImage Button::currentBackgroundImage() const { return valueFor(m_backgrounds, state(), QImage()); }

void Button::setTitleFont(const QFont &font)
{
    m_font = font;
    update();
}

void Button::setContentHorizontalAlignment(ContentHorizontalAlignment a)
{
    m_hAlign = a;
    update();
}

void Button::setImageEdgeInsets(double top, double left, double bottom, double right)
{
    // QMarginsF takes left, top, right, bottom, so the arguments are reordered here.
    m_imageInsets = QMarginsF(left, top, right, bottom);
    update();
}

void Button::setTitleEdgeInsets(double top, double left, double bottom, double right)
{
    m_titleInsets = QMarginsF(left, top, right, bottom);
    update();
}

// The proposed size is ignored. Example: a 40-pt title beside a 20×20 image over a 30×44
// background gives 60×44, each side rounded up.
QSizeF Button::sizeThatFits(const QSizeF &) const
{
    const QFontMetricsF fm(m_font);
    const QString t = currentTitle();
    const QSizeF img = Image::size(currentImage());
    const double w = (t.isEmpty() ? 0 : fm.horizontalAdvance(t)) + img.width();
    const double h = std::max(t.isEmpty() ? 0 : fm.height(), img.height());
    const QSizeF bg = Image::size(currentBackgroundImage());
    return QSizeF(std::ceil(std::max(w, bg.width())), std::ceil(std::max(h, bg.height())));
}

void Button::draw(QPainter &p)
{
    const QRectF r = bounds();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage bg = currentBackgroundImage();
    if (!bg.isNull())
        p.drawImage(ImageView::imageRect(Image::size(bg), r, m_backgroundMode), bg);
    const QImage img = currentImage();
    const QString title = currentTitle();
    const QFontMetricsF fm(m_font);
    const QSizeF imgSize = Image::size(img);
    // The title is narrowed to the width left beside the image, so the content never overflows the
    // bounds horizontally.
    const double titleWidth = title.isEmpty() ? 0 : std::min(fm.horizontalAdvance(title), r.width() - imgSize.width());
    const double contentWidth = imgSize.width() + titleWidth;
    double x = r.left();
    switch (m_hAlign) {
    case ContentHorizontalAlignment::Left: break;
    case ContentHorizontalAlignment::Right: x = r.right() - contentWidth; break;
    // Center and Fill both centre the content; Left keeps x at the left edge.
    default: x = r.left() + (r.width() - contentWidth) / 2; break;
    }
    if (!img.isNull()) {
        QRectF ir(QPointF(x, r.top() + (r.height() - imgSize.height()) / 2), imgSize);
        // Insets shift the image instead of shrinking it. Example: left 4, right 0 moves it 4
        // points right.
        ir = ir.translated(m_imageInsets.left() - m_imageInsets.right(), m_imageInsets.top() - m_imageInsets.bottom());
        const bool dim = m_adjustImage && isHighlighted();
        if (dim)
            p.setOpacity(0.6);
        p.drawImage(ir, img);
        // Opacity is reset so the title is not dimmed along with the image.
        p.setOpacity(1.0);
    }
    if (!title.isEmpty()) {
        QRectF tr(x + imgSize.width(), r.top(), titleWidth, r.height());
        tr = tr.translated(m_titleInsets.left() - m_titleInsets.right(), m_titleInsets.top() - m_titleInsets.bottom());
        QColor c = currentTitleColor();
        // Without an explicit highlighted colour, a highlighted title is drawn at half its
        // colour's alpha.
        if (isHighlighted() && !m_titleColors.contains(unsigned(ControlState::Highlighted)))
            c.setAlphaF(c.alphaF() * 0.5f);
        p.setFont(m_font);
        p.setPen(c);
        // The title is elided in the middle to fit tr, with half a point of slack.
        p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fm.elidedText(title, Qt::ElideMiddle, tr.width() + 0.5));
    }
}

} // namespace ui
