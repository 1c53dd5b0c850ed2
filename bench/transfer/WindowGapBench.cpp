// How long the window's loop stops while downloads set up and end, on our AccessManager beside a
// bare QNetworkAccessManager (Qt's own HTTP stack): the longest gap between the turns of a 1 ms
// timer on the window's thread.
// - six TLS connections to one new host starting together (the home page's first covers; both
//   sides trust the system's store and the server's test CA);
// - as root, in a network namespace whose one name server takes queries and answers none: a reply
//   deleted 1 s into resolving its host (a screen closed during a cover's load) and one aborted at
//   the API's 8 s time-out;
// - a cover whose compressed body decodes to nothing (empty deflate blocks, a gzip name without
//   end, empty gzip members) or to a byte per 32 KiB, sent without end at memory speed and read as
//   the image cache reads it (BoundedBody at the image cap); the process's peak memory beside.
// Target: a gap under 50 ms on our side in each; Qt's side is printed beside, with the ratio.
// Then the decoding itself: a large valid gzip body through BodyDecoder as a reply feeds it (the
// pieces libcurl hands over, the read buffer's room), beside zlib's inflate of the whole at once.
// Target: at most 1.3x.
#include "platform/net/AccessManager.h"
#include "platform/net/BodyDecoder.h"
#include "platform/net/BoundedBody.h"
#include "platform/net/ImageCache.h"
#include "tests/support/EndlessHttpServer.h"
#include "tests/support/LoopbackWeb.h"
#include "tests/support/StuckPeers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <chrono>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr double kTargetMs = 50;
constexpr int kRounds = 5;

// Runs the loop until `done`, answering the longest gap between two turns of a 1 ms timer, in ms.
double longestGap(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start(1);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    worst = std::max(worst, clock.nsecsElapsed() - last);
    return double(worst) / 1e6;
}

// Six GETs at once to a new TLS server; the longest gap until all six end.
double sixTls(QNetworkAccessManager &manager, const testsupport::TestCa &ca)
{
    testsupport::LoopbackWebServer server(
        [](const testsupport::LoopbackWebServer::Request &) {
            testsupport::LoopbackWebServer::Response r;
            r.body = QByteArray(8 * 1024, 'c');
            return r;
        },
        &ca);
    QList<QNetworkReply *> replies;
    for (int i = 0; i < 6; ++i)
        replies << manager.get(QNetworkRequest(QUrl(server.url(QStringLiteral("/cover/%1.jpg").arg(i)))));
    const double gap = longestGap([&] {
        return std::all_of(replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isFinished(); });
    });
    for (QNetworkReply *r : replies) {
        if (r->error() != QNetworkReply::NoError)
            std::fprintf(stderr, "six TLS: %s\n", qPrintable(r->errorString()));
        delete r;
    }
    return gap;
}

// A reply to a name that never resolves, let go after `afterMs`: the longest gap from the start
// until the loop has turned 100 ms past the abort.
double silentName(QNetworkAccessManager &manager, int afterMs, bool deleteIt)
{
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://cover.silent.test/1.jpg"))));
    bool over = false;
    QTimer::singleShot(afterMs, [&] {
        if (deleteIt)
            delete reply;
        else
            reply->abort();
        QTimer::singleShot(100, [&] { over = true; });
    });
    const double gap = longestGap([&] { return over; });
    if (!deleteIt)
        delete reply;
    return gap;
}

// A cover of `shape`, read as the image cache reads it: the longest gap until it ends, and the
// process's peak memory over what it was, in MB.
std::pair<double, double> compressedCover(QNetworkAccessManager &manager, testsupport::EndlessHttpServer::Compressed shape)
{
    // Qt's stack reads the shapes that decode to nothing to the end: 64 MiB of them.
    testsupport::EndlessHttpServer server("image/jpeg", shape, testsupport::EndlessHttpServer::Framing::CloseDelimited,
                                          64LL << 20);
    testsupport::resetPeakMemory();
    const qint64 before = testsupport::peakMemory();
    QNetworkRequest request(QUrl(server.url(QStringLiteral("/cover.jpg"))));
    QNetworkReply *reply = manager.get(request);
    bool over = false;
    net::BoundedBody::attach(reply, net::ImageCache::kMaxImageBytes, [&] {
        over = true;
        reply->abort();
    });
    // Not every stack ends such a body: one still open after 20 s is printed as such.
    QElapsedTimer clock;
    clock.start();
    const double gap = longestGap([&] { return reply->isFinished() || clock.elapsed() > 20000; });
    const double grew = double(testsupport::peakMemory() - before) / (1 << 20);
    if (!reply->isFinished())
        std::printf("  (%s: still open after 20 s, %lld MB sent)\n", manager.inherits("net::AccessManager") ? "ours" : "Qt's",
                    static_cast<long long>(server.sent() >> 20));
    else if (reply->error() == QNetworkReply::NoError && !over)
        std::printf("  (%s: read as a whole body)\n", manager.inherits("net::AccessManager") ? "ours" : "Qt's");
    delete reply;
    return {gap, grew};
}

// `json` gzip-compressed, decoded `rounds` times each way: the median seconds of BodyDecoder fed
// 16 KiB at a time with 256 KiB of room (emptied as a reader empties it), and of one inflate.
std::pair<double, double> decodeLarge(const QByteArray &json, int rounds)
{
    const QByteArray body = testsupport::deflated(json, 15 + 16);
    std::vector<double> ours, zlibs;
    const auto seconds = [](auto since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    QByteArray out(json.size(), '\0');
    QByteArray room;
    room.reserve(net::AccessManager::kReadAhead);
    for (int round = 0; round < rounds; ++round) {
        const auto ourSide = [&] {
            const auto start = std::chrono::steady_clock::now();
            net::BodyDecoder d;
            qint64 total = 0;
            for (qsizetype at = 0; at < body.size(); at += 16 * 1024) {
                d.feed(QByteArrayView(body).sliced(at, std::min<qsizetype>(16 * 1024, body.size() - at)));
                const bool end = at + 16 * 1024 >= body.size();
                do {
                    room.resize(0);
                    if (!d.decode(room, net::AccessManager::kReadAhead, end))
                        return -1.0;
                    total += room.size();
                } while (room.size() == net::AccessManager::kReadAhead);
            }
            return total == json.size() && d.complete() ? seconds(start) : -1.0;
        };
        const auto zlibSide = [&] {
            const auto start = std::chrono::steady_clock::now();
            z_stream z{};
            inflateInit2(&z, 15 + 16);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
            z.avail_in = uInt(body.size());
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            const bool whole = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == uLong(json.size());
            inflateEnd(&z);
            return whole ? seconds(start) : -1.0;
        };
        if (round % 2 == 0) {
            ours.push_back(ourSide());
            zlibs.push_back(zlibSide());
        } else {
            zlibs.push_back(zlibSide());
            ours.push_back(ourSide());
        }
    }
    std::sort(ours.begin(), ours.end());
    std::sort(zlibs.begin(), zlibs.end());
    return {ours[ours.size() / 2], zlibs[zlibs.size() / 2]};
}

struct Line {
    const char *what;
    double ours, qt;
};

bool print(const Line &l)
{
    const bool ok = l.ours < kTargetMs;
    std::printf("%-44s ours %8.1f ms  Qt's %8.1f ms  ratio %6.2fx  target < %.0f ms  %s\n", l.what, l.ours, l.qt,
                l.qt > 0 ? l.ours / l.qt : 0.0, kTargetMs, ok ? "ok" : "OVER");
    return ok;
}

int namespaceChild()
{
    testsupport::SilentNameServer names;
    if (!names.isListening()) {
        std::fprintf(stderr, "127.0.0.1:53 taken\n");
        return 2;
    }
    net::AccessManager ours;
    QNetworkAccessManager qt;
    bool ok = true;
    ok = print({"reply deleted 1 s into resolving", silentName(ours, 1000, true), silentName(qt, 1000, true)}) && ok;
    ok = print({"reply aborted at 8 s while resolving", silentName(ours, 8000, false), silentName(qt, 8000, false)}) &&
         ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    if (!qEnvironmentVariableIsEmpty("VELMORA_BENCH_SILENT_DNS"))
        return namespaceChild();

    testsupport::TestCa ca;
    if (!ca.isValid()) {
        std::fprintf(stderr, "test CA: %s\n", qPrintable(ca.error()));
        return 2;
    }
    ca.trustInProcess();
    net::AccessManager ours;
    QNetworkAccessManager qt;
    std::vector<double> a, b;
    for (int round = 0; round < kRounds; ++round) {
        // Each side first in turn.
        if (round % 2 == 0) {
            a.push_back(sixTls(ours, ca));
            b.push_back(sixTls(qt, ca));
        } else {
            b.push_back(sixTls(qt, ca));
            a.push_back(sixTls(ours, ca));
        }
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    bool ok = print({"six TLS connections, new host (median of 5)", a[kRounds / 2], b[kRounds / 2]});
    std::printf("%-44s ours %8.1f ms  Qt's %8.1f ms\n", "  worst of 5", a.back(), b.back());
    using Compressed = testsupport::EndlessHttpServer::Compressed;
    const std::pair<Compressed, const char *> shapes[] = {
        {Compressed::EmptyDeflateBlocks, "cover of empty deflate blocks"},
        {Compressed::EndlessGzipName, "cover of a gzip name without end"},
        {Compressed::EmptyGzipMembers, "cover of empty gzip members"},
        {Compressed::Trickle, "cover of a byte per 32 KiB"},
    };
    for (const auto &[shape, what] : shapes) {
        const auto [ourGap, ourMb] = compressedCover(ours, shape);
        const auto [qtGap, qtMb] = compressedCover(qt, shape);
        ok = print({what, ourGap, qtGap}) && ok;
        std::printf("%-44s ours %+8.1f MB  Qt's %+8.1f MB\n", "  peak memory", ourMb, qtMb);
    }
    QByteArray json = "{\"status\":1,\"data\":[";
    for (int i = 0; json.size() < (64 << 20); ++i)
        json += "{\"roomId\":" + QByteArray::number(i) + ",\"title\":\"room " + QByteArray::number(i * 7919 % 100003) +
                "\",\"online\":" + QByteArray::number(i * 31 % 9973) + "},";
    json.chop(1);
    json += "]}";
    const auto [decoder, inflated] = decodeLarge(json, 5);
    const double ratio = decoder / inflated;
    const bool decodeOk = decoder > 0 && inflated > 0 && ratio <= 1.3;
    std::printf("%-44s ours %8.1f ms  zlib %8.1f ms  ratio %6.2fx  target <= 1.3x  %s\n",
                "64 MB of JSON gzip-decoded (median of 5)", decoder * 1e3, inflated * 1e3, ratio,
                decodeOk ? "ok" : "OVER");
    ok = decodeOk && ok;
    // Again inside a network namespace whose only name server never answers.
    testsupport::SilentNamespace silent;
    if (!silent.isValid())
        std::fprintf(stderr, "%s\n", qPrintable(silent.error()));
    ok = silent.isValid() &&
         silent.run(QCoreApplication::applicationFilePath(), {}, QStringLiteral("VELMORA_BENCH_SILENT_DNS"), 600000) == 0 && ok;
    return ok ? 0 : 1;
}
