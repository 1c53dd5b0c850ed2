// How long the window's loop stops while downloads set up and end, on our AccessManager beside a
// bare QNetworkAccessManager (Qt's own HTTP stack): the longest gap between the turns of a 1 ms
// timer on the window's thread.
// - six TLS connections to one new host starting together (the home page's first covers; both
//   sides trust the system's store and the server's test CA);
// - as root, in a network namespace whose one name server takes queries and answers none: a reply
//   deleted 1 s into resolving its host (a screen closed during a cover's load) and one aborted at
//   the API's 8 s time-out.
// Target: a gap under 50 ms on our side in each; Qt's side is printed beside, with the ratio.
#include "platform/net/AccessManager.h"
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
#include <unistd.h>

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
    // Again inside a network namespace whose only name server never answers.
    testsupport::SilentNamespace silent;
    if (!silent.isValid())
        std::fprintf(stderr, "%s\n", qPrintable(silent.error()));
    ok = silent.isValid() &&
         silent.run(QCoreApplication::applicationFilePath(), {}, QStringLiteral("VELMORA_BENCH_SILENT_DNS"), 600000) == 0 && ok;
    return ok ? 0 : 1;
}
