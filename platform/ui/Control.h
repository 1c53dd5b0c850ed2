#pragma once
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QFlags>
#include <QImage>
#include <QMap>
#include <QMarginsF>

namespace ui {

enum class ControlEvent : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
};
Q_DECLARE_FLAGS(ControlEvents, ControlEvent)
Q_DECLARE_OPERATORS_FOR_FLAGS(ControlEvents)

enum class ControlState : unsigned { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

// A view that turns touches into control events and calls the targets registered for them.
class Control : public View {
    Q_OBJECT
public:
    explicit Control(View *superview = nullptr);
    explicit Control(const QRectF &frame, View *superview = nullptr);

    using Action = std::function<void(Control *sender)>;
    // Calls `action` for every event in `events`; with an owner, the target goes with the owner.
    void addTarget(ControlEvents events, Action action, const QObject *owner = nullptr);
    void removeTargets(const QObject *owner);
    void removeAllTargets();
    // Calls the targets of the event, as a touch would (tests, keyboard use).
    void sendActions(ControlEvent event);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isTracking() const { return m_trackingTouch; }
    // The state as a value of ControlState flags (highlighted, disabled, selected).
    unsigned state() const;

    bool touchesBegan(const QPointF &point) override;
    void touchesMoved(const QPointF &point) override;
    void touchesEnded(const QPointF &point) override;
    void touchesCancelled() override;

protected:
    virtual void stateChanged() { update(); }
    // Whether a touch at `point` still counts as inside (a margin around the control counts).
    bool touchInside(const QPointF &point) const;

private:
    struct Target {
        ControlEvents events;
        Action action;
        QPointer<const QObject> owner;
        bool hasOwner = false;
    };
    QList<Target> m_targets;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_trackingTouch = false;
    bool m_wasInside = false;
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };

// A push button: per state a title, title colour, image and background image; image and title
// centred side by side.
class Button : public Control {
    Q_OBJECT
public:
    explicit Button(View *superview = nullptr);
    explicit Button(const QRectF &frame, View *superview = nullptr);

    void setTitle(const QString &title, ControlState state = ControlState::Normal);
    QString title(ControlState state = ControlState::Normal) const;
    void setTitleColor(const QColor &color, ControlState state = ControlState::Normal);
    QColor titleColor(ControlState state = ControlState::Normal) const;
    void setImage(const QImage &image, ControlState state = ControlState::Normal);
    QImage image(ControlState state = ControlState::Normal) const;
    void setBackgroundImage(const QImage &image, ControlState state = ControlState::Normal);
    QImage backgroundImage(ControlState state = ControlState::Normal) const;
    // What shows now, by the current state (falling back to the normal state's value).
    QString currentTitle() const;
    QColor currentTitleColor() const;
    QImage currentImage() const;
    QImage currentBackgroundImage() const;
    // How the background image fills the button: stretched to it (the default) or, for a photo,
    // scaled to fit keeping its shape.
    ContentMode backgroundContentMode() const { return m_backgroundMode; }
    void setBackgroundContentMode(ContentMode mode);

    QFont titleFont() const { return m_font; }
    void setTitleFont(const QFont &font);
    ContentHorizontalAlignment contentHorizontalAlignment() const { return m_hAlign; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    void setImageEdgeInsets(double top, double left, double bottom, double right);
    void setTitleEdgeInsets(double top, double left, double bottom, double right);
    // Dims the image while highlighted (the phone's default).
    void setAdjustsImageWhenHighlighted(bool on) { m_adjustImage = on; }

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void draw(QPainter &painter) override;

private:
    template <typename T>
    T valueFor(const QMap<unsigned, T> &map, unsigned state, const T &fallback) const;
    QMap<unsigned, QString> m_titles;
    QMap<unsigned, QColor> m_titleColors;
    QMap<unsigned, QImage> m_images;
    QMap<unsigned, QImage> m_backgrounds;
    QFont m_font;
    ContentHorizontalAlignment m_hAlign = ContentHorizontalAlignment::Center;
    QMarginsF m_imageInsets;
    QMarginsF m_titleInsets;
    bool m_adjustImage = true;
    ContentMode m_backgroundMode = ContentMode::ScaleToFill;
};

} // namespace ui
