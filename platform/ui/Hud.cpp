/*
 * Shows a dark rounded panel centred in a container view, stacking a spinner, a bold title label
 * and a smaller multi-line details label from the top. The panel's rectangle is recomputed from
 * the current texts and mode on every layout and paint, so each setter only needs to call
 * layoutSubviews. The overlay follows its container's frame through a signal connection and stays
 * hidden until show. hide either hides at once, deleting the overlay when asked to, or waits on
 * the shared scheduler. Delayed hides still pending are cancelled when the overlay is destroyed.
 * showTip puts these together into a text tip that removes itself.
 */
#include "platform/ui/Hud.h"

#include "platform/core/Scheduler.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {
constexpr double kMargin = 20;
constexpr double kCornerRadius = 10;
constexpr double kOpacity = 0.8;
} // namespace

// Without a container the overlay starts with an empty frame and is never attached.
Hud::Hud(View *container) : View(container ? container->bounds() : QRectF())
{
    setProperty("ui_overlay", true);
    m_spinner = new ActivityIndicator(ActivityStyle::WhiteLarge, this);
    // Once stopped, the spinner hides itself, which is how Text mode hides it.
    m_spinner->setHidesWhenStopped(true);
    m_label = new Label(this);
    m_label->setFont(Font::bold(16));
    m_label->setTextColor(Qt::white);
    m_label->setTextAlignment(Qt::AlignHCenter);
    m_details = new Label(this);
    m_details->setFont(Font::bold(12));
    m_details->setTextColor(Qt::white);
    m_details->setTextAlignment(Qt::AlignHCenter);
    // 0 lines lets the details wrap onto as many lines as they need.
    m_details->setNumberOfLines(0);
    setHidden(true);
    if (container) {
        container->addSubview(this);
        setFrame(container->bounds());
        // Passing this as the context object drops the connection when the overlay is destroyed.
        connect(container, &View::frameChanged, this, [this, container] { setFrame(container->bounds()); });
    }
}

// Delayed hides registered with this as owner are cancelled, so none of them runs after
// destruction.
Hud::~Hud() { core::Scheduler::shared().cancelAll(this); }

void Hud::setMode(Mode mode)
{
    m_mode = mode;
    // The spinner slot and the panel's squareness depend on the mode, so the layout is redone.
    layoutSubviews();
}

QString Hud::labelText() const { return m_label->text(); }

void Hud::setLabelText(const QString &text)
{
    m_label->setText(text);
    layoutSubviews();
}

QString Hud::detailsLabelText() const { return m_details->text(); }

void Hud::setDetailsLabelText(const QString &text)
{
    m_details->setText(text);
    layoutSubviews();
}

void Hud::show(bool)
{
    // Raised to the front so the overlay covers sibling views added after it.
    if (View *s = superview())
        s->bringSubviewToFront(this);
    setHidden(false);
    // The spinner only turns in Indeterminate mode.
    if (m_mode == Indeterminate)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
    layoutSubviews();
}

void Hud::hide(bool)
{
    m_spinner->stopAnimating();
    setHidden(true);
    // deleteLater waits for the event loop, so the object stays usable until the current call
    // returns.
    if (m_removeOnHide)
        deleteLater();
}

// The call is scheduled with this as its owner, which lets the destructor cancel it.
void Hud::hide(bool animated, double delay)
{
    // Several delayed hides may be pending: each one hides when its time comes.
    core::Scheduler::shared().after(delay, [this, animated] { hide(animated); }, this);
}

// Returns null for a null view. Otherwise the overlay is set to delete itself when the delayed
// hide runs.
Hud *Hud::showTip(View *view, const QString &text, double delay)
{
    if (!view)
        return nullptr;
    auto *hud = new Hud(view);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->setMode(Text);
    hud->setLabelText(text);
    hud->show(true);
    hud->hide(true, delay);
    return hud;
}

QRectF Hud::panelRect() const
{
    const QRectF b = bounds();
    // Four margins leave 20 points of padding inside the panel and at least 20 outside on each
    // side. A 320-wide container allows 240 of text in a panel at most 280 wide.
    const double maxWidth = b.width() - 4 * kMargin;
    QSizeF label = m_label->text().isEmpty() ? QSizeF() : m_label->sizeThatFits(QSizeF(maxWidth, 1e6));
    label.setWidth(std::min(label.width(), maxWidth));
    QSizeF details = m_details->text().isEmpty() ? QSizeF() : m_details->sizeThatFits(QSizeF(maxWidth, 1e6));
    const QSizeF spinner = m_mode == Indeterminate ? m_spinner->frame().size() : QSizeF();
    double w = std::max({label.width(), details.width(), spinner.width()});
    double h = spinner.height() + label.height() + details.height();
    // 4 points separate each pair of present parts. A spinner, a label and details give two gaps,
    // or 8 points.
    const int parts = (spinner.isEmpty() ? 0 : 1) + (label.isEmpty() ? 0 : 1) + (details.isEmpty() ? 0 : 1);
    h += std::max(0, parts - 1) * 4;
    w += 2 * kMargin;
    h += 2 * kMargin;
    // In Indeterminate mode the width is raised to at least the height; in Text mode the factor 0
    // leaves the width unchanged.
    w = std::max(w, h * (m_mode == Indeterminate ? 1.0 : 0.0)); // the spinner panel is at least square
    return QRectF(b.center().x() - w / 2, b.center().y() - h / 2, w, h);
}

void Hud::layoutSubviews()
{
    // Returns while the labels do not exist yet.
    if (!m_label)
        return;
    const QRectF panel = panelRect();
    double y = panel.top() + kMargin;
    if (m_mode == Indeterminate) {
        const QSizeF s = m_spinner->frame().size();
        m_spinner->setFrame(QRectF(panel.center().x() - s.width() / 2, y, s.width(), s.height()));
        y += s.height() + 4;
    }
    // Both labels wrap to the panel's inner width.
    const double width = panel.width() - 2 * kMargin;
    if (!m_label->text().isEmpty()) {
        const double h = m_label->sizeThatFits(QSizeF(width, 1e6)).height();
        m_label->setFrame(QRectF(panel.left() + kMargin, y, width, h));
        y += h + 4;
    }
    m_label->setHidden(m_label->text().isEmpty());
    if (!m_details->text().isEmpty())
        m_details->setFrame(QRectF(panel.left() + kMargin, y, width, m_details->sizeThatFits(QSizeF(width, 1e6)).height()));
    m_details->setHidden(m_details->text().isEmpty());
    // Repaints so that draw fills the panel at its new rectangle.
    update();
}

void Hud::draw(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(panelRect(), kCornerRadius, kCornerRadius);
    // The panel is black at 80% opacity, an alpha of 204.
    p.fillPath(path, QColor(0, 0, 0, int(255 * kOpacity)));
}

} // namespace ui
