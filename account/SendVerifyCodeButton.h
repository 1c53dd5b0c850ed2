#pragma once
#include "platform/core/Scheduler.h"
#include "platform/ui/Control.h"

// The "send a verification code" button of the account forms: once started it is disabled and
// counts down `maxLastSec` seconds ("60秒后重发" ... "1秒后重发"), then becomes usable again. The
// countdown stops when the button leaves its superview or is destroyed.
class SendVerifyCodeButton : public ui::Button {
    Q_OBJECT
public:
    explicit SendVerifyCodeButton(const QRectF &frame = {}, ui::View *superview = nullptr);
    ~SendVerifyCodeButton() override;

    int maxLastSec = 60;

    void startWithCount();
    void stopWithCount();
    void didTimer();
    void setSendVerifyCodeTitle();

    int remainingSeconds() const { return m_lastSec; }
    bool isCounting() const { return m_timer != 0; }

protected:
    void didMoveToSuperview() override;

private:
    int m_lastSec = 0;
    core::TimerHandle m_timer = 0;
};
