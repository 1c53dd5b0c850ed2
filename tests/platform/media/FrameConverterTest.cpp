#include "platform/media/FrameConverter.h"

#include <gtest/gtest.h>
#include <set>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// A 1280x720 YUV frame of one grey.
AVFrame *greyFrame(int luma)
{
    AVFrame *f = av_frame_alloc();
    f->width = 1280;
    f->height = 720;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f, 0);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? f->height / 2 : f->height;
        for (int y = 0; y < rows; ++y)
            memset(f->data[plane] + y * f->linesize[plane], plane ? 128 : luma, size_t(f->linesize[plane]));
    }
    return f;
}

} // namespace

// Frames are converted to the size they are shown at, into a few buffers used again once the
// view lets go of them; a picture still held is never written over.
TEST(FrameConverter, ConvertsToTheShownSizeIntoReusedBuffers)
{
    AVFrame *dark = greyFrame(40);
    AVFrame *light = greyFrame(220);
    media::FrameConverter converter;

    const QImage own = converter.convert(dark, {});
    EXPECT_EQ(own.size(), QSize(1280, 720));

    std::set<const uchar *> buffers;
    for (int i = 0; i < 20; ++i) {
        const QImage shown = converter.convert(i % 2 ? light : dark, QSize(1920, 1080));
        ASSERT_EQ(shown.size(), QSize(1920, 1080));
        buffers.insert(shown.constBits());
    }
    EXPECT_LE(int(buffers.size()), 2) << "a dropped picture's buffer is used again";

    const QImage held = converter.convert(dark, QSize(1920, 1080));
    const QRgb before = held.pixel(960, 540);
    for (int i = 0; i < 2 * media::FrameConverter::kPoolSize; ++i)
        converter.convert(light, QSize(1920, 1080));
    EXPECT_EQ(held.pixel(960, 540), before) << "the held picture was written over";
    EXPECT_LT(qGray(before), 80);

    // A shrinking frame is scaled to an even width (one column more, which the view clips), the
    // whole picture included.
    const QImage portrait = converter.convert(light, QSize(375, 211));
    ASSERT_EQ(portrait.size(), QSize(376, 211));
    EXPECT_GT(qGray(portrait.pixel(375, 105)), 200);
    EXPECT_GT(qGray(portrait.pixel(0, 0)), 200);

    // Where the picture lands: aspect fit in a wider box.
    EXPECT_EQ(media::pictureRectIn(QRectF(0, 0, 1920, 1200), 16.0 / 9, QSize(1280, 720), media::ScalingMode::AspectFit),
              QRectF(0, 60, 1920, 1080));
    av_frame_free(&dark);
    av_frame_free(&light);
}
