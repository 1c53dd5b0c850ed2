#pragma once
#include <QColor>
#include <QString>

namespace ui {
class View;
}

// Border colour of a view's layer, as layouts set it.
namespace CALayerCategory {
void setBorderColorFromUIColor(ui::View *view, const QColor &color);
}

// A red dot over a tab item of a tab bar (any view standing for the bar). The layout assumes
// three tab items.
namespace badge {
// Tag of the dot of tab item `index`.
constexpr int kBadgeTagBase = 888;
// A 10 x 10 red round dot at (ceil(width x (index + 0.6) / 3), ceil(height x 0.1)); an earlier
// dot of the same index goes first.
void showBadgeOnItemIndex(ui::View *tabBar, int index);
void hideBadgeOnItemIndex(ui::View *tabBar, int index);
// Removes every direct subview tagged index + 888.
void removeBadgeOnItemIndex(ui::View *tabBar, int index);
} // namespace badge

// Colours from hexadecimal values and texts.
namespace QRVUIColorCategory {
// 0xRRGGBB, alpha 1; bits above 23 ignored.
QColor colorWithRGBHex(quint32 hex);
// Trimmed and upper-cased: fewer than 6 characters gives the clear colour; a leading "0X", then
// a leading "#", is dropped; exactly 6 remaining characters are read as hexadecimal up to the
// first non-hex character (an invalid QColor when not even one digit reads); any other length
// gives the clear colour.
QColor colorWithHexString(const QString &text);
} // namespace QRVUIColorCategory
