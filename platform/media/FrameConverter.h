#pragma once
#include "platform/media/Player.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace media {

// Where a picture of `source` pixels and display `aspect` (width / height, 0: the pixels' own)
// lands in `bounds` for a scaling mode.
QRectF pictureRectIn(const QRectF &bounds, double aspect, QSize source, ScalingMode mode);

// Converts decoded frames straight to RGB at the size they are shown, once per frame, into a few
// reused images: the view then copies the picture without scaling it at every paint.
class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // `target` empty: the frame's own size. A shrunk frame may come one column wider than asked (an
    // even width). A null image when the frame cannot be converted.
    QImage convert(const AVFrame *frame, QSize target);

    // Images kept for reuse; an image still held elsewhere (the view) is never written.
    static constexpr int kPoolSize = 4;

private:
    QImage *takeBuffer(QSize size);
    bool toRgb(const AVFrame *frame, QSize size, int flags, QImage &out);

    SwsContext *m_sws = nullptr;
    std::vector<QImage> m_pool;
    QImage m_source; // the frame in RGB at its own size, before it grows
};

} // namespace media
