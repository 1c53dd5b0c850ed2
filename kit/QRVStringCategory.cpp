/*
 * Implements the kit's text, URL-query, JSON-layout and hex helpers as free functions. Percent
 * decoding is done by hand: literal runs are re-encoded in the target encoding and escapes are
 * appended as raw bytes, so the whole byte stream decodes once and invalid sequences come back as
 * nullopt. Query building turns each map value into text through valueText and drops unsupported
 * types; query parsing splits pieces, decodes both halves with the same decoder and trims them. No
 * state is shared apart from function-local static regular expressions.
 */
#include "kit/QRVStringCategory.h"

#include "platform/core/Digest.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QUuid>

namespace QRVStringCategory {
namespace {

// Value 0–15 of one hex digit in either case, or -1 so percentDecode can reject the escape.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Percent escapes to bytes, then decoded in `encoding`; nullopt on a malformed escape or bytes
// that are not valid in the encoding.
std::optional<QString> percentDecode(const QString &text, QStringConverter::Encoding encoding)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    QString literal;
    // Literal characters are buffered and encoded just before the next escape byte, so "a%C3%A9"
    // becomes bytes 61 C3 A9 and decodes as one stream.
    const auto flushLiteral = [&] {
        if (!literal.isEmpty()) {
            QStringEncoder enc(encoding);
            bytes.append(QByteArray(enc(literal)));
            literal.clear();
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%')) {
            literal.append(text.at(i));
            continue;
        }
        // A '%' needs two characters after it: in "ab%4", i is 2 and i + 2 is 4, equal to the
        // size, so the truncated escape fails.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text.at(i + 1));
        const int lo = hexValue(text.at(i + 2));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        flushLiteral();
        // The first digit fills the high nibble: "%4A" gives 4 << 4 | 10 = 0x4A; i then skips the
        // two digits consumed.
        bytes.append(char(hi << 4 | lo));
        i += 2;
    }
    flushLiteral();
    // The whole buffer is decoded at once; hasError reports any byte sequence that is invalid in
    // the encoding.
    QStringDecoder dec(encoding, QStringDecoder::Flag::Stateless);
    QString result = dec(bytes);
    if (dec.hasError())
        return std::nullopt;
    // Empty input decodes to a null QString; it is replaced by an empty, non-null one.
    if (result.isNull())
        result = QString(QLatin1String(""));
    return result;
}

// Text form of a query value, with *ok false for anything but text, bool and the integer and
// floating kinds; bool becomes "1" or "0".
QString valueText(const QVariant &v, bool *ok)
{
    *ok = true;
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // FloatingPointShortest gives the shortest digits that round-trip, so 0.1 is written
        // "0.1".
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        *ok = false;
        return {};
    }
}

} // namespace

QString URLEncoding(const QString &text)
{
    // The legacy rule keeps the marks and reserved characters besides the unreserved set.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'();/?:@&=+$,#"));
}

// With no exclusions, toPercentEncoding leaves only the unreserved characters literal.
QString URLValueEncoding(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

std::optional<QString> URLDecoding(const QString &text) { return percentDecode(text, QStringConverter::Utf8); }

QString trim(const QString &text) { return text.trimmed(); }

// Text of only whitespace counts as empty.
bool isEmpty(const QString &text) { return trim(text).isEmpty(); }

bool eq(const QString &text, const QString &other) { return text == other; }

bool isValueOf(const QString &text, const QVariantList &list, bool caseInsens)
{
    const Qt::CaseSensitivity cs = caseInsens ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const QVariant &v : list) {
        if (v.metaType().id() == QMetaType::QString && text.compare(v.toString(), cs) == 0)
            return true;
    }
    return false;
}

QString getterToSetter(const QString &getter)
{
    // "name" gives "setName:"; an empty getter gives "set:".
    return QStringLiteral("set") + getter.left(1).toUpper() + getter.mid(1) + QLatin1Char(':');
}

QString setterToGetter(const QString &setter)
{
    if (setter.size() < 5)
        return QString(QLatin1String(""));
    // Drops "set" and the last unit: for "setName:" (size 8), mid(3, 1) is "N", lowered to "n",
    // and mid(4, 3) is "ame".
    return setter.mid(3, 1).toLower() + setter.mid(4, setter.size() - 5);
}

QString formatJSON(const QString &json)
{
    const QByteArray in = json.toUtf8();
    QByteArray out;
    // About ten percent extra room for the added newlines and indentation.
    out.reserve(in.size() + in.size() / 10);
    int level = 0;
    bool inString = false;
    // Inside a string a backslash escapes the next byte, so in "x\\" the second backslash is a
    // character and the quote after it ends the string.
    bool escaped = false;
    // Starts a new line indented four spaces per open level; a level at or below zero adds no
    // spaces.
    const auto indent = [&] {
        out.append('\n');
        if (level > 0)
            out.append(QByteArray(4 * level, ' '));
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        // Bytes inside a string are copied unchanged, whitespace included; only an unescaped quote
        // ends it.
        if (inString) {
            out.append(c);
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            out.append(c);
            inString = true;
            continue;
        }
        switch (c) {
        // Whitespace outside strings is dropped, since the layout is rebuilt from the punctuation
        // alone.
        case '\t': case '\n': case '\r': case ' ':
            break;
        case ',':
            out.append(c);
            indent();
            break;
        case '{': case '[':
            out.append(c);
            ++level;
            indent();
            break;
        // The closer steps out one level before its newline, so it lines up with its opener:
        // {"a":1} becomes "{", then "    "a":1", then "}".
        case '}': case ']':
            --level;
            indent();
            out.append(c);
            break;
        default:
            out.append(c);
        }
    }
    return QString::fromUtf8(out);
}

// A random UUID in upper case, without braces.
QString GUIDString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString removeHtmlTags(const QString &text)
{
    // Removes every run from '<' to the next '>'; a '<' with no later '>' stays.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString result = text;
    return result.remove(tag);
}

bool has4ByteChar(const QString &text)
{
    // Measures each grapheme cluster in UTF-8, so a cluster of several BMP characters, such as a
    // letter with two combining marks, also counts as over 3 bytes.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // When no further boundary is found, the rest of the text is taken as the last piece,
        // which also ends the loop.
        if (end <= start)
            end = text.size();
        if (QStringView(text).mid(start, end - start).toUtf8().size() > 3)
            return true;
        start = end;
    }
    return false;
}

// Each UTF-16 unit gives at least one UTF-8 byte, so equal sizes mean every unit is below 0x80.
bool isAsciiString(const QString &text) { return text.toUtf8().size() == text.size(); }

QString queryStringFromDictionary(const QVariantMap &dict, bool addingPercentEscapes)
{
    QStringList pairs;
    pairs.reserve(dict.size());
    // QVariantMap iterates in key order, so the pairs come out sorted by key.
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it) {
        bool ok = false;
        const QString value = valueText(it.value(), &ok);
        if (!ok)
            continue;
        if (addingPercentEscapes)
            pairs << URLValueEncoding(it.key()) + QLatin1Char('=') + URLValueEncoding(value);
        else
            pairs << it.key() + QLatin1Char('=') + value;
    }
    return pairs.join(QLatin1Char('&'));
}

namespace {
QString appendQuery(const QString &url, const QVariantMap &dict, bool escape)
{
    // An existing query switches the separator to '&'; a URL failing strict parsing always gets
    // '?', and an empty map still appends the bare separator.
    const QUrl parsed(url, QUrl::StrictMode);
    const QChar separator = parsed.isValid() && parsed.hasQuery() ? QLatin1Char('&') : QLatin1Char('?');
    return url + separator + queryStringFromDictionary(dict, escape);
}
} // namespace

QString urlByAppendingDict(const QString &url, const QVariantMap &dict) { return appendQuery(url, dict, true); }

QString urlByAppendingDictNoEncode(const QString &url, const QVariantMap &dict)
{
    return appendQuery(url, dict, false);
}

QVariantMap queryDictionaryUsingEncoding(const QString &query, QStringConverter::Encoding encoding)
{
    static const QRegularExpression delimiters(QStringLiteral("[&;]+"));
    QVariantMap result;
    for (const QString &piece : query.split(delimiters, Qt::SkipEmptyParts)) {
        // Splits at every '=', so "a=b=c" gives three parts and the piece is skipped.
        const QStringList kv = piece.split(QLatin1Char('='));
        if (kv.size() != 2)
            continue;
        const std::optional<QString> key = percentDecode(kv.at(0), encoding);
        const std::optional<QString> value = percentDecode(kv.at(1), encoding);
        if (!key || !value)
            continue;
        // Keys are trimmed after decoding, so "%20a" and "a" land on the same key.
        result.insert(trim(*key), trim(*value));
    }
    return result;
}

} // namespace QRVStringCategory

namespace QRVStringEncryptionCategory {

QString MD5Hex(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    // Bytes from the first NUL on are cut off before hashing, so "ab\0cd" hashes like "ab".
    const qsizetype nul = utf8.indexOf('\0');
    if (nul >= 0)
        utf8.truncate(nul);
    return core::Digest::md5Lower(utf8);
}

std::optional<QByteArray> hexStringToData(const QString &hex)
{
    if (hex.isEmpty())
        return std::nullopt;
    // Lower-casing first lets the nibble table cover only a–f.
    const QByteArray bytes = hex.toLower().toUtf8();
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return 0;
    };
    QByteArray data;
    data.reserve((bytes.size() + 1) / 2);
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const int hi = nibble(bytes.at(i));
        // An odd length pads the last digit with a zero low nibble: "abc" gives 0xAB, 0xC0.
        const int lo = i + 1 < bytes.size() ? nibble(bytes.at(i + 1)) : 0;
        data.append(char(hi << 4 | lo));
    }
    return data;
}

} // namespace QRVStringEncryptionCategory
