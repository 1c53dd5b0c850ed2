#include "platform/media/FrameConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <QPainter>
#include <algorithm>

namespace media {

QRectF pictureRectIn(const QRectF &bounds, double aspect, QSize source, ScalingMode mode)
{
    if (source.isEmpty() || bounds.isEmpty())
        return bounds;
    if (!(aspect > 0))
        aspect = double(source.width()) / source.height();
    QSizeF size;
    switch (mode) {
    case ScalingMode::Fill:
        return bounds;
    case ScalingMode::None:
        size = QSizeF(source.height() * aspect, source.height());
        break;
    case ScalingMode::AspectFit:
    case ScalingMode::AspectFill: {
        const bool widthBound = (bounds.width() / bounds.height() < aspect) == (mode == ScalingMode::AspectFit);
        size = widthBound ? QSizeF(bounds.width(), bounds.width() / aspect)
                          : QSizeF(bounds.height() * aspect, bounds.height());
        break;
    }
    }
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                  size.height());
}

FrameConverter::~FrameConverter() { sws_freeContext(m_sws); }

QImage *FrameConverter::takeBuffer(QSize size)
{
    // A buffer nobody else holds any more (the view let go of it) is written again in place.
    for (QImage &image : m_pool)
        if (image.size() == size && image.isDetached())
            return &image;
    m_pool.erase(std::remove_if(m_pool.begin(), m_pool.end(),
                                [&](const QImage &image) { return image.size() != size && image.isDetached(); }),
                 m_pool.end());
    if (int(m_pool.size()) >= kPoolSize)
        return nullptr;
    m_pool.emplace_back(size, QImage::Format_RGB32);
    return &m_pool.back();
}

bool FrameConverter::toRgb(const AVFrame *f, QSize size, int flags, QImage &out)
{
    m_sws = sws_getCachedContext(m_sws, f->width, f->height, AVPixelFormat(f->format), size.width(), size.height(),
                                 AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (!m_sws || out.isNull())
        return false;
    uint8_t *dst[4] = {out.bits(), nullptr, nullptr, nullptr}; // no copy: only this converter holds it
    int dstStride[4] = {int(out.bytesPerLine()), 0, 0, 0};
    sws_scale(m_sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    return true;
}

QImage FrameConverter::convert(const AVFrame *f, QSize target)
{
    if (!f || f->width <= 0 || f->height <= 0)
        return {};
    const QSize source(f->width, f->height);
    if (target.isEmpty())
        target = source;
    const bool grows = target.width() > source.width() || target.height() > source.height();
    // swscale's vector code scales to even widths only; an odd one takes its plain C path, at three
    // times the cost. One column more, which the view clips (it draws a picture within a pixel of
    // its size as it is), keeps a shrinking frame on the fast path.
    if (!grows && target != source && target.width() % 2 && target.width() < source.width())
        target.rwidth() += 1;
    QImage spare;
    QImage *image = takeBuffer(target);
    if (!image) { // every buffer is still held: one more, not kept
        spare = QImage(target, QImage::Format_RGB32);
        image = &spare;
    }
    if (!grows) {
        // Same size or smaller: swscale writes the shown size at once (its filter averages
        // what it drops).
        return toRgb(f, target, target == source ? SWS_POINT : SWS_BILINEAR, *image) ? *image : QImage();
    }
    // Larger: colour conversion at the stream's size (swscale's fast unscaled path), then one
    // bilinear scale by the raster engine, which is several times faster at growing than swscale.
    if (m_source.size() != source)
        m_source = QImage(source, QImage::Format_RGB32);
    if (!toRgb(f, source, SWS_POINT, m_source))
        return {};
    QPainter painter(image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), target), m_source);
    painter.end();
    return *image;
}

} // namespace media
