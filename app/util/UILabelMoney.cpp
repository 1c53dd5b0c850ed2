/*
 * Builds label texts with coloured parts and formats numbers as currency without the leading
 * character. The two set functions apply the matching builder to the label and resize it to fit;
 * they ignore a null label.
 */
#include "app/util/UILabelMoney.h"

#include <QRegularExpression>

namespace UILabelMoney {

ui::StyledText withText(const QString &text, const QString &colorText, std::optional<QColor> color)
{
    ui::StyledText styled(text);
    // An empty part colours nothing, so the text stays plain.
    if (!colorText.isEmpty())
        styled.setColor(colorText, color.value_or(QColor(Qt::black)));
    return styled;
}

void setLableWithText(ui::Label *label, const QString &text, const QString &colorText, std::optional<QColor> color)
{
    if (!label)
        return;
    label->setStyledText(withText(text, colorText, color));
    label->sizeToFit();
}

ui::StyledText moreWithText(const QString &text, const QStringList &colorTexts, const QList<QColor> &colors)
{
    ui::StyledText styled(text);
    for (qsizetype i = 0; i < colorTexts.size(); ++i) {
        const QString &part = colorTexts.at(i);
        if (part.isEmpty())
            continue;
        // The colour index is capped at the last colour: with parts a, b, c and colours red, blue,
        // part c (i = 2) takes colours.at(min(2, 1)), which is blue.
        const QColor c = colors.isEmpty() ? QColor(Qt::red) : colors.at(std::min(i, colors.size() - 1));
        styled.setColor(part, c);
    }
    return styled;
}

void setMoreLableWithText(ui::Label *label, const QString &text, const QStringList &colorTexts,
                          const QList<QColor> &colors)
{
    if (!label)
        return;
    label->setStyledText(moreWithText(text, colorTexts, colors));
    label->sizeToFit();
}

QVariantList arrayIsEmpty(const QVariant &object, qint64 n)
{
    QVariantList list;
    for (qint64 i = 0; i < n; ++i)
        list << object;
    return list;
}

QString insterSymbol(const QString &number, const QLocale &locale)
{
    // As the platform reads a float from text: the leading number, 0 when there is none.
    static const QRegularExpression lead(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch m = lead.match(number);
    // Only the leading number is read, so "12.5kg" gives 12.5 and "abc" gives 0.
    const float value = m.hasMatch() ? m.captured(0).trimmed().toFloat() : 0.0f;
    // With an en_US locale, 1234.5 becomes "$1,234.50" and then "1,234.50".
    return locale.toCurrencyString(double(value)).mid(1);
}

QString insterSymbolOne(const QString &number, const QLocale &locale)
{
    const QString s = insterSymbol(number, locale);
    // For a two-decimal style this drops the separator and the decimals: "1,234.50" becomes
    // "1,234". A text shorter than three characters becomes empty.
    return s.left(std::max<qsizetype>(0, s.size() - 3));
}

} // namespace UILabelMoney
