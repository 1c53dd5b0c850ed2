/*
 * Tests the shared EmojiFaceHelper's two-way conversion. faceReplaceHex turns each emoji code
 * point into a bracketed, lower-case, five-hex-digit escape and leaves other text as it is.
 * replaceFace turns such escapes back into characters, and faceUnicodeToUTF8Face decodes one
 * value. Further tests pin which escapes replaceFace leaves literal, how skin-tone modifiers
 * depend on the system version, and the palette layout. Every test uses the one singleton, so
 * DecodesOneValue sets a newer version again after lowering it.
 */
#include "liveroom/EmojiFaceHelper.h"

#include <gtest/gtest.h>

namespace {

// The source file's literals are UTF-8 bytes, so fromUtf8 gives the intended characters.
QString u(const char *utf8) { return QString::fromUtf8(utf8); }

struct EscapeCase {
    const char *name;
    QString text;
    QString escaped;
    QString shown; // what unescaping gives back (the text itself when null)
};

TEST(EmojiFaceHelper, EscapesEveryEmojiAndDecodesItBack)
{
    const QString england = u("\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE"
                              "\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF");
    // A case whose shown is {} holds a null QString, which makes the loop compare the unescaped
    // text with the original. Cases with the selector U+FE0F expect it dropped: "❤️" escapes to
    // just [0x02764] and comes back as the bare heart.
    const EscapeCase cases[] = {
        {"plain emoji", u("hi😄"), u("hi[0x1f604]"), {}},
        {"chinese untouched", u("你好, world"), u("你好, world"), {}},
        {"variation selector dropped", u("❤️"), u("[0x02764]"), u("❤")},
        {"keycap", u("1\u20E3"), u("[0x00031][0x020e3]"), {}},
        {"keycap with selector", u("1\uFE0F\u20E3"), u("[0x00031][0x020e3]"), u("1\u20E3")},
        {"skin tone", u("👍🏽"), u("[0x1f44d][0x1f3fd]"), {}},
        {"joined family", u("👨\u200D👩"), u("[0x1f468][0x0200d][0x1f469]"), {}},
        {"regional flag", u("🇨🇳"), u("[0x1f1e8][0x1f1f3]"), {}},
        {"tag flag", england, u("[0x1f3f4][0xe0067][0xe0062][0xe0065][0xe006e][0xe0067][0xe007f]"), {}},
        {"copyright sign", u("©2026"), u("[0x000a9]2026"), {}},
        {"mixed", u("a😄b❤c"), u("a[0x1f604]b[0x02764]c"), {}},
        // Found by fuzzing: here the segmentation parts the heart from its selector.
        {"selector parted from its emoji", u("\xe0\xb8\x8f \xe2\x9d\xa4\xef\xb8\x8f\x01 [0+\xe2\x83\xa2\xef\xbf\xbd"),
         u("\xe0\xb8\x8f [0x02764]\x01 [0+\xe2\x83\xa2\xef\xbf\xbd"),
         u("\xe0\xb8\x8f \xe2\x9d\xa4\x01 [0+\xe2\x83\xa2\xef\xbf\xbd")},
    };
    // shared() hands back one instance, so state set on it in one test is seen by the others.
    const EmojiFaceHelper &h = EmojiFaceHelper::shared();
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString escaped = h.faceReplaceHex(c.text);
        EXPECT_EQ(escaped, c.escaped);
        // Escapes are plain ASCII, so escaping again changes nothing.
        EXPECT_EQ(h.faceReplaceHex(escaped), escaped);
        // The escaped form is unescaped, not the original, so this checks the full round trip.
        EXPECT_EQ(h.replaceFace(escaped), c.shown.isNull() ? c.text : c.shown);
    }
}

TEST(EmojiFaceHelper, LeavesWhatIsNoCharacterAsWritten)
{
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"[0x1F604]", "[0x1F604]"},     // upper-case digits are no escape
        {"[0x1f6041]", "[0x1f6041]"},   // six digits are no escape
        {"[0x0041]", "[0x0041]"},       // nor are four
        {"[0x00041]", "A"},
        {"[0x00080]", "[0x00080]"},     // C1 control
        {"[0x0000a]x", "[0x0000a]x"},   // line feed stays escaped
        {"[0x0001b]", "[0x0001b]"},
        {"[0x0007f]", "[0x0007f]"},
        {"[0x0ffff]", "[0x0ffff]"},
        {"[0x0d83d]", "[0x0d83d]"},     // half a pair
        {"[0x0de04][0x0d83d]", "[0x0de04][0x0d83d]"},
        {"[0x0d83d][0x0de04]", "😄"},   // both halves escaped make the character
        {"[0x0d83d] [0x0de04]", "[0x0d83d] [0x0de04]"},
        {"[[0x1f604]]", "[😄]"},
        {"[0x1f604][0x1f604]", "😄😄"},
        {"[0xe0067]", "\xF3\xA0\x81\xA7"},
        {"[0x40000]", "\xF1\x80\x80\x80"},
    };
    // Only exact five-digit, lower-case escapes of characters that are not controls or U+FFFF
    // decode; surrogate halves decode only as an adjacent high-then-low pair.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EmojiFaceHelper::shared().replaceFace(u(c.text)), u(c.shown));
    }
    // Both checks are needed: QString equality treats null and empty strings as equal.
    EXPECT_EQ(EmojiFaceHelper::shared().replaceFace(QString()), QString(""));
    EXPECT_FALSE(EmojiFaceHelper::shared().replaceFace(QString()).isNull());
}

TEST(EmojiFaceHelper, DecodesOneValue)
{
    EmojiFaceHelper &h = EmojiFaceHelper::shared();
    EXPECT_EQ(h.faceUnicodeToUTF8Face(u("0x1f604")), u("😄"));
    EXPECT_EQ(h.faceUnicodeToUTF8Face(u("1f604")), u("😄"));
    EXPECT_EQ(h.faceUnicodeToUTF8Face(u("0x10ffff")), QString::fromUcs4(U"\U0010FFFF", 1));
    // Anything past U+10FFFF, the last code point, gives std::nullopt, as do non-hex digits and
    // empty input; the "0x" prefix is optional.
    EXPECT_EQ(h.faceUnicodeToUTF8Face(u("0x110000")), std::nullopt);
    EXPECT_EQ(h.faceUnicodeToUTF8Face(u("0xffffffff")), std::nullopt);
    EXPECT_EQ(h.faceUnicodeToUTF8Face(u("0xzz")), std::nullopt);
    EXPECT_EQ(h.faceUnicodeToUTF8Face(u("")), std::nullopt);
    EXPECT_EQ(h.faceUnicodeToUTF8Face(u("0x000e9")), u("é"));

    // Skin-tone modifiers are left out only on systems older than 8.4.
    EXPECT_EQ(h.replaceFace(u("[0x1f3fd]")), u("🏽"));
    // Changes the singleton's state: at 8.3 the modifier escape yields nothing, so only the thumb
    // is left.
    h.setSystemVersion(8.3);
    EXPECT_EQ(h.replaceFace(u("👍[0x1f3fd]")), u("👍"));
    // Later tests rely on modifiers decoding, as they do above.
    h.setSystemVersion(9.3);
}

TEST(EmojiFaceHelper, PaletteHasTwelveRowsOfSeven)
{
    // 84 cells are twelve rows of seven; 27, 55 and 83 are the last cells of rows 4, 8 and 12,
    // which hold empty strings.
    const QStringList &faces = EmojiFaceHelper::shared().getFaceArray();
    ASSERT_EQ(faces.size(), 84);
    EXPECT_EQ(faces[0], u("😄"));
    EXPECT_EQ(faces[3], faces[4]);
    EXPECT_EQ(faces[51], u("❤"));
    for (int i : {27, 55, 83})
        EXPECT_TRUE(faces[i].isEmpty()) << i;
    EXPECT_EQ(faces[82], u("☕"));
}

} // namespace
