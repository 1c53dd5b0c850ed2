#include "platform/media/PlayerView.h"

#include <QPainter>

namespace media {

PlayerView::PlayerView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void PlayerView::setImage(const QImage &image, double displayAspect)
{
    m_image = image;
    m_aspect = displayAspect;
    update();
}

void PlayerView::setScalingMode(ScalingMode mode)
{
    m_mode = mode;
    update();
}

QRectF PlayerView::pictureRect() const
{
    const QRectF bounds = rect();
    if (m_image.isNull() || bounds.isEmpty())
        return bounds;
    const double aspect = m_aspect > 0 ? m_aspect : double(m_image.width()) / m_image.height();
    QSizeF size;
    switch (m_mode) {
    case ScalingMode::Fill:
        return bounds;
    case ScalingMode::None:
        size = QSizeF(m_image.height() * aspect, m_image.height());
        break;
    case ScalingMode::AspectFit:
    case ScalingMode::AspectFill: {
        const bool widthBound = (bounds.width() / bounds.height() < aspect) == (m_mode == ScalingMode::AspectFit);
        size = widthBound ? QSizeF(bounds.width(), bounds.width() / aspect)
                          : QSizeF(bounds.height() * aspect, bounds.height());
        break;
    }
    }
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                  size.height());
}

void PlayerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    p.setClipRect(rect());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(pictureRect(), m_image);
}

} // namespace media
