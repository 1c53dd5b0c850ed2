/*
 * Unit tests for the core platform layer, each built around a shared service or a static helper.
 * The shared Scheduler is driven by hand: advance moves the clock forward and fires every call
 * that falls due in that window. PropertyList reads and writes files, and each test probes one
 * case: round trips, bad and oversized input moved aside, a full disk, and a profile left under an
 * older name. The remaining tests check observer delivery, weak references, variant wrapping,
 * command-line overrides, digests and the UserDefaults settings file.
 */
#include "platform/core/AtomicFile.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/Digest.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Scheduler.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Variant.h"
#include "platform/core/Weak.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using core::Scheduler;

TEST(Scheduler, FiresDueCallsInTimeOrderThenSchedulingOrder)
{
    // Scheduler::shared() is one instance, so every scheduling test works against the same queue
    // and clock.
    auto &s = Scheduler::shared();
    QStringList order;
    s.after(2, [&] { order << "b2"; });
    s.after(1, [&] { order << "a1"; });
    s.after(2, [&] { order << "c2"; });
    s.after(5, [&] { order << "late"; });
    // 1.5 reaches only the call due at 1; the calls due at 2 and at 5 stay queued.
    s.advance(1.5);
    EXPECT_EQ(order, QStringList{"a1"});
    // The extra 0.5 reaches 2, where b2 and c2 fire in the order they were scheduled, not the
    // order they were written to the list.
    s.advance(0.5);
    EXPECT_EQ(order, (QStringList{"a1", "b2", "c2"}));
    EXPECT_DOUBLE_EQ(core::Clock::now(), testsupport::kManualEpoch + 2);
    // Only "late", due at 5, is still waiting.
    EXPECT_EQ(s.pendingCount(), 1);
}

TEST(Scheduler, ClockReadsTheDueTimeInsideACallback)
{
    double seen = 0;
    Scheduler::shared().after(3, [&] { seen = core::Clock::now(); });
    // The clock is read inside the callback, so it shows the call's due time of 3 and not the end
    // of the window at 10.
    Scheduler::shared().advance(10);
    EXPECT_DOUBLE_EQ(seen, testsupport::kManualEpoch + 3);
}

TEST(Scheduler, CancelByHandleOwnerAndKey)
{
    auto &s = Scheduler::shared();
    QObject owner;
    int fired = 0;
    const auto h = s.after(1, [&] { fired += 1; });
    s.after(1, [&] { fired += 10; }, &owner, "tick");
    s.after(1, [&] { fired += 100; }, &owner, "other");
    // Three counters are kept apart by weight: 1 for the handle, 10 for "tick" and 100 for
    // "other", so the total shows which calls fired.
    s.cancel(h);
    s.cancel(&owner, "tick");
    EXPECT_FALSE(s.isPending(&owner, "tick"));
    EXPECT_TRUE(s.isPending(&owner, "other"));
    s.advance(1);
    // Only the "other" call survives the two cancels, so the total is exactly 100.
    EXPECT_EQ(fired, 100);
}

TEST(Scheduler, SameKeyReplacesAndDestroyedOwnerNeverFires)
{
    auto &s = Scheduler::shared();
    int fired = 0;
    {
        QObject owner;
        s.after(1, [&] { fired += 1; }, &owner, "k");
        // The same owner and key replace the pending call due at 1, so two calls are queued, not
        // three.
        s.after(2, [&] { fired += 10; }, &owner, "k");
        QObject gone;
        s.after(1, [&] { fired += 1000; }, &gone);
        EXPECT_EQ(s.pendingCount(), 2);
    }
    // Both owners were destroyed at the end of the block, so neither queued call fires.
    s.advance(5);
    EXPECT_EQ(fired, 0);
    QObject owner;
    s.after(1, [&] { fired += 1; }, &owner, "k");
    // The second call replaces the first: only +10 is added, giving 10.
    s.after(2, [&] { fired += 10; }, &owner, "k");
    s.advance(5);
    EXPECT_EQ(fired, 10);
}

TEST(Scheduler, RepeatingTimerFiresEveryIntervalUntilCancelledFromInside)
{
    auto &s = Scheduler::shared();
    int ticks = 0;
    core::TimerHandle h = 0;
    // h is captured by reference, so the callback sees the handle that every() returns even though
    // the assignment comes after the lambda is built.
    h = s.every(1, [&] {
        if (++ticks == 3)
            s.cancel(h);
    });
    // Ticks fall at 1 and 2 within 2.5; the third, at 3, cancels the timer from inside its own
    // callback.
    s.advance(2.5);
    EXPECT_EQ(ticks, 2);
    s.advance(10);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(s.isPending(h));
}

TEST(Scheduler, CallScheduledFromACallbackWithinTheWindowFires)
{
    auto &s = Scheduler::shared();
    QStringList order;
    s.after(1, [&] {
        order << "first";
        // Inside the first callback the clock reads 1, so this call is due at 2, inside the
        // advance(2) window, and fires in the same advance.
        s.after(1, [&] { order << "second"; });
    });
    s.advance(2);
    EXPECT_EQ(order, (QStringList{"first", "second"}));
}

TEST(PropertyList, RoundTripsEveryKind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.plist");
    // Integers are built as qint64 so they compare as 64-bit values after reading back.
    QVariantMap nested{{"n", qint64(-3)}};
    // The text holds non-ASCII characters and characters that must be escaped in XML, and the data
    // holds a NUL byte, with its length given explicitly as 2.
    const QVariantMap in{{"text", QStringLiteral("中文 & <x>")},
                         {"int", qint64(42)},
                         {"real", 2.5},
                         {"flag", true},
                         {"data", QByteArray("\x00\x01", 2)},
                         {"list", QVariantList{QStringLiteral("a"), qint64(1)}},
                         {"dict", nested},
                         {"date", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)}};
    ASSERT_TRUE(core::PropertyList::writeDictionary(path, in));
    const auto out = core::PropertyList::readDictionary(path);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->value("text").toString(), QStringLiteral("中文 & <x>"));
    EXPECT_EQ(out->value("int").toLongLong(), 42);
    EXPECT_DOUBLE_EQ(out->value("real").toDouble(), 2.5);
    EXPECT_TRUE(out->value("flag").toBool());
    EXPECT_EQ(out->value("data").toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(out->value("list").toList().size(), 2);
    EXPECT_EQ(out->value("dict").toMap().value("n").toLongLong(), -3);
    EXPECT_EQ(out->value("date").toDateTime().toSecsSinceEpoch(), 1700000000);
}

namespace {

QByteArray xmlPlist(const QByteArray &body)
{
    // Wraps a body in the XML header and plist root element, so each case varies only in what sits
    // inside the root.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// A binary list of `levels` arrays, each holding the next one.
QByteArray nestedBinaryPlist(int levels)
{
    QByteArray out("bplist00");
    QList<quint32> offsets;
    for (int i = 0; i < levels; ++i) {
        // Records where each object starts; the offset table written afterwards lists these
        // positions.
        offsets << quint32(out.size());
        if (i + 1 < levels) {
            out.append(char(0xA1));
            // The reference to the next object is written as two big-endian bytes, matching the
            // reference size of 2 set in the trailer.
            out.append(char((i + 1) >> 8)).append(char((i + 1) & 0xff));
        } else {
            out.append(char(0xA0));
        }
    }
    const quint32 table = quint32(out.size());
    // Each offset is written as four big-endian bytes, matching the offset size of 4 in the
    // trailer.
    for (quint32 o : offsets)
        for (int b = 3; b >= 0; --b)
            out.append(char((o >> (8 * b)) & 0xff));
    QByteArray trailer(32, '\0');
    trailer[6] = 4; // offset size
    trailer[7] = 2; // reference size
    // Writes the object count into trailer bytes 8 to 15 and the table position into bytes 24 to
    // 31, both big-endian.
    for (int b = 0; b < 8; ++b) {
        trailer[8 + 7 - b] = char((quint64(levels) >> (8 * b)) & 0xff);
        trailer[24 + 7 - b] = char((quint64(table) >> (8 * b)) & 0xff);
    }
    return out + trailer;
}

} // namespace

TEST(PropertyList, RefusesBadFilesAndMovesThemAside)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray content;
    };
    // Two hundred thousand tags in total, opened and then closed, to test nesting depth rather
    // than file size.
    const QByteArray deep = QByteArray("<array>").repeated(100000) + QByteArray("</array>").repeated(100000);
    const QByteArray deepDicts = QByteArray("<dict><key>k</key>").repeated(20000) + "<true/>" +
                                 QByteArray("</dict>").repeated(20000);
    // A '>' inside a quoted attribute does not end the tag, so each of these opens a level: a
    // million of them, never closed, is 14 MB, under the size cap.
    const QByteArray quotedArrays = QByteArray("<array a=\"/>\">").repeated(1000000);
    const QByteArray quotedDicts = QByteArray("<dict\tb=\"x/>\"\n><key>k</key>").repeated(20000) + "<true/>" +
                                   QByteArray("</dict>").repeated(20000);
    const Case cases[] = {
        {"garbage", "this is not a plist"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"array", core::PropertyList::toXml(QVariantList{1, 2})},
        {"empty", ""},
        // Each of these aborted or overflowed the stack in the reader, and the file stayed to do it
        // again at the next start.
        {"nul in text", xmlPlist(QByteArray("<dict><key>a</key><string>x\0y</string></dict>", 46))},
        {"nul in key", xmlPlist(QByteArray("<dict><key>a\0b</key><string>x</string></dict>", 46))},
        {"100000 nested arrays", xmlPlist("<dict><key>a</key>" + deep + "</dict>")},
        {"20000 nested dicts", xmlPlist(deepDicts)},
        {"binary 50000 levels", nestedBinaryPlist(50000)},
        {"arrays behind quoted attributes", xmlPlist("<dict><key>a</key>" + quotedArrays + "</dict>")},
        {"dicts behind quoted attributes", xmlPlist(quotedDicts)},
    };
    for (const Case &c : cases) {
        if (QByteArrayView(c.name) != "array") { // a list is a property list, just not a dictionary
            EXPECT_FALSE(core::PropertyList::fromData(c.content).has_value()) << c.name;
        }
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        QString error;
        EXPECT_FALSE(core::PropertyList::readDictionary(path, &error).has_value()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        // Moved aside, so the next start begins clean; the content is kept for a look.
        EXPECT_FALSE(QFile::exists(path)) << c.name;
        QFile aside(path + ".unreadable");
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(aside.readAll(), c.content) << c.name;
    }
    // A file that does not exist is refused, but nothing is moved aside, so no ".unreadable" file
    // appears.
    EXPECT_FALSE(core::PropertyList::readDictionary(dir.filePath("missing")).has_value());
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.unreadable")));
}

TEST(PropertyList, AFullDiskKeepsTheOldFileAndSaysSo)
{
    testsupport::FullDisk disk;
    if (!disk.available())
        return testsupport::rerunWithOwnMounts();
    const QString path = disk.filePath("profile.plist");
    const QVariantMap old{{"nickName", "old"}, {"uid", "1"}};
    ASSERT_TRUE(core::PropertyList::writeDictionary(path, old));
    disk.fill();
    // Small enough to sit in the write buffer: the failure shows only at the flush.
    QString error;
    EXPECT_FALSE(core::PropertyList::writeDictionary(path, {{"nickName", "new"}}, &error));
    EXPECT_FALSE(error.isEmpty());
    // The optional returned by readDictionary is compared with the old map directly, so a refused
    // read also fails this check.
    EXPECT_EQ(core::PropertyList::readDictionary(path), old);
    // And the other file writer, with content larger than the buffer.
    EXPECT_FALSE(core::AtomicFile::write(path, QByteArray(100000, 'x'), &error));
    EXPECT_EQ(core::PropertyList::readDictionary(path), old);
    // The directory count staying at 2 shows that neither failed write left a temporary file
    // behind.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
    disk.free();
    EXPECT_TRUE(core::PropertyList::writeDictionary(path, {{"nickName", "new"}}));
}

TEST(PropertyList, AProfileAnEarlierClientLeftUnderItsReadingNameIsKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("profile.plist");
    const QVariantMap good{{"nickName", "a"}};
    // A read that completes leaves the file where it was, and no marker.
    ASSERT_TRUE(core::PropertyList::writeDictionary(path, good));
    ASSERT_EQ(core::PropertyList::readDictionary(path), good);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + ".read-started"));

    // Earlier clients renamed the profile while they read it; one that was killed then left the
    // user's profile under that name. It is the profile, and it is read.
    ASSERT_TRUE(QFile::rename(path, path + ".reading"));
    // The read finds the profile under its ".reading" name, puts it back at path, and does not
    // treat it as unreadable.
    EXPECT_EQ(core::PropertyList::readDictionary(path), good);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + ".unreadable"));
}

TEST(PropertyList, ReadsCommentsAndCdataWithinTheNestingLimit)
{
    // Nesting that real lists use, comments and CDATA included, still reads.
    const QByteArray fine = xmlPlist("<!-- <array><array> --><dict><key>a</key><array><dict><key>b</key>"
                                     "<array><string><![CDATA[<dict>]]></string><array/></array></dict></array></dict>");
    const auto v = core::PropertyList::fromData(fine);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->toMap()["a"].toList()[0].toMap()["b"].toList()[0].toString(), "<dict>");
    // Quoted attributes, self-closing ones included, within the limit.
    const QByteArray attributes = QByteArray("<array a=\"/>\">").repeated(200) + "<array b=\">\"/>" +
                                  QByteArray("</array>").repeated(200);
    EXPECT_TRUE(core::PropertyList::fromData(xmlPlist(attributes)).has_value());
}

TEST(NotificationCenter, ReachesLiveObserversAndSkipsDestroyedOnes)
{
    auto &nc = core::NotificationCenter::shared();
    QObject a;
    QStringList seen;
    nc.addObserver(&a, "HideBoxAlertView", [&](const core::Notification &n) { seen << "a:" + n.object.toString(); });
    {
        QObject b;
        // b is destroyed before anything is posted, so its observer must never run.
        nc.addObserver(&b, "HideBoxAlertView", [&](const core::Notification &) { seen << "b"; });
    }
    // The object posted with the notification, true, reaches the observer as n.object and reads
    // "true".
    nc.post("HideBoxAlertView", true);
    // No observer is registered for "other", so this post adds nothing.
    nc.post("other");
    EXPECT_EQ(seen, QStringList{"a:true"});
    nc.removeObserver(&a);
    nc.post("HideBoxAlertView", true);
    EXPECT_EQ(seen.size(), 1);
}

namespace {
// A plain interface with no QObject in its hierarchy.
struct Listener {
    virtual ~Listener() = default;
    virtual void hello() = 0;
};
// Pairs a QObject with the plain interface, so tests can hold the object through Listener while it
// is still a QObject.
struct Impl : QObject, Listener {
    int calls = 0;
    void hello() override { ++calls; }
};
} // namespace

TEST(Weak, ReadsNullOnceTheObjectIsGone)
{
    core::Weak<Listener> w;
    EXPECT_FALSE(w);
    {
        Impl impl;
        w = core::Weak<Listener>(&impl);
        ASSERT_TRUE(w);
        w->hello();
        EXPECT_EQ(impl.calls, 1);
    }
    // Once impl goes out of scope, the weak reference tests false and get() returns null.
    EXPECT_FALSE(w);
    EXPECT_EQ(w.get(), nullptr);
}

TEST(Variant, CarriesQObjectModelsAsTheirOwnOrABaseClass)
{
    auto impl = QSharedPointer<Impl>::create();
    const QVariant v = core::wrap(impl);
    EXPECT_EQ(core::unwrap<Impl>(v), impl);
    // The same wrapped variant unwraps to its own class or to its QObject base, and both point at
    // the same object.
    EXPECT_EQ(core::unwrap<QObject>(v).data(), impl.data());
    // A variant that does not hold a wrapped object unwraps to null.
    EXPECT_TRUE(core::unwrap<Impl>(QVariant(3)).isNull());
}

TEST(Bundle, OverridesFromTheCommandLine)
{
    const QStringList rest = core::Bundle::applyOverrides(
        {"--api-host", "127.0.0.1:9999", "--config", "webHost=example.test", "velmora://x"});
    EXPECT_EQ(rest, QStringList{"velmora://x"});
    EXPECT_EQ(core::Bundle::apiHost(), "127.0.0.1:9999");
    EXPECT_EQ(core::Bundle::webHost(), "example.test");
    // resetOverrides clears the overrides, so apiHost returns to its built-in value.
    core::Bundle::resetOverrides();
    EXPECT_EQ(core::Bundle::apiHost(), "api.velmora.tv");
}

TEST(Digest, Md5InBothCases)
{
    // The same digest in lower-case and upper-case hex.
    EXPECT_EQ(core::Digest::md5Lower("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(core::Digest::md5Upper("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(UserDefaults, AFullDiskKeepsTheFileAndTheValuesInMemory)
{
    testsupport::FullDisk disk;
    if (!disk.available())
        return testsupport::rerunWithOwnMounts();
    auto &d = core::UserDefaults::standard();
    const QString file = disk.filePath("defaults.ini");
    // Points the shared defaults at a file on the full-disk mount; resetForTests() at the end
    // returns it to its usual file.
    d.resetForTests(file);
    const QStringList recent{"王者", "吃鸡"};
    ASSERT_TRUE(d.setValue("searchKeywordList", recent));
    ASSERT_TRUE(d.setValue("isON", 0));
    // Snapshot of the file's bytes before the disk fills, used to check that failed writes leave
    // the file untouched.
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());
    disk.fill();

    QString error;
    // Each change on a full disk returns false and leaves the in-memory value as it was, so reads
    // still give 0 and the original list.
    EXPECT_FALSE(d.setValue("isON", 1, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(d.setValue("searchKeywordList", QStringList{"新词"} + recent));
    EXPECT_FALSE(d.remove("searchKeywordList"));
    EXPECT_EQ(d.value("isON").toInt(), 0);
    EXPECT_EQ(d.stringList("searchKeywordList"), recent);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";

    disk.free();
    EXPECT_TRUE(d.setValue("isON", 1));
    d.resetForTests(file + ".other"); // let go of the folder before it is unmounted
    d.resetForTests();
}

TEST(UserDefaults, PersistsInItsIniFile)
{
    auto &d = core::UserDefaults::standard();
    // synchronize writes the value out, so the ini file exists on disk when it is checked.
    d.setValue("fistInstallation", "1.0.0");
    d.synchronize();
    EXPECT_TRUE(QFile::exists(d.fileName()));
    EXPECT_EQ(d.string("fistInstallation"), "1.0.0");
    // After remove, contains reports false for the key.
    d.remove("fistInstallation");
    EXPECT_FALSE(d.contains("fistInstallation"));
}
