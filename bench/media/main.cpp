// Measures the player on a live stream, for bench/media/run.sh:
//   media_bench first-frame URL [WxH]   plays until the view has painted its first frame, then prints
//                                       "prepared T" and "painted T" (T on the monotonic clock, in
//                                       seconds: when the stream was ready to play, and when the
//                                       first picture's paint was done), and where the time up to
//                                       ready went: "main T" (main() entered), "preparing T"
//                                       (Qt and the view set up, prepareToPlay called), "engine T" (the
//                                       player's reading thread started), "play T" (RTMP: the play
//                                       command sent, 0 for other protocols), "opened T" (the stream
//                                       connected and its header read), "probed T" (its probing
//                                       done); exits 1 when no picture came
//   media_bench cpu URL SECONDS [WxH]   CPU seconds (user + system) of SECONDS of playback, frames
//                                       shown, wall seconds
// The view is shown at the portrait room's player size (375x211) unless a size is given, so
// frames are painted (offscreen unless QT_QPA_PLATFORM says otherwise).
#include "platform/core/Scheduler.h"
#include "platform/media/Player.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// The system's monotonic clock, which the stream relay of run.sh reads too.
double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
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

double mainEntered = 0;
std::atomic<double> playSent{0};

// FFmpeg's RTMP client notes at debug level when it sends the play command: the server answers
// with the stream from then on. Only that note is looked for (its format, unformatted).
void notePlayCommand(void *, int level, const char *format, va_list)
{
    if (level == AV_LOG_DEBUG && playSent == 0 && std::strstr(format, "Sending play command"))
        playSent = monotonicSeconds();
}

// Exits on the first frame painted by the player's view: answers whether one came in time.
bool firstPaintedFrame(const QString &url, QSize size)
{
    media::Player player(url);
    QWidget *view = player.view();
    view->resize(size);
    view->show();
    struct PaintWatch : QObject {
        media::Player *player = nullptr;
        bool painted = false;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && player->framesShown() > 0)
                painted = true;
            return false;
        }
    } watch;
    watch.player = &player;
    view->installEventFilter(&watch);
    // With VELMORA_BENCH_VERBOSE set, where the time goes.
    QElapsedTimer t;
    t.start();
    double prepared = 0, painted = 0;
    QObject::connect(&player, &media::Player::preparedToPlayChanged, [&](bool on) {
        if (on && prepared == 0)
            prepared = monotonicSeconds();
    });
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_VERBOSE")) {
        QObject::connect(&player, &media::Player::preparedToPlayChanged,
                         [&] { std::fprintf(stderr, "prepared after %lld ms\n", t.elapsed()); });
        QObject::connect(&player, &media::Player::firstFrameShown,
                         [&] { std::fprintf(stderr, "first frame after %lld ms\n", t.elapsed()); });
    }
    const double preparing = monotonicSeconds();
    av_log_set_callback(&notePlayCommand);
    av_log_set_level(AV_LOG_DEBUG); // after the player's own setting
    player.prepareToPlay();
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_VERBOSE"))
        std::fprintf(stderr, "opening began after %lld ms\n", t.elapsed());
    player.play();
    // Checked after each event: the paint that showed the first picture is finished.
    const bool ok = runUntil([&] {
        if (watch.painted && painted == 0)
            painted = monotonicSeconds();
        return watch.painted;
    }, 15000);
    if (ok) {
        const media::OpeningTimes steps = player.openingTimes();
        std::printf("main %.6f\npreparing %.6f\nengine %.6f\nplay %.6f\nopened %.6f\nprobed %.6f\nprepared %.6f\npainted %.6f\n", mainEntered, preparing,
                    steps.started, playSent.load(), steps.opened, steps.probed, prepared, painted);
    }
    player.shutdown();
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_VERBOSE"))
        std::fprintf(stderr, "shut down after %lld ms\n", t.elapsed());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    mainEntered = monotonicSeconds();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: media_bench first-frame URL [WxH] | cpu URL SECONDS [WxH]\n");
        return 2;
    }
    const QString mode = args[1], url = args[2];
    auto sizeArg = [&](int i) {
        const QStringList wh = args.value(i, QStringLiteral("375x211")).split(QLatin1Char('x'));
        return QSize(wh.value(0).toInt(), wh.value(1).toInt());
    };
    if (mode == QLatin1String("first-frame")) {
        if (firstPaintedFrame(url, sizeArg(3)))
            return 0;
        std::fprintf(stderr, "no frame from %s\n", qPrintable(url));
        return 1;
    }
    if (mode == QLatin1String("cpu") && args.size() >= 4) {
        const int n = args[3].toInt();
        media::Player player(url);
        player.view()->resize(sizeArg(4));
        player.view()->show();
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        player.prepareToPlay();
        player.play();
        bool over = false;
        core::Scheduler::shared().after(n, [&] { over = true; });
        runUntil([&] { return over; }, (n + 30) * 1000);
        player.shutdown();
        const double cpu = cpuSeconds() - cpu0;
        std::printf("%.3f %lld %.1f\n", cpu, player.framesShown(), t.elapsed() / 1000.0);
        return player.framesShown() > 0 ? 0 : 1;
    }
    return 2;
}
