/*
 * Holds one image and paints it in the view's bounds. imageRect picks the target rectangle for the
 * content mode, and draw clips to the bounds and can rotate about their centre. Each setter stores
 * its value and asks for a repaint.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/Style.h"

#include <QPainter>

namespace ui {

ImageView::ImageView(View *superview) : View(superview) {}

ImageView::ImageView(const QRectF &frame, View *superview) : View(frame, superview) {}

ImageView::ImageView(const QImage &image, View *superview) : View(superview)
{
    m_image = image;
    // The view is placed at the origin and sized to the image.
    setFrame(QRectF(QPointF(0, 0), Image::size(image)));
}

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void ImageView::setImageNamed(const QString &name) { setImage(Image::named(name)); }

void ImageView::setContentMode(ContentMode mode)
{
    m_mode = mode;
    update();
}

void ImageView::setRotation(double degrees)
{
    m_rotation = degrees;
    update();
}

// The proposed size is ignored: the view always asks for the image's own size.
QSizeF ImageView::sizeThatFits(const QSizeF &) const { return Image::size(m_image); }

QRectF ImageView::imageRect(const QSizeF &imageSize, const QRectF &box, ContentMode mode)
{
    // An image with an empty size gets a null rectangle.
    if (imageSize.isEmpty())
        return {};
    switch (mode) {
    case ContentMode::ScaleToFill:
        return box;
    case ContentMode::AspectFit:
    case ContentMode::AspectFill: {
        // A 200×100 image in a 100×100 box becomes 100×50 at y 25 when fitted, or stays 200×100
        // from x -50 when filled, with the overflow clipped by draw.
        const QSizeF s = imageSize.scaled(box.size(), mode == ContentMode::AspectFit ? Qt::KeepAspectRatio
                                                                                      : Qt::KeepAspectRatioByExpanding);
        return QRectF(box.center() - QPointF(s.width() / 2, s.height() / 2), s);
    }
    case ContentMode::Center:
        // The image keeps its natural size and may spill past the box.
        return QRectF(box.center() - QPointF(imageSize.width() / 2, imageSize.height() / 2), imageSize);
    }
    return box;
}

void ImageView::draw(QPainter &p)
{
    if (m_image.isNull())
        return;
    const QRectF box = bounds();
    const QRectF target = imageRect(Image::size(m_image), box, m_mode);
    p.save();
    // The clip is set before the rotation, so it stays the unrotated bounds.
    p.setClipRect(box);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_rotation != 0) {
        p.translate(box.center());
        p.rotate(m_rotation);
        p.translate(-box.center());
    }
    p.drawImage(target, m_image);
    p.restore();
}

} // namespace ui
