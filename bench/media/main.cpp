// Measures the player on a live stream, for bench/media/run.sh:
//   media_bench first-frame URL COUNT   milliseconds from prepareToPlay to the first frame shown
//   media_bench cpu URL SECONDS         CPU seconds (user + system) of SECONDS of playback
// The view is shown (offscreen) at the portrait room's player size, so frames are painted.
#include "platform/core/Scheduler.h"
#include "platform/media/Player.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Runs the event loop (sleeping between events, so the loop itself costs no CPU) until `done`
// holds after an event, or `timeoutMs` pass.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    bool timedOut = false;
    const auto handle = core::Scheduler::shared().after(timeoutMs / 1000.0, [&] { timedOut = true; });
    while (!done() && !timedOut)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    core::Scheduler::shared().cancel(handle);
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: media_bench first-frame URL COUNT | cpu URL SECONDS\n");
        return 2;
    }
    const QString mode = args[1], url = args[2];
    const int n = args[3].toInt();
    if (mode == QLatin1String("first-frame")) {
        std::vector<double> times;
        for (int i = 0; i < n; ++i) {
            media::Player player(url);
            player.view()->resize(375, 211);
            player.view()->show();
            QElapsedTimer t;
            t.start();
            double preparedAt = 0;
            QObject::connect(&player, &media::Player::preparedToPlayChanged, [&] { preparedAt = t.nsecsElapsed() / 1e6; });
            player.prepareToPlay();
            player.play();
            if (!runUntil([&] { return player.framesShown() > 0; }, 15000)) {
                std::fprintf(stderr, "no frame from %s\n", qPrintable(url));
                return 1;
            }
            times.push_back(t.nsecsElapsed() / 1e6);
            std::printf("%.1f\n", times.back());
            std::fprintf(stderr, "prepared after %.1f ms\n", preparedAt);
            std::fflush(stdout);
            player.shutdown();
        }
        return 0;
    }
    if (mode == QLatin1String("cpu")) {
        media::Player player(url);
        player.view()->resize(375, 211);
        player.view()->show();
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        player.prepareToPlay();
        player.play();
        bool over = false;
        core::Scheduler::shared().after(n, [&] { over = true; });
        runUntil([&] { return over; }, (n + 30) * 1000);
        const double cpu = cpuSeconds() - cpu0;
        player.shutdown();
        std::printf("%.3f %lld %.1f\n", cpu, player.framesShown(), t.elapsed() / 1000.0);
        return player.framesShown() > 0 ? 0 : 1;
    }
    return 2;
}
