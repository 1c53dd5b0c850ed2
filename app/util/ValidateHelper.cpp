/*
 * Checks input and turns a failed check into a validation AppError that carries one of the ready
 * messages. Most checks first call checkStringNotEmpty, then apply a pattern or length rule, and
 * stop at the first failure. The rest covers emoji detection by grapheme, UTF-8 byte-budget
 * cutting of text fields, and text-height and date helpers. The regular expressions are built once
 * and shared.
 */
#include "app/util/ValidateHelper.h"

#include "app/util/ValidateTexts.h"
#include "kit/QRVStringCategory.h"
#include "platform/ui/TextField.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <cmath>

using namespace validate;

namespace {

// Qt's \d is ASCII-only while Unicode properties stay off, so full-width digits never match.
const QRegularExpression &phonePattern()
{
    // The third digit group "[^4,\\D]" allows any digit but 4, so "13812345678" matches and
    // "15412345678" does not. The anchored pattern rejects any surrounding text.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("((13[0-9])|(17[0-9])|(147)|(15[^4,\\D])|(18[0-9]))\\d{8}")));
    return re;
}

const QRegularExpression &identityPattern()
{
    // Total length is 15 or 18: 14 digits plus a last digit or x, or 17 digits plus a last digit
    // or x.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("(\\d{14}|\\d{17})(\\d|[xX])")));
    return re;
}

bool empty(const QString &text) { return QRVStringCategory::isEmpty(text); }

// UTF-8 size of one character starting at `i`; `length` receives its UTF-16 length.
int utf8Size(const QString &text, qsizetype i, qsizetype *length)
{
    const char16_t u = text.at(i).unicode();
    *length = 1;
    // Only a high surrogate followed by a low one counts as a pair: 4 bytes over 2 units.
    // Examples: "a" is 1 byte, "é" is 2, "中" is 3.
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
        *length = 2;
        return 4;
    }
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    return 3; // the rest of the BMP, and a lone surrogate (written as U+FFFD)
}

} // namespace

ValidateHelper &ValidateHelper::shared()
{
    static ValidateHelper *instance = new ValidateHelper; // lives for the whole run
    return *instance;
}

std::optional<AppError> ValidateHelper::setNSError(AppError *error, const QString &strError)
{
    if (!error)
        return std::nullopt;
    *error = AppError(AppErrorCodeValidation, strError);
    // Answers a copy of what was stored, so callers can use the result or the out-parameter.
    return *error;
}

bool ValidateHelper::checkStringNotEmpty(const QString &text, AppError *error, const QString &strError)
{
    if (empty(text)) {
        setNSError(error, strError);
        return false;
    }
    return true;
}

bool ValidateHelper::checkUserPhone(const QString &text, AppError *error)
{
    if (!checkStringNotEmpty(text, error, kPhoneEmpty))
        return false;
    if (!isPhoneNumber(text)) {
        setNSError(error, kPhoneInvalid);
        return false;
    }
    return true;
}

bool ValidateHelper::checkUserPass(const QString &text, AppError *error)
{
    return checkUserPassStrError(text, error, kPassEmpty);
}

bool ValidateHelper::checkUserPassStrError(const QString &text, AppError *error, const QString &strError)
{
    if (!checkStringNotEmpty(text, error, strError))
        return false;
    // Only the trimmed length counts: "  abc12 " trims to 5 characters and is too short.
    if (QRVStringCategory::trim(text).size() < 6) {
        setNSError(error, kPassShort);
        return false;
    }
    return true;
}

bool ValidateHelper::checkUserTowPass(const QString &userPass, const QString &userPass1, AppError *error)
{
    // Surrounding spaces are ignored when comparing, and emptiness is not checked here, so two
    // empty texts pass.
    if (QRVStringCategory::trim(userPass) != QRVStringCategory::trim(userPass1)) {
        setNSError(error, kPassMismatch);
        return false;
    }
    return true;
}

bool ValidateHelper::checkVerifyCode(const QString &text, AppError *error)
{
    return checkStringNotEmpty(text, error, kVerifyCodeEmpty);
}

bool ValidateHelper::checkRealName(const QString &text, AppError *error)
{
    return checkStringNotEmpty(text, error, kRealNameEmpty);
}

bool ValidateHelper::checkIDNum(const QString &text, AppError *error)
{
    if (!checkStringNotEmpty(text, error, kIDNumEmpty))
        return false;
    if (!validateIdentityCard(text)) {
        setNSError(error, kIDNumInvalid);
        return false;
    }
    return true;
}

bool ValidateHelper::checkIDTime(const QString &text, AppError *error)
{
    // The picker's placeholder counts as nothing chosen and fails like an empty text.
    return checkStringNotEmpty(text == kIDTimePlaceholder ? QString() : text, error, kIDTimeEmpty);
}

bool ValidateHelper::checkRoomName(const QString &text, AppError *error)
{
    return checkStringNotEmpty(text, error, kRoomNameEmpty);
}

bool ValidateHelper::checkGame(const QString &text, AppError *error)
{
    return checkStringNotEmpty(text == kGamePlaceholder ? QString() : text, error, kGameEmpty);
}

bool ValidateHelper::checkIsBindPhone(const QString &text, AppError *error)
{
    return checkStringNotEmpty(text, error, kBindPhoneFirst);
}

bool ValidateHelper::checkQQ(const QString &text, AppError *error) { return checkStringNotEmpty(text, error, kQQEmpty); }

bool ValidateHelper::checkAddress(const QString &text, AppError *error)
{
    return checkStringNotEmpty(text, error, kAddressEmpty);
}

bool ValidateHelper::checkUserName(const QString &text, AppError *error)
{
    return checkStringNotEmpty(text, error, kUserNameEmpty);
}

bool ValidateHelper::checkFeedback(const QString &text, AppError *error)
{
    return checkStringNotEmpty(text, error, kFeedbackEmpty);
}

bool ValidateHelper::isPhoneNumber(const QString &text) const { return phonePattern().match(text).hasMatch(); }

bool ValidateHelper::validateIdentityCard(const QString &text)
{
    // The emptiness test is extra to the pattern, which already needs 15 or 18 characters.
    return !text.isEmpty() && identityPattern().match(text).hasMatch();
}

bool ValidateHelper::isNumber(const QString &text) const
{
    for (QChar c : text) {
        // Compares UTF-16 units with ASCII '0' to '9', so other scripts' digits fail.
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    }
    return true;
}

bool ValidateHelper::isCharEmoji(char16_t unit) const
{
    switch (unit) {
    case 0x00A9: case 0x00AE: case 0x303D: case 0x3030: case 0x2B55: case 0x2B1C: case 0x2B1B: case 0x2B50:
    case 0x231A: case 0x203C: case 0x2049:
        return true;
    default:
        return false;
    }
}

bool ValidateHelper::isEmoji(const QString &text) const
{
    // Walks user-perceived characters, so a base character and its combining marks are judged
    // together.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // toNextBoundary gives -1 at the end; taking the rest of the text then keeps the loop
        // finite and the slice non-empty.
        if (end <= start)
            end = text.size();
        const QStringView s = QStringView(text).mid(start, end - start);
        start = end;
        const char16_t u = s.at(0).unicode();
        if (QChar::isHighSurrogate(u)) {
            if (s.size() > 1 && QChar::isLowSurrogate(s.at(1).unicode())) {
                const char32_t cp = QChar::surrogateToUcs4(u, s.at(1).unicode());
                // Supplementary characters count as emoji only in the range U+1D000 to U+1F77F. A
                // lone high surrogate is skipped.
                if (cp >= 0x1D000 && cp <= 0x1F77F)
                    return true;
            }
            continue;
        }
        if ((u >= 0x2100 && u <= 0x27FF && u != 0x263B) || (u >= 0x2B05 && u <= 0x2B07) || u == 0x2934 ||
            u == 0x2935 || (u >= 0x3297 && u <= 0x3299) || isCharEmoji(u))
            return true;
        // A character followed by U+FE0F (emoji presentation selector) or U+20E3 (combining
        // keycap) counts as an emoji, such as a digit keycap.
        if (s.size() > 1 && (s.at(1).unicode() == 0xFE0F || s.at(1).unicode() == 0x20E3))
            return true;
    }
    return false;
}

QString ValidateHelper::cutToByteBudget(const QString &text, int wordCount)
{
    qint64 total = 0;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 0;
        total += utf8Size(text, i, &length);
        // An exact hit keeps the current character. Going over drops it. With "a中b", a budget of 4
        // gives "a中" and a budget of 3 gives "a". A budget of 0 or less gives "".
        if (total == wordCount)
            return text.left(i + length);
        if (total > wordCount)
            return text.left(i);
        i += length;
    }
    return text;
}

QString ValidateHelper::textValueChange(ui::TextField *field, int wordCount)
{
    if (!field)
        return {};
    const QString text = field->text();
    const QString cut = cutToByteBudget(text, wordCount);
    // The field is written only when the cut changed something.
    if (cut.size() != text.size())
        field->setText(cut);
    return field->text();
}

QString ValidateHelper::textValueChangeWithOrirRemarkName(ui::TextField *field, const QString &orirRemarkName,
                                                          int wordCount)
{
    if (!field)
        return {};
    // With an emoji anywhere in the text, the whole text is replaced by the original name rather
    // than cut.
    if (isEmoji(field->text())) {
        field->setText(orirRemarkName);
        return field->text();
    }
    return textValueChange(field, wordCount);
}

double ValidateHelper::getTextViewContentH(ui::TextView *textView) const
{
    if (!textView)
        return 0;
    // A separate document with the editor's font and margin is laid out at the view's frame width.
    // A height of 37.2 answers 38.
    QTextDocument doc;
    doc.setDefaultFont(textView->editor()->font());
    doc.setDocumentMargin(textView->editor()->document()->documentMargin());
    doc.setPlainText(textView->text());
    doc.setTextWidth(textView->frame().width());
    return std::ceil(doc.size().height());
}

qint64 ValidateHelper::dateConverter(const QString &text) const
{
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The format has no zone, so the text is read as local time. Text that does not fit the format
    // exactly answers 0.
    return t.isValid() ? t.toSecsSinceEpoch() : 0;
}

QImage ValidateHelper::createImageWithColor(const QColor &color) const
{
    // Premultiplied ARGB keeps the colour's alpha in the single pixel.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}
