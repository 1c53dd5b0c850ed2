/*
 * Builds the room's chat input bar in code: a text field, a shrimp gift button and a send button.
 * One layout function is registered under both bar names. awakeFromNib wires the targets,
 * text-field callbacks and keyboard observers once. Each send path escapes emoji through
 * EmojiFaceHelper, hands the text to the delegate and clears the field. Editing is refused when
 * logged out, and the delegate is asked for sign-in only after a real tap. Keyboard notifications
 * are passed on only while this bar's field has focus; the destructor removes the observers.
 */
#include "liveroom/InputBar.h"

#include "app/user/CurrentUserHelper.h"
#include "app/util/CustomTextField.h"
#include "liveroom/EmojiFaceHelper.h"
#include "liveroom/GiftIds.h"
#include "liveroom/GiftTexts.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/Style.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace {
// The bar is 44 high, with a 56-wide send button and a 40-wide gift button on its right.
constexpr double kBarHeight = 44;
constexpr double kSendWidth = 56;
constexpr double kFoodWidth = 40;
} // namespace

BaseInputBar::BaseInputBar(ui::View *superview) : QRVNibOwnerView(superview) {}

BaseInputBar::~BaseInputBar() { core::NotificationCenter::shared().removeObserver(this); }

void BaseInputBar::registerLayouts()
{
    static const bool once = [] {
        QRVOwnerNib::registerNib<BaseInputBar>(QStringLiteral("BaseInputBar"), &BaseInputBar::layout);
        // Both names map to the same layout; InputBarStyleShort differs only by the border its
        // awakeFromNib adds.
        QRVOwnerNib::registerNib<BaseInputBar>(QStringLiteral("InputBarStyleShort"), &BaseInputBar::layout);
        return true;
    }();
    Q_UNUSED(once);
}

ui::View *BaseInputBar::layout(BaseInputBar *owner)
{
    const double w = ui::Screen::main().applicationFrame().width();
    auto *content = new ui::View(QRectF(0, 0, w, kBarHeight));
    content->setBackgroundColor(Qt::white);
    // Example: with w = 375, the field is 375 − 8 − 40 − 56 − 4 = 267 wide and ends at 275,
    // leaving 4 before the gift button at 279.
    auto *field = new CustomTextField(QRectF(8, 7, w - 8 - kFoodWidth - kSendWidth - 4, 30), content);
    field->setBorderColor(ui::Color::rgb(204, 204, 204));
    field->setBorderWidth(0.5);
    field->setCornerRadius(4);
    field->setFont(ui::Font::system(14));
    field->setReturnKeyType(ui::ReturnKey::Send);
    auto *food = new ui::Button(QRectF(w - kSendWidth - kFoodWidth, 0, kFoodWidth, kBarHeight), content);
    food->setImage(ui::Image::named(gifttext::kShrimpImage));
    auto *send = new ui::Button(QRectF(w - kSendWidth, 0, kSendWidth, kBarHeight), content);
    send->setTitle(gifttext::kSendTitle);
    send->setTitleFont(ui::Font::system(15));
    send->setTitleColor(gifttext::highlightColor());
    if (owner)
        owner->setOutlets(field, send, food);
    return content;
}

void BaseInputBar::setOutlets(CustomTextField *field, ui::Button *send, ui::Button *marlinFood)
{
    m_messigeTextField = field;
    m_sendMessigeButton = send;
    m_marlinFoodButton = marlinFood;
}

// Each delegate call below is skipped when this returns null.
MarlinInputBarDelegate *BaseInputBar::inputDelegate() const { return delegate().as<MarlinInputBarDelegate>(); }

void BaseInputBar::awakeFromNib()
{
    registerLayouts();
    QRVNibOwnerView::awakeFromNib();
    // m_wired keeps a repeated awake from adding targets and observers a second time.
    if (m_wired)
        return;
    m_wired = true;
    if (m_sendMessigeButton) {
        // A separator of 0.5 × 18 sits on the send button's left edge.
        auto *line = new ui::View(QRectF(0, 4.5, 0.5, 18), m_sendMessigeButton);
        line->setBackgroundColor(gifttext::separatorColor());
        line->setUserInteractionEnabled(false);
        m_sendMessigeButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { sendMessigeAction(); },
                                       this);
    }
    if (m_marlinFoodButton)
        m_marlinFoodButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { giveGift(); }, this);
    if (m_messigeTextField) {
        // The return key, text edits and the start of editing all go through the bar's own
        // methods.
        m_messigeTextField->setShouldReturn([this] { return textFieldShouldReturn(); });
        m_messigeTextField->setShouldChangeCharacters(
            [this](int start, int length, const QString &r) { return textFieldShouldChangeCharacters(start, length, r); });
        m_messigeTextField->setShouldBeginEditing([this] { return textFieldShouldBeginEditing(); });
        m_messigeTextField->setPlaceholder(gifttext::kPlaceholder);
    }
    auto &center = core::NotificationCenter::shared();
    center.addObserver(this, ui::kKeyboardWillShowNotification,
                       [this](const core::Notification &n) { didKeyboardShow(n.userInfo); });
    center.addObserver(this, ui::kKeyboardWillHideNotification,
                       [this](const core::Notification &n) { didKeyboardHide(n.userInfo); });
}

void BaseInputBar::didSend()
{
    const QString text = m_messigeTextField ? m_messigeTextField->text() : QString();
    const QString escaped = EmojiFaceHelper::shared().faceReplaceHex(text);
    // The delegate may delete the bar; the field is cleared only if the bar still exists. Example:
    // "hi😄" is sent as "hi[0x1f604]".
    QPointer<BaseInputBar> self(this);
    if (MarlinInputBarDelegate *d = inputDelegate())
        d->inputBarDidSend(this, escaped);
    if (self && m_messigeTextField)
        m_messigeTextField->setText(QString());
}

void BaseInputBar::sendMessigeAction()
{
    QPointer<BaseInputBar> self(this);
    didSend();
    if (self && m_messigeTextField)
        m_messigeTextField->resignFirstResponder();
}

// Returns whatever resignFirstResponder reports, or true when the bar or its field is gone.
bool BaseInputBar::textFieldShouldReturn()
{
    QPointer<BaseInputBar> self(this);
    didSend();
    if (!self || !m_messigeTextField)
        return true;
    return m_messigeTextField->resignFirstResponder();
}

bool BaseInputBar::textFieldShouldChangeCharacters(int, int, const QString &replacement)
{
    // Only a replacement that is exactly "\n" sends; returning false keeps the newline out of the
    // field. A paste with a newline inside it goes in as typed.
    if (replacement != QStringLiteral("\n"))
        return true;
    QPointer<BaseInputBar> self(this);
    didSend();
    if (self && m_messigeTextField)
        m_messigeTextField->resignFirstResponder();
    return false;
}

// Logged in, editing may begin; logged out, it is always refused.
bool BaseInputBar::textFieldShouldBeginEditing()
{
    if (CurrentUserHelper::shared().isLogin())
        return true;
    // The sign-in question answers the viewer's tap, never a focus the window system moved here
    // (a window switched back to, a room opening).
    const bool asked = !m_messigeTextField || m_messigeTextField->beginCause() != ui::TextField::BeginCause::Focus;
    if (asked) {
        if (MarlinInputBarDelegate *d = inputDelegate())
            d->inputBarNotRegister(this);
    }
    return false;
}

bool BaseInputBar::fieldIsFirstResponder() const
{
    return m_messigeTextField && m_messigeTextField->isFirstResponder();
}

void BaseInputBar::didKeyboardShow(const QVariantMap &userInfo)
{
    // Keyboard notifications reach every bar, so the check keeps another field's keyboard from
    // moving this one.
    if (!fieldIsFirstResponder())
        return;
    m_keyboardShow = true;
    if (MarlinInputBarDelegate *d = inputDelegate())
        d->inputBarDidKeyboardShow(this, userInfo);
}

void BaseInputBar::didKeyboardHide(const QVariantMap &userInfo)
{
    if (!fieldIsFirstResponder())
        return;
    m_keyboardShow = false;
    if (MarlinInputBarDelegate *d = inputDelegate())
        d->inputBarDidKeyboardHide(this, userInfo);
}

// Reports the same give-gift code as the gift bar, with the shrimp id.
void BaseInputBar::giveGift() { didAction(gifttext::kGiveGiftAction, kMarlinFoodGiftId); }

InputBarStyleShort::InputBarStyleShort(ui::View *superview) : BaseInputBar(superview) {}

void InputBarStyleShort::awakeFromNib()
{
    // Checked before the base awake loads the content, so the border is added only on the first
    // awake.
    const bool first = contentView() == nullptr;
    BaseInputBar::awakeFromNib();
    if (!first)
        return;
    // A half-point border across the top, in the separator colour.
    auto *border = new ui::View(QRectF(0, 0, ui::Screen::main().applicationFrame().width(), 0.5), this);
    border->setBackgroundColor(gifttext::separatorColor());
    border->setUserInteractionEnabled(false);
}
