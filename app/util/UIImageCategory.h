#pragma once
#include <QImage>
#include <QSizeF>
#include <QString>

namespace ui {
class ImageView;
class NavigationBar;
class NavigationController;
} // namespace ui

// How a photo was taken, as the camera reports it; the bits themselves are stored unturned.
enum class ImageOrientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };

// Image helpers that the app carries for its upload paths.
namespace UIImageCategory {

// The image upright: itself when already up, else a turned (and for mirrored kinds flipped) copy.
QImage fixOrientation(const QImage &image, ImageOrientation orientation);
// Fits the image into w x h without enlarging it; itself when the size does not change. Logs
// "could not scale image" and answers a null image when drawing fails.
QImage imageByScalingToSize(const QImage &image, const QSizeF &size);
// Scales, then makes upright.
QImage changeImage(const QImage &image, const QSizeF &size, ImageOrientation orientation = ImageOrientation::Up);

} // namespace UIImageCategory

// Grey and tinted copies of images, and a grey web image.
namespace GrayColorImage {

// For each 4-byte pixel (bytes b0 b1 b2 in red, green, blue order): type 1 sets all three to
// (77*b0 + 28*b1 + 151*b2) >> 8, type 2 sets b1 to 0.7*b1 and b2 to 0.4*b2, type 3 inverts them.
// The copy keeps the image's size and format. Null for a null image.
QImage grayscale(const QImage &image, int type);
void grayColorWithImage(ui::ImageView *view);
// The placeholder, then the downloaded image stored as JPEG in the loader's file for the URL
// (when no readable file is there), read back and shown as its type-1 copy.
void setGrayImageWithStrUrl(ui::ImageView *view, const QString &url, const QImage &placeholder);

} // namespace GrayColorImage

// Navigation-bar backgrounds at an alpha.
namespace UINavigationBarCategory {
QImage imageWithColor(const QColor &color);
// alpha < 1: a background of the bar's tint at that alpha; else no background image.
void setBackgroundImageAlpha(ui::NavigationBar *bar, double alpha);
} // namespace UINavigationBarCategory

namespace UINavigationControllerCategory {
// Applies the alpha to the bar and keeps it with the controller.
void setNavigationBarBackgroundImageAlpha(ui::NavigationController *nav, double alpha);
// The kept alpha, or 1.0.
double isNavigationBarBackgroundImageAlpha(const ui::NavigationController *nav);
} // namespace UINavigationControllerCategory
