#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include <QTimer>

namespace core {

using TimerHandle = quint64;

// The main run loop's timed calls: one-shot calls after N seconds, repeating timers, cancel by
// handle or by owner and key. A call whose owner is destroyed never fires.
// In manual mode (tests) nothing fires by itself: advance(seconds) moves core::Clock forward and
// fires every call that falls due, in due-time order (ties in scheduling order).
class Scheduler : public QObject {
    Q_OBJECT
public:
    static Scheduler &shared();

    // One-shot call after `seconds` (0 = on the next turn of the loop, or on advance(0)).
    // A non-empty key replaces any pending call of the same owner and key.
    TimerHandle after(double seconds, std::function<void()> fn, const QObject *owner = nullptr,
                      const QString &key = {});
    // Repeating call every `seconds` (> 0), first after one interval.
    TimerHandle every(double seconds, std::function<void()> fn, const QObject *owner = nullptr,
                      const QString &key = {});

    void cancel(TimerHandle handle);
    void cancel(const QObject *owner, const QString &key);
    void cancelAll(const QObject *owner);
    bool isPending(TimerHandle handle) const;
    bool isPending(const QObject *owner, const QString &key) const;
    int pendingCount() const;

    // Manual time.
    void setManual(bool manual);
    bool isManual() const { return m_manual; }
    // Moves the clock forward by `seconds`, firing due calls in order.
    void advance(double seconds);
    // Drops every pending call (between tests).
    void reset();

private:
    struct Entry {
        TimerHandle handle = 0;
        double due = 0;
        double interval = 0; // > 0 for repeating timers
        quint64 seq = 0;
        std::function<void()> fn;
        QPointer<const QObject> owner;
        bool hasOwner = false;
        QString key;
        std::unique_ptr<QTimer> timer; // real mode only
    };
    explicit Scheduler(QObject *parent = nullptr);
    TimerHandle add(double seconds, double interval, std::function<void()> fn, const QObject *owner,
                    const QString &key);
    void arm(Entry &e);
    void fire(TimerHandle handle);
    void watchOwner(const QObject *owner);

    std::map<TimerHandle, std::unique_ptr<Entry>> m_entries;
    TimerHandle m_next = 1;
    quint64 m_seq = 0;
    bool m_manual = false;
};

} // namespace core
