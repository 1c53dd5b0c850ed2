// Reading a stored profile of about 5 MB through PropertyList::readDictionary, for the shapes that
// cost libplist the most (one text full of entities, a dictionary of many keys, deep nesting,
// entities spread over many texts), beside a plain profile of the same size (short texts, no
// entities). Each shape is read or refused; the slowest takes the time that counts.
// Target: every shape within 1 s (a start never waits longer on its profile); the ratio to the
// plain read is printed for reference.
#include "platform/core/PropertyList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kTargetMs = 1000;
constexpr int kRounds = 3;

QByteArray plist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>nickName</key>" + body +
           "</dict></plist>\n";
}

QByteArray repeatedUpTo(const QByteArray &unit, qsizetype bytes) { return unit.repeated(bytes / unit.size()); }

struct Shape {
    const char *name;
    QByteArray bytes;
};

// The best of kRounds reads of `bytes` stored at `path`, in milliseconds.
double readMs(const QString &path, const QByteArray &bytes, bool *read)
{
    double best = 1e12;
    for (int round = 0; round < kRounds; ++round) {
        QFile::remove(path + ".unreadable");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        QElapsedTimer t;
        t.start();
        *read = core::PropertyList::readDictionary(path).has_value();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The refusals each log a line; only the figures matter here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    constexpr qsizetype kSize = 5 * 1024 * 1024;
    const QByteArray keys = [&] {
        QByteArray d = "<string>x</string><key>more</key><dict>";
        for (int i = 0; d.size() < kSize; ++i)
            d += "<key>k" + QByteArray::number(i) + "</key><true/>";
        return d + "</dict>";
    }();
    const Shape plain{"plain texts", plist("<string>x</string><key>list</key><array>" +
                                           repeatedUpTo("<string>abcdefghijklmnopqrstuvwxyz</string>", kSize) +
                                           "</array>")};
    const Shape shapes[] = {
        {"one text of entities", plist("<string>" + repeatedUpTo("&amp;", kSize) + "</string>")},
        {"entities split by comments", plist("<string>" + repeatedUpTo("&amp;<!---->", kSize) + "</string>")},
        {"entities in short texts", plist("<string>x</string><key>list</key><array>" +
                                          repeatedUpTo("<string>a&amp;b&amp;c&lt;d</string>", kSize) + "</array>")},
        {"one dictionary of many keys", plist(keys)},
        {"nesting to the bound", plist(QByteArray("<array>").repeated(255) + repeatedUpTo("<true/>", kSize) +
                                       QByteArray("</array>").repeated(255))},
        {"entities up to the bound", plist("<string>" + QByteArray("&amp;").repeated(39000) +
                                           "</string><key>list</key><array>" +
                                           repeatedUpTo("<string>abcdefghijklmnopqrstuvwxyz</string>", kSize) +
                                           "</array>")},
        {"keys up to the bound", plist("<string>x</string><key>list</key><array>" +
                                       repeatedUpTo([] {
                                           QByteArray d = "<dict>";
                                           for (int i = 0; i < 10000; ++i)
                                               d += "<key>k" + QByteArray::number(i) + "</key><true/>";
                                           return d + "</dict>";
                                       }(),
                                                    kSize) +
                                       "</array>")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("profile.plist");
    bool read = false;
    const double reference = readMs(path, plain.bytes, &read);
    std::printf("%-30s %8.1f ms (%s)\n", plain.name, reference, read ? "read" : "refused");
    double worst = 0;
    for (const Shape &s : shapes) {
        const double ms = readMs(path, s.bytes, &read);
        worst = std::max(worst, ms);
        std::printf("%-30s %8.1f ms (%s)\n", s.name, ms, read ? "read" : "refused");
    }
    std::printf("slowest shape %.1f ms, plain %.1f ms, ratio %.2fx; target: every shape within %d ms\n", worst,
                reference, worst / std::max(reference, 0.001), kTargetMs);
    return worst <= kTargetMs ? 0 : 1;
}
