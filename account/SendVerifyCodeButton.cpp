/*
 * Runs the verification-code button's countdown off a repeating one-second scheduler timer.
 * startWithCount disables the button and shows the seconds left, didTimer counts down on each
 * tick, and stopWithCount cancels the timer and restores the idle look. A non-zero m_timer is what
 * marks a countdown in progress.
 */
#include "account/SendVerifyCodeButton.h"

#include "account/FormTexts.h"
#include "platform/ui/Style.h"

using namespace account;

namespace {
const QColor kCountingGrey = ui::Color::rgb(183, 183, 183);
const QColor kIdleBackground = ui::Color::rgb(230, 230, 230);
const QColor kIdleText = ui::Color::rgb(141, 151, 158);
} // namespace

SendVerifyCodeButton::SendVerifyCodeButton(const QRectF &frame, ui::View *superview) : ui::Button(frame, superview)
{
    // Overrides the header's default of 60 with kVerifyCodeSeconds.
    maxLastSec = kVerifyCodeSeconds;
    setTitleFont(ui::Font::system(13));
    setBorderWidth(1);
    setCornerRadius(4);
    // There is no timer yet, so this only applies the idle colours and enables the button; the
    // title call then shows the idle text because m_lastSec is 0.
    stopWithCount();
    setSendVerifyCodeTitle();
}

SendVerifyCodeButton::~SendVerifyCodeButton()
{
    // The tick lambda captures this, so the timer must not outlive the button.
    if (m_timer)
        core::Scheduler::shared().cancel(m_timer);
}

void SendVerifyCodeButton::startWithCount()
{
    // Restarting cancels the running timer first, so two timers never tick at once.
    if (m_timer)
        core::Scheduler::shared().cancel(m_timer);
    m_lastSec = maxLastSec;
    m_timer = core::Scheduler::shared().every(1.0, [this] { didTimer(); }, this);
    setEnabled(false);
    setSendVerifyCodeTitle();
}

void SendVerifyCodeButton::didTimer()
{
    // Post-decrement: with maxLastSec 60 the ticks show 59 down to 1, and the 60th tick, seeing 1,
    // stops, so the countdown lasts 60 seconds.
    const int before = m_lastSec--;
    if (before <= 1)
        stopWithCount();
    else
        setSendVerifyCodeTitle();
}

void SendVerifyCodeButton::setSendVerifyCodeTitle()
{
    QString title;
    if (m_lastSec >= 1) {
        title = QString::fromUtf8(kResendAfterFormat).arg(m_lastSec);
        setBackgroundColor(kCountingGrey);
        setBorderColor(kCountingGrey);
        setTitleColor(ui::Color::white(1), ui::ControlState::Normal);
        setTitleColor(ui::Color::white(1), ui::ControlState::Disabled);
    } else {
        title = kSendVerifyCode;
    }
    setTitle(title, ui::ControlState::Normal);
    setTitle(title, ui::ControlState::Disabled);
}

void SendVerifyCodeButton::stopWithCount()
{
    // Title and seconds are reset only when a countdown was running; colours and enabling are
    // applied on every call.
    if (m_timer) {
        core::Scheduler::shared().cancel(m_timer);
        m_timer = 0;
        m_lastSec = 0;
        setTitle(kSendVerifyCode, ui::ControlState::Normal);
        setTitle(kSendVerifyCode, ui::ControlState::Disabled);
    }
    setBackgroundColor(kIdleBackground);
    setBorderColor(kIdleText);
    setTitleColor(kIdleText, ui::ControlState::Normal);
    setEnabled(true);
}

void SendVerifyCodeButton::didMoveToSuperview()
{
    ui::Button::didMoveToSuperview();
    // Leaving the superview stops the countdown, so the button is idle if it is added again.
    if (!superview())
        stopWithCount();
}
