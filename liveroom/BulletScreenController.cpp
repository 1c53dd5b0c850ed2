/*
 * Turns room chat messages into bullet sprites and limits how many fly at once. m_barrageAddCount
 * counts the sprites the layer accepted and drops when one leaves. At the limit, a message waits
 * in m_waitChatMsgs unless the viewer sent it. Each sprite that leaves lets dispatchBarrage send
 * at most one queued message, skipping those that waited too long. start and stop ignore repeated
 * calls and reset the count; stop also empties the queue.
 */
#include "liveroom/BulletScreenController.h"

#include "app/user/CurrentUserHelper.h"
#include "platform/core/Clock.h"

#include <cstdlib>

BulletScreenController::BulletScreenController(QWidget *parent) : ui::BulletLayer(parent)
{
    // Recording is switched off at construction, and the setRecording override keeps it off.
    ui::BulletLayer::setRecording(false);
}

BulletScreenController::~BulletScreenController() = default;

void BulletScreenController::start()
{
    if (m_isRunBarrage)
        return;
    ui::BulletLayer::start();
    m_barrageAddCount = 0;
    m_isRunBarrage = true;
}

void BulletScreenController::stop()
{
    if (!m_isRunBarrage)
        return;
    ui::BulletLayer::stop();
    m_barrageAddCount = 0;
    m_waitChatMsgs.clear();
    m_isRunBarrage = false;
}

void BulletScreenController::setRecording(bool) { ui::BulletLayer::setRecording(false); }

bool BulletScreenController::isCurrentUserSendWithChatMsg(const QSharedPointer<ChatMsg> &msg) const
{
    if (!msg)
        return false;
    const CurrentUserHelper &user = CurrentUserHelper::shared();
    // Nobody signed in has no messages of their own, even when a sender id is blank.
    if (!user.isLogin() || user.uid().isEmpty())
        return false;
    return msg->fromid == user.uid();
}

void BulletScreenController::didReceiveMessage(const QSharedPointer<ChatMsg> &msg)
{
    if (!m_isRunBarrage || !msg)
        return;
    // The viewer's own messages skip the limit, so the live count can rise above kMaxLiveBarrages.
    if (m_barrageAddCount < kMaxLiveBarrages || isCurrentUserSendWithChatMsg(msg))
        manualSendBarrageWithChatMsg(msg);
    else
        m_waitChatMsgs.append(msg);
}

void BulletScreenController::manualSendBarrageWithChatMsg(const QSharedPointer<ChatMsg> &msg)
{
    if (!msg)
        return;
    const bool own = isCurrentUserSendWithChatMsg(msg);
    // The viewer's own text is padded with a space on each side and drawn with a 1-point yellow
    // border. Other messages get border width 0.
    const QString text = own ? QStringLiteral(" %1 ").arg(msg->formatContent()) : msg->formatContent();
    manualSendBarrageWithNSString(text, kFontSize, Qt::yellow, Qt::transparent, own ? 1 : 0, Qt::white);
}

void BulletScreenController::manualSendBarrageWithNSString(const QString &text, double fontSize,
                                                           const QColor &borderColor, const QColor &backgroundColor,
                                                           double borderWidth, const QColor &textColor)
{
    ui::BulletSprite sprite;
    sprite.text = text;
    sprite.fontSize = fontSize;
    sprite.borderColor = borderColor;
    sprite.backgroundColor = backgroundColor;
    sprite.borderWidth = borderWidth;
    sprite.textColor = textColor;
    // random() returns 0 to 2^31 - 1, so the speed falls between 50 and 150. A draw halfway
    // through the range gives about 100.
    sprite.speed = kMinSpeed + kSpeedRange * (double(::random()) / 2147483647.0);
    sprite.direction = ui::BulletDirection::RightToLeft;
    // Only a sprite the layer took is live (a stopped layer takes none).
    if (addSprite(sprite))
        ++m_barrageAddCount;
}

void BulletScreenController::spriteDidLeave(SpriteId id, const ui::BulletSprite &sprite)
{
    ui::BulletLayer::spriteDidLeave(id, sprite);
    // Each sprite was counted when the layer took it, so the count is lowered before the queue
    // gets a chance to fill the freed slot.
    --m_barrageAddCount;
    dispatchBarrage();
}

void BulletScreenController::dispatchBarrage()
{
    if (!m_isRunBarrage) {
        m_waitChatMsgs.clear();
        return;
    }
    const double now = core::Clock::now();
    while (!m_waitChatMsgs.isEmpty()) {
        const QSharedPointer<ChatMsg> msg = m_waitChatMsgs.takeFirst();
        // With now at 100 s, a message stamped at 89 s is 11 s old and dropped. One stamped at 95
        // s is shown, and the loop ends.
        if (now - msg->time >= kMaxWaitSeconds)
            continue;
        manualSendBarrageWithChatMsg(msg);
        // Only one queued message is sent per sprite that left, so the queue drains as slots free
        // up.
        return;
    }
}
