#include "liveroom/TimerFactory.h"

#include "app/models/BaseModel.h"
#include "liveroom/GiftIds.h"

namespace {
// Seconds read as an integer the way the room reads the record: leading blanks, a sign and the
// leading digits ("180", " 42", "3.5" -> 3); anything else reads as 0.
qint64 secondsValue(const QString &text) { return BaseModel::integerValue(text.trimmed()); }
} // namespace

TimerFactory::TimerFactory(QObject *parent) : QObject(parent) {}

TimerFactory::~TimerFactory() { cancelTick(); }

void TimerFactory::joinTimeQueue(const QString &seconds, const QString &key)
{
    if (key.isEmpty() || secondsValue(seconds) <= 0)
        return;
    timeOperateDic.insert(key, seconds);
    ++timeNumber;
}

void TimerFactory::beginTime()
{
    cancelTick();
    if (timeNumber > 0)
        scheduleTick();
}

void TimerFactory::reuseTime(const QString &key, const QString &seconds)
{
    if (key.isEmpty() || secondsValue(seconds) <= 0)
        return;
    timeOperateDic.insert(key, seconds);
    if (timeNumber <= 0) {
        timeNumber = 0;
        // Wake the loop only when it is idle; a running loop already has its next tick.
        if (isDoWork || !isOnceShrimp) {
            scheduleTick();
            isDoWork = false;
        }
    }
    ++timeNumber;
}

void TimerFactory::stopTime(const QString &key)
{
    timeOperateDic.remove(key);
    --timeNumber;
}

void TimerFactory::stop()
{
    cancelTick();
    isRelease = true;
    delegate.reset();
    timeNumber = -1;
}

void TimerFactory::changeTime()
{
    m_tick = 0;
    isOnceShrimp = true;
    // Walk a snapshot: the delegate may add or remove countdowns while it is told.
    const QMap<QString, QString> snapshot = timeOperateDic;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        if (isRelease)
            return;
        const QString &key = it.key();
        const qint64 v = secondsValue(it.value());
        if (v > 1) {
            timeOperateDic.insert(key, QString::number(v - 1));
        } else if (v == 1) {
            --timeNumber;
            timeOperateDic.remove(key);
            if (delegate)
                delegate->timeEnd(QString(key));
        }
        if (key == kMarlinFoodGiftId) {
            if (auto *sd = delegate.as<TimerFactorySecondsDelegate>())
                sd->timeEndWithSeconds(it.value());
        }
    }
    if (isRelease)
        return;
    if (timeNumber < 1) {
        isDoWork = true;
        return;
    }
    scheduleTick();
}

void TimerFactory::scheduleTick()
{
    cancelTick();
    m_tick = core::Scheduler::shared().after(1.0, [this] { changeTime(); }, this);
}

void TimerFactory::cancelTick()
{
    if (m_tick) {
        core::Scheduler::shared().cancel(m_tick);
        m_tick = 0;
    }
}
