/*
 * Tests a countdown factory that keeps a map of keys to remaining seconds (timeOperateDic) and a
 * count of joined countdowns (timeNumber), and ticks once per second on the shared
 * core::Scheduler, whose advance() moves virtual time in these tests. Each test sets the delegate,
 * joins countdowns, calls beginTime, then advances the clock. On each tick the delegate gets
 * timeEnd(key) for every countdown that runs out, and timeEndWithSeconds only for the box key.
 * isDoWork reads true once the tick loop has gone idle after the last countdown, and stop()
 * cancels everything and forgets the delegate.
 */
#include "liveroom/GiftIds.h"
#include "liveroom/TimerFactory.h"

#include "platform/core/Scheduler.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Records what the factory tells, and optionally acts from inside the callback.
class Recorder : public QObject, public TimerFactoryDelegate, public TimerFactorySecondsDelegate {
public:
    // The key is recorded before onEnd runs, so a callback that re-enters the factory already sees
    // this end counted (the restart test checks ends.size() == 1).
    void timeEnd(const QString &key) override
    {
        ends << key;
        if (onEnd)
            onEnd(key);
    }
    // Holds the text of each seconds report, one entry per tick of the box countdown.
    void timeEndWithSeconds(const QString &seconds) override { seconds_ << seconds; }
    QStringList ends;
    QStringList seconds_;
    // Optional hook run inside timeEnd, so a test can reuse or stop the factory in the middle of a
    // tick.
    std::function<void(const QString &)> onEnd;
};

// A delegate without the optional seconds callback.
class EndsOnly : public QObject, public TimerFactoryDelegate {
public:
    // Implements only TimerFactoryDelegate, so these tests show that ends still arrive to a
    // delegate that cannot take seconds reports.
    void timeEnd(const QString &key) override { ends << key; }
    QStringList ends;
};

// Fires every tick that falls due within the next s seconds of the process-wide scheduler; several
// tests finish by checking pendingCount() is 0 so no tick outlives them.
void advance(double s) { core::Scheduler::shared().advance(s); }

TEST(TimerFactory, BoxCountdownTellsEachSecondThenEndsAtTheNthTick)
{
    TimerFactory f;
    Recorder r;
    f.delegate = &r;
    f.joinTimeQueue("3", kMarlinFoodGiftId);
    EXPECT_TRUE(f.hasTime());
    f.beginTime();

    // 0.99 s is just short of the first tick, and the 0.01 s after it lands exactly on 1 s. Traced
    // with "3": t=1 reports "3", t=2 reports "2", t=3 reports "1" and ends, so each report gives
    // the value before it is counted down.
    advance(0.99);
    EXPECT_TRUE(r.seconds_.isEmpty());
    advance(0.01);
    EXPECT_EQ(r.seconds_, QStringList({"3"}));
    advance(1);
    EXPECT_EQ(r.seconds_, QStringList({"3", "2"}));
    EXPECT_TRUE(r.ends.isEmpty());
    advance(1);
    EXPECT_EQ(r.seconds_, QStringList({"3", "2", "1"}));
    EXPECT_EQ(r.ends, QStringList({kMarlinFoodGiftId}));
    // After the last end the map is empty, the count is 0, the loop is idle and no tick is left
    // pending.
    EXPECT_TRUE(f.timeOperateDic.isEmpty());
    EXPECT_EQ(f.timeNumber, 0);
    EXPECT_TRUE(f.isDoWork);
    EXPECT_FALSE(f.hasTime());
    EXPECT_EQ(core::Scheduler::shared().pendingCount(), 0);
}

TEST(TimerFactory, SecondsGoOnlyToTheBoxKeyAndOnlyToDelegatesThatAnswerThem)
{
    TimerFactory f;
    EndsOnly e;
    f.delegate = &e;
    f.joinTimeQueue("1", kMarlinFoodGiftId);
    f.joinTimeQueue("1", kFlowerGiftId);
    f.beginTime();
    advance(1);
    // Both one-second countdowns run out on the same tick, one timeEnd each.
    EXPECT_EQ(e.ends.size(), 2);

    TimerFactory g;
    Recorder r;
    g.delegate = &r;
    g.joinTimeQueue("2", kFlowerGiftId);
    g.joinTimeQueue("2", kQBiTimerKey);
    g.beginTime();
    advance(2);
    // The flower and QBi keys never report seconds, even to a delegate that answers them.
    EXPECT_TRUE(r.seconds_.isEmpty());
    EXPECT_EQ(r.ends.size(), 2);
}

TEST(TimerFactory, LoopIdlesAfterTheLastCountdownAndReuseWakesItAfterOneSecond)
{
    TimerFactory f;
    Recorder r;
    f.delegate = &r;
    f.joinTimeQueue("2", kMarlinFoodGiftId);
    f.joinTimeQueue("5", kFlowerGiftId);
    EXPECT_EQ(f.timeNumber, 2);
    f.beginTime();

    advance(2);
    EXPECT_EQ(r.ends, QStringList({kMarlinFoodGiftId}));
    // At t=2 the box countdown is over, but the five-second flower countdown keeps the loop
    // working.
    EXPECT_FALSE(f.isDoWork);
    advance(3);
    EXPECT_EQ(r.ends, QStringList({kMarlinFoodGiftId, kFlowerGiftId}));
    EXPECT_TRUE(f.isDoWork);
    EXPECT_EQ(f.timeNumber, 0);
    // An idle loop fires nothing, however long the clock runs.
    advance(10);
    EXPECT_EQ(r.ends.size(), 2);

    // Reusing a key on an idle factory restarts the loop with its first tick one second later: "2"
    // is reported at +1 s and ends at +2 s.
    f.reuseTime(kMarlinFoodGiftId, "2");
    EXPECT_FALSE(f.isDoWork);
    EXPECT_EQ(f.timeNumber, 1);
    advance(1);
    EXPECT_EQ(r.seconds_.last(), "2");
    advance(1);
    EXPECT_EQ(r.ends.size(), 3);
    EXPECT_TRUE(f.isDoWork);
}

TEST(TimerFactory, ReuseWhileRunningKeepsOneTickLoop)
{
    TimerFactory f;
    Recorder r;
    f.delegate = &r;
    f.joinTimeQueue("3", kFlowerGiftId);
    f.beginTime();
    advance(1);
    f.reuseTime(kMarlinFoodGiftId, "2");
    EXPECT_EQ(f.timeNumber, 2);
    // Adding a countdown while the loop runs must not schedule a second tick.
    EXPECT_EQ(core::Scheduler::shared().pendingCount(), 1);
    advance(1);
    EXPECT_EQ(r.seconds_, QStringList({"2"}));
    advance(1);
    // Both end at t=3 and are told in the map's key order, which the test expects to put the box
    // key first.
    EXPECT_EQ(r.ends, QStringList({kMarlinFoodGiftId, kFlowerGiftId}));
    EXPECT_EQ(core::Scheduler::shared().pendingCount(), 0);
}

TEST(TimerFactory, RestartingTheSameCountdownFromItsEndKeepsIt)
{
    TimerFactory f;
    Recorder r;
    f.delegate = &r;
    r.onEnd = [&](const QString &key) {
        if (r.ends.size() == 1)
            f.reuseTime(key, "2");
    };
    f.joinTimeQueue("1", kFlowerGiftId);
    f.beginTime();
    advance(1);
    // The reuse made inside timeEnd survives, so the ended key is removed before the delegate is
    // told; it ends again two seconds later, at t=3.
    EXPECT_EQ(f.timeOperateDic.value(kFlowerGiftId), "2");
    EXPECT_EQ(f.timeNumber, 1);
    advance(2);
    EXPECT_EQ(r.ends, QStringList({kFlowerGiftId, kFlowerGiftId}));
    EXPECT_TRUE(f.isDoWork);
}

TEST(TimerFactory, IgnoresMissingKeysAndSecondsBelowOne)
{
    TimerFactory f;
    // Every one of these reads below one second ("0.5" reads as 0), so neither call queues
    // anything.
    const char *bad[] = {"0", "-5", "", "abc", "0.5"};
    for (const char *s : bad) {
        SCOPED_TRACE(s);
        f.joinTimeQueue(s, kFlowerGiftId);
        f.reuseTime(kFlowerGiftId, s);
    }
    f.joinTimeQueue("10", QString());
    f.reuseTime(QString(), "10");
    EXPECT_EQ(f.timeNumber, 0);
    EXPECT_TRUE(f.timeOperateDic.isEmpty());
    f.beginTime();
    // beginTime with nothing queued schedules no tick.
    EXPECT_EQ(core::Scheduler::shared().pendingCount(), 0);

    // Joining a key again replaces its value but counts again, as the count is kept.
    f.joinTimeQueue("4", kFlowerGiftId);
    f.joinTimeQueue("7", kFlowerGiftId);
    EXPECT_EQ(f.timeOperateDic.value(kFlowerGiftId), "7");
    EXPECT_EQ(f.timeNumber, 2);
    f.stopTime(kFlowerGiftId);
    EXPECT_EQ(f.timeNumber, 1);
    EXPECT_FALSE(f.timeOperateDic.contains(kFlowerGiftId));
}

TEST(TimerFactory, SecondsAreReadLikeTheRoomReadsTheRecord)
{
    // Leading blanks, a sign and the leading digits; the room decides to join with the same reading.
    const struct {
        const char *text;
        // Seconds until the end, and so the ticks to advance before timeEnd arrives.
        int ticks; // ticks until the end; 0: not joined
    } cases[] = {{" 2", 2}, {"2.9", 2}, {"3秒", 3}, {"1e3", 1}, {"+2", 2}, {"-2", 0}, {"x2", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TimerFactory f;
        EndsOnly r;
        f.delegate = &r;
        f.joinTimeQueue(QString::fromUtf8(c.text), kFlowerGiftId);
        EXPECT_EQ(f.timeNumber, c.ticks > 0 ? 1 : 0);
        f.beginTime();
        if (c.ticks == 0)
            continue;
        // One second short of the end nothing has ended; the next second ends it.
        advance(c.ticks - 1);
        EXPECT_TRUE(r.ends.isEmpty());
        advance(1);
        EXPECT_EQ(r.ends, QStringList{kFlowerGiftId});
    }
}

TEST(TimerFactory, StopCancelsThePendingTickAndForgetsTheDelegate)
{
    TimerFactory f;
    Recorder r;
    f.delegate = &r;
    f.joinTimeQueue("1", kMarlinFoodGiftId);
    f.beginTime();
    advance(0.5);
    // Stopping half a second in cancels the pending tick, so advance(5) afterwards tells nobody.
    f.stop();
    EXPECT_FALSE(f.delegate);
    // After stop the count reads -1 and isRelease is set.
    EXPECT_EQ(f.timeNumber, -1);
    EXPECT_TRUE(f.isRelease);
    EXPECT_FALSE(f.hasTime());
    advance(5);
    EXPECT_TRUE(r.ends.isEmpty());
    EXPECT_TRUE(r.seconds_.isEmpty());
}

TEST(TimerFactory, ADelegateThatIsGoneIsNotTold)
{
    TimerFactory f;
    auto r = std::make_unique<Recorder>();
    f.delegate = r.get();
    f.joinTimeQueue("2", kMarlinFoodGiftId);
    f.joinTimeQueue("3", kFlowerGiftId);
    f.beginTime();
    advance(1);
    // Asserted so the rest only runs once the delegate has been told at least once while it was
    // alive.
    ASSERT_EQ(r->seconds_, QStringList({"2"}));
    r.reset();
    // The delegate field drops to null once its object is destroyed.
    EXPECT_FALSE(f.delegate);
    advance(3); // the countdowns still run out, telling nobody
    EXPECT_TRUE(f.timeOperateDic.isEmpty());
    EXPECT_TRUE(f.isDoWork);
}

TEST(TimerFactory, StopFromInsideATickEndsTheWalk)
{
    auto f = std::make_unique<TimerFactory>();
    Recorder r;
    f->delegate = &r;
    r.onEnd = [&](const QString &) { f->stop(); };
    f->joinTimeQueue("1", kMarlinFoodGiftId); // walked first (keys in order)
    f->joinTimeQueue("1", kFlowerGiftId);     // never told: the walk stopped
    f->joinTimeQueue("1", kQBiTimerKey);
    f->beginTime();
    advance(1);
    EXPECT_EQ(r.ends, QStringList({kMarlinFoodGiftId}));
    // The test expects no seconds report either once stop has run inside the box key's timeEnd.
    EXPECT_TRUE(r.seconds_.isEmpty());
    EXPECT_EQ(core::Scheduler::shared().pendingCount(), 0);
    // Destroying the factory after stop, then advancing, checks that no tick reaches it later.
    f.reset(); // destroying it with nothing pending is clean
    advance(3);
}

TEST(TimerFactory, BeginTimeTwiceKeepsOneTick)
{
    TimerFactory f;
    Recorder r;
    f.delegate = &r;
    f.joinTimeQueue("2", kMarlinFoodGiftId);
    f.beginTime();
    advance(0.5);
    // A second beginTime restarts the one-second wait instead of adding a tick: nothing at 1.4 s,
    // the first report at 1.5 s.
    f.beginTime(); // restarts the second
    advance(0.9);
    EXPECT_TRUE(r.seconds_.isEmpty());
    advance(0.1);
    EXPECT_EQ(r.seconds_, QStringList({"2"}));
}

} // namespace
