/*
 * Checks the string helpers against fixed expectations: percent encoding and decoding, blank-text
 * checks and trimming, comparisons, accessor-name conversion, JSON reindenting, GUIDs, HTML
 * stripping, character classes, query-string building and parsing, MD5 and hex parsing, and
 * splitting a list into rows. Most tests are tables of input and expected output, so a new case is
 * one more row. The encoding tests fix the exact set of characters left unescaped, because signed
 * requests depend on that set staying the same.
 */
#include "kit/QRVStringCategory.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace QRVStringCategory;
using namespace QRVStringEncryptionCategory;

namespace {

// The characters the legacy whole-text escaping leaves alone; the request signature depends on it.
const QByteArray kLegacyKept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'();/?:@&=+$,#";

// Walks all 128 ASCII codes. A kept character must come back unchanged, and every other one as '%'
// plus two uppercase hex digits, so space (32) becomes "%20".
TEST(StringURLEncoding, KeepsExactlyTheLegacyAsciiSet)
{
    for (int c = 0; c < 128; ++c) {
        const QString in{QChar(char16_t(c))};
        // arg(c, 2, 16, '0') pads to two lowercase hex digits and toUpper raises them, so code 10
        // gives "%0a" and then "%0A".
        const QString expected = kLegacyKept.contains(char(c)) ? in : QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        EXPECT_EQ(URLEncoding(in), expected) << "byte " << c;
    }
}

// Non-ASCII text is escaped as its UTF-8 bytes: one escape per byte, so the emoji takes four. '%'
// is always escaped, so encoding twice is not a no-op: "50%25" becomes "50%2525". A null string
// stays null.
TEST(StringURLEncoding, Table)
{
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("a b&c=d/é"), QStringLiteral("a%20b&c=d/%C3%A9")},
        {QStringLiteral("50%"), QStringLiteral("50%25")},
        {QStringLiteral("50%25"), QStringLiteral("50%2525")},
        {QStringLiteral("\"<>\\^`{|}[]"), QStringLiteral("%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D")},
        {QStringLiteral("中"), QStringLiteral("%E4%B8%AD")},
        {QString::fromUtf8("😀"), QStringLiteral("%F0%9F%98%80")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(URLEncoding(c.in), c.out) << c.in.toStdString();
}

// Decoding returns an optional value, and '+' is left as a plus rather than read as a space. A
// truncated escape, a non-hex digit, or bytes that are not valid UTF-8 (a lone "%C3", or "%FF%FE")
// give no value at all instead of partial text.
TEST(StringURLEncoding, DecodingReversesAndRejectsBadEscapes)
{
    EXPECT_EQ(URLDecoding(QStringLiteral("a%20b&c=d/%C3%A9")), QStringLiteral("a b&c=d/é"));
    EXPECT_EQ(URLDecoding(QStringLiteral("a+b")), QStringLiteral("a+b"));
    EXPECT_EQ(URLDecoding(QString()), QStringLiteral(""));
    for (const char *bad : {"%", "%2", "%zz", "%C3", "%FF%FE"})
        EXPECT_FALSE(URLDecoding(QString::fromLatin1(bad)).has_value()) << bad;
}

// Text made only of whitespace counts as empty, and trim also drops \r\n and the ideographic space
// U+3000.
TEST(StringTrim, BlankTextsAreEmpty)
{
    EXPECT_TRUE(isEmpty(QStringLiteral(" \n\t")));
    EXPECT_TRUE(isEmpty(QString()));
    EXPECT_FALSE(isEmpty(QStringLiteral(" a ")));
    EXPECT_EQ(trim(QStringLiteral(" a b ")), QStringLiteral("a b"));
    EXPECT_EQ(trim(QStringLiteral("\r\n x\u3000")), QStringLiteral("x"));
}

// eq is case-sensitive. isValueOf ignores case only when its third argument is true, and matches
// text entries only, so "1" never matches the number 1.
TEST(StringCompare, EqAndIsValueOf)
{
    EXPECT_TRUE(eq(QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_FALSE(eq(QStringLiteral("a"), QStringLiteral("A")));
    const QVariantList list{1, QStringLiteral("Abc"), QVariant()};
    EXPECT_FALSE(isValueOf(QStringLiteral("abc"), list));
    EXPECT_TRUE(isValueOf(QStringLiteral("abc"), list, true));
    EXPECT_TRUE(isValueOf(QStringLiteral("Abc"), list));
    EXPECT_FALSE(isValueOf(QStringLiteral("1"), list)); // the number is not a text
}

// setterToGetter strips "set" and the trailing ':' and lowercases the first letter left. With
// nothing left between them, as in "set:", it returns a null string.
TEST(StringAccessorNames, GetterAndSetter)
{
    EXPECT_EQ(getterToSetter(QStringLiteral("name")), QStringLiteral("setName:"));
    EXPECT_EQ(setterToGetter(QStringLiteral("setName:")), QStringLiteral("name"));
    EXPECT_EQ(setterToGetter(QStringLiteral("setA:")), QStringLiteral("a"));
    EXPECT_EQ(setterToGetter(QStringLiteral("set:")), QString()); // too short: no crash, no name
}

// Outside strings, spaces are dropped and each level of '[' or '{' adds four spaces of indent,
// with a line break after openers and commas. Inside strings the text stays as written, so "x,
// {y}" is not split.
TEST(StringFormatJSON, ReindentsOutsideStrings)
{
    EXPECT_EQ(formatJSON(QStringLiteral("{\"a\": [1, 2], \"b\": \"x, {y}\"}")),
              QStringLiteral("{\n    \"a\":[\n        1,\n        2\n    ],\n    \"b\":\"x, {y}\"\n}"));
    // An escaped quote does not end the string.
    EXPECT_EQ(formatJSON(QStringLiteral("[\"a\\\",b\"]")), QStringLiteral("[\n    \"a\\\",b\"\n]"));
    // An escaped backslash ends its escape: the quote after it closes the string.
    EXPECT_EQ(formatJSON(QStringLiteral(R"({"a":"x\\","c":"p q"})")),
              QStringLiteral("{\n    \"a\":\"x\\\\\",\n    \"c\":\"p q\"\n}"));
    // The string holds an escaped backslash followed by an escaped quote, so only the final quote
    // closes it and the comma inside it stays on the same line.
    EXPECT_EQ(formatJSON(QStringLiteral(R"(["\\\"", "a b"])")), QStringLiteral("[\n    \"\\\\\\\"\",\n    \"a b\"\n]"));
    // Deep nesting grows the text far beyond its input size.
    const QString deep = QString(QStringLiteral("[")).repeated(40) + QString(QStringLiteral("]")).repeated(40);
    // Forty levels of nesting from 80 characters of input must produce more than 40*40*4 = 6400
    // characters.
    EXPECT_GT(formatJSON(deep).size(), 40 * 40 * 4);
    EXPECT_EQ(formatJSON(QStringLiteral("]]")), QStringLiteral("\n]\n]")); // unbalanced: no negative indent
}

// GUIDs are uppercase in the 8-4-4-4-12 form, and two calls must differ.
TEST(StringMisc, GuidHtmlAndCharacterClasses)
{
    static const QRegularExpression guid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = GUIDString();
    EXPECT_TRUE(guid.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, GUIDString());

    // A '<' that starts no tag, as in "1 < 2", survives the tag stripping.
    EXPECT_EQ(removeHtmlTags(QStringLiteral("<b>hi</b> <a href='x'>there</a> 1 < 2")), QStringLiteral("hi there 1 < 2"));

    // The test is per character, not per code unit. The emoji is four UTF-8 bytes, a Chinese
    // character is three, and 'e' with two combining accents is 1+2+2 = 5 bytes in one character,
    // so it counts.
    EXPECT_TRUE(has4ByteChar(QString::fromUtf8("ab😀")));
    EXPECT_FALSE(has4ByteChar(QStringLiteral("中文直播")));
    EXPECT_TRUE(has4ByteChar(QString::fromUtf8("e\u0301\u0301"))); // one character of 5 bytes
    EXPECT_FALSE(has4ByteChar(QString()));

    EXPECT_TRUE(isAsciiString(QStringLiteral("abc 123")));
    EXPECT_FALSE(isAsciiString(QStringLiteral("abé")));
}

// Values are escaped as query components. Unlike URLEncoding, '&', '=' and '#' inside a value are
// escaped too, so they cannot start a new parameter or a fragment.
TEST(StringQuery, QueryStringAndAppendedLinks)
{
    QVariantMap d;
    d.insert(QStringLiteral("a"), QStringLiteral("1 2"));
    EXPECT_EQ(urlByAppendingDict(QStringLiteral("/p/list.html"), d), QStringLiteral("/p/list.html?a=1%202"));
    EXPECT_EQ(urlByAppendingDict(QStringLiteral("/p/list.html?x=1"), {{QStringLiteral("a"), 5}}),
              QStringLiteral("/p/list.html?x=1&a=5"));
    // An empty map still appends '?'. A list value is left out entirely, and text that is not a
    // link still gets the query appended.
    EXPECT_EQ(urlByAppendingDict(QStringLiteral("/p/list.html"), {}), QStringLiteral("/p/list.html?"));
    EXPECT_EQ(urlByAppendingDict(QStringLiteral("/p"), {{QStringLiteral("a"), QVariantList{1}}, {QStringLiteral("b"), 2}}),
              QStringLiteral("/p?b=2"));
    EXPECT_EQ(urlByAppendingDict(QStringLiteral("not a url"), {{QStringLiteral("b"), 2}}), QStringLiteral("not a url?b=2"));

    // Outside text cannot add parameters or a fragment to the link.
    EXPECT_EQ(urlByAppendingDict(QStringLiteral("http://h/p"), {{QStringLiteral("token"), QStringLiteral("t&admin=1#x")}}),
              QStringLiteral("http://h/p?token=t%26admin%3D1%23x"));
    // The NoEncode form appends values exactly as given, spaces included.
    EXPECT_EQ(urlByAppendingDictNoEncode(QStringLiteral("http://h/p"), {{QStringLiteral("a"), QStringLiteral("1 2")}}),
              QStringLiteral("http://h/p?a=1 2"));

    // QVariantMap keeps its keys sorted, so the output is ordered a, b, d. true is written as 1,
    // and the invalid value under c is skipped.
    const QVariantMap mixed{{QStringLiteral("b"), 1.5}, {QStringLiteral("a"), true}, {QStringLiteral("c"), QVariant()},
                            {QStringLiteral("d"), -3}};
    EXPECT_EQ(queryStringFromDictionary(mixed, false), QStringLiteral("a=1&b=1.5&d=-3"));
    EXPECT_EQ(queryStringFromDictionary({}, true), QString());
}

// Pairs are split on both '&' and ';', and values are trimmed, so " 3 " gives "3". A key with no
// '=' ("d") and a pair with a second '=' ("e=1=2") are dropped.
TEST(StringQuery, ParsesQueryText)
{
    const QVariantMap d = queryDictionaryUsingEncoding(QStringLiteral("a=1&b=2;c= 3 &d&e=1=2"));
    EXPECT_EQ(d, (QVariantMap{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")},
                              {QStringLiteral("c"), QStringLiteral("3")}}));
    // Empty pieces are ignored, a later duplicate key replaces the earlier one (k ends as "v w"),
    // and a pair with a bad escape ("bad=%zz") is dropped on its own while the rest of the text is
    // kept.
    const QVariantMap e = queryDictionaryUsingEncoding(QStringLiteral("&&k=%E4%B8%AD;;k=v%20w&bad=%zz&x=%41"));
    EXPECT_EQ(e, (QVariantMap{{QStringLiteral("k"), QStringLiteral("v w")}, {QStringLiteral("x"), QStringLiteral("A")}}));
    // With Latin-1 the single byte %E9 decodes as one character; as UTF-8 that byte alone would
    // not be valid.
    const QVariantMap latin = queryDictionaryUsingEncoding(QStringLiteral("n=%E9"), QStringConverter::Latin1);
    EXPECT_EQ(latin.value(QStringLiteral("n")).toString(), QStringLiteral("é"));
}

TEST(StringDigest, Md5AndHex)
{
    // The digest is lowercase hex.
    EXPECT_EQ(MD5Hex(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(MD5Hex(QStringLiteral("")), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // An embedded NUL cuts off what gets hashed, so "abc\0def" hashes like "abc".
    EXPECT_EQ(MD5Hex(QStringLiteral("abc") + QChar(0) + QStringLiteral("def")), MD5Hex(QStringLiteral("abc")));

    // Digits are read in pairs, either case. An odd last digit is padded with 0 on the right
    // ("abc" gives AB C0), and non-hex characters count as 0 ("zz1g" gives 00 10).
    const struct {
        QString in;
        QByteArray out;
    } cases[] = {
        {QStringLiteral("0A0b"), QByteArray("\x0A\x0B", 2)},
        {QStringLiteral("abc"), QByteArray("\xAB\xC0", 2)},
        {QStringLiteral("zz1g"), QByteArray("\x00\x10", 2)},
        {QStringLiteral("FF"), QByteArray("\xFF", 1)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hexStringToData(c.in), c.out) << c.in.toStdString();
    // Empty input gives no value rather than an empty byte array.
    EXPECT_FALSE(hexStringToData(QString()).has_value());
}

// Rows hold `size` items each and only the last row may be shorter. A size at or above the count
// gives one row, and a size of 0 gives no rows.
TEST(ArraySplit, RowsOfFixedSize)
{
    const QList<int> five{1, 2, 3, 4, 5};
    EXPECT_EQ(NSArrayCategory::splitTwoDimensional(five, 2), (QList<QList<int>>{{1, 2}, {3, 4}, {5}}));
    EXPECT_EQ(NSArrayCategory::splitTwoDimensional(five, 5), (QList<QList<int>>{{1, 2, 3, 4, 5}}));
    EXPECT_EQ(NSArrayCategory::splitTwoDimensional(five, 9), (QList<QList<int>>{{1, 2, 3, 4, 5}}));
    EXPECT_TRUE(NSArrayCategory::splitTwoDimensional(QList<int>{}, 2).isEmpty());
    EXPECT_TRUE(NSArrayCategory::splitTwoDimensional(five, 0).isEmpty()); // no endless loop
    EXPECT_EQ(NSArrayCategory::splitTwoDimensional(QList<int>{1, 2, 3, 4, 5, 6, 7}, 2).last(), QList<int>{7});
}

} // namespace
