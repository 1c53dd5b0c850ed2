/*
 * Builds colours, fonts and images from plain values. Colour components are clamped to their
 * ranges and fonts are set in whole pixels. Resource images are loaded once by name and kept in a
 * process-wide cache, which clearCache empties.
 */
#include "platform/ui/Style.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <cmath>

namespace ui {

QColor Color::rgb(int r, int g, int b, double alpha)
{
    // Out-of-range components are clamped, so rgb(300, -5, 128) gives 255, 0, 128.
    QColor c(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
    c.setAlphaF(float(qBound(0.0, alpha, 1.0)));
    return c;
}

QColor Color::white(double white, double alpha)
{
    QColor c;
    const float w = float(qBound(0.0, white, 1.0));
    c.setRgbF(w, w, w, float(qBound(0.0, alpha, 1.0)));
    return c;
}

QColor Color::hex(quint32 rgb, double alpha)
{
    // Each byte is masked out: 0x112233 gives 17, 34, 51, and any bits above the low 24 are
    // dropped.
    return Color::rgb(int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff), alpha);
}

QFont Font::system(double size)
{
    QFont f = QGuiApplication::font();
    // Rounded to whole pixels and never below 1: 16.5 becomes 17, and 0.2 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setBold(false);
    return f;
}

QFont Font::bold(double size)
{
    QFont f = system(size);
    f.setBold(true);
    return f;
}

double Font::size(const QFont &font)
{
    // A font set in pixels reports that size; any other falls back to its point size.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
}

namespace {

QHash<QString, QImage> &imageCache()
{
    static QHash<QString, QImage> cache;
    return cache;
}

double pixelRatio()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? std::max(1.0, s->devicePixelRatio()) : 1.0;
}

} // namespace

QImage Image::named(const QString &name)
{
    // Only bare names are accepted: a name with a slash or '..' yields a null image and is not
    // cached.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1String("..")))
        return {};
    auto it = imageCache().constFind(name);
    if (it != imageCache().constEnd())
        return *it;
    QImage image;
    const QString svg = QStringLiteral(":/images/%1.svg").arg(name);
    if (QFile::exists(svg)) {
        QSvgRenderer renderer(svg);
        if (renderer.isValid()) {
            const double ratio = pixelRatio();
            QSize size = renderer.defaultSize();
            if (size.isEmpty())
                size = QSize(24, 24);
            // Rendered in device pixels, then tagged with the ratio: a 24x24 SVG at ratio 2
            // becomes 48x48 pixels, which Image::size reports as 24x24 points.
            image = QImage((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            renderer.render(&p);
            p.end();
            image.setDevicePixelRatio(ratio);
        }
    } else {
        image.load(QStringLiteral(":/images/%1.png").arg(name));
    }
    // Null results are cached too, so a missing image is looked up only once until clearCache.
    imageCache().insert(name, image);
    return image;
}

QSizeF Image::size(const QImage &image) { return image.isNull() ? QSizeF() : image.deviceIndependentSize(); }

QImage Image::filled(const QColor &color, const QSizeF &size)
{
    QImage image(size.toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

void Image::clearCache() { imageCache().clear(); }

} // namespace ui
