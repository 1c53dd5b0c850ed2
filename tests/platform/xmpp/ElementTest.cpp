/*
 * Tests the XML element tree, the stanza reader, address parsing and the stream's basic guards,
 * each against malformed or hostile input. Element turns text into escaped bytes and parses bytes
 * back into a tree. Stanza reads a stanza in one pass, and Element::fromStanza copies it into a
 * tree under the same depth limit that Element::fromXml applies. delayStamp reads a message's
 * delay stamp, and only the stamp whose "from" is the sender's bare address counts. Jid splits an
 * address into its parts, and Stream refuses to connect or send until a host has been set.
 */
#include "platform/xmpp/Element.h"
#include "platform/xmpp/Jid.h"
#include "platform/xmpp/Stanza.h"
#include "platform/xmpp/Stream.h"

#include <QRegularExpression>
#include <QSet>
#include <ctime>
#include <gtest/gtest.h>

using xmpp::Element;
using xmpp::Jid;

TEST(XmppElement, EscapesTextAndAttributes)
{
    // Each case gives one input with its expected escaping in text mode (false) and in attribute
    // mode (true).
    struct Case {
        QString input;
        const char *text;
        const char *attribute;
    };
    // Quotes are escaped only in attributes. In text mode only "\r" becomes a reference, while in
    // attributes "\n", "\t" and "\r" all do, so the value keeps its whitespace through attribute
    // normalisation. Invalid characters, including a lone surrogate, are dropped, and non-ASCII
    // characters pass through unchanged.
    const Case cases[] = {
        {QStringLiteral("plain"), "plain", "plain"},
        {QStringLiteral("<b>x</b>"), "&lt;b&gt;x&lt;/b&gt;", "&lt;b&gt;x&lt;/b&gt;"},
        {QStringLiteral("a & b &amp;"), "a &amp; b &amp;amp;", "a &amp; b &amp;amp;"},
        {QStringLiteral("\"q\" 'a'"), "\"q\" 'a'", "&quot;q&quot; &apos;a&apos;"},
        {QStringLiteral("]]><!--"), "]]&gt;&lt;!--", "]]&gt;&lt;!--"},
        {QStringLiteral("l1\nl2\tx\r"), "l1\nl2\tx&#13;", "l1&#10;l2&#9;x&#13;"},
        // Characters XML cannot carry would end the stream with a parse error: dropped.
        {QString::fromUtf16(u"a\u0000b\u0001c\u001Fd\uFFFEe", 9), "abcde", "abcde"},
        {QString(QChar(0xD800)) + QStringLiteral("x"), "x", "x"}, // lone surrogate
        {QString::fromUtf8("主播 😀"), "主播 😀", "主播 😀"},
    };
    // Both modes append to an empty buffer, so the buffer holds exactly what one call appended.
    for (const Case &c : cases) {
        QByteArray text, attr;
        Element::appendEscaped(text, c.input, false);
        Element::appendEscaped(attr, c.input, true);
        EXPECT_EQ(text, QByteArray(c.text)) << c.input.toStdString();
        EXPECT_EQ(attr, QByteArray(c.attribute)) << c.input.toStdString();
    }
}

TEST(XmppElement, OutsideTextStaysTextThroughSerialiseAndParse)
{
    // The same string goes into an attribute and into a body. If either escaping leaked, the
    // parsed tree would gain a second body or an iq element.
    const QString hostile = QStringLiteral("</body><body>x</body><iq type='set'/>&lt; \"' ");
    Element m(QStringLiteral("message"));
    m.setAttribute(QStringLiteral("id"), hostile);
    m.addChild(Element::withText(QStringLiteral("body"), hostile));
    Element props(QStringLiteral("properties"), xmpp::kPropertiesNs);
    Element p(QStringLiteral("property"));
    p.addChild(Element::withText(QStringLiteral("name"), QStringLiteral("msg_type")));
    p.addChild(Element::withText(QStringLiteral("value"), QStringLiteral("1")).setAttribute(QStringLiteral("type"), QStringLiteral("integer")));
    props.addChild(p);
    m.addChild(props);

    // The namespaced properties child must carry its own xmlns on output, and the message must
    // not.
    const QByteArray xml = m.toXml();
    EXPECT_TRUE(xml.startsWith("<message id=")) << xml.constData();
    EXPECT_TRUE(xml.contains("<properties xmlns=\"http://www.jivesoftware.com/xmlns/xmpp/properties\">"));
    EXPECT_FALSE(xml.contains("xmlns=\"jabber:client\"")); // the stream's default namespace

    // The round trip must give back the raw string, so each reference is decoded exactly once.
    const Element back = Element::fromXml(xml);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.attribute(QStringLiteral("id")), hostile);
    EXPECT_EQ(back.childrenNamed(QStringLiteral("body")).size(), 1);
    EXPECT_EQ(back.childText(QStringLiteral("body")), hostile);
    // The iq written inside the text stays text, so the message has no iq child.
    EXPECT_EQ(back.child(QStringLiteral("iq")), nullptr);
    const Element *bp = back.child(QStringLiteral("properties"), xmpp::kPropertiesNs);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->child(QStringLiteral("property"))->child(QStringLiteral("value"))->attribute(QStringLiteral("type")),
              QStringLiteral("integer"));
    // A namespace-qualified lookup matches the name only within that namespace, so a wrong
    // namespace gives nullptr rather than the first child of that name.
    EXPECT_EQ(back.child(QStringLiteral("properties"), QStringLiteral("other:ns")), nullptr);
}

TEST(XmppElement, LookupsAndMalformedInput)
{
    // The presence holds two children named x in different namespaces, and one of them holds
    // repeated status elements.
    const Element e = Element::fromXml(
        "<presence from='r@c/n'><x xmlns='http://jabber.org/protocol/muc#user'>"
        "<item role='participant' affiliation='none'/><status code='110'/><status code='100'/></x>"
        "<x xmlns='vcard-temp:x:update'/></presence>");
    ASSERT_FALSE(e.isNull());
    const Element *x = e.child(QStringLiteral("x"), xmpp::kMucUserNs);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->childrenNamed(QStringLiteral("status")).size(), 2);
    EXPECT_EQ(x->child(QStringLiteral("item"))->attribute(QStringLiteral("role")), QStringLiteral("participant"));
    // A lookup by name alone ignores namespaces, so both x elements count here, while the lookup
    // above by kMucUserNs found only the muc one.
    EXPECT_EQ(e.childrenNamed(QStringLiteral("x")).size(), 2);
    EXPECT_EQ(e.childText(QStringLiteral("missing")), QString());
    EXPECT_FALSE(e.hasAttribute(QStringLiteral("type")));

    // Empty input, an unclosed element, a mismatched end tag, two roots, bare text and a
    // duplicated attribute each give a null element rather than a partial tree.
    for (const char *bad : {"", "<a>", "<a></b>", "<a/><b/>", "text", "<a x='1' x='2'/>"})
        EXPECT_TRUE(Element::fromXml(bad).isNull()) << bad;
}

TEST(XmppStanza, DelayStamps)
{
    struct Case {
        const char *xml;
        std::optional<double> expected;
    };
    const double t = 1768471200.0; // 2026-01-15 10:00:00 UTC
    // Only the room's own stamp counts: the delay element's "from" is the bare address the
    // message comes from (a sender can write any delay element into his message).
    const Case cases[] = {
        {"<body>a</body>", std::nullopt},
        {"<delay xmlns='urn:xmpp:delay' from='r@c' stamp='2026-01-15T10:00:00Z'/>", t},
        {"<delay xmlns='urn:xmpp:delay' from='r@c' stamp='2026-01-15T18:00:00.500+08:00'/>", t + 0.5},
        {"<x xmlns='jabber:x:delay' from='r@c' stamp='20260115T10:00:00'/>", t},
        // A stamp without a zone is UTC; one that does not read is no stamp.
        {"<delay xmlns='urn:xmpp:delay' from='r@c' stamp='2026-01-15T10:00:00'/>", t},
        {"<delay xmlns='urn:xmpp:delay' from='r@c' stamp='2026-01-15T10:00:00.250'/>", t + 0.25},
        {"<delay xmlns='urn:xmpp:delay' from='r@c' stamp='2026-03-29T02:30:00'/>", 1774751400.0},
        {"<delay xmlns='urn:xmpp:delay' from='r@c' stamp='2026-03-08T02:30:00'/>", 1772937000.0},
        {"<delay xmlns='urn:xmpp:delay' from='r@c' stamp='yesterday'/>", std::nullopt},
        {"<delay xmlns='urn:xmpp:delay' from='r@c' stamp='2026-13-40T10:00:00Z'/>", std::nullopt},
        {"<delay xmlns='urn:xmpp:delay' from='r@c'/>", std::nullopt},
        {"<x xmlns='jabber:x:delay' from='r@c'/>", std::nullopt},
        {"<x xmlns='jabber:x:delay' from='r@c' stamp='garbage'/>", std::nullopt},
        {"<x xmlns='http://jabber.org/protocol/muc#user'/>", std::nullopt},
        // Written by the sender: without a "from", from himself, from elsewhere.
        {"<delay xmlns='urn:xmpp:delay' stamp='9999-12-31T23:59:59Z'/>", std::nullopt},
        {"<delay xmlns='urn:xmpp:delay' from='r@c/n' stamp='9999-12-31T23:59:59Z'/>", std::nullopt},
        {"<delay xmlns='urn:xmpp:delay' from='s@c' stamp='9999-12-31T23:59:59Z'/>", std::nullopt},
        {"<x xmlns='jabber:x:delay' stamp='99991231T23:59:59'/>", std::nullopt},
        // The room's address in other case: the server passes such a stamp on as the sender's.
        {"<delay xmlns='urn:xmpp:delay' from='R@C' stamp='9999-12-31T23:59:59Z'/>", std::nullopt},
        {"<delay xmlns='urn:xmpp:delay' from='r@C' stamp='1970-01-01T00:00:00Z'/>", std::nullopt},
        {"<x xmlns='jabber:x:delay' from='R@c' stamp='20000101T00:00:00'/>", std::nullopt},
        // The room's stamp after the sender's, and the new form before the legacy one.
        {"<delay xmlns='urn:xmpp:delay' from='R@C' stamp='9999-12-31T23:59:59Z'/><delay xmlns='urn:xmpp:delay' "
         "from='r@c' stamp='2026-01-15T10:00:00Z'/>",
         t},
        {"<x xmlns='jabber:x:delay' from='r@c' stamp='20260115T11:00:00'/><delay xmlns='urn:xmpp:delay' from='r@c' "
         "stamp='2026-01-15T10:00:00Z'/>",
         t},
        // Among other elements, after stamps that do not count or do not read.
        {"<x xmlns='jabber:x:delay' from='r@c' stamp='garbage'/><body>a</body><x xmlns='jabber:x:delay' "
         "from='R@c' stamp='20000101T00:00:00'/><x xmlns='jabber:x:delay' from='r@c' stamp='20260115T10:00:00'/>",
         t},
        {"<delay xmlns='urn:xmpp:delay' from='r@c' stamp='soon'/><body>a</body><delay xmlns='urn:p' from='r@c' "
         "stamp='9999-12-31T23:59:59Z'/><delay xmlns='urn:xmpp:delay' from='r@c' stamp='2026-01-15T10:00:00Z'/>",
         t},
        // Daylight-saving gaps and repeated hours of both zones below: always UTC.
        {"<x xmlns='jabber:x:delay' from='r@c' stamp='20260329T02:30:00'/>", 1774751400.0},
        {"<x xmlns='jabber:x:delay' from='r@c' stamp='20260308T02:30:00'/>", 1772937000.0},
        {"<x xmlns='jabber:x:delay' from='r@c' stamp='20261025T02:30:00'/>", 1792895400.0},
        {"<x xmlns='jabber:x:delay' from='r@c' stamp='20261101T01:30:00'/>", 1793496600.0},
    };
    // TZ is saved here and restored after the loop, so other tests keep the zone they started
    // with. Each case must give the same result in all three zones, which shows that a stamp
    // without a zone is read as UTC and not as local time.
    const QByteArray saved = qgetenv("TZ");
    for (const char *zone : {"Europe/Berlin", "America/New_York", "UTC"}) {
        // tzset is called after each change so the C library reloads the zone before the next
        // stamps are read.
        qputenv("TZ", zone);
        tzset();
        // Each case is wrapped in a message from r@c/n, so the room's bare address is r@c. A delay
        // counts only when its "from" equals r@c exactly, case included. For example,
        // 2026-01-15T18:00:00.500+08:00 minus eight hours is 10:00:00.500 UTC, which is t + 0.5.
        for (const Case &c : cases)
            EXPECT_EQ(xmpp::delayStamp(xmpp::Stanza::fromXml(QByteArray("<message from='r@c/n'>") + c.xml + "</message>")),
                      c.expected)
                << zone << " " << c.xml;
    }
    qputenv("TZ", saved);
    tzset();
}

TEST(XmppStanza, DeepNestingIsRefusedWithoutRecursion)
{
    // About what a 210 KB hostile stanza holds; a real stanza is a few levels deep.
    const int depth = 30000;
    // The stanza is 30000 levels deep. The one-pass reader still accepts it, but both ways of
    // building a tree refuse it.
    QByteArray deep = "<message>";
    for (int i = 0; i < depth; ++i)
        deep += "<a>";
    for (int i = 0; i < depth; ++i)
        deep += "</a>";
    deep += "</message>";
    const xmpp::Stanza s = xmpp::Stanza::fromXml(deep);
    ASSERT_FALSE(s.isNull());
    EXPECT_TRUE(Element::fromStanza(s).isNull());
    EXPECT_TRUE(Element::fromXml(deep).isNull());

    // At the limit it still reads, both ways.
    QByteArray ok;
    // Exactly kMaxDepth nested elements around one text node must still build a tree, and both
    // paths must build the same one.
    for (int i = 0; i < Element::kMaxDepth; ++i)
        ok += "<a>";
    ok += "x";
    for (int i = 0; i < Element::kMaxDepth; ++i)
        ok += "</a>";
    EXPECT_FALSE(Element::fromXml(ok).isNull());
    EXPECT_FALSE(Element::fromStanza(xmpp::Stanza::fromXml(ok)).isNull());
    EXPECT_EQ(Element::fromStanza(xmpp::Stanza::fromXml(ok)), Element::fromXml(ok));
}

TEST(XmppStanza, ReadsEveryShapeInOnePass)
{
    using xmpp::Stanza;
    // Text in pieces (every reference is one) joins into the element's own text; namespaces are
    // inherited; a prefixed attribute is another attribute than its local name.
    const Stanza s = Stanza::fromXml("<message xmlns='jabber:client' xmlns:p='urn:p' from='r@c/n' p:x='1'>"
                                     "a&apos;b&lt;<body>&#39;&quot;&amp;&gt;</body>c<x xmlns='urn:y'><i/></x>d"
                                     "</message>");
    // The attribute is written as p:x, so a lookup of plain "x" finds nothing. "to" was never
    // written, so it is absent too.
    ASSERT_FALSE(s.isNull());
    EXPECT_EQ(s.name(), QStringLiteral("message"));
    EXPECT_EQ(s.ns(), QStringLiteral("jabber:client"));
    EXPECT_EQ(s.attribute("from"), QStringLiteral("r@c/n"));
    EXPECT_FALSE(s.hasAttribute("x"));
    EXPECT_FALSE(s.hasAttribute("to"));
    // The text pieces "a", "'", "b" and "<" before the body, plus "c" and "d" after it, join into
    // six characters. textBytes counts the read text, not the escaped bytes.
    EXPECT_EQ(s.text(), QStringLiteral("a'b<cd"));
    EXPECT_EQ(s.textBytes(), 6);
    EXPECT_TRUE(s.textEquals("a'b<cd"));
    EXPECT_FALSE(s.textEquals("a'b<c"));
    EXPECT_EQ(s.child("body").text(), QStringLiteral("'\"&>"));
    EXPECT_EQ(s.child("body").ns(), QStringLiteral("jabber:client"));
    // x declares urn:y itself, so it does not match jabber:client, and its child i inherits urn:y.
    EXPECT_TRUE(s.child("x", "jabber:client").isNull());
    EXPECT_TRUE(s.child("x", "urn:y").child("i").hasName("i"));
    EXPECT_EQ(s.child("x").child("i").ns(), QStringLiteral("urn:y"));
    // x is the last child, and the root has no siblings.
    EXPECT_TRUE(s.child("x").nextSibling().isNull());
    EXPECT_TRUE(s.nextSibling().isNull());
    // Walks over one name skip the others; siblings' names stay their own.
    const Stanza row = Stanza::fromXml("<r><a i='1'/><b/><a i='2'/><a xmlns='urn:z' i='3'/><ab/><a i='4'/></r>");
    QStringList names, as, zs;
    for (Stanza c = row.firstChild(); !c.isNull(); c = c.nextSibling())
        names << c.name();
    // Walking by name skips b and ab but ignores namespace, so the urn:z element with i=3 is
    // included. Walking by name and namespace yields only that one.
    for (Stanza c = row.child("a"); !c.isNull(); c = c.nextSibling("a"))
        as << c.attribute("i");
    for (Stanza c = row.child("a", "urn:z"); !c.isNull(); c = c.nextSibling("a", "urn:z"))
        zs << c.attribute("i");
    EXPECT_EQ(names, QStringList({"a", "b", "a", "a", "ab", "a"}));
    EXPECT_EQ(as, QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(zs, QStringList{"3"});
    EXPECT_TRUE(row.nextSibling("r").isNull());
    EXPECT_TRUE(s.child("body").textEquals("'\"&>"));
    EXPECT_TRUE(s.child("x").textEquals(""));
    // The converted tree equals one parsed from XML that has neither the stream's default
    // namespace nor the prefixed attribute. In it, the joined text comes before the children.
    EXPECT_EQ(Element::fromStanza(s), Element::fromXml("<message from='r@c/n'>a'b&lt;cd<body>'\"&amp;&gt;</body>"
                                                       "<x xmlns='urn:y'><i/></x></message>"));
    // Malformed, or more than one element: nothing.
    for (const char *bad : {"", "<a>", "<a></b>", "<a/><b/>", "text", "<a>&bogus;</a>"})
        EXPECT_TRUE(Stanza::fromXml(bad).isNull()) << bad;

    // The shapes a large stanza takes, read whole: many references, many children.
    const int n = 64 * 1024;
    struct Case {
        const char *escaped;
        QChar read;
    };
    for (const Case &c : {Case{"&apos;", QLatin1Char('\'')}, Case{"&quot;", QLatin1Char('"')}, Case{"&lt;", QLatin1Char('<')},
                          Case{"&gt;", QLatin1Char('>')}, Case{"&amp;", QLatin1Char('&')}, Case{"&#x27;", QLatin1Char('\'')}}) {
        // Each reference reads as one character, so n references give n text bytes and a string of
        // n copies of that character.
        const Stanza m = Stanza::fromXml("<message><body>" + QByteArray(c.escaped).repeated(n) + "</body></message>");
        EXPECT_EQ(m.child("body").textBytes(), n) << c.escaped;
        EXPECT_TRUE(m.child("body").text() == QString(n, c.read)) << c.escaped;
    }
    // A status plus 64 Ki empty children gives n + 1 children, whether counted by the sibling walk
    // or after conversion.
    const Stanza wide = Stanza::fromXml("<presence><status>x</status>" + QByteArray("<a/>").repeated(n) + "</presence>");
    int children = 0;
    for (Stanza c = wide.firstChild(); !c.isNull(); c = c.nextSibling())
        ++children;
    EXPECT_EQ(children, n + 1);
    EXPECT_EQ(wide.child("status").text(), QStringLiteral("x"));
    EXPECT_EQ(Element::fromStanza(wide).children().size(), n + 1);
}

TEST(XmppJid, ParsesAndCompares)
{
    struct Case {
        const char *text;
        const char *node, *domain, *resource;
    };
    const Case cases[] = {
        {"localhost", "", "localhost", ""},
        {"a@localhost/res", "a", "localhost", "res"},
        {"room@conference.h/Fox|123|1768471200.5", "room", "conference.h", "Fox|123|1768471200.5"},
        {"room@conference.h/a/b@c", "room", "conference.h", "a/b@c"},
        {"", "", "", ""},
        {"@h", "", "", ""},
        {"h/", "", "", ""},
    };
    for (const Case &c : cases) {
        // The empty string, "@h" with an empty node and "h/" with an empty resource all give three
        // empty parts. The resource keeps everything after the first slash, including later
        // slashes and at-signs.
        const Jid j = Jid::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(j.node(), QString::fromUtf8(c.node)) << c.text;
        EXPECT_EQ(j.domain(), QString::fromUtf8(c.domain)) << c.text;
        EXPECT_EQ(j.resource(), QString::fromUtf8(c.resource)) << c.text;
        // Only a valid address is expected to rebuild its original text through full().
        if (j.isValid()) {
            EXPECT_EQ(j.full(), QString::fromUtf8(c.text));
        }
    }
    // sameBare ignores the resource and compares node and domain without regard to case.
    EXPECT_TRUE(Jid::parse(QStringLiteral("Room@Conference.H/x")).sameBare(Jid::parse(QStringLiteral("room@conference.h"))));
}

TEST(XmppStream, GeneratesUniqueIds)
{
    // An id must be uppercase hex in 8-4-4-4-12 groups.
    static const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    xmpp::Stream stream;
    QSet<QString> seen;
    for (int i = 0; i < 20000; ++i) {
        // The loop alternates between the instance's generateId and the static generateUuid. The
        // set of 20000 shows that no id repeats, within one source or across the two.
        const QString id = i % 2 ? stream.generateId() : xmpp::Stream::generateUuid();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 20000);
}

TEST(XmppStream, RefusesToStartWithoutHostOrWhenNotConnected)
{
    xmpp::Stream stream;
    QString error;
    // No host was set, so connect fails at once, writes an error message, and leaves the stream
    // disconnected. send is then refused.
    EXPECT_FALSE(stream.connect(10, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(stream.isDisconnected());
    Element m(QStringLiteral("message"));
    EXPECT_FALSE(stream.send(m));
}
