#include "kit/QRVSoftLockMutableArray.h"
#include "kit/QRVWeakMutableArray.h"

#include <QFile>
#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Whether thread `tid` of this process sleeps in the kernel on a futex (a lock it could not take).
bool waitsOnFutex(pid_t tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.readAll().split(' ').value(0).toLong() == SYS_futex;
}

QObject *named(QObject &object, const char *name)
{
    object.setObjectName(QString::fromLatin1(name));
    return &object;
}

// "name@index" for every entry the walk reaches.
QStringList walk(QRVWeakMutableArray &list, unsigned options = 0, const QString &stopAt = {})
{
    QStringList seen;
    list.enumerateObjectsWithOptions(options, [&](QObject *object, qsizetype index, bool *stop) {
        seen << QStringLiteral("%1@%2").arg(object->objectName()).arg(index);
        if (object->objectName() == stopAt)
            *stop = true;
    });
    return seen;
}

// Both lists must behave the same on one thread.
class ObserverList : public testing::TestWithParam<bool> {
protected:
    ObserverList()
    {
        if (GetParam())
            m_list = std::make_unique<QRVSoftLockMutableArray>();
        else
            m_list = std::make_unique<QRVWeakMutableArray>();
    }
    QRVWeakMutableArray &list() { return *m_list; }
    std::unique_ptr<QRVWeakMutableArray> m_list;
};

} // namespace

TEST_P(ObserverList, WalksInOrderBothWaysAndStops)
{
    QObject a, b, c;
    list().addObject(named(a, "A"));
    list().addObject(named(b, "B"));
    list().addObject(named(c, "C"));

    EXPECT_EQ(walk(list()), (QStringList{"A@0", "B@1", "C@2"}));
    EXPECT_EQ(walk(list(), QRVEnumeration::Reverse), (QStringList{"C@2", "B@1", "A@0"}));
    EXPECT_EQ(walk(list(), QRVEnumeration::Reverse, "C"), QStringList{"C@2"});
    EXPECT_EQ(walk(list(), 0, "B"), (QStringList{"A@0", "B@1"}));

    int calls = 0;
    list().enumerateObjectsUsingBlock([&](QObject *, qsizetype, bool *) { ++calls; });
    EXPECT_EQ(calls, 3);
    list().enumerateObjectsUsingBlock(nullptr);
}

TEST_P(ObserverList, DuplicateRulesAndFirstMatchRemoval)
{
    QObject a, b;
    list().addObject(named(a, "A"));
    list().addObject(named(b, "B"));
    list().addSingletonObject(&a);
    EXPECT_EQ(list().count(), 2);
    list().addObject(&a);
    EXPECT_EQ(list().count(), 3);
    list().removeObject(&a); // the older entry goes
    EXPECT_EQ(walk(list()), (QStringList{"B@0", "A@1"}));

    list().addObject(nullptr);
    list().addSingletonObject(nullptr);
    list().removeObject(nullptr);
    list().removeObjectAtIndex(2); // past the end: ignored
    list().removeObjectAtIndex(-1);
    EXPECT_EQ(list().count(), 2);

    list().removeObjectAtIndex(0);
    EXPECT_EQ(walk(list()), QStringList{"A@0"});
    QObject other;
    list().removeObject(&other);
    EXPECT_EQ(list().count(), 1);
}

TEST_P(ObserverList, DestroyedListenerIsSkippedNeverCalled)
{
    QObject a, c;
    auto b = std::make_unique<QObject>();
    list().addObject(named(a, "A"));
    list().addObject(named(*b, "B"));
    list().addObject(named(c, "C"));
    QObject *stale = b.get();
    b.reset();

    EXPECT_EQ(list().count(), 3); // the entry stays until removed
    EXPECT_EQ(walk(list(), QRVEnumeration::Reverse), (QStringList{"C@2", "A@0"}));
    list().removeObject(stale); // the address of a dead object matches nothing
    EXPECT_EQ(list().count(), 3);
    list().removeObjectAtIndex(1);
    EXPECT_EQ(walk(list()), (QStringList{"A@0", "C@1"}));
}

// Listeners joining or leaving while they are told something: an entry removed before its turn is
// not reached, a new one waits for the next walk, and the walk itself goes on.
TEST_P(ObserverList, ChangesFromInsideAWalk)
{
    QObject a, b, c, d;
    list().addObject(named(a, "A"));
    list().addObject(named(b, "B"));
    list().addObject(named(c, "C"));
    named(d, "D");

    QStringList seen;
    list().enumerateObjectsUsingBlock([&](QObject *object, qsizetype, bool *) {
        seen << object->objectName();
        if (object == &a) {
            list().removeObject(&b);
            list().addObject(&d);
            list().removeObject(&a); // leaves while being told
        }
    });
    EXPECT_EQ(seen, (QStringList{"A", "C"}));
    EXPECT_EQ(walk(list()), (QStringList{"C@0", "D@1"}));

    // A listener destroyed by an earlier one during the walk is not reached either.
    auto e = std::make_unique<QObject>();
    list().addObject(named(*e, "E"));
    seen.clear();
    list().enumerateObjectsUsingBlock([&](QObject *object, qsizetype, bool *) {
        seen << object->objectName();
        if (object == &c)
            e.reset();
    });
    EXPECT_EQ(seen, (QStringList{"C", "D"}));
}

INSTANTIATE_TEST_SUITE_P(PlainAndLocked, ObserverList, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Locked" : "Plain"; });

// Another thread's change waits until a walk on this thread, its callbacks included, has ended.
// The walk goes on only once the other thread has either added (the lock did not hold it) or sleeps
// in the kernel waiting for the lock, so the outcome does not depend on timing.
TEST(SoftLockObserverList, OtherThreadWaitsForTheWalk)
{
    QRVSoftLockMutableArray list;
    QObject a, b;
    list.addObject(&a);
    std::atomic<pid_t> otherTid{0};
    std::atomic<bool> added{false};
    bool addedDuringWalk = true;
    std::thread other;
    list.enumerateObjectsUsingBlock([&](QObject *, qsizetype, bool *) {
        other = std::thread([&] {
            otherTid = gettid();
            list.addObject(&b);
            added = true;
        });
        while (!added && !(otherTid && waitsOnFutex(otherTid)))
            std::this_thread::yield();
        addedDuringWalk = added;
    });
    other.join();
    EXPECT_FALSE(addedDuringWalk);
    EXPECT_TRUE(added);
    EXPECT_EQ(list.count(), 2);
}
