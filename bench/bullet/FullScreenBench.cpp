// Full screen: one frame of 720p video shown at 1920 x 1080 with 15 live bullet comments over it,
// painted by the widgets the client really uses (offscreen backing store), on one core. Two
// kinds of display frame at 60 Hz with 30 fps video alternate: one that brings a new picture
// (conversion + repaint) and one where only the comments move. Beside it, the path as it was:
// each frame converted at 720p and smoothly scaled at every paint, the whole layer repainted.
// Prints the medians of interleaved rounds, the ratio to the old path and the target: a frame with
// a new picture at most 2 ms in at least 9 of 10 rounds. Exits 1 when it is missed.
#include "bench/bullet/FullScreenBench.h"

#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/PlayerView.h"
#include "platform/ui/BulletLayer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kSprites = 15;    // the room's cap of live comments
constexpr double kTargetMs = 2.0;
constexpr int kRounds = 10;
constexpr int kRoundsWithin = 9; // rounds whose frame with a new picture is within the target
constexpr int kFramesPerRound = 60;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// A moving 720p picture: bands and a gradient that shift with `n`.
void paintVideoFrame(AVFrame *f, int n)
{
    for (int y = 0; y < f->height; ++y) {
        uint8_t *row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < f->width; ++x)
            row[x] = uint8_t((x + y + 4 * n) & 0xff);
    }
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < f->height / 2; ++y) {
            uint8_t *row = f->data[plane] + y * f->linesize[plane];
            for (int x = 0; x < f->width / 2; ++x)
                row[x] = uint8_t(((x / 80) * 40 + plane * 70 + n) & 0xff);
        }
}

// The old way: a 720p RGB image smoothly scaled over the whole view at every paint.
class ScalingView : public QWidget {
public:
    using QWidget::QWidget;
    QImage image;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), image);
    }
};

struct Screen {
    QWidget top;
    ui::BulletLayer *layer = nullptr;
    explicit Screen(QWidget *video)
    {
        top.resize(1920, 1080);
        video->setParent(&top);
        video->resize(top.size());
        layer = new ui::BulletLayer(&top);
        layer->resize(top.size());
        layer->start();
        for (int i = 0; i < kSprites; ++i) {
            ui::BulletSprite s;
            s.text = QStringLiteral("第%1条弹幕 主播太强了 666").arg(i + 1);
            s.fontSize = 25;
            s.speed = 120 + 10 * i;
            if (i == 3) {
                s.borderColor = Qt::yellow;
                s.borderWidth = 1;
            }
            layer->addSprite(s);
        }
        top.show();
        core::Scheduler::shared().advance(2.0); // every comment well inside the screen
        QCoreApplication::processEvents();
    }
    int liveSprites() const
    {
        const QRectF canvas(QPointF(0, 0), QSizeF(layer->size()));
        int n = 0;
        for (auto id : layer->spriteIds())
            n += layer->spriteFrame(id).intersects(canvas);
        return n;
    }
};

} // namespace

int runFullScreenBench()
{
    core::Scheduler::shared().reset();
    core::Scheduler::shared().setManual(true);
    core::Clock::setManual(1768471200.0);

    AVFrame *frame = av_frame_alloc();
    frame->width = 1280;
    frame->height = 720;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);

    auto *newView = new media::PlayerView;
    Screen now(newView);
    media::FrameConverter converter;

    auto *oldView = new ScalingView;
    Screen before(oldView);
    SwsContext *oldSws = nullptr;

    if (now.liveSprites() != kSprites || before.liveSprites() != kSprites) {
        std::fprintf(stderr, "full screen: the comments are not all on screen\n");
        return 1;
    }

    const double step = 1.0 / 60;
    int n = 0;
    std::vector<double> newPicture, newComments, oldPicture, oldComments, newConversion;
    // A first round warms both sides up (glyph caches, the backing store, the scaler's tables) and is
    // not counted: the client pays that once, not at every frame.
    for (int round = -1; round < kRounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            double picture = 0, comments = 0, converting = 0;
            for (int i = 0; i < kFramesPerRound; ++i) {
                paintVideoFrame(frame, ++n); // the decoder's work, not timed
                const bool withPicture = i % 2 == 0;
                const double t0 = threadCpuMs();
                if (side == 0) {
                    if (withPicture) { // the presenter thread converts once, to the size shown
                        const QImage shown = converter.convert(frame, QSize(1920, 1080));
                        converting += threadCpuMs() - t0;
                        newView->setImage(shown, 16.0 / 9, QSize(1280, 720));
                    }
                    core::Scheduler::shared().advance(step);
                } else {
                    if (withPicture) {
                        oldSws = sws_getCachedContext(oldSws, 1280, 720, AV_PIX_FMT_YUV420P, 1280, 720,
                                                      AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
                        QImage image(1280, 720, QImage::Format_RGB32);
                        uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
                        int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
                        sws_scale(oldSws, frame->data, frame->linesize, 0, 720, dst, stride);
                        oldView->image = image;
                        oldView->update();
                    }
                    core::Scheduler::shared().advance(step);
                    before.layer->update(); // the layer repainted whole, the video under it too
                }
                QCoreApplication::processEvents(); // the window paints what changed
                (withPicture ? picture : comments) += threadCpuMs() - t0;
            }
            if (round < 0)
                continue;
            const double perPicture = picture / (kFramesPerRound / 2), perComments = comments / (kFramesPerRound / 2);
            (side == 0 ? newPicture : oldPicture).push_back(perPicture);
            (side == 0 ? newComments : oldComments).push_back(perComments);
            if (side == 0)
                newConversion.push_back(converting / (kFramesPerRound / 2));
        }
    }
    sws_freeContext(oldSws);
    av_frame_free(&frame);

    const double np = median(newPicture), nc = median(newComments), op = median(oldPicture), oc = median(oldComments);
    std::printf("full screen 1920x1080, 720p30 video, %d live comments, 60 Hz, one core, CPU ms per frame "
                "(median of %d interleaved rounds of %d frames):\n",
                kSprites, kRounds, kFramesPerRound);
    const int within = int(std::count_if(newPicture.begin(), newPicture.end(), [](double ms) { return ms <= kTargetMs; }));
    const bool met = within >= kRoundsWithin;
    std::printf("  frame with a new picture: player %.2f, old path %.2f, ratio %.2f\n", np, op, np / op);
    std::printf("    rounds (ms):");
    for (double ms : newPicture)
        std::printf(" %.2f", ms);
    std::printf("\n    target: <= %.1f ms in at least %d of %d rounds; within it: %d of %d: %s\n", kTargetMs,
                kRoundsWithin, kRounds, within, kRounds, met ? "met" : "OVER");
    const double conversion = median(newConversion);
    std::printf("    of which the presenter thread's conversion %.2f, the window thread's paint %.2f\n", conversion,
                np - conversion);
    std::printf("  frame where only the comments move: player %.2f, old path %.2f, ratio %.2f\n", nc, oc, nc / oc);
    std::printf("  average at 60 Hz: player %.2f, old path %.2f\n", (np + nc) / 2, (op + oc) / 2);
    return met ? 0 : 1;
}
