#include "platform/core/PropertyList.h"
#include "platform/core/StoredFile.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray plistText(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A profile large enough that a read takes a while: most of the cap in nickname-sized texts.
QVariantMap largeProfile()
{
    QVariantMap profile{{"nickName", QStringLiteral("玩家 & 朋友")}, {"uid", "1001"}};
    QVariantList list;
    for (int i = 0; i < 12000; ++i)
        list << QStringLiteral("https://img.example.com/a?i=%1&w=120&h=120").arg(i);
    profile.insert("history", list);
    return profile;
}

// A process of this program that reads `path` again and again until it is killed or `reads`
// reads are done; it exits 0 when every read gave `expected`.
pid_t startReader(const QString &path, const QVariantMap &expected, int reads)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        bool allRead = true;
        for (int i = 0; reads == 0 || i < reads; ++i)
            allRead = core::PropertyList::readDictionary(path) == expected && allRead;
        ::_exit(allRead ? 0 : 1);
    }
    return pid;
}

int exitCodeOf(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a reader of `path` and kills it inside its read: answers true once a reader died there
// (it left its own marker: the count of unfinished reads of the file, written as its read began).
// Kills a reader in the middle of its read. Answers the attempts it took (0: none landed); a
// reader that finished before the kill counts as a read that ended well, which starts the count
// of deaths again, so more than one attempt means this death is the first in a row.
int killMidRead(const QString &path, const QVariantMap &expected)
{
    const QString marker = path + ".read-started";
    for (int attempt = 1; attempt <= 20; ++attempt) {
        const QByteArray before = contentOf(marker);
        const pid_t pid = startReader(path, expected, 1);
        if (pid < 0)
            return 0;
        auto markedByIt = [&] { return QFile::exists(marker) && contentOf(marker) != before; };
        testsupport::waitUntil(markedByIt);
        ::kill(pid, SIGKILL);
        exitCodeOf(pid);
        if (markedByIt())
            return attempt;
    }
    return 0;
}

// Two readers killed in a row on the same file, with no read ending well between them.
bool twoDeathsInARow(const QString &path, const QVariantMap &expected)
{
    int deaths = 0;
    for (int round = 0; round < 20 && deaths < 2; ++round) {
        const int attempts = killMidRead(path, expected);
        if (attempts == 0)
            return false;
        deaths = attempts == 1 ? deaths + 1 : 1;
    }
    return deaths == 2;
}

using testsupport::inChild;

int linesNaming(const QString &path)
{
    int n = 0;
    for (const QString &line : testsupport::logged())
        n += line.contains(path);
    return n;
}

bool isPlainFileOrMissing(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

} // namespace

TEST(StoredFile, ReadsOnlyRegularFilesUnderTheirCap)
{
    QTemporaryDir dir;
    const QString regular = dir.filePath("regular");
    writeFile(regular, "12345");
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath("zero");
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    const QString linkToRegular = dir.filePath("link");
    ASSERT_TRUE(QFile::link(regular, linkToRegular));

    using S = core::StoredFile::Status;
    EXPECT_EQ(core::StoredFile::read(regular, 5).bytes, "12345");
    EXPECT_EQ(core::StoredFile::read(linkToRegular, 5).bytes, "12345");
    EXPECT_EQ(core::StoredFile::read(regular, 4).status, S::TooLarge);
    EXPECT_EQ(core::StoredFile::read(dir.filePath("missing"), 5).status, S::Missing);
    // Neither waits for a writer nor reads for ever.
    EXPECT_EQ(core::StoredFile::read(fifo, 1 << 20).status, S::NotRegular);
    EXPECT_EQ(core::StoredFile::read(zero, 1 << 20).status, S::NotRegular);
    EXPECT_EQ(core::StoredFile::read(dir.path(), 1 << 20).status, S::NotRegular);
}

TEST(StoredFile, AFifoOrADeviceAsProfileOrSettingsIsMovedAsideAndTheStartGoesOn)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        std::function<bool(const QString &)> make;
    };
    const Case cases[] = {
        {"fifo", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
        {"zero", [](const QString &p) { return QFile::link("/dev/zero", p); }},
    };
    for (const Case &c : cases) {
        const QString profile = dir.filePath(QStringLiteral("%1.plist").arg(c.name));
        ASSERT_TRUE(c.make(profile)) << c.name;
        QString error;
        EXPECT_FALSE(core::PropertyList::readDictionary(profile, &error).has_value()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(core::StoredFile::kind(profile), core::StoredFile::Status::Missing) << c.name;
        // The next sign-in stores the profile as usual.
        EXPECT_TRUE(core::PropertyList::writeDictionary(profile, {{"uid", "1"}})) << c.name;
        EXPECT_EQ(core::PropertyList::readDictionary(profile), (QVariantMap{{"uid", "1"}})) << c.name;

        auto &defaults = core::UserDefaults::standard();
        const QString settings = dir.filePath(QStringLiteral("%1.ini").arg(c.name));
        ASSERT_TRUE(c.make(settings)) << c.name;
        defaults.reloadForTests(settings);
        EXPECT_FALSE(defaults.contains("isON")) << c.name;
        EXPECT_TRUE(defaults.setValue("isON", 1)) << c.name;
        defaults.reloadForTests(settings);
        EXPECT_EQ(defaults.value("isON").toInt(), 1) << c.name;
    }
    core::UserDefaults::standard().resetForTests();
}

TEST(StoredFile, TwoHundredDoubleReadsKeepTheProfile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("profile.plist");
    const QVariantMap good{{"nickName", QStringLiteral("玩家")}, {"uid", "1001"}};
    ASSERT_TRUE(core::PropertyList::writeDictionary(path, good));
    // Two readers in this process...
    std::atomic<int> failed{0};
    for (int i = 0; i < 200; ++i) {
        std::thread other([&] { failed += core::PropertyList::readDictionary(path) != good; });
        failed += core::PropertyList::readDictionary(path) != good;
        other.join();
    }
    EXPECT_EQ(failed, 0);
    // ... and two processes (two starts at once).
    const pid_t reader = startReader(path, good, 200);
    ASSERT_GT(reader, 0);
    for (int i = 0; i < 200; ++i)
        failed += core::PropertyList::readDictionary(path) != good;
    EXPECT_EQ(exitCodeOf(reader), 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(core::PropertyList::readDictionary(path), good);
    EXPECT_FALSE(QFile::exists(path + ".unreadable"));
}

TEST(StoredFile, AKillMidReadKeepsTheProfileAndOnlyASecondOneMovesItAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("profile.plist");
    const QVariantMap good = largeProfile();
    ASSERT_TRUE(core::PropertyList::writeDictionary(path, good));
    const QByteArray bytes = contentOf(path);

    ASSERT_TRUE(killMidRead(path, good));
    // The next start reads it: one death may have been anything.
    EXPECT_EQ(core::PropertyList::readDictionary(path), good);
    EXPECT_FALSE(QFile::exists(path + ".read-started"));
    EXPECT_FALSE(QFile::exists(path + ".unreadable"));

    // Two deaths in a row on the same file: it goes aside whole, and the start goes on.
    ASSERT_TRUE(twoDeathsInARow(path, good));
    QString error;
    EXPECT_FALSE(core::PropertyList::readDictionary(path, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(contentOf(path + ".unreadable"), bytes);
    EXPECT_FALSE(QFile::exists(path + ".read-started"));

    // A new profile written after one death is another file: its count starts again.
    ASSERT_TRUE(core::PropertyList::writeDictionary(path, good));
    ASSERT_TRUE(killMidRead(path, good));
    ASSERT_TRUE(core::PropertyList::writeDictionary(path, good));
    ASSERT_TRUE(killMidRead(path, good));
    EXPECT_EQ(core::PropertyList::readDictionary(path), good);
}

TEST(StoredFile, EntitiesNumbersAndDatesAreBoundedOrRefused)
{
    using core::PropertyList;
    // One text of a million entities (5 MB): libplist's decoding of it is quadratic.
    const QByteArray manyEntities = plistText("<dict><key>nickName</key><string>" +
                                             QByteArray("&amp;").repeated(1000000) + "</string></dict>");
    EXPECT_FALSE(PropertyList::fromData(manyEntities).has_value());
    // Split by comments it is still one text.
    EXPECT_FALSE(PropertyList::fromData(plistText("<dict><key>k</key><string>" +
                                                 QByteArray("&amp;&amp;<!-- -->").repeated(300000) +
                                                 "</string></dict>"))
                     .has_value());
    // The same entities spread over short texts, as stored lists hold them, read.
    QByteArray spread = "<array>";
    for (int i = 0; i < 100000; ++i)
        spread += "<string>a=1&amp;b=2&amp;c=&lt;3&gt;</string>";
    spread += "</array>";
    const auto list = PropertyList::fromData(plistText(spread));
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->toList().size(), 100000);
    EXPECT_EQ(list->toList().first().toString(), "a=1&b=2&c=<3>");

    // libplist looks each key up among the ones before it: one dictionary holds a bounded number.
    auto dictOf = [](int keys) {
        QByteArray d = "<dict>";
        for (int i = 0; i < keys; ++i)
            d += "<key>k" + QByteArray::number(i) + "</key><true/>";
        return plistText(d + "</dict>");
    };
    EXPECT_FALSE(PropertyList::fromData(dictOf(200000)).has_value());
    EXPECT_EQ(PropertyList::fromData(dictOf(5000))->toMap().size(), 5000);

    struct Case {
        const char *name;
        QByteArray value;
        bool read;
    };
    const Case cases[] = {
        {"integer", "<integer>9223372036854775807</integer>", true},
        {"negative", "<integer>-9223372036854775808</integer>", true},
        {"hex", "<integer>0x7fffffffffffffff</integer>", true},
        {"10^5 nines", "<integer>" + QByteArray(100000, '9') + "</integer>", false},
        {"just past", "<integer>9223372036854775808</integer>", false},
        {"hex past", "<integer>0x8000000000000000</integer>", false},
        {"not a number", "<integer>12ab</integer>", false},
        {"date", "<date>2026-01-15T10:00:00Z</date>", true},
        {"year 99999", "<date>99999-01-01T00:00:00Z</date>", false},
        {"month 13", "<date>2026-13-45T99:99:99Z</date>", false},
        {"day 31 of April", "<date>2026-04-31T00:00:00Z</date>", false},
        {"year 2100", "<date>2100-01-01T00:00:00Z</date>", false},
    };
    for (const Case &c : cases) {
        const auto v = PropertyList::fromData(plistText("<dict><key>v</key>" + c.value + "</dict>"));
        EXPECT_EQ(v.has_value(), c.read) << c.name;
    }
    EXPECT_EQ(PropertyList::fromData(plistText("<dict><key>v</key><integer>-9223372036854775808</integer></dict>"))
                  ->toMap()
                  .value("v")
                  .toLongLong(),
              std::numeric_limits<qint64>::min());
    EXPECT_EQ(PropertyList::fromData(plistText("<dict><key>v</key><date>2026-01-15T10:00:00Z</date></dict>"))
                  ->toMap()
                  .value("v")
                  .toDateTime(),
              QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::UTC));
}

TEST(StoredFile, NothingAtASideFileOrAStoredFileHoldsTheReader)
{
    QTemporaryDir dir;
    // Open to the plain user the unreadable cases run as.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QVariantMap good{{"nickName", QStringLiteral("玩家")}, {"uid", "1001"}};
    struct Kind {
        const char *name;
        std::function<bool(const QString &)> make;
    };
    const Kind kinds[] = {
        {"fifo", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0666) == 0; }},
        {"zero", [](const QString &p) { return QFile::link("/dev/zero", p); }},
        {"directory",
         [](const QString &p) {
             return QDir().mkpath(p) && QFile(p + "/inside").open(QIODevice::WriteOnly) &&
                    ::chmod(QFile::encodeName(p).constData(), 0777) == 0;
         }},
        {"unreadable",
         [](const QString &p) {
             QFile f(p);
             return f.open(QIODevice::WriteOnly) && f.write("1") == 1 && ::chmod(QFile::encodeName(p).constData(), 0) == 0;
         }},
    };
    enum class Target { Lock, Marker, Profile, Settings };
    const std::pair<Target, const char *> targets[] = {
        {Target::Lock, ".lock"}, {Target::Marker, ".read-started"}, {Target::Profile, ""}, {Target::Settings, "ini"}};
    int round = 0;
    for (const auto &entry : targets) {
        // Named copies: a lambda below takes them (clang captures no structured binding).
        const Target target = entry.first;
        const char *const suffix = entry.second;
        for (const Kind &kind : kinds) {
            const QString trace = QStringLiteral("%1 as %2").arg(suffix, kind.name);
            SCOPED_TRACE(trace.toStdString());
            const QString folder = dir.filePath(QString::number(++round));
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
            const QString profile = folder + "/.currentuser.plist";
            const QString settings = folder + "/defaults.ini";
            ASSERT_TRUE(core::PropertyList::writeDictionary(profile, good));
            ASSERT_EQ(::chmod(QFile::encodeName(profile).constData(), 0644), 0);
            const QString at = target == Target::Settings ? settings : profile + suffix;
            if (kind.name == QByteArrayView("unreadable") && target != Target::Lock && target != Target::Marker) {
                // Good content the user cannot read for now.
                if (target == Target::Settings)
                    writeFile(at, "[General]\nisON=7\n");
                ASSERT_EQ(::chmod(QFile::encodeName(at).constData(), 0), 0);
            } else {
                if (target == Target::Profile)
                    QFile::remove(profile);
                ASSERT_TRUE(kind.make(at));
            }
            const bool unreadable = kind.name == QByteArrayView("unreadable");
            const bool stored = target == Target::Profile || target == Target::Settings;
            const int code = inChild(
                [&] {
                    if (target == Target::Settings) {
                        auto &defaults = core::UserDefaults::standard();
                        defaults.reloadForTests(at);
                        if (defaults.contains("isON"))
                            return 10;
                        // An unreadable file is left for the next start: this run does not replace it.
                        if (defaults.setValue("isON", 1) == unreadable)
                            return 11;
                        defaults.reloadForTests(at);
                        if (!unreadable && defaults.value("isON").toInt() != 1)
                            return 12;
                    } else {
                        const auto read = core::PropertyList::readDictionary(profile);
                        if (read != (stored ? std::nullopt : std::optional<QVariantMap>(good)))
                            return 20;
                        // Said once in a run, however often it is read.
                        if (unreadable && stored && core::PropertyList::readDictionary(profile))
                            return 21;
                    }
                    return linesNaming(at) == 1 ? 0 : 30;
                },
                unreadable);
            EXPECT_EQ(code, 0) << (code == -1 ? "the reader did not end" : "");
            if (code == -1)
                continue;
            if (stored && unreadable) {
                // Still there, and read by the next start that may read it.
                ASSERT_EQ(::chmod(QFile::encodeName(at).constData(), 0644), 0);
                if (target == Target::Settings) {
                    core::UserDefaults::standard().reloadForTests(at);
                    EXPECT_EQ(core::UserDefaults::standard().value("isON").toInt(), 7);
                } else {
                    EXPECT_EQ(core::PropertyList::readDictionary(profile), good);
                }
            } else {
                EXPECT_TRUE(isPlainFileOrMissing(at));
                if (target == Target::Lock || target == Target::Marker) {
                    EXPECT_EQ(core::PropertyList::readDictionary(profile), good);
                }
            }
            // What a moved folder held is kept.
            if (kind.name == QByteArrayView("directory")) {
                const QStringList aside = QDir(folder).entryList({"*.unreadable"}, QDir::Dirs | QDir::Hidden);
                ASSERT_EQ(aside.size(), 1);
                EXPECT_TRUE(QFile::exists(folder + "/" + aside.first() + "/inside"));
            }
        }
    }
    core::UserDefaults::standard().resetForTests();
}

TEST(StoredFile, AMoveAsideKeepsEveryEarlierOne)
{
    QTemporaryDir dir;
    const QString profile = dir.filePath("profile.plist");
    const QString settings = dir.filePath("defaults.ini");
    for (const QByteArray bad : {"bad 1", "bad 2", "bad 3"}) {
        writeFile(profile, bad);
        EXPECT_FALSE(core::PropertyList::readDictionary(profile).has_value());
        // Refused as too large: a settings file of more keys than any client writes.
        writeFile(settings, bad + "\n" + QByteArray("k=1\n").repeated(5000));
        core::UserDefaults::standard().reloadForTests(settings);
    }
    for (const QString &path : {profile, settings}) {
        QStringList aside;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (name.startsWith(QFileInfo(path).fileName() + ".unreadable"))
                aside << contentOf(dir.filePath(name)).left(5);
        }
        aside.sort();
        EXPECT_EQ(aside, (QStringList{"bad 1", "bad 2", "bad 3"})) << path.toStdString();
    }
    core::UserDefaults::standard().resetForTests();
}

TEST(StoredFile, AProfileLeftUnderItsReadingNameInAReadOnlyFolderIsRead)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString folder = dir.filePath("documents");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString profile = folder + "/.currentuser.plist";
    const QVariantMap good{{"nickName", QStringLiteral("玩家")}, {"uid", "1001"}};
    ASSERT_TRUE(core::PropertyList::writeDictionary(profile, good));
    ASSERT_TRUE(QFile::rename(profile, profile + ".reading"));
    ASSERT_EQ(::chmod(QFile::encodeName(profile + ".reading").constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const int code = inChild([&] { return core::PropertyList::readDictionary(profile) == good ? 0 : 1; }, true);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(code, 0);
}

TEST(StoredFile, SettingsPastTheirKeyCapAreNeitherReadNorWritten)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath("defaults.ini");
    auto keys = [](int n) {
        QByteArray s = "[General]\n";
        for (int i = 0; i < n; ++i)
            s += "k" + QByteArray::number(i) + "=1\n";
        return s;
    };
    auto &defaults = core::UserDefaults::standard();
    // Within the lines a file may have, but more keys than a change could store again.
    writeFile(settings, keys(3000));
    defaults.reloadForTests(settings);
    EXPECT_FALSE(defaults.contains("k0"));
    EXPECT_EQ(contentOf(settings + ".unreadable"), keys(3000));

    writeFile(settings, keys(2048));
    defaults.reloadForTests(settings);
    EXPECT_TRUE(defaults.contains("k2047"));
    QString error;
    EXPECT_FALSE(defaults.setValue("one more", 1, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(defaults.setValue("k0", 2));
    defaults.reloadForTests(settings);
    EXPECT_EQ(defaults.value("k0").toInt(), 2);
    EXPECT_FALSE(defaults.contains("one more"));
    defaults.resetForTests();
}
