/*
 * Image helpers in several namespaces. They cover orientation fixing and fit-in scaling, and a
 * per-pixel color filter used for grey images loaded from a URL. They also make a tinted 1×1
 * background for navigation bars. That alpha is kept on the controller as a dynamic property so it
 * can be read back.
 */
#include "app/util/UIImageCategory.h"

#include "app/util/UtilTexts.h"
#include "platform/core/AtomicFile.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QTransform>

namespace UIImageCategory {

QImage fixOrientation(const QImage &image, ImageOrientation orientation)
{
    // Null images and the Up orientation come back untouched.
    if (image.isNull() || orientation == ImageOrientation::Up)
        return image;
    QTransform t;
    bool mirrored = false;
    switch (orientation) {
    case ImageOrientation::Up:
        break;
    case ImageOrientation::UpMirrored:
        mirrored = true;
        break;
    case ImageOrientation::Down:
        t.rotate(180);
        break;
    case ImageOrientation::DownMirrored:
        t.rotate(180);
        mirrored = true;
        break;
    case ImageOrientation::Left:
        t.rotate(90);
        break;
    case ImageOrientation::LeftMirrored:
        t.rotate(90);
        mirrored = true;
        break;
    case ImageOrientation::Right:
        t.rotate(-90);
        break;
    case ImageOrientation::RightMirrored:
        t.rotate(-90);
        mirrored = true;
        break;
    }
    // Mirroring is a horizontal flip applied before the rotation.
    QImage out = mirrored ? image.mirrored(true, false) : image;
    out = out.transformed(t);
    // Converted back so the result keeps the caller's pixel format, whatever format transformed
    // chose.
    return out.convertToFormat(image.format());
}

QImage imageByScalingToSize(const QImage &image, const QSizeF &size)
{
    if (image.isNull() || size.isEmpty())
        return image;
    const float iw = float(image.width()), ih = float(image.height());
    const float bw = float(size.width()), bh = float(size.height());
    double w = iw, h = ih;
    // Fits the image inside the box, keeping its aspect and only ever shrinking. 400×200 in a
    // 100×100 box has ratio 2 ≥ 1 and 400 > 100, giving 100×50; 50×50 in the same box is returned
    // as it is.
    if (iw / ih >= bw / bh) {
        if (iw > bw) {
            w = bw;
            h = ih * bw / iw;
        }
    } else if (ih > bh) {
        h = bh;
        w = iw * bh / ih;
    }
    const QSize target(qRound(w), qRound(h));
    if (target == image.size())
        return image;
    QImage out = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.isNull())
        qWarning().noquote() << UtilTexts::kCouldNotScale;
    return out;
}

QImage changeImage(const QImage &image, const QSizeF &size, ImageOrientation orientation)
{
    // Scaling comes first, so for the Left and Right cases the box limits the size before the
    // turn: 100×50 ends as 50×100.
    return fixOrientation(imageByScalingToSize(image, size), orientation);
}

} // namespace UIImageCategory

namespace GrayColorImage {

QImage grayscale(const QImage &image, int type)
{
    if (image.isNull())
        return {};
    // RGBA8888 fixes the byte order to red, green, blue, alpha at four bytes a pixel; alpha is
    // never changed.
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < rgba.height(); ++y) {
        uchar *p = rgba.scanLine(y);
        for (int x = 0; x < rgba.width(); ++x, p += 4) {
            const int b0 = p[0], b1 = p[1], b2 = p[2];
            // Type 2 scales green by 0.7 and blue by 0.4, type 3 inverts the three colors, and any
            // other type leaves pixels as they are.
            switch (type) {
            case 1: {
                // The weights 77, 28 and 151 sum to 256, so the shift by 8 divides by 256; white
                // 255, 255, 255 stays 255.
                const uchar g = uchar(std::min(255, (77 * b0 + 28 * b1 + 151 * b2) >> 8));
                p[0] = p[1] = p[2] = g;
                break;
            }
            case 2:
                p[1] = uchar(b1 * 0.7);
                p[2] = uchar(b2 * 0.4);
                break;
            case 3:
                p[0] = uchar(255 - b0);
                p[1] = uchar(255 - b1);
                p[2] = uchar(255 - b2);
                break;
            default:
                break;
            }
        }
    }
    return rgba.convertToFormat(image.format());
}

void grayColorWithImage(ui::ImageView *view)
{
    if (view && !view->image().isNull())
        view->setImage(grayscale(view->image(), 1));
}

void setGrayImageWithStrUrl(ui::ImageView *view, const QString &url, const QImage &placeholder)
{
    if (!view)
        return;
    if (!placeholder.isNull())
        view->setImage(placeholder);
    // The placeholder shows while loading, and the guard drops the result if the view was deleted
    // meanwhile.
    QPointer<ui::ImageView> guard(view);
    net::ImageCache::shared().setImage(
        view, QStringLiteral("gray"), QUrl(url), {},
        [guard, url](const QImage &image) {
            if (!guard)
                return;
            const QString path = net::ImageCache::shared().defaultCachePathForKey(url);
            QImageReader existing(path);
            // The loaded image is saved as JPEG at quality 100, at the loader's cache path for the
            // URL, only when nothing readable is there yet.
            if (!existing.canRead()) {
                // Encoded first and written checked: a full disk leaves no cut-off picture behind.
                QByteArray jpeg;
                QBuffer buffer(&jpeg);
                if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "JPEG", 100))
                    core::AtomicFile::write(path, jpeg);
            }
            // Reads the file back when it exists, falling back to the loaded image, and shows it
            // with filter type 1.
            QImage stored(path);
            guard->setImage(grayscale(stored.isNull() ? image : stored, 1));
        });
}

} // namespace GrayColorImage

namespace UINavigationBarCategory {

QImage imageWithColor(const QColor &color)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

void setBackgroundImageAlpha(ui::NavigationBar *bar, double alpha)
{
    if (!bar)
        return;
    // Below 1, the bar tint color is used with the alpha, raised to at least 0: 0.5 gives half
    // transparency and -0.2 gives 0. At 1 or more, the background image is cleared.
    if (alpha < 1) {
        QColor c = bar->style().barTintColor;
        c.setAlphaF(float(std::max(0.0, alpha)));
        bar->setBackgroundImage(imageWithColor(c));
    } else {
        bar->setBackgroundImage(QImage());
    }
}

} // namespace UINavigationBarCategory

namespace UINavigationControllerCategory {

void setNavigationBarBackgroundImageAlpha(ui::NavigationController *nav, double alpha)
{
    if (!nav)
        return;
    UINavigationBarCategory::setBackgroundImageAlpha(nav->navigationBar(), alpha);
    // Stored on the controller so isNavigationBarBackgroundImageAlpha can answer it; a controller
    // that was never set answers 1.0.
    nav->setProperty(UtilTexts::kBarAlphaKey.toLatin1().constData(), alpha);
}

double isNavigationBarBackgroundImageAlpha(const ui::NavigationController *nav)
{
    if (!nav)
        return 1.0;
    const QVariant v = nav->property(UtilTexts::kBarAlphaKey.toLatin1().constData());
    return v.isValid() ? v.toDouble() : 1.0;
}

} // namespace UINavigationControllerCategory
