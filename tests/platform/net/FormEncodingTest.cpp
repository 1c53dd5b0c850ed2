// The HTTP client's encodings and default headers, without a peer.
#include "platform/net/FormEncoding.h"
#include "platform/net/HttpClient.h"
#include "platform/net/TextCodec.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Letters, digits and the marks in the second case pass through. Everything else, space and a
// literal % included, becomes %XX for each of its UTF-8 bytes. So "%25" is escaped again to
// "%2525", and each Chinese character gives three escapes.
TEST(FormEncoding, EscapesEverythingButLettersDigitsAndFewMarks)
{
    const struct {
        QString in;
        QByteArray out;
    } cases[] = {
        {QStringLiteral("AZaz09"), "AZaz09"},
        {QStringLiteral("-._~/?"), "-._~/?"},
        {QStringLiteral(" "), "%20"},
        {QStringLiteral("+"), "%2B"},
        {QStringLiteral("&"), "%26"},
        {QStringLiteral("="), "%3D"},
        {QStringLiteral("%"), "%25"},
        {QStringLiteral("%25"), "%2525"},
        {QStringLiteral(":#[]@!$'()*,;"), "%3A%23%5B%5D%40%21%24%27%28%29%2A%2C%3B"},
        {QStringLiteral("\"<>\\^`{|}"), "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {QStringLiteral("\r\n\t"), "%0D%0A%09"},
        {QStringLiteral("中文"), "%E4%B8%AD%E6%96%87"},
        {QStringLiteral("é"), "%C3%A9"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "%F0%9F%98%80"}, // emoji, a surrogate pair
        {QString(), ""},
    };
    // The input is printed on failure so the failing case is named.
    for (const auto &c : cases)
        EXPECT_EQ(net::FormEncoding::escape(c.in), c.out) << c.in.toStdString();
}

// Sorting compares UTF-16 code units, so uppercase "Zeta" comes first and "token" precedes
// "tokenId" as its prefix. Integers and the bool are written as text, true as 1. Values are
// escaped as escape() does, so "x y" becomes x%20y.
TEST(FormEncoding, QuerySortsKeysByCodeUnitAndWritesNumbersAsText)
{
    QVariantMap p;
    p.insert(QStringLiteral("token"), QStringLiteral("t"));
    p.insert(QStringLiteral("tokenId"), QStringLiteral("x y"));
    p.insert(QStringLiteral("Zeta"), 1);
    p.insert(QStringLiteral("alpha"), qint64(-42));
    p.insert(QStringLiteral("a"), QStringLiteral("中"));
    p.insert(QStringLiteral("pageIndex"), 3);
    p.insert(QStringLiteral("flag"), true);
    EXPECT_EQ(net::FormEncoding::query(p),
              "Zeta=1&a=%E4%B8%AD&alpha=-42&flag=1&pageIndex=3&token=t&tokenId=x%20y");
    // An empty map gives an empty query, not a lone separator.
    EXPECT_EQ(net::FormEncoding::query({}), "");
}

TEST(FormEncoding, MultipartPutsSortedTextPartsBeforeFilesInGivenOrder)
{
    QVariantMap p{{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), 1}};
    // The files are listed out of name order (pic2 before pic1) to show that they keep list order,
    // unlike the sorted text parts.
    const QList<net::FilePart> files{
        {QStringLiteral("pic2"), QStringLiteral("pic2.jpg"), QStringLiteral("image/jpeg"), QByteArray("\xFF\xD8two", 5)},
        {QStringLiteral("pic1"), QStringLiteral("a\"b\r\n.jpg"), QString(), QByteArray("one")},
    };
    // A fixed boundary makes the expected body exact to the byte.
    const QByteArray body = net::FormEncoding::multipart(p, files, "XYZ");
    // The second file has no content type, so application/octet-stream is written. Its filename's
    // quote and CR LF come out percent-escaped.
    EXPECT_EQ(body, QByteArray("--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                               "--XYZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n"
                               "--XYZ\r\nContent-Disposition: form-data; name=\"pic2\"; filename=\"pic2.jpg\"\r\n"
                               "Content-Type: image/jpeg\r\n\r\n\xFF\xD8two\r\n"
                               // A quote or line break in a name cannot end the header early.
                               "--XYZ\r\nContent-Disposition: form-data; name=\"pic1\"; filename=\"a%22b%0D%0A.jpg\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\none\r\n"
                               "--XYZ--\r\n"));
    // Two calls must differ, so separate requests do not share a boundary.
    EXPECT_NE(net::FormEncoding::newBoundary(), net::FormEncoding::newBoundary());
}

// An unknown or empty charset falls back to UTF-8 rather than failing.
TEST(TextCodec, DecodesDeclaredCharsetsAndFallsBackToUtf8)
{
    EXPECT_EQ(net::TextCodec::decode(QByteArray("\xD6\xB1\xB2\xA5"), QStringLiteral("GBK")), QStringLiteral("直播"));
    EXPECT_EQ(net::TextCodec::decode(QByteArray("caf\xE9"), QStringLiteral("iso-8859-1")), QStringLiteral("café"));
    EXPECT_EQ(net::TextCodec::decode(QByteArray("caf\xC3\xA9"), QStringLiteral("x-no-such-charset")),
              QStringLiteral("café"));
    EXPECT_EQ(net::TextCodec::decode(QByteArray("caf\xC3\xA9"), QString()), QStringLiteral("café"));
    // A broken sequence (a lead byte and no valid trail) costs one replacement character, not the
    // rest of the text.
    EXPECT_EQ(net::TextCodec::decode(QByteArray("a\x81 b"), QStringLiteral("gbk")), QStringLiteral("a\uFFFD b"));
    EXPECT_FALSE(net::TextCodec::isKnown(QStringLiteral("x-no-such-charset")));
    // encode must give back the same bytes that decode read for the same charset.
    EXPECT_EQ(net::TextCodec::encode(QStringLiteral("直播"), QStringLiteral("gbk")), QByteArray("\xD6\xB1\xB2\xA5"));
    // The Chinese charsets a server may declare, four-byte GB18030 sequences included.
    for (const char *charset : {"GBK", "gb18030", "Big5"}) {
        // Each charset must be known and must survive a round trip through encode and decode, with
        // its CJK and ASCII text both unchanged.
        EXPECT_TRUE(net::TextCodec::isKnown(QString::fromLatin1(charset))) << charset;
        const QString text = QStringLiteral("直播 abc");
        EXPECT_EQ(net::TextCodec::decode(net::TextCodec::encode(text, QString::fromLatin1(charset)),
                                         QString::fromLatin1(charset)),
                  text)
            << charset;
    }
    // A four-byte sequence must decode to a character outside the Basic Multilingual Plane, held
    // in QString as a surrogate pair.
    EXPECT_EQ(net::TextCodec::decode(QByteArray("\x94\x39\xFC\x36"), QStringLiteral("gb18030")),
              QStringLiteral("\U0001F600"));
}

// Seven languages are given but only the first six appear. q starts at 1 and falls by 0.1 each
// step, so the sixth, de, gets 0.5 and it is dropped.
TEST(HttpClientHeaders, AcceptLanguageListsAtMostSixWithFallingQ)
{
    const QStringList langs{QStringLiteral("zh-Hans-CN"), QStringLiteral("en-US"), QStringLiteral("en"),
                            QStringLiteral("ja"),         QStringLiteral("fr"),    QStringLiteral("de"),
                            QStringLiteral("it")};
    EXPECT_EQ(net::HttpClient::acceptLanguageFor(langs),
              QStringLiteral("zh-Hans-CN;q=1, en-US;q=0.9, en;q=0.8, ja;q=0.7, fr;q=0.6, de;q=0.5"));
    // The "C" locale alone maps to en with q=1.
    EXPECT_EQ(net::HttpClient::acceptLanguageFor({QStringLiteral("C")}), QStringLiteral("en;q=1"));
}

TEST(HttpClientHeaders, UserAgentNamesTheAppAndTheMachine)
{
    // The pattern fixes the app name and version. It checks only the shape of the device model,
    // the OS version and the screen scale, which vary by machine. The scale must have exactly two
    // decimals.
    static const QRegularExpression re(
        QStringLiteral("^velmora/1\\.0\\.0 \\([^;]+; iOS [^;)]*; Scale/\\d+\\.\\d\\d\\)$"));
    // On failure the actual value is printed.
    EXPECT_TRUE(re.match(net::HttpClient::userAgent()).hasMatch()) << net::HttpClient::userAgent().toStdString();
}

} // namespace
