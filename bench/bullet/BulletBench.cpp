// One bullet-comment frame at 1920 x 1080 with 300 sprites on screen, painted into an image by the
// layer's own paint path. Target: at most 4 ms per frame on one core.
#include "bench/bullet/FullScreenBench.h"
#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/BulletLayer.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <vector>
#include <cstdio>
#include <cstring>
#include <sched.h>

namespace {

constexpr int kSprites = 300;
constexpr double kTargetMs = 4.0;

const char16_t *const kTexts[] = {u"主播太强了", u"666666", u"这波可以", u"前方高能", u"晚上好",
                                  u"哈哈哈哈哈", u"好活", u"稳住别浪", u"GG", u"再来一把"};

int visibleCount(const ui::BulletLayer &layer)
{
    const QRectF canvas(QPointF(0, 0), QSizeF(layer.size()));
    int n = 0;
    for (auto id : layer.spriteIds())
        n += layer.spriteFrame(id).intersects(canvas);
    return n;
}

void BM_BulletFrame1080p(benchmark::State &state)
{
    core::Scheduler::shared().reset();
    core::Scheduler::shared().setManual(true);
    core::Clock::setManual(1768471200.0);

    ui::BulletLayer layer;
    layer.resize(1920, 1080);
    layer.start();
    // Waves of comments a couple of seconds apart, so the screen is filled edge to edge.
    int added = 0;
    while (added < kSprites) {
        for (int lane = 0; lane < 30 && added < kSprites; ++lane, ++added) {
            ui::BulletSprite s;
            s.text = QString::fromUtf16(kTexts[added % 10]);
            s.fontSize = 25;
            s.speed = 100;
            if (added % 17 == 0) { // the viewer's own, framed
                s.borderColor = Qt::yellow;
                s.borderWidth = 1;
            }
            layer.addSprite(s);
        }
        core::Scheduler::shared().advance(1.9);
    }
    const int visible = visibleCount(layer);
    if (visible < kSprites) {
        state.SkipWithError("not every sprite is on screen");
        return;
    }

    QImage frame(layer.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        layer.paintSprites(painter);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["sprites"] = visible;
    state.counters["target_ms"] = kTargetMs;
}
BENCHMARK(BM_BulletFrame1080p)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps the frame's time per iteration (CPU on this thread) as the console prints it.
class FrameReporter : public benchmark::ConsoleReporter {
public:
    double frameMs = -1;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
                frameMs = r.GetAdjustedCPUTime(); // in the benchmark's unit, milliseconds
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // One core, as the targets are stated.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(0, sched_getcpu()), &one);
    sched_setaffinity(0, sizeof one, &one);
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "full-screen") == 0)
        return runFullScreenBench();
    benchmark::Initialize(&argc, argv);
    FrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const bool met = reporter.frameMs >= 0 && reporter.frameMs <= kTargetMs;
    std::printf("one 1920x1080 frame with %d sprites: %.2f ms of CPU; reference: none (an absolute target); "
                "target <= %.1f ms on one core: %s\n",
                kSprites, reporter.frameMs, kTargetMs, met ? "met" : "OVER");
    const int fullScreen = runFullScreenBench();
    return met && fullScreen == 0 ? 0 : 1;
}
