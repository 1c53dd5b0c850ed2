#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QString>

namespace ui {

// Colours as the screens give them: components 0-255 or 0-1 and an alpha 0-1.
class Color {
public:
    static QColor rgb(int r, int g, int b, double alpha = 1.0);
    static QColor white(double white, double alpha = 1.0);
    static QColor hex(quint32 rgb, double alpha = 1.0); // 0xRRGGBB, higher bits ignored
    static QColor clear() { return QColor(0, 0, 0, 0); }
    static bool isClear(const QColor &c) { return !c.isValid() || c.alpha() == 0; }
};

// Fonts in points of the screen (a point is a logical pixel).
class Font {
public:
    static QFont system(double size);
    static QFont bold(double size);
    static double size(const QFont &font);
};

// Images that the program carries as resources: ":/images/<name>.svg", else ".png".
// SVG images are rendered for the display's pixel ratio; a missing image is a null QImage.
class Image {
public:
    static QImage named(const QString &name);
    // The size in points (the device-independent size).
    static QSizeF size(const QImage &image);
    // An image filled with one colour (bar backgrounds).
    static QImage filled(const QColor &color, const QSizeF &size = QSizeF(1, 1));
    static void clearCache();
};

// Edge insets (top, left, bottom, right), as scroll views and buttons use them.
struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets &) const = default;
};

} // namespace ui
