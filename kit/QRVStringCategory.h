#pragma once
#include <QList>
#include <QString>
#include <QStringConverter>
#include <QVariantMap>
#include <optional>

// The kit's text and URL helpers: free functions over QString in place of a category on the
// platform's string class. Lengths count UTF-16 units, as QString does.
namespace QRVStringCategory {

// Whole-text escaping of the request signature: the legacy URL-string rule over UTF-8. Keeps
// letters, digits, - _ . ! ~ * ' ( ) ; / ? : @ & = + $ , and #; every other byte becomes %XX.
// The server checks signatures built with exactly this set.
QString URLEncoding(const QString &text);
// Escaping of one value placed into a web link: everything outside the RFC 3986 unreserved set
// (letters, digits, - . _ ~) becomes %XX, so a value can never add a parameter of its own.
QString URLValueEncoding(const QString &text);
// Percent escapes decoded as UTF-8; nullopt when an escape is malformed or does not decode.
std::optional<QString> URLDecoding(const QString &text);

QString trim(const QString &text);
bool isEmpty(const QString &text);
bool eq(const QString &text, const QString &other);
// Whether some text element of the list equals `text` (elements that are not text are passed over).
bool isValueOf(const QString &text, const QVariantList &list, bool caseInsens = false);

QString getterToSetter(const QString &getter);
// "setName:" -> "name"; answers an empty text for anything shorter than five units.
QString setterToGetter(const QString &setter);

// Re-indents JSON text with four spaces per level; texts inside strings stay as they are.
QString formatJSON(const QString &json);
QString GUIDString();
QString removeHtmlTags(const QString &text);
// Whether some user-perceived character takes more than 3 UTF-8 bytes (emoji, anything outside the BMP).
bool has4ByteChar(const QString &text);
bool isAsciiString(const QString &text);

// Pairs "key=value" joined by "&" in the map's order. Numbers (and flags) are written as decimal
// text, texts as they are; any other value drops its pair. With escapes, key and value are each
// escaped by URLValueEncoding.
QString queryStringFromDictionary(const QVariantMap &dict, bool addingPercentEscapes);
QString urlByAppendingDict(const QString &url, const QVariantMap &dict);
QString urlByAppendingDictNoEncode(const QString &url, const QVariantMap &dict);
// Parses "a=1&b=2;c=3": pieces split by runs of & and ;, each split once at "="; pieces without
// exactly one "=" and pairs whose key or value do not decode are skipped; keys and values are
// decoded and trimmed, a later key replacing an earlier one.
QVariantMap queryDictionaryUsingEncoding(const QString &query,
                                         QStringConverter::Encoding encoding = QStringConverter::Utf8);

} // namespace QRVStringCategory

// Digest and hex helpers over QString.
namespace QRVStringEncryptionCategory {

// MD5 of the UTF-8 bytes up to the first NUL, as 32 lower-case hexadecimal digits.
QString MD5Hex(const QString &text);
// Hex pairs to bytes (any case); a character that is not a hex digit counts 0, an odd last digit
// is a high nibble. nullopt for the empty text.
std::optional<QByteArray> hexStringToData(const QString &hex);

} // namespace QRVStringEncryptionCategory

// List helpers in place of a category on the platform's array class.
namespace NSArrayCategory {

// Rows of `size` elements, the last holding the remainder. A size below 1 gives no rows.
template <typename T>
QList<QList<T>> splitTwoDimensional(const QList<T> &list, qsizetype size)
{
    QList<QList<T>> rows;
    if (size < 1)
        return rows;
    rows.reserve((list.size() + size - 1) / size);
    for (qsizetype i = 0; i < list.size(); i += size)
        rows.append(list.mid(i, qMin(size, list.size() - i)));
    return rows;
}

} // namespace NSArrayCategory
