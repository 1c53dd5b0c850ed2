/*
 * Draws an image view's picture inside rounded corners with smooth edges. The picture is rendered
 * into an offscreen layer sized in device pixels, and an antialiased rounded-rectangle mask is
 * rendered into a second image. DestinationIn then keeps only the layer pixels under the mask, and
 * the layer is painted at the view's origin.
 */
#include "account/AvatarView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>
#include <cmath>

namespace account {

AvatarView::AvatarView(const QRectF &frame, ui::View *superview) : ui::ImageView(frame, superview) {}

void AvatarView::draw(QPainter &painter)
{
    const QRectF box = bounds();
    // With no image, empty bounds or a radius of zero or less there is nothing to round, so the
    // plain draw is used.
    if (image().isNull() || box.isEmpty() || cornerRadius() <= 0) {
        ui::ImageView::draw(painter);
        return;
    }
    // Drawn apart first, then kept only inside an antialiased shape: a clip path alone leaves
    // jagged edges.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // For example, a 40×40 box at ratio 2 gives 80×80 pixels; ceil turns 40.5 × 1.5 = 60.75 into
    // 61, so no partial row is lost.
    const QSize pixels(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio)));
    auto blank = [&] {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        return image;
    };
    QImage shape = blank();
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), box.size()), cornerRadius(), cornerRadius());
        p.fillPath(path, Qt::black);
    }
    QImage layer = blank();
    {
        QPainter p(&layer);
        // Shifts view coordinates so the box's corner lands at the layer's origin.
        p.translate(-box.topLeft());
        ui::ImageView::draw(p);
        p.resetTransform();
        // DestinationIn scales each layer pixel by the mask's alpha, so everything outside the
        // shape becomes transparent.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPointF(0, 0), shape);
    }
    painter.drawImage(box.topLeft(), layer);
}

} // namespace account
