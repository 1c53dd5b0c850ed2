#pragma once
#include "platform/ui/View.h"

namespace ui {

class ActivityIndicator;
class Label;

// The progress and tip overlay: a rounded translucent panel centred over its container, with a
// spinner and a text, or the text alone. Hidden overlays stay in their container for reuse.
class Hud : public View {
    Q_OBJECT
public:
    // Modes by the values the screens use.
    enum Mode { Indeterminate = 0, Text = 5 };

    // A hidden overlay covering `container` (added as its top-most subview).
    explicit Hud(View *container);
    ~Hud() override;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QString labelText() const;
    void setLabelText(const QString &text);
    QString detailsLabelText() const;
    void setDetailsLabelText(const QString &text);
    void setRemoveFromSuperViewOnHide(bool on) { m_removeOnHide = on; }

    void show(bool animated = true);
    void hide(bool animated = true);
    // Hides once `delay` seconds have passed (core::Scheduler); a later show does not cancel it.
    void hide(bool animated, double delay);
    bool isShowing() const { return !isHidden(); }

    // A text tip over `view`, hidden after `delay` seconds.
    static Hud *showTip(View *view, const QString &text, double delay);

    void layoutSubviews() override;

protected:
    void draw(QPainter &p) override;

private:
    QRectF panelRect() const;
    Mode m_mode = Indeterminate;
    ActivityIndicator *m_spinner = nullptr;
    Label *m_label = nullptr;
    Label *m_details = nullptr;
    bool m_removeOnHide = false;
};

} // namespace ui
