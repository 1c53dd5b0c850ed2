#include "liveroom/EmojiFaceHelper.h"

#include "app/util/ValidateHelper.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

constexpr char16_t kZeroWidthJoiner = 0x200D;
constexpr char16_t kVariationSelector16 = 0xFE0F;
constexpr char16_t kCombiningKeycap = 0x20E3;

bool isControl(char32_t v) { return v < 0x20 || (v >= 0x7F && v <= 0x9F); }

} // namespace

EmojiFaceHelper &EmojiFaceHelper::shared()
{
    static EmojiFaceHelper helper;
    return helper;
}

EmojiFaceHelper::EmojiFaceHelper() { initFace(); }

void EmojiFaceHelper::initFace()
{
    static const char32_t palette[84] = {
        0x1F604, 0x1F61C, 0x1F61E, 0x1F630, 0x1F630, 0x1F61D, 0x1F623, //
        0x1F613, 0x1F60A, 0x1F633, 0x1F622, 0x1F628, 0x1F609, 0x1F601, //
        0x1F602, 0x1F631, 0x1F60D, 0x1F614, 0x1F62D, 0x1F620, 0x1F618, //
        0x1F60C, 0x1F62A, 0x1F621, 0x1F61A, 0x1F612, 0x1F625, 0,       //
        0x1F616, 0x1F468, 0x1F44A, 0x1F64F, 0x1F637, 0x1F469, 0x270A,  //
        0x1F44F, 0x1F632, 0x1F31F, 0x270C, 0x1F4AA, 0x1F47F, 0x1F444,  //
        0x1F446, 0x1F457, 0x1F60F, 0x1F44D, 0x1F447, 0x1F380, 0x1F466, //
        0x1F44E, 0x1F449, 0x2764, 0x1F467, 0x1F44C, 0x1F44C, 0,        //
        0x1F494, 0x1F343, 0x1F385, 0x1F37A, 0x1F48E, 0x1F319, 0x1F381, //
        0x1F382, 0x1F436, 0x2600, 0x1F4F1, 0x1F3E0, 0x1F431, 0x2601,   //
        0x1F50D, 0x1F697, 0x1F339, 0x26A1, 0x1F4A3, 0x1F559, 0x1F33B,  //
        0x2614, 0x26BD, 0x270C, 0x1F341, 0x1F47B, 0x2615, 0,           //
    };
    m_faceArray.clear();
    for (char32_t c : palette)
        m_faceArray.append(c ? QString::fromUcs4(&c, 1) : QString(QLatin1String("")));
}

QString EmojiFaceHelper::escape(char32_t value)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "[0x%05x]", unsigned(value));
    return QString::fromLatin1(buf);
}

QString EmojiFaceHelper::faceReplaceHex(const QString &text) const
{
    const ValidateHelper &validate = ValidateHelper::shared();
    const auto pass = [&](const QString &in) {
        QString out;
        out.reserve(in.size());
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, in);
        qsizetype start = 0;
        bool afterEscape = false;
        while (start < in.size()) {
            qsizetype end = finder.toNextBoundary();
            if (end <= start)
                end = in.size();
            QString sequence = in.mid(start, end - start);
            start = end;
            // A mark that the segmentation parted from the emoji before it must not join the escape's
            // closing bracket when the text is escaped again: a variation selector is dropped with its
            // emoji, as inside one sequence; a keycap mark is escaped on its own.
            if (afterEscape && sequence.front().unicode() == kVariationSelector16)
                sequence.remove(0, 1);
            else if (afterEscape && sequence.front().unicode() == kCombiningKeycap) {
                out += escape(kCombiningKeycap);
                sequence.remove(0, 1);
            }
            if (sequence.isEmpty())
                continue;
            afterEscape = validate.isEmoji(sequence);
            if (!afterEscape)
                out += sequence;
            else if (sequence.size() == 1)
                out += escape(sequence.at(0).unicode());
            else
                out += multibyteFaceToFaceUnicode(sequence);
        }
        return out;
    };
    // How a few odd sequences segment depends on what precedes them, so escaping can change how the
    // rest reads; escaping again until nothing changes keeps escaped text as it is when escaped once
    // more. A pass that changes anything turns more text into ASCII escapes, so a few passes end it.
    QString out = pass(text);
    for (int i = 0; i < 8; ++i) {
        QString again = pass(out);
        if (again == out)
            break;
        out = std::move(again);
    }
    return out;
}

QString EmojiFaceHelper::multibyteFaceToFaceUnicode(const QString &sequence) const
{
    QString out;
    const qsizetype n = sequence.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t first = sequence.at(i).unicode();
        if (first == kZeroWidthJoiner) {
            out += escape(first);
            i += 1;
            continue;
        }
        const char16_t second = i + 1 < n ? sequence.at(i + 1).unicode() : 0;
        i += 2;
        if (QChar::isHighSurrogate(first) && QChar::isLowSurrogate(second)) {
            const char32_t cp = QChar::surrogateToUcs4(first, second);
            if (cp < 0xFFFFF) {
                out += escape(cp);
                continue;
            }
        }
        if (second != 0 && second != kVariationSelector16) {
            out += escape(first);
            out += escape(second);
        } else {
            out += escape(first); // a variation selector after a character is dropped
        }
    }
    return out;
}

std::optional<QString> EmojiFaceHelper::faceUnicodeToUTF8Face(const QString &hex) const
{
    QStringView digits(hex);
    if (digits.startsWith(QLatin1String("0x")) || digits.startsWith(QLatin1String("0X")))
        digits = digits.mid(2);
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    if (v >= 0x1F3FB && v <= 0x1F3FF && m_systemVersion < 8.4)
        return QString(QLatin1String("")); // skin-tone modifier left out on such systems
    // Control characters stay escaped: they would change how the line is laid out.
    if (isControl(char32_t(v)))
        return std::nullopt;
    if (v <= 0xFE)
        return QString(QChar(char16_t(v)));
    if (v <= 0xFFFE) {
        if (QChar::isSurrogate(char32_t(v)))
            return std::nullopt; // half a character: only a pair of escapes makes one
        return QString(QChar(char16_t(v)));
    }
    if (v == 0xFFFF || v > 0x10FFFF)
        return std::nullopt;
    const char32_t cp = char32_t(v);
    return QString::fromUcs4(&cp, 1);
}

QString EmojiFaceHelper::replaceFace(const QString &text) const
{
    if (text.isEmpty())
        return QString(QLatin1String(""));
    static const QRegularExpression pattern(QStringLiteral("\\[0x([0-9a-f]{5})\\]"));
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    QRegularExpressionMatch pending; // a high-surrogate escape waiting for its low half
    auto flushPending = [&] {
        if (pending.hasMatch())
            out += pending.captured(0);
        pending = {};
    };
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() != pos)
            flushPending();
        out += QStringView(text).mid(pos, m.capturedStart() - pos);
        pos = m.capturedEnd();
        const uint value = m.capturedView(1).toUInt(nullptr, 16);
        if (pending.hasMatch() && QChar::isLowSurrogate(value)) {
            // An escaped pair of halves (code points the encoder does not escape whole).
            const char32_t cp = QChar::surrogateToUcs4(char16_t(pending.capturedView(1).toUInt(nullptr, 16)),
                                                       char16_t(value));
            out += QString::fromUcs4(&cp, 1);
            pending = {};
            continue;
        }
        flushPending();
        if (QChar::isHighSurrogate(value)) {
            pending = m;
            continue;
        }
        if (const auto face = faceUnicodeToUTF8Face(m.captured(1)))
            out += *face;
        else
            out += m.captured(0);
    }
    flushPending();
    out += QStringView(text).mid(pos);
    return out;
}
