// The stored files a start reads, each at its cap in the shapes that cost their readers the most,
// through the reader the start calls: the profile through PropertyList::readDictionary (libplist:
// one flat list of small values, texts of entities, many keys, deep nesting) and defaults.ini
// through UserDefaults (QSettings: many short keys, many groups, long escaped texts, long lists).
// Each is read or refused; the slowest takes the time that counts. Then a settings change with
// defaults.ini at its cap: the time it holds the window.
// Targets: every shape within 1000 ms (a start never waits longer on a stored file); a change
// within 100 ms (no gap the user sees). A plain file of the same size is printed beside each for
// the ratio.
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kTargetMs = 1000;
constexpr int kWriteTargetMs = 100;
constexpr int kRounds = 3;
// The caps of the readers (PropertyList.cpp, UserDefaults.cpp).
constexpr qsizetype kProfileCap = 1024 * 1024;
constexpr qsizetype kDefaultsCap = 256 * 1024;
constexpr int kDefaultsLines = 4096;
constexpr int kDefaultsKeys = 2048;

QByteArray plist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>nickName</key>" + body +
           "</dict></plist>\n";
}

// A profile whose body repeats `unit` up to the cap, between `head` and `tail`.
QByteArray profileAtCap(const QByteArray &head, const QByteArray &unit, const QByteArray &tail)
{
    const qsizetype room = kProfileCap - plist(head + tail).size();
    return plist(head + unit.repeated(room / unit.size()) + tail);
}

QByteArray dictOfKeys(int keys)
{
    QByteArray d = "<dict>";
    for (int i = 0; i < keys; ++i)
        d += "<key>k" + QByteArray::number(i) + "</key><true/>";
    return d + "</dict>";
}

// Settings of `lines` lines made by `line(i)`, padded by the last line's value to the cap.
QByteArray settingsAtCap(int lines, const std::function<QByteArray(int)> &line)
{
    QByteArray s = "[General]\n";
    for (int i = 0; i < lines - 2; ++i)
        s += line(i);
    const QByteArray last = "pad=";
    s += last + QByteArray(std::max<qsizetype>(0, kDefaultsCap - s.size() - last.size() - 1), 'x') + "\n";
    return s;
}

struct Shape {
    const char *name;
    QByteArray bytes;
};

void store(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// The best of kRounds runs of `read` on `bytes` stored at `path`, in milliseconds.
double bestMs(const QString &path, const QByteArray &bytes, const std::function<bool()> &read, bool *ok)
{
    double best = 1e12;
    for (int round = 0; round < kRounds; ++round) {
        for (const QString &aside : QDir(QFileInfo(path).path()).entryList({QFileInfo(path).fileName() + ".unreadable*"}))
            QFile::remove(QFileInfo(path).path() + "/" + aside);
        store(path, bytes);
        QElapsedTimer t;
        t.start();
        *ok = read();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Prints each shape beside the plain file; answers the slowest.
double runShapes(const char *title, const QString &path, const Shape &plain, const std::vector<Shape> &shapes,
                 const std::function<bool()> &read)
{
    bool ok = false;
    const double reference = bestMs(path, plain.bytes, read, &ok);
    std::printf("%s\n  %-34s %7lld B %8.1f ms (%s)\n", title, plain.name, qlonglong(plain.bytes.size()), reference,
                ok ? "read" : "refused");
    double worst = 0;
    for (const Shape &s : shapes) {
        const double ms = bestMs(path, s.bytes, read, &ok);
        worst = std::max(worst, ms);
        std::printf("  %-34s %7lld B %8.1f ms (%s)\n", s.name, qlonglong(s.bytes.size()), ms, ok ? "read" : "refused");
    }
    std::printf("  slowest %.1f ms, plain %.1f ms, ratio %.2fx; target: every shape within %d ms\n", worst, reference,
                worst / std::max(reference, 0.001), kTargetMs);
    return worst;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The refusals each log a line; only the figures matter here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QTemporaryDir dir;

    const QString profilePath = dir.filePath("profile.plist");
    const QByteArray texts = "<string>x</string><key>list</key><array>";
    const Shape plainProfile{"plain texts", profileAtCap(texts, "<string>abcdefghijklmnopqrstuvwxyz</string>", "</array>")};
    const std::vector<Shape> profileShapes = {
        {"one flat list of <true/>", profileAtCap(texts, "<true/>", "</array>")},
        {"one flat list of <integer>", profileAtCap(texts, "<integer>1</integer>", "</array>")},
        {"one text of entities", profileAtCap("<string>", "&amp;", "</string>")},
        {"entities split by comments", profileAtCap("<string>", "&amp;<!---->", "</string>")},
        {"entities in short texts", profileAtCap(texts, "<string>a&amp;b&amp;c&lt;d</string>", "</array>")},
        {"entities up to the bound",
         profileAtCap("<string>" + QByteArray("&amp;").repeated(7600) + "</string><key>list</key><array>",
                      "<string>abcdefghijklmnopqrstuvwxyz</string>", "</array>")},
        {"one dictionary of many keys", profileAtCap("<string>x</string><key>more</key><dict>", "<key>k</key><true/>", "</dict>")},
        {"keys up to the bound", profileAtCap(texts, dictOfKeys(10000), "</array>")},
        {"nesting to the bound",
         profileAtCap(QByteArray("<array>").repeated(255), "<true/>", QByteArray("</array>").repeated(255))},
    };
    const double profileWorst = runShapes("profile at its cap (1 MiB), PropertyList::readDictionary", profilePath,
                                          plainProfile, profileShapes,
                                          [&] { return core::PropertyList::readDictionary(profilePath).has_value(); });

    auto &defaults = core::UserDefaults::standard();
    const QString iniPath = dir.filePath("defaults.ini");
    // A refused file is moved aside.
    auto loadIni = [&] {
        defaults.reloadForTests(iniPath);
        return QFile::exists(iniPath);
    };
    const Shape plainIni{"a few keys, one long text", settingsAtCap(8, [](int i) { return "k" + QByteArray::number(i) + "=1\n"; })};
    const std::vector<Shape> iniShapes = {
        {"short keys up to the key cap",
         settingsAtCap(kDefaultsKeys, [](int i) { return "k" + QByteArray::number(i) + "=1\n"; })},
        {"short keys up to the line cap",
         settingsAtCap(kDefaultsLines, [](int i) { return "k" + QByteArray::number(i) + "=1\n"; })},
        {"short keys past the line cap",
         QByteArray("[General]\n") + [] {
             QByteArray s;
             for (int i = 0; s.size() < kDefaultsCap - 64; ++i)
                 s += "k" + QByteArray::number(i) + "=1\n";
             return s;
         }()},
        {"one group a key", settingsAtCap(kDefaultsLines / 2, [](int i) {
             return (i % 2 ? QByteArray("k=1\n") : "[g" + QByteArray::number(i) + "]\n");
         })},
        {"escaped keys and texts", settingsAtCap(kDefaultsKeys, [](int i) {
             return "%U4E2D%U6587" + QByteArray::number(i) + "=\"\\x4e2d\\t\\\"" + QByteArray(40, ';') + "\"\n";
         })},
        {"one text of escapes", "[General]\nk1=\"" + QByteArray("\\x4e2d").repeated((kDefaultsCap - 32) / 6) + "\"\n"},
        {"one list of many items", "[General]\nk1=" + QByteArray("a, ").repeated((kDefaultsCap - 32) / 3) + "a\n"},
        {"variants", settingsAtCap(kDefaultsKeys, [](int i) {
             return "k" + QByteArray::number(i) + "=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\nQByteArray\\0\\0\\0\\0\\x4" +
                    QByteArray(40, 'a') + ")\n";
         })},
    };
    const double iniWorst = runShapes("defaults.ini at its caps (256 KiB, 4096 lines, 2048 keys), UserDefaults load",
                                      iniPath, plainIni, iniShapes, loadIni);

    // A change with the file at its cap: the most keys it keeps, their values filling the bytes.
    const QByteArray full = settingsAtCap(kDefaultsKeys - 1, [](int i) {
        return "recent" + QByteArray::number(i) + "=" + QByteArray(100, 'a' + i % 26) + "\n";
    });
    double writeWorst = 0;
    double smallWrite = 1e12;
    bool stored = true;
    for (int round = 0; round < kRounds; ++round) {
        store(iniPath, full);
        defaults.reloadForTests(iniPath);
        QElapsedTimer t;
        t.start();
        stored = defaults.setValue("recent0", QStringLiteral("changed %1").arg(round)) && stored;
        writeWorst = std::max(writeWorst, t.nsecsElapsed() / 1e6);
        store(iniPath, "[General]\nk=1\n");
        defaults.reloadForTests(iniPath);
        t.restart();
        defaults.setValue("k", round);
        smallWrite = std::min(smallWrite, t.nsecsElapsed() / 1e6);
    }
    std::printf("settings change with defaults.ini at its cap (%lld B, %d keys): slowest of %d %.1f ms (%s); one key "
                "%.1f ms, ratio %.2fx; target: within %d ms\n",
                qlonglong(full.size()), kDefaultsKeys, kRounds, writeWorst, stored ? "stored" : "REFUSED", smallWrite,
                writeWorst / std::max(smallWrite, 0.001), kWriteTargetMs);

    const bool met = profileWorst <= kTargetMs && iniWorst <= kTargetMs && writeWorst <= kWriteTargetMs && stored;
    std::printf("%s\n", met ? "all targets met" : "a target was missed");
    return met ? 0 : 1;
}
