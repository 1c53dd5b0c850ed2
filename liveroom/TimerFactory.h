#pragma once
#include <QMap>
#include <QObject>
#include <QString>

#include "platform/core/Scheduler.h"
#include "platform/core/Weak.h"

// Told when a countdown of the factory ends.
class TimerFactoryDelegate {
public:
    virtual ~TimerFactoryDelegate() = default;
    // `key` is a copy of the countdown's key.
    virtual void timeEnd(const QString &key) = 0;
};

// Optional: told on every tick of the treasure-box countdown, with its value before the tick.
class TimerFactorySecondsDelegate {
public:
    virtual ~TimerFactorySecondsDelegate() = default;
    virtual void timeEndWithSeconds(const QString &seconds) = 0;
};

// Keyed one-second countdowns (treasure box, flower refill, Q-coin prize) sharing one tick loop on
// core::Scheduler. The loop idles by itself when no countdown is left; reuseTime wakes it.
class TimerFactory : public QObject {
    Q_OBJECT
public:
    explicit TimerFactory(QObject *parent = nullptr);
    ~TimerFactory() override;

    // Adds (or replaces) the countdown `key` with `seconds`; ignored without a key or for <= 0.
    void joinTimeQueue(const QString &seconds, const QString &key);
    // Cancels a pending tick and, when a countdown runs, schedules the next one in 1.0 s.
    void beginTime();
    bool hasTime() const { return timeNumber > 0; }
    // Restarts one countdown, waking the idle loop.
    void reuseTime(const QString &key, const QString &seconds);
    void stopTime(const QString &key);
    // Stops for good: no tick runs afterwards and the delegate is forgotten.
    void stop();

    bool isDoWork = false;     // the loop ended by itself (count below 1)
    bool isRelease = false;    // stopped for good
    bool isOnceShrimp = false; // at least one tick has run
    core::Weak<TimerFactoryDelegate> delegate; // not owned; reads null once the delegate is gone
    QMap<QString, QString> timeOperateDic;    // key -> remaining seconds as decimal text
    qint64 timeNumber = 0;                    // running countdowns as counted; -1 after stop()

private:
    void changeTime();
    void scheduleTick();
    void cancelTick();

    core::TimerHandle m_tick = 0;
};
