#include "platform/media/PlayerView.h"
#include "platform/media/FrameConverter.h"

#include <QPainter>
#include <QPaintEvent>
#include <cmath>

namespace media {

PlayerView::PlayerView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void PlayerView::setImage(const QImage &image, double displayAspect, QSize source)
{
    const QRectF before = pictureRect();
    m_image = image;
    m_aspect = displayAspect;
    m_source = source.isEmpty() ? image.size() : source;
    // Only the picture changes between frames; the bars around it stay black.
    const QRectF after = pictureRect();
    update(before == after ? after.toAlignedRect() : rect());
}

void PlayerView::setScalingMode(ScalingMode mode)
{
    m_mode = mode;
    update();
    emit displayBoxChanged();
}

QSize PlayerView::displayBox() const
{
    const double dpr = devicePixelRatioF();
    return QSize(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
}

void PlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit displayBoxChanged();
}

QRectF PlayerView::pictureRect() const
{
    if (m_image.isNull())
        return rect();
    return pictureRectIn(rect(), m_aspect, m_source, m_mode);
}

void PlayerView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRectF picture = pictureRect();
    if (m_image.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // Black only around the picture: the picture covers the rest.
    const QRegion bars = event->region().subtracted(QRegion(picture.toAlignedRect()).intersected(rect()));
    for (const QRect &r : bars)
        p.fillRect(r, Qt::black);
    const double dpr = devicePixelRatioF();
    const QSize shown(int(std::lround(picture.width() * dpr)), int(std::lround(picture.height() * dpr)));
    if (std::abs(m_image.width() - shown.width()) <= 1 && std::abs(m_image.height() - shown.height()) <= 1) {
        // Converted for this size: a plain copy of the pixels, whatever paints over it.
        const QPointF at(std::round(picture.x() * dpr) / dpr, std::round(picture.y() * dpr) / dpr);
        if (dpr == 1.0)
            p.drawImage(at, m_image);
        else
            p.drawImage(QRectF(at, QSizeF(m_image.size()) / dpr), m_image);
        return;
    }
    // A frame converted for another size (the view was just resized): scaled until the next one.
    p.setClipRect(rect());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(picture, m_image);
}

} // namespace media
