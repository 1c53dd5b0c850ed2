#pragma once
#include "platform/ui/Label.h"

#include <QLocale>
#include <QVariantList>
#include <optional>

// Labels with coloured parts, and the money formatting of the prize and currency screens.
namespace UILabelMoney {

// The text with the first occurrence of `colorText` in `color` (black when none). A part that
// is not in the text leaves the text plain.
ui::StyledText withText(const QString &text, const QString &colorText, std::optional<QColor> color);
void setLableWithText(ui::Label *label, const QString &text, const QString &colorText, std::optional<QColor> color);

// The first occurrence of part i in colour i. With no colours every part is red; with fewer
// colours than parts the last colour serves the rest (so one colour serves every part). Parts
// that are not in the text are passed over.
ui::StyledText moreWithText(const QString &text, const QStringList &colorTexts, const QList<QColor> &colors);
void setMoreLableWithText(ui::Label *label, const QString &text, const QStringList &colorTexts,
                          const QList<QColor> &colors);

// The object n times (empty for n <= 0).
QVariantList arrayIsEmpty(const QVariant &object, qint64 n);

// The number (read as a single-precision float) in the locale's currency style without its first
// character; insterSymbolOne also drops the last three characters.
QString insterSymbol(const QString &number, const QLocale &locale = QLocale());
QString insterSymbolOne(const QString &number, const QLocale &locale = QLocale());

} // namespace UILabelMoney
