/*
 * Runs callbacks once or repeatedly after a delay measured on Clock, each entry kept in m_entries
 * under its handle. In real mode every entry has its own single-shot QTimer that calls fire(),
 * which re-arms a repeating entry by stepping its due time. An owner with a key names a
 * replaceable entry, and an owner's destruction drops all of its entries. In manual mode the
 * timers are dropped and advance() fires due entries itself, earliest first, moving the manual
 * Clock along.
 */
#include "platform/core/Scheduler.h"
#include "platform/core/Clock.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

namespace core {

Scheduler &Scheduler::shared()
{
    // Made on first use and never deleted, so the reference stays valid to the end of the process.
    static Scheduler *instance = new Scheduler;
    return *instance;
}

Scheduler::Scheduler(QObject *parent) : QObject(parent) {}

TimerHandle Scheduler::after(double seconds, std::function<void()> fn, const QObject *owner,
                             const QString &key)
{
    return add(seconds, 0, std::move(fn), owner, key);
}

TimerHandle Scheduler::every(double seconds, std::function<void()> fn, const QObject *owner,
                             const QString &key)
{
    // A repeating period is at least 1 ms: every(0, fn) fires at once, then every 0.001 s, rather
    // than looping without time passing.
    return add(seconds, std::max(seconds, 0.001), std::move(fn), owner, key);
}

TimerHandle Scheduler::add(double seconds, double interval, std::function<void()> fn,
                           const QObject *owner, const QString &key)
{
    // A pending entry with the same owner and non-empty key is replaced; an empty key or no owner
    // never replaces anything.
    if (owner && !key.isEmpty())
        cancel(owner, key);
    auto e = std::make_unique<Entry>();
    e->handle = m_next++;
    e->due = Clock::now() + std::max(0.0, seconds);
    e->interval = interval;
    // seq breaks ties in advance(): of two entries due at the same time, the one scheduled earlier
    // fires first.
    e->seq = m_seq++;
    e->fn = std::move(fn);
    e->owner = owner;
    e->hasOwner = owner != nullptr;
    e->key = key;
    if (owner)
        watchOwner(owner);
    const TimerHandle h = e->handle;
    // The Entry lives on the heap, so this reference stays valid after the unique_ptr moves into
    // the map.
    Entry &ref = *e;
    m_entries.emplace(h, std::move(e));
    if (!m_manual)
        arm(ref);
    return h;
}

void Scheduler::watchOwner(const QObject *owner)
{
    // One connection per owner is enough; Qt::UniqueConnection needs a member-function slot.
    if (owner->property("_coreSchedulerWatched").toBool())
        return;
    const_cast<QObject *>(owner)->setProperty("_coreSchedulerWatched", true);
    connect(owner, &QObject::destroyed, this, [this](QObject *gone) {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            // Entries whose owner is already null are dropped here too, not only those of the
            // object being destroyed.
            if (it->second->hasOwner && (it->second->owner.isNull() || it->second->owner == gone))
                it = m_entries.erase(it);
            else
                ++it;
        }
    });
}

void Scheduler::arm(Entry &e)
{
    if (!e.timer) {
        e.timer = std::make_unique<QTimer>();
        e.timer->setSingleShot(true);
        e.timer->setTimerType(Qt::PreciseTimer);
        const TimerHandle h = e.handle;
        connect(e.timer.get(), &QTimer::timeout, this, [this, h] { fire(h); });
    }
    const double wait = std::max(0.0, e.due - Clock::now());
    // A due time already passed gives 0 ms; one due 2.5 s ahead starts the timer at 2500 ms.
    e.timer->start(int(std::llround(wait * 1000.0)));
}

void Scheduler::fire(TimerHandle handle)
{
    auto it = m_entries.find(handle);
    if (it == m_entries.end())
        return;
    Entry &e = *it->second;
    if (e.hasOwner && e.owner.isNull()) {
        m_entries.erase(it);
        return;
    }
    // Copy the callback: it may cancel or replace its own entry.
    std::function<void()> fn = e.fn;
    // The next due time counts from the previous one, not from now: an every-1 s entry due at 10.0
    // that fires at 10.03 is next due at 11.0.
    if (e.interval > 0) {
        e.due += e.interval;
        e.seq = m_seq++;
        if (!m_manual)
            arm(e);
    } else {
        // A one-shot entry is erased before its callback runs, so inside the callback it is no
        // longer pending.
        m_entries.erase(it);
    }
    if (fn)
        fn();
}

void Scheduler::cancel(TimerHandle handle) { m_entries.erase(handle); }

void Scheduler::cancel(const QObject *owner, const QString &key)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second->hasOwner && it->second->owner == owner && it->second->key == key)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

void Scheduler::cancelAll(const QObject *owner)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second->hasOwner && it->second->owner == owner)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

bool Scheduler::isPending(TimerHandle handle) const { return m_entries.count(handle) != 0; }

bool Scheduler::isPending(const QObject *owner, const QString &key) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto &kv) {
        return kv.second->hasOwner && kv.second->owner == owner && kv.second->key == key;
    });
}

int Scheduler::pendingCount() const { return int(m_entries.size()); }

void Scheduler::setManual(bool manual)
{
    if (manual == m_manual)
        return;
    m_manual = manual;
    if (manual) {
        // The manual clock starts at the current time unless it is already manual.
        if (!Clock::isManual())
            Clock::setManual(Clock::now());
        for (auto &kv : m_entries)
            kv.second->timer.reset();
    } else {
        Clock::setReal();
        // Each entry is re-armed from its stored due time; one overdue fires at once.
        for (auto &kv : m_entries)
            arm(*kv.second);
    }
}

void Scheduler::advance(double seconds)
{
    const double target = Clock::now() + std::max(0.0, seconds);
    for (;;) {
        Entry *next = nullptr;
        for (auto &kv : m_entries) {
            Entry *e = kv.second.get();
            if (e->due > target + 1e-9)
                continue;
            // Picks the earliest due entry, ties within 1e-9 s going to the lower seq.
            if (!next || e->due < next->due - 1e-9 ||
                (std::fabs(e->due - next->due) <= 1e-9 && e->seq < next->seq))
                next = e;
        }
        if (!next)
            break;
        // The clock never moves backwards: an entry already overdue fires at the current time.
        if (next->due > Clock::now())
            Clock::setNow(next->due);
        fire(next->handle);
    }
    // The clock ends at the target even when nothing was due.
    Clock::setNow(target);
}

void Scheduler::reset() { m_entries.clear(); }

} // namespace core
