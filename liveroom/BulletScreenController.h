#pragma once
#include "liveroom/ChatModels.h"
#include "platform/ui/BulletLayer.h"

#include <QColor>
#include <QList>
#include <QSharedPointer>

// The full-screen chat as bullet comments: decides which chat messages fly at once (fewer than 15
// live sprites, or the viewer's own), which wait for a sprite to end (and are dropped once 10 s
// old) and what each sprite looks like. Runs on the main thread over ui::BulletLayer.
class BulletScreenController : public ui::BulletLayer {
    Q_OBJECT
public:
    static constexpr qint64 kMaxLiveBarrages = 15;
    static constexpr double kMaxWaitSeconds = 10.0;
    static constexpr double kFontSize = 17;
    static constexpr double kMinSpeed = 50;
    static constexpr double kSpeedRange = 100;

    explicit BulletScreenController(QWidget *parent = nullptr);
    ~BulletScreenController() override;

    // Shadow the layer's own start and stop: they also reset the count and the queue.
    void start();
    void stop();

    // A chat message from the room: shown at once, queued, or (while stopped) ignored.
    void didReceiveMessage(const QSharedPointer<ChatMsg> &msg);
    void manualSendBarrageWithChatMsg(const QSharedPointer<ChatMsg> &msg);
    void manualSendBarrageWithNSString(const QString &text, double fontSize, const QColor &borderColor,
                                       const QColor &backgroundColor, double borderWidth, const QColor &textColor);
    // Whether the message was sent by the signed-in viewer.
    bool isCurrentUserSendWithChatMsg(const QSharedPointer<ChatMsg> &msg) const;
    // Recording stays off whatever is asked.
    void setRecording(bool recording);

    qint64 barrageAddCount() const { return m_barrageAddCount; }
    const QList<QSharedPointer<ChatMsg>> &waitChatMsgs() const { return m_waitChatMsgs; }
    bool isRunBarrage() const { return m_isRunBarrage; }

    // Shows the first queued message younger than 10 s, dropping the older ones before it.
    void dispatchBarrage();

protected:
    void spriteDidLeave(SpriteId id, const ui::BulletSprite &sprite) override;

private:
    qint64 m_barrageAddCount = 0;
    QList<QSharedPointer<ChatMsg>> m_waitChatMsgs;
    bool m_isRunBarrage = false;
};
