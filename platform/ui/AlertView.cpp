/*
 * Modal button panels shown over the key window. ButtonPanel registers each visible panel and
 * shows it once. A button press calls the click callback, then dismisses the panel, calls the
 * dismiss callback and deletes the panel later. AlertView centres a box with title, message, an
 * optional text field and buttons, side by side when there are two. ActionSheet stacks its buttons
 * at the bottom with the cancel button set apart. Each builds its views once, on first show, and
 * lays them out from its bounds.
 */
#include "platform/ui/AlertView.h"

#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// QPointer entries turn null when a panel is destroyed, so readers can skip them.
QList<QPointer<ButtonPanel>> &registry()
{
    static QList<QPointer<ButtonPanel>> list;
    return list;
}
} // namespace

ButtonPanel::ButtonPanel(const QString &title) : m_title(title)
{
    // Covers the window with black at alpha 102 of 255.
    setProperty("ui_overlay", true);
    setBackgroundColor(QColor(0, 0, 0, 102));
}

ButtonPanel::~ButtonPanel()
{
    // Drops itself along with any entries already nulled by destroyed panels.
    registry().removeIf([this](const QPointer<ButtonPanel> &p) { return p.isNull() || p == this; });
}

QList<ButtonPanel *> ButtonPanel::visiblePanels()
{
    QList<ButtonPanel *> out;
    for (const auto &p : registry()) {
        if (p && p->m_visible)
            out << p.data();
    }
    return out;
}

void ButtonPanel::showInWindow()
{
    // Showing a visible panel again does nothing.
    if (m_visible)
        return;
    Application::shared().endEditing();
    // Requires a key window: w is used without a check.
    Window *w = Application::shared().keyWindow();
    // Built first, then framed to the window's bounds, which layoutSubviews centres or docks the
    // box within.
    buildPanel();
    setFrame(w->bounds());
    w->addSubview(this);
    m_visible = true;
    registry().append(this);
}

bool ButtonPanel::pressButton(int index)
{
    // A press is refused while hidden, once a press is already under way, or for an index outside
    // the titles.
    if (!m_visible || m_closing || index < 0 || index >= m_titles.size())
        return false;
    m_closing = true;
    // The click callback may destroy the panel; the QPointer turns null then, so dismiss is not
    // called on it.
    QPointer<ButtonPanel> self(this);
    if (m_clicked)
        m_clicked(index);
    if (self)
        dismiss(index);
    return true;
}

void ButtonPanel::dismiss(int buttonIndex)
{
    if (!m_visible)
        return;
    m_visible = false;
    // Removed from the registry before the dismiss callback runs, so visiblePanels no longer lists
    // it there; deletion waits for the event loop.
    registry().removeAll(this);
    setHidden(true);
    if (m_dismissed)
        m_dismissed(buttonIndex);
    deleteLater();
}

AlertView::AlertView(const QString &title, const QString &message, const QString &cancelTitle,
                     const QStringList &otherTitles)
    : ButtonPanel(title), m_message(message)
{
    // A given cancel title is button 0 and the others follow; e.g. cancel "No" with others {"Yes"}
    // gives No = 0, Yes = 1.
    if (!cancelTitle.isEmpty()) {
        addTitle(cancelTitle);
        setCancelIndex(0);
    }
    for (const QString &t : otherTitles)
        addTitle(t);
}

int AlertView::addButton(const QString &title)
{
    addTitle(title);
    return numberOfButtons() - 1;
}

void AlertView::setAlertStyle(AlertStyle style)
{
    m_style = style;
    // The default style destroys the field; switching back to a text style makes a new one.
    if (style == AlertStyle::Default) {
        delete m_field;
        m_field = nullptr;
        return;
    }
    if (!m_field) {
        m_field = new TextField(this);
        m_field->setBackgroundColor(Qt::white);
        m_field->setBorderColor(QColor(200, 200, 200));
        m_field->setBorderWidth(0.5);
        m_field->setTextInsets(6, 6);
    }
    // Switching between the two text styles only changes whether entry is hidden.
    m_field->setSecureTextEntry(style == AlertStyle::SecureTextInput);
}

void AlertView::show(std::function<void(int)> clicked)
{
    // An empty callback keeps any one set before.
    if (clicked)
        setClicked(std::move(clicked));
    showInWindow();
    // The field takes focus only once the panel is built and shown.
    if (m_field)
        m_field->becomeFirstResponder();
}

QList<AlertView *> AlertView::visibleAlerts()
{
    QList<AlertView *> out;
    for (ButtonPanel *p : visiblePanels()) {
        if (auto *a = qobject_cast<AlertView *>(p))
            out << a;
    }
    return out;
}

void AlertView::buildPanel()
{
    // Views are built once; later calls only relayout.
    if (m_box)
        return;
    m_box = new View(this);
    m_box->setBackgroundColor(QColor(248, 248, 248));
    m_box->setCornerRadius(12);
    m_box->setClipsToBounds(true);
    auto *titleLabel = new Label(m_box);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setFont(Font::bold(17));
    titleLabel->setTextAlignment(Qt::AlignHCenter);
    titleLabel->setNumberOfLines(0);
    titleLabel->setText(title());
    auto *messageLabel = new Label(m_box);
    messageLabel->setObjectName(QStringLiteral("message"));
    messageLabel->setFont(Font::system(13));
    messageLabel->setTextAlignment(Qt::AlignHCenter);
    messageLabel->setNumberOfLines(0);
    messageLabel->setText(m_message);
    // The field is parented to the panel when made and moved into the box here.
    if (m_field)
        m_box->addSubview(m_field);
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto *b = new Button(m_box);
        b->setTitle(buttonTitle(i));
        b->setTitleColor(QColor(0, 122, 255));
        // The cancel button is bold; every button presses its own index.
        b->setTitleFont(i == cancelButtonIndex() ? Font::bold(17) : Font::system(17));
        b->setBorderColor(QColor(219, 219, 223));
        b->setBorderWidth(0.5);
        b->addTarget(ControlEvent::TouchUpInside, [this, i](Control *) { pressButton(i); });
        m_buttons << b;
    }
    layoutSubviews();
}

void AlertView::layoutSubviews()
{
    if (!m_box)
        return;
    // Fixed width 270; y accumulates the box height from a 20-point top margin.
    const double w = 270;
    double y = 20;
    auto *titleLabel = m_box->findChild<Label *>(QStringLiteral("title"), Qt::FindDirectChildrenOnly);
    auto *messageLabel = m_box->findChild<Label *>(QStringLiteral("message"), Qt::FindDirectChildrenOnly);
    for (Label *l : {titleLabel, messageLabel}) {
        // An empty label takes no space.
        if (!l || l->text().isEmpty())
            continue;
        const QSizeF s = l->sizeThatFits(QSizeF(w - 32, 1e6));
        l->setFrame(QRectF(16, y, w - 32, s.height()));
        // E.g. a title 22 high and a message 32 high end at 20 + 26 + 36 = 82, then 94 after the
        // 12-point gap.
        y += s.height() + 4;
    }
    y += 12;
    if (m_field) {
        m_field->setFrame(QRectF(16, y, w - 32, 26));
        y += 38;
    }
    const int n = int(m_buttons.size());
    // Exactly two buttons share one row at half width; any other count stacks full-width rows, so
    // three buttons add 132.
    if (n == 2) {
        m_buttons[0]->setFrame(QRectF(0, y, w / 2, 44));
        m_buttons[1]->setFrame(QRectF(w / 2, y, w / 2, 44));
        y += 44;
    } else {
        for (Button *b : m_buttons) {
            b->setFrame(QRectF(0, y, w, 44));
            y += 44;
        }
    }
    const QRectF b = bounds();
    // The box is centred in the panel, its height the final y.
    m_box->setFrame(QRectF((b.width() - w) / 2, (b.height() - y) / 2, w, y));
}

ActionSheet::ActionSheet(const QString &title, const QString &cancelTitle, const QString &destructiveTitle,
                         const QStringList &otherTitles)
    : ButtonPanel(title), m_cancelTitle(cancelTitle)
{
    if (!destructiveTitle.isEmpty()) {
        addTitle(destructiveTitle);
        // The destructive button, when given, is always index 0.
        m_destructive = 0;
    }
    for (const QString &t : otherTitles)
        addTitle(t);
    if (!cancelTitle.isEmpty()) {
        addTitle(cancelTitle);
        // Cancel comes last; e.g. destructive "Delete", others {"Copy"}, cancel "Cancel" give 0,
        // 1, 2, with cancel at 2.
        setCancelIndex(numberOfButtons() - 1);
    }
}

int ActionSheet::addButton(const QString &title)
{
    addTitle(title);
    return numberOfButtons() - 1;
}

void ActionSheet::setCancelButtonIndex(int index) { setCancelIndex(index); }

void ActionSheet::show(std::function<void(int)> clicked)
{
    if (clicked)
        setClicked(std::move(clicked));
    showInWindow();
}

QList<ActionSheet *> ActionSheet::visibleSheets()
{
    QList<ActionSheet *> out;
    for (ButtonPanel *p : visiblePanels()) {
        if (auto *s = qobject_cast<ActionSheet *>(p))
            out << s;
    }
    return out;
}

void ActionSheet::buildPanel()
{
    if (m_box)
        return;
    m_box = new View(this);
    m_box->setBackgroundColor(QColor(248, 248, 248));
    if (!title().isEmpty()) {
        auto *l = new Label(m_box);
        l->setObjectName(QStringLiteral("title"));
        l->setFont(Font::system(13));
        l->setTextColor(QColor(143, 143, 143));
        l->setTextAlignment(Qt::AlignHCenter);
        l->setText(title());
    }
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto *b = new Button(m_box);
        b->setTitle(buttonTitle(i));
        b->setTitleColor(i == m_destructive ? QColor(255, 59, 48) : QColor(0, 122, 255));
        b->setTitleFont(i == cancelButtonIndex() ? Font::bold(20) : Font::system(20));
        b->setBackgroundColor(Qt::white);
        b->addTarget(ControlEvent::TouchUpInside, [this, i](Control *) { pressButton(i); });
        m_buttons << b;
    }
    // A tap beside the sheet cancels it.
    addTapGesture([this] {
        // Without a cancel button the tap does nothing.
        if (cancelButtonIndex() >= 0)
            pressButton(cancelButtonIndex());
    });
    layoutSubviews();
}

void ActionSheet::layoutSubviews()
{
    if (!m_box)
        return;
    const QRectF b = bounds();
    double y = 0;
    if (auto *l = m_box->findChild<Label *>(QStringLiteral("title"), Qt::FindDirectChildrenOnly)) {
        l->setFrame(QRectF(0, 0, b.width(), 44));
        // The extra half point leaves a hairline gap below each row.
        y = 44.5;
    }
    for (int i = 0; i < m_buttons.size(); ++i) {
        // The cancel button is skipped here and placed last, after a 6-point gap.
        if (i == cancelButtonIndex())
            continue;
        m_buttons[i]->setFrame(QRectF(0, y, b.width(), 56));
        y += 56.5;
    }
    if (cancelButtonIndex() >= 0 && cancelButtonIndex() < m_buttons.size()) {
        y += 6;
        m_buttons[cancelButtonIndex()]->setFrame(QRectF(0, y, b.width(), 56));
        y += 56;
    }
    // Docked to the bottom, as tall as its rows; e.g. a title, two buttons and cancel give 44.5 +
    // 113 + 6 + 56 = 219.5.
    m_box->setFrame(QRectF(0, b.height() - y, b.width(), y));
}

} // namespace ui
