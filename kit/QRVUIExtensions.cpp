/*
 * Small view helpers: a border colour setter, red dots over tab items, and colours read from
 * integers or hex text. Show and remove find a dot by its tag, index + kBadgeTagBase, so showing
 * the same index twice leaves a single dot.
 */
#include "kit/QRVUIExtensions.h"

#include "platform/ui/Style.h"
#include "platform/ui/View.h"

#include <cmath>

void CALayerCategory::setBorderColorFromUIColor(ui::View *view, const QColor &color)
{
    if (view)
        view->setBorderColor(color);
}

void badge::showBadgeOnItemIndex(ui::View *tabBar, int index)
{
    if (!tabBar)
        return;
    removeBadgeOnItemIndex(tabBar, index);
    const QSizeF size = tabBar->frame().size();
    // For a 300 x 49 bar and index 1: x = ceil(300 x 1.6 / 3) = 160, and y = ceil(4.9) = 5.
    const double x = std::ceil(size.width() * (index + 0.6) / 3.0);
    const double y = std::ceil(size.height() * 0.1);
    auto *dot = new ui::View(QRectF(x, y, 10, 10), tabBar);
    dot->setTag(index + kBadgeTagBase);
    dot->setBackgroundColor(Qt::red);
    dot->setCornerRadius(5);
    // With interaction off, a tap on the dot reaches the tab item underneath.
    dot->setUserInteractionEnabled(false);
}

void badge::hideBadgeOnItemIndex(ui::View *tabBar, int index) { removeBadgeOnItemIndex(tabBar, index); }

void badge::removeBadgeOnItemIndex(ui::View *tabBar, int index)
{
    if (!tabBar)
        return;
    for (ui::View *v : tabBar->subviews()) {
        if (v->tag() == index + kBadgeTagBase) {
            v->removeFromSuperview();
            delete v;
        }
    }
}

QColor QRVUIColorCategory::colorWithRGBHex(quint32 hex) { return ui::Color::hex(hex & 0xffffff); }

QColor QRVUIColorCategory::colorWithHexString(const QString &text)
{
    QString s = text.trimmed().toUpper();
    // The length is checked before the prefixes are dropped, so "#FFF" gives clear, while
    // "#12AB3Z" becomes "12AB3Z" and reads as 0x12AB3.
    if (s.size() < 6)
        return ui::Color::clear();
    if (s.startsWith(QLatin1String("0X")))
        s = s.mid(2);
    if (s.startsWith(QLatin1Char('#')))
        s = s.mid(1);
    if (s.size() != 6)
        return ui::Color::clear();
    // Read as a scanner would: hex digits up to the first other character.
    quint32 value = 0;
    int digits = 0;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        int d;
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (u >= u'A' && u <= u'F')
            d = u - u'A' + 10;
        else
            break;
        value = value * 16 + quint32(d);
        ++digits;
    }
    // This happens only when the first remaining character is not a hex digit. It gives an invalid
    // QColor, unlike the clear colour returned for a wrong length.
    if (digits == 0)
        return QColor();
    return colorWithRGBHex(value);
}
