/*
 * Provides a small popup for one chat line. It shows the sender's name above a hairline separator
 * and stacks a mute button and a report button below it. controlUser stores the message. Tapping a
 * button reports that button's tag as the action code, together with the stored message, through
 * didAction.
 */
#include "chatpane/PublicChatAdminView.h"

#include "chatpane/ChatPaneTexts.h"
#include "liveroom/ChatModels.h"
#include "platform/core/Variant.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"

#include <QPainter>

QRV_REGISTER_NIB(PublicChatAdminView)

using namespace chatpane;

namespace {
// The two buttons split equally the height below the 0.5-point separator line at kSeparatorY.
constexpr double kButtonHeight = (PublicChatAdminView::kHeight - PublicChatAdminView::kSeparatorY - 0.5) / 2;
}

PublicChatAdminView::PublicChatAdminView(ui::View *superview)
    : QRVNibView(QRectF(0, 0, kWidth, kHeight), superview)
{
    setBackgroundColor(ui::Color::white(1));
    setCornerRadius(4);
    setBorderColor(separatorColor());
    setBorderWidth(0.5);

    m_userName = new ui::Label(this);
    m_userName->setFont(ui::Font::system(kChatFontSize));
    m_userName->setTextColor(otherTextColor());
    m_userName->setTextAlignment(Qt::AlignHCenter);

    // Each button's tag is its action code, which buttonAction passes on.
    auto makeButton = [this](const QString &title, int tag) {
        auto *button = new ui::Button(this);
        button->setTag(tag);
        button->setTitle(title);
        button->setTitleColor(ownColor());
        button->setTitleFont(ui::Font::system(15));
        button->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *sender) { buttonAction(sender); }, this);
        return button;
    };
    m_mute = makeButton(kMuteButton, int(kActionMute));
    m_report = makeButton(kReportButton, int(kActionReport));
    // The frame came before the parts: placing the popup later keeps its size, so nothing else
    // would lay them out and they would stay empty and untouchable.
    layoutSubviews();
}

// Keeps the message for the next button tap; a null message shows an empty name.
void PublicChatAdminView::controlUser(const QSharedPointer<ChatMsg> &message)
{
    msg = message;
    m_userName->setText(message ? message->name : QString());
}

void PublicChatAdminView::buttonAction(ui::Control *sender)
{
    if (!sender)
        return;
    // The tag selects mute or report. The stored message goes with it, wrapped, so the receiver
    // knows whose line it concerns.
    didAction(sender->tag(), core::wrap(msg));
}

void PublicChatAdminView::layoutSubviews()
{
    const double w = bounds().width();
    // The name fills the band above the separator, with 8 points of inset on each side.
    m_userName->setFrame(QRectF(8, 0, std::max(0.0, w - 16), kSeparatorY));
    const double top = kSeparatorY + 0.5;
    // The buttons stack directly under the separator line and span the full width.
    m_mute->setFrame(QRectF(0, top, w, kButtonHeight));
    m_report->setFrame(QRectF(0, top + kButtonHeight, w, kButtonHeight));
}

void PublicChatAdminView::draw(QPainter &painter)
{
    QRVNibView::draw(painter);
    // The separator is painted over the base drawing, across the full width at kSeparatorY.
    painter.fillRect(QRectF(0, kSeparatorY, bounds().width(), 0.5), separatorColor());
}
