// The chat stream's reader on its own: names read in their namespace, long tokens read in a
// bounded number of expat calls whatever the pieces they arrive in, no DTD, and hooks that are
// taken whole or not at all.
#include "platform/xmpp/Stanza.h"
#include "platform/xmpp/StanzaTree.h"

#include <gtest/gtest.h>
#include <expat.h>
#include <string>

using namespace xmpp;

namespace {

const std::string kHeader = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                            "xmlns:stream='http://etherx.jabber.org/streams' id='s' from='c' version='1.0'>";

// Feeds `bytes` in pieces of `piece` bytes; the stanzas read.
std::vector<Stanza> readInPieces(LocalStanzaStream &s, const std::string &bytes, size_t piece)
{
    for (size_t at = 0; at < bytes.size() && !s.failed(); at += piece)
        s.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    return s.take();
}

TEST(XmppStanzaReader, AnAttributeInANamespaceIsNeverTheStanzasOwn)
{
    // Whatever its prefix, its URI (the stanza's own included) and where it is written, "p:from"
    // is not "from"; a default namespace does not apply to attributes.
    struct Case {
        const char *attributes;
        const char *from; // the stanza's own, or null when it has none
    };
    const Case cases[] = {
        {"xmlns:p='urn:a' p:from='r@c' from='r@c/Eve'", "r@c/Eve"},
        {"xmlns:p='urn:a' from='r@c/Eve' p:from='r@c'", "r@c/Eve"},
        {"xmlns:p='urn:a' xmlns:q='urn:b' p:from='r@c' q:from='r@c/Bob' from='r@c/Eve'", "r@c/Eve"},
        {"xmlns:q='jabber:client' q:from='r@c' from='r@c/Eve'", "r@c/Eve"},
        {"xml:from='r@c' from='r@c/Eve'", "r@c/Eve"},
        {"xmlns:p='urn:a' p:from='r@c'", nullptr},
        {"from='r@c/Eve'", "r@c/Eve"},
    };
    for (const Case &c : cases) {
        const std::string message = std::string("<message ") + c.attributes +
                                    " type='groupchat' id='1'><body>hi</body>"
                                    "<delay xmlns='urn:xmpp:delay' xmlns:d='urn:d' d:from='r@c' d:stamp='9999-12-31T23:59:59Z' "
                                    "stamp='2026-01-01T00:00:00Z'/></message>";
        LocalStanzaStream stream;
        const auto read = readInPieces(stream, kHeader + message, 4096);
        ASSERT_EQ(read.size(), 1u) << c.attributes;
        const Stanza &m = read[0];
        EXPECT_EQ(m.hasAttribute("from"), c.from != nullptr) << c.attributes;
        EXPECT_EQ(m.attribute("from"), QString::fromUtf8(c.from)) << c.attributes;
        EXPECT_EQ(m.attribute("type"), QStringLiteral("groupchat"));
        // The delay's own "from" is missing: no stamp is vouched for, the namespaced one least.
        EXPECT_EQ(m.child("delay").attribute("stamp"), QStringLiteral("2026-01-01T00:00:00Z"));
        EXPECT_FALSE(delayStamp(m).has_value()) << c.attributes;
        // The same through the one-element reader, and a copy keeps only the stanza's own.
        const Stanza one = Stanza::fromXml(QByteArray::fromStdString(message));
        EXPECT_EQ(one.attribute("from"), QString::fromUtf8(c.from)) << c.attributes;
        const Element copy = Element::fromStanza(m);
        EXPECT_EQ(copy.attribute(QStringLiteral("from")), QString::fromUtf8(c.from)) << c.attributes;
        EXPECT_EQ(copy.attributes().size(), c.from ? 3 : 2) << c.attributes;
    }
    // The room's stamp in no namespace reads.
    LocalStanzaStream stream;
    const auto read = readInPieces(stream, kHeader + "<message from='r@c/Eve' xmlns:p='urn:a' p:stamp='x'><delay "
                                                     "xmlns='urn:xmpp:delay' from='r@c' stamp='2026-01-01T00:00:00Z'/></message>",
                                   4096);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(delayStamp(read[0]), 1767225600.0);
}

// One stanza holding one long token of each shape, read in `piece`-byte reads.
struct LongToken {
    const char *name;
    std::string stanza;
};

std::vector<LongToken> longTokens(size_t n)
{
    const std::string big(n, 'a');
    std::string many;
    for (size_t i = 0; many.size() < n; ++i)
        many += " a" + std::to_string(i) + "=''";
    return {
        {"attribute value", "<message from='r@c/a' x='" + big + "'><body>v</body></message>"},
        {"attribute value of '>'", "<message from='r@c/a' x='" + std::string(n, '>') + "'><body>v</body></message>"},
        {"attribute name", "<message from='r@c/a' " + big + "='1'><body>v</body></message>"},
        {"element name", "<message from='r@c/a'><body>v</body><" + big + "/></message>"},
        {"element name, open and closed", "<message from='r@c/a'><body>v</body><" + big + "></" + big + "></message>"},
        {"many attributes", "<message from='r@c/a'" + many + "><body>v</body></message>"},
        {"comment", "<message from='r@c/a'><!--" + big + "--><body>v</body></message>"},
        {"processing instruction", "<message from='r@c/a'><?p " + std::string(n, '>') + "?><body>v</body></message>"},
    };
}

TEST(XmppStanzaReader, ALongTokenTakesExpatABoundedNumberOfCallsInAnyPieces)
{
    // expat 2.5 scans an unfinished token again at every call: held back until it may end, a token
    // takes expat a few calls, not one per 4 KiB read: held in pieces (1 MiB), in expat's own
    // buffer (3 MiB), and past the most room taken there at once (9 MiB, a reader without bounds).
    const size_t n = 1024 * 1024;
    for (const auto &[size, pieces] : {std::pair{n, std::vector<size_t>{4096, 1000, 65536}},
                                       std::pair{3 * n, std::vector<size_t>{4096, 200000}},
                                       std::pair{9 * n, std::vector<size_t>{65536}}}) {
        for (const LongToken &t : longTokens(size)) {
            for (size_t piece : pieces) {
                LocalStanzaStream stream;
                const auto read = readInPieces(stream, kHeader + t.stanza + "<message from='r@c/b'><body>after</body></message>", piece);
                ASSERT_FALSE(stream.failed()) << t.name << " " << stream.reader()->refusalText();
                ASSERT_EQ(read.size(), 2u) << t.name << " of " << size << " in pieces of " << piece;
                EXPECT_EQ(read[0].child("body").text(), QStringLiteral("v"));
                EXPECT_EQ(read[1].child("body").text(), QStringLiteral("after"));
                const uint64_t calls = stream.reader()->parseCalls();
                EXPECT_LE(stream.reader()->expatCalls(), 8u) << t.name << " of " << size << " in pieces of " << piece << ": " << calls;
                EXPECT_EQ(stream.reader()->heldBytes(), 0u);
            }
        }
    }
    // What the token says survives the holding.
    LocalStanzaStream stream;
    const auto read = readInPieces(stream, kHeader + longTokens(n)[0].stanza, 4096);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].attribute("x").size(), qsizetype(n));
}

TEST(XmppStanzaReader, TokensAsLongAsTheBoundAdmitsReadBackToBackInAnyPieces)
{
    // The bytes that end one token and begin the next stanza come in one read: only the unfinished
    // token's own bytes count against the bound. Held in pieces (256 KiB), and in expat's buffer
    // (the stream's cap) with reads past the room left for the one that ends it.
    for (const auto &[bound, longestRead, rounds] : {std::tuple{size_t(256 * 1024), 4096u, 8}, std::tuple{size_t(6307840), 200000u, 3}}) {
        const std::string head = "<message from='r@c/a'";
        const std::string big(bound - 200, 'n');
        const std::string both = head + " x='" + big + "'><body>1</body></message>" + head + " " + big + "='1'><body>2</body></message>";
        uint32_t seed = 1;
        for (int round = 0; round < rounds; ++round) {
            LocalStanzaStream stream;
            stream.reader()->setBounds(1000, 1000, bound);
            ASSERT_TRUE(stream.feed(kHeader));
            for (size_t at = 0; at < both.size() && !stream.failed();) {
                seed = seed * 1103515245 + 12345;
                const size_t n = std::min<size_t>(1 + (seed >> 8) % longestRead, both.size() - at);
                stream.feed(both.data() + at, n);
                at += n;
            }
            EXPECT_FALSE(stream.failed()) << bound << " " << round << " " << stream.reader()->refusalText();
            EXPECT_EQ(stream.take().size(), 2u) << bound << " " << round;
        }
    }
}

TEST(XmppStanzaReader, ACompleteStanzaIsNeverHeldBack)
{
    // Each piece that ends a stanza delivers it at once, however long its tokens were, and a
    // stanza split anywhere (one byte at a time) reads the same.
    const std::string stanza = "<message from='r@c/a' x='" + std::string(300000, 'q') + "'><body>v</body></message>";
    for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
        LocalStanzaStream stream;
        ASSERT_TRUE(stream.feed(kHeader));
        const std::string twice = stanza + stanza;
        size_t delivered = 0;
        for (size_t at = 0; at < twice.size(); at += piece) {
            const size_t len = std::min(piece, twice.size() - at);
            ASSERT_TRUE(stream.feed(twice.data() + at, len));
            delivered += stream.take().size();
            // Once a stanza's last byte is in, it is out.
            EXPECT_EQ(delivered, (at + len) / stanza.size()) << piece << " at " << at;
            if ((at + len) % stanza.size() == 0) {
                EXPECT_EQ(stream.reader()->heldBytes(), 0u);
            }
        }
        EXPECT_EQ(delivered, 2u);
    }
}

TEST(XmppStanzaReader, ADtdOrAnEntityEndsTheStreamUnexpanded)
{
    const std::string lol = "<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
                            "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>";
    const std::string open = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s' "
                             "from='c' version='1.0'>";
    struct Case {
        const char *name;
        std::string bytes;
        const char *refusal; // null: read
    };
    const Case cases[] = {
        {"a DOCTYPE with entities, used", "<?xml version='1.0'?><!DOCTYPE stream [" + lol + "]>" + open +
                                              "<message><body>&d;</body></message>", "restricted-xml"},
        {"a plain DOCTYPE", "<!DOCTYPE stream>" + open + "<message><body>x</body></message>", "restricted-xml"},
        {"a DOCTYPE with an external subset", "<!DOCTYPE stream SYSTEM 'file:///etc/passwd'>" + open, "restricted-xml"},
        {"an undefined entity", kHeader + "<message><body>&lol;</body></message>", "restricted-xml"},
        {"an undefined entity in an attribute", kHeader + "<message x='&lol;'><body>x</body></message>", "restricted-xml"},
        {"XML's five and character references", kHeader + "<message x='&amp;&#x41;'><body>&lt;&gt;&amp;&apos;&quot;&#66;</body></message>",
         nullptr},
    };
    for (const Case &c : cases) {
        for (size_t piece : {size_t(1), size_t(4096)}) {
            LocalStanzaStream stream;
            const auto read = readInPieces(stream, c.bytes, piece);
            if (!c.refusal) {
                ASSERT_EQ(read.size(), 1u) << c.name;
                EXPECT_EQ(read[0].child("body").text(), QStringLiteral("<>&'\"B"));
                EXPECT_EQ(read[0].attribute("x"), QStringLiteral("&A"));
                continue;
            }
            EXPECT_TRUE(read.empty()) << c.name;
            EXPECT_TRUE(stream.failed()) << c.name;
            EXPECT_STREQ(stream.reader()->refusal(), c.refusal) << c.name << " " << stream.reader()->refusalText();
        }
    }
}

TEST(XmppStanzaReader, TheStanzaCapCountsDecodedTextAndHeldBytes)
{
    // Past the byte bound, in text, in attributes, or still unfinished: refused.
    for (const std::string &stanza :
         {"<message><body>" + std::string(5000, 'x') + "</body></message>", "<message x='" + std::string(5000, 'x') + "'/>",
          "<message><body>" + std::string(1000, 'x') + "</body><body>" + std::string(1000, 'y') + "</body>" +
              "<body>" + std::string(1000, 'z') + "</body></message>",
          "<message x='" + std::string(100000, 'x')}) {
        LocalStanzaStream stream;
        stream.reader()->setBounds(1000, 1000, 2500);
        readInPieces(stream, kHeader + stanza, 512);
        EXPECT_TRUE(stream.failed()) << stanza.substr(0, 40);
        EXPECT_STREQ(stream.reader()->refusal(), "policy-violation");
        EXPECT_LE(stream.reader()->heldBytes(), 2500u);
    }
    LocalStanzaStream within;
    within.reader()->setBounds(1000, 1000, 2500);
    EXPECT_EQ(readInPieces(within, kHeader + "<message><body>" + std::string(2000, 'x') + "</body></message>", 512).size(), 1u);
}

// libstrophe's handlers, as the reader sees them: they record what they are given.
struct Strophe {
    int starts = 0;
    int texts = 0;
    static void start(void *ud, const char *, const char **) { ++static_cast<Strophe *>(ud)->starts; }
    static void end(void *, const char *) {}
    static void text(void *ud, const char *, int) { ++static_cast<Strophe *>(ud)->texts; }
};

TEST(XmppStanzaReader, AParserIsTakenOnlyWithAllItsHooks)
{
    static const XML_Char kSeparator[] = {'\xff', '\0'};
    // A set-up that skips one hook (the text handler set another way): no reader, the reason
    // said, and the parser left to its own handlers, which get their own user data.
    Strophe strophe;
    XML_Parser parser = nullptr;
    const auto reader = StanzaReader::adopt([&] {
        parser = XML_ParserCreate_MM(nullptr, nullptr, kSeparator);
        XML_SetUserData(parser, &strophe);
        XML_SetElementHandler(parser, &Strophe::start, &Strophe::end);
    });
    EXPECT_EQ(reader, nullptr);
    EXPECT_NE(StanzaReader::adoptionFailure().find("text handler"), std::string::npos) << StanzaReader::adoptionFailure();
    XML_SetCharacterDataHandler(parser, &Strophe::text);
    const std::string bytes = kHeader + "<message><body>x</body></message>";
    ASSERT_EQ(XML_Parse(parser, bytes.data(), int(bytes.size()), XML_FALSE), XML_STATUS_OK);
    EXPECT_EQ(strophe.starts, 3);
    EXPECT_EQ(strophe.texts, 1);
    XML_ParserFree(parser);

    // A parser made outside adopt() is not taken either.
    Strophe other;
    parser = XML_ParserCreate_MM(nullptr, nullptr, kSeparator);
    XML_SetUserData(parser, &other);
    XML_SetElementHandler(parser, &Strophe::start, &Strophe::end);
    XML_SetCharacterDataHandler(parser, &Strophe::text);
    ASSERT_EQ(XML_Parse(parser, bytes.data(), int(bytes.size()), XML_FALSE), XML_STATUS_OK);
    EXPECT_EQ(other.starts, 3);
    XML_ParserFree(parser);

    // All of them: taken, and a reset (a new stream) takes it again only once they are all set anew.
    Strophe taken;
    const auto whole = StanzaReader::adopt([&] {
        parser = XML_ParserCreate_MM(nullptr, nullptr, kSeparator);
        XML_SetUserData(parser, &taken);
        XML_SetElementHandler(parser, &Strophe::start, &Strophe::end);
        XML_SetCharacterDataHandler(parser, &Strophe::text);
    });
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(XML_Parse(parser, bytes.data(), int(bytes.size()), XML_FALSE), XML_STATUS_OK);
    EXPECT_EQ(taken.starts, 3); // the stream, then the stanza whole: message and body
    XML_ParserReset(parser, nullptr);
    XML_SetUserData(parser, &taken);
    XML_SetElementHandler(parser, &Strophe::start, &Strophe::end);
    // libstrophe is not told (it would answer and read on): the refusal ends the stream.
    EXPECT_EQ(XML_Parse(parser, bytes.data(), int(bytes.size()), XML_FALSE), XML_STATUS_OK);
    EXPECT_STREQ(whole->refusal(), "undefined-condition");
    EXPECT_EQ(taken.starts, 3); // nothing of the unhooked parse reached libstrophe's handlers
    XML_ParserFree(parser);
}

} // namespace
