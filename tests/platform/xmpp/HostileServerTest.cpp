// The stream against a scripted server that sends what a real one would not.
#include "platform/core/Scheduler.h"
#include "platform/xmpp/Reconnect.h"
#include "platform/xmpp/Stream.h"
#include "tests/support/EndlessHttpServer.h"
#include "tests/support/FakeChatServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

using namespace xmpp;
using testsupport::waitUntil;

namespace {

struct Recorder : public QObject, public StreamDelegate {
    void streamDidDisconnect(Stream *, const StreamError &e) override
    {
        ++disconnects;
        lastError = e;
    }
    void streamDidReceiveMessageStanza(Stream *, const Stanza &m) override
    {
        read.push_back({m.child("body").text(), childCount(m)});
        const Element e = Element::fromStanza(m);
        if (!e.isNull())
            messages << e.childText(QStringLiteral("body"));
    }
    void streamDidReceivePresence(Stream *, const Stanza &p) override
    {
        presences.push_back({p.child("status").text(), childCount(p)});
    }
    static int childCount(const Stanza &s)
    {
        int n = 0;
        for (Stanza c = s.firstChild(); !c.isNull(); c = c.nextSibling())
            ++n;
        return n;
    }
    int disconnects = 0;
    StreamError lastError;
    QStringList messages; // as copied into element trees
    // Every message as read, and every presence: its body or status, and its child elements.
    std::vector<std::pair<QString, int>> read;
    std::vector<std::pair<QString, int>> presences;
};

struct Connected {
    explicit Connected(const QString &host = QStringLiteral("127.0.0.1"))
    {
        EXPECT_TRUE(server.start());
        stream = std::make_unique<Stream>();
        stream->setHostName(host);
        stream->setHostPort(server.port());
        stream->setMyJid(Jid(QString(), server.domain()));
        stream->addDelegate(core::Weak<StreamDelegate>(&record, &record));
    }
    // Waits for the login or the stream's end, whichever comes first.
    bool login()
    {
        return stream->connect(10) && waitUntil([&] { return stream->isAuthenticated() || record.disconnects > 0; }) &&
               stream->isAuthenticated();
    }

    testsupport::FakeChatServer server;
    Recorder record;
    std::unique_ptr<Stream> stream;
};

// What we write when we end the stream.
QByteArray streamEnd(const char *condition)
{
    return QByteArray("<stream:error><") + condition +
           " xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>";
}

// After `bad` the stream ends with `condition` written to the server, no line after it is read,
// and the reconnection rejoins on its first attempt.
void expectEndedAndRejoined(const QByteArray &bad, const char *condition, const char *why, qint64 *refusedBytes = nullptr)
{
    Connected c;
    Reconnect reconnect;
    reconnect.activate(c.stream.get());
    ASSERT_TRUE(c.login()) << why;
    c.server.write("<message from='r@c/a'><body>before</body></message>");
    ASSERT_TRUE(waitUntil([&] { return c.record.messages.size() == 1; })) << why;
    // A tail far larger than what the sockets between us buffer: the stream stops reading at the fault.
    const QByteArray tail = QByteArray("<message from='r@c/a'><body>after</body></message>").repeated(512 * 1024);
    c.server.write(bad + tail);
    ASSERT_TRUE(waitUntil([&] { return c.record.disconnects == 1; }, 60000)) << why;
    EXPECT_EQ(c.record.lastError.kind, StreamError::Kind::Stream) << why;
    EXPECT_EQ(c.record.lastError.condition, QString::fromLatin1(condition)) << why;
    EXPECT_TRUE(c.record.lastError.endedByUs) << why;
    EXPECT_EQ(c.record.messages, QStringList{QStringLiteral("before")}) << why;
    EXPECT_TRUE(c.stream->isDisconnected()) << why;
    ASSERT_TRUE(waitUntil([&] { return c.server.closedConnections() == 1; })) << why;
    const QByteArray said = c.server.received();
    EXPECT_TRUE(said.endsWith(streamEnd(condition))) << why << ": " << said.right(200).constData();
    EXPECT_EQ(said.count("<stream:error>"), 1) << why;
    EXPECT_LT(c.server.written(), bad.size() + tail.size()) << why;
    if (refusedBytes)
        *refusedBytes = c.record.lastError.refusedStanzaBytes;

    // The drop is a drop like any other: the reconnection's first attempt logs in again.
    c.server.dropUnwritten();
    EXPECT_TRUE(reconnect.isReconnecting()) << why;
    core::Scheduler::shared().advance(2.0);
    ASSERT_TRUE(waitUntil([&] { return c.stream->isAuthenticated(); })) << why;
    EXPECT_EQ(c.server.connections(), 2) << why;
    c.server.write("<message from='r@c/a'><body>again</body></message>");
    ASSERT_TRUE(waitUntil([&] { return c.record.messages.size() == 2; })) << why;
    EXPECT_EQ(c.record.messages.back(), QStringLiteral("again")) << why;
}

// Closes the connection on one stanza; true when it closed as refused, after `before` was read.
void expectRefused(const QByteArray &stanza, const char *why, qint64 minBytes, qint64 maxBytes)
{
    qint64 refused = 0;
    expectEndedAndRejoined(stanza, "policy-violation", why, &refused);
    EXPECT_GE(refused, minBytes) << why;
    EXPECT_LE(refused, maxBytes) << why;
}

TEST(XmppHostileServer, AStanzaPastABoundClosesTheConnectionInsteadOfBeingParsed)
{
    const QByteArray head = "<message from='r@c/a'><body>x</body>";
    // Past the size: one start tag, 7 MB long.
    expectRefused("<message from='r@c/a' a='" + QByteArray(7 * 1024 * 1024, 'y') + "'/>", "size",
                  Stream::kMaxStanzaBytes, Stream::kMaxStanzaBytes + 64 * 1024);
    // More elements or attributes than a server's largest stanza can hold: refused once past them,
    // after about a mebibyte of the 4 MB.
    expectRefused(head + QByteArray("<a/>").repeated(1024 * 1024) + "</message>", "children",
                  Stream::kMaxStanzaElements * 4 - 64 * 1024, Stream::kMaxStanzaElements * 4 + 64 * 1024);
    expectRefused(head + QByteArray("<a b=''/>").repeated(512 * 1024) + "</message>", "attributes",
                  Stream::kMaxStanzaAttributes * 9 - 64 * 1024, Stream::kMaxStanzaAttributes * 9 + 64 * 1024);
}

TEST(XmppHostileServer, InputThatDoesNotParseEndsTheStreamAndTheViewerRejoins)
{
    // libstrophe alone answers these with an error of its own and keeps reading a stream whose
    // parser has stopped: the viewer looked joined and never heard a line again.
    expectEndedAndRejoined("<message from='r@c/a'><body>\xff\xfe</body></message>", "not-well-formed", "invalid UTF-8");
    expectEndedAndRejoined(QByteArray("<message from='r@c/a'><body>a\0b</body></message>", 45), "not-well-formed",
                           "a NUL");
    expectEndedAndRejoined("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                           "xmlns:stream='http://etherx.jabber.org/streams' id='again' from='localhost' version='1.0'>",
                           "not-well-formed", "a second stream header");
    // Without the XML declaration it parses, as an element that would hold every later stanza.
    expectEndedAndRejoined("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
                           "id='again' from='localhost' version='1.0'>",
                           "unsupported-stanza-type", "a second stream header without its declaration");
}

TEST(XmppHostileServer, AServerThatEndsEverySessionAtOnceIsRejoinedLessAndLessOften)
{
    Connected c;
    Reconnect reconnect;
    reconnect.activate(c.stream.get());
    ASSERT_TRUE(c.login());
    // Each login meets a parse error at once: the waits double from the usual 2 s up to the
    // 20 s interval, then a session that lasts brings the usual wait back.
    const double waits[] = {2, 4, 8, 16, 20, 20};
    int connections = 1;
    for (double wait : waits) {
        c.server.write("<message from='r@c/a'><body>\xff</body></message>");
        ASSERT_TRUE(waitUntil([&] { return c.stream->isDisconnected() && reconnect.isReconnecting(); })) << wait;
        c.server.dropUnwritten();
        core::Scheduler::shared().advance(wait - 0.5);
        EXPECT_TRUE(c.stream->isDisconnected()) << "attempted before " << wait << " s";
        core::Scheduler::shared().advance(0.5);
        // The login's notice reaches the reconnection too, before the clock moves on.
        ASSERT_TRUE(waitUntil([&] { return c.stream->isAuthenticated() && !reconnect.isReconnecting(); })) << wait;
        EXPECT_EQ(c.server.connections(), ++connections) << wait;
    }
    core::Scheduler::shared().advance(21);
    c.server.write("<message from='r@c/a'><body>\xff</body></message>");
    ASSERT_TRUE(waitUntil([&] { return c.stream->isDisconnected() && reconnect.isReconnecting(); }));
    c.server.dropUnwritten();
    core::Scheduler::shared().advance(2.0);
    ASSERT_TRUE(waitUntil([&] { return c.stream->isAuthenticated(); }));
}

TEST(XmppHostileServer, AServerOffLoopbackThatOffersNoEncryptionIsRefusedBeforeTheLogin)
{
    const QString address = testsupport::FakeChatServer::nonLoopbackAddress();
    if (address.isEmpty())
        GTEST_SKIP() << "this machine has no network address but loopback, so no server off loopback can be made";
    testsupport::FakeChatServer server(address);
    ASSERT_TRUE(server.startOn(address)) << address.toStdString();
    Recorder record;
    // Whatever is asked for: off loopback a plain stream and an unchecked certificate are never
    // allowed.
    for (Stream::Tls tls : {Stream::Tls::Automatic, Stream::Tls::Disabled, Stream::Tls::TrustAny}) {
        Stream stream;
        stream.setHostName(address);
        stream.setHostPort(server.port());
        stream.setMyJid(Jid(QString(), address));
        stream.setTls(tls);
        stream.addDelegate(core::Weak<StreamDelegate>(&record, &record));
        const int before = record.disconnects;
        ASSERT_TRUE(stream.connect(10));
        ASSERT_TRUE(waitUntil([&] { return record.disconnects == before + 1; }));
        EXPECT_EQ(record.lastError.kind, StreamError::Kind::Insecure) << record.lastError.description().toStdString();
        EXPECT_FALSE(stream.isAuthenticated());
    }
    ASSERT_TRUE(waitUntil([&] { return server.closedConnections() == 3; }));
    const QByteArray said = server.received();
    EXPECT_EQ(said.count("<stream:stream"), 3) << said.constData();
    EXPECT_FALSE(said.contains("<auth")) << said.constData();
    EXPECT_FALSE(said.contains("<iq")) << said.constData();
    EXPECT_FALSE(said.contains("<presence")) << said.constData();
}

TEST(XmppHostileServer, EveryShapeOfTheLargestStanzasAServerForwardsIsRead)
{
    Connected d;
    ASSERT_TRUE(d.login());
    // Prosody takes 256 KiB from a client, an Openfire-family server 1 MiB; both re-escape what
    // they forward. Each shape at those limits, messages and presences, and the stream stays up.
    const int k = 256 * 1024;
    const QByteArray from = "from='r@c/a'";
    struct Shape {
        const char *name;
        QByteArray inner;     // the stanza's content
        QString text;         // its body or status as read
        int children;         // its child elements
        bool presence = false;
    };
    const auto body = [](const QByteArray &escaped, int n) { return "<body>" + escaped.repeated(n) + "</body>"; };
    const std::vector<Shape> shapes = {
        {"apostrophes", body("&apos;", k), QString(k, QLatin1Char('\'')), 1},
        {"quotes", body("&quot;", k), QString(k, QLatin1Char('"')), 1},
        {"less-than", body("&lt;", k), QString(k, QLatin1Char('<')), 1},
        {"greater-than", body("&gt;", k), QString(k, QLatin1Char('>')), 1},
        {"ampersands", body("&amp;", k), QString(k, QLatin1Char('&')), 1},
        {"character references", body("&#39;", k), QString(k, QLatin1Char('\'')), 1},
        {"plain", body("y", 4 * k), QString(4 * k, QLatin1Char('y')), 1},
        {"65,000 children", body("x", 1) + QByteArray("<a/>").repeated(65000), QStringLiteral("x"), 65001},
        {"262 Ki children", body("x", 1) + QByteArray("<a/>").repeated(k), QStringLiteral("x"), k + 1},
        {"attributes", body("x", 1) + QByteArray("<a b=''/>").repeated(4 * k / 9), QStringLiteral("x"), 4 * k / 9 + 1},
        {"nesting", body("x", 1) + QByteArray("<a>").repeated(4 * k / 7) + QByteArray("</a>").repeated(4 * k / 7),
         QStringLiteral("x"), 2},
        {"apostrophes re-escaped from 1 MiB", body("&apos;", 4 * k), QString(4 * k, QLatin1Char('\'')), 1},
        {"status of apostrophes", "<status>" + QByteArray("&apos;").repeated(k) + "</status>",
         QString(k, QLatin1Char('\'')), 1, true},
        {"presence with 65,000 children", "<status>x</status>" + QByteArray("<a/>").repeated(65000),
         QStringLiteral("x"), 65001, true},
        {"presence with 262 Ki children", "<status>x</status>" + QByteArray("<a/>").repeated(k), QStringLiteral("x"),
         k + 1, true},
    };
    for (const Shape &s : shapes) {
        const char *tag = s.presence ? "presence" : "message";
        d.server.write(QByteArray("<") + tag + " " + from + ">" + s.inner + "</" + tag + ">");
    }
    d.server.write("<message " + from + "><body>after</body></message>");
    const size_t messages = size_t(std::count_if(shapes.begin(), shapes.end(), [](const Shape &s) { return !s.presence; }));
    ASSERT_TRUE(waitUntil([&] { return d.record.read.size() == messages + 1 || d.record.disconnects > 0; }, 60000))
        << d.record.read.size();
    ASSERT_EQ(d.record.disconnects, 0) << d.record.lastError.description().toStdString();
    size_t m = 0, p = 0;
    for (const Shape &s : shapes) {
        const auto &got = s.presence ? d.record.presences.at(p++) : d.record.read.at(m++);
        EXPECT_EQ(got.first.size(), s.text.size()) << s.name;
        EXPECT_TRUE(got.first == s.text) << s.name;
        EXPECT_EQ(got.second, s.children) << s.name;
    }
    EXPECT_EQ(d.record.read.back().first, QStringLiteral("after"));
    EXPECT_TRUE(d.stream->isAuthenticated());
}

TEST(XmppHostileServer, TheReaderBuildsEveryStanzaOfTheConnection)
{
    // A stanza past what libstrophe is handed whole: read here as the reader built it, with all
    // its children and its long token. Were libstrophe to read the stream past the reader, the
    // stream would end at the first stanza instead (or the connection never start).
    Connected c;
    ASSERT_TRUE(c.login()) << c.record.lastError.description().toStdString();
    c.server.write("<message from='r@c/a' x='" + QByteArray(1024 * 1024, 'q') + "'><body>wide</body>" +
                   QByteArray("<a/>").repeated(300) + "</message>");
    ASSERT_TRUE(waitUntil([&] { return !c.record.read.empty() || c.record.disconnects > 0; }));
    ASSERT_EQ(c.record.disconnects, 0) << c.record.lastError.description().toStdString();
    EXPECT_EQ(c.record.read[0], std::make_pair(QStringLiteral("wide"), 301));
    EXPECT_TRUE(c.stream->isAuthenticated());
}

TEST(XmppHostileServer, TheLongestTokensTheCapsAdmitAreRead)
{
    // One attribute value, one attribute name, one element name, each as long as the stanza cap
    // admits, and as many attributes as the stream takes: each read, and the stream lives on.
    Connected c;
    ASSERT_TRUE(c.login());
    const qint64 room = Stream::kMaxStanzaBytes - 1024;
    const QByteArray big(room, 'n');
    QByteArray many;
    for (qint64 i = 0; i < Stream::kMaxStanzaAttributes - 16; ++i)
        many += " a" + QByteArray::number(i) + "=''";
    const QByteArray head = "<message from='r@c/a'";
    const std::vector<QByteArray> stanzas = {
        head + " x='" + big + "'><body>value</body></message>",
        head + " " + big + "='1'><body>name</body></message>",
        head + "><body>element</body><" + big + "/></message>",
        head + many + "><body>attributes</body></message>",
    };
    for (const QByteArray &st : stanzas)
        c.server.write(st);
    ASSERT_TRUE(waitUntil([&] { return c.record.read.size() == stanzas.size() || c.record.disconnects > 0; }, 60000));
    ASSERT_EQ(c.record.disconnects, 0) << c.record.lastError.description().toStdString();
    QStringList bodies;
    for (const auto &r : c.record.read)
        bodies << r.first;
    EXPECT_EQ(bodies, (QStringList{"value", "name", "element", "attributes"}));
}

TEST(XmppHostileServer, ADoctypeEndsTheStreamAndNothingIsExpanded)
{
    // A DOCTYPE after the login, its entities then used: the stream ends as XMPP says, with
    // nothing expanded, whether the entities are plain, nested, or used after 9 MiB of stanzas
    // (past expat's own guard, which starts at 8 MiB).
    QByteArray lol = "<!ENTITY a '" + QByteArray(100, 'a') + "'>";
    for (char e = 'b'; e <= 'i'; ++e)
        lol += "<!ENTITY " + QByteArray(1, e) + " '" + ("&" + QByteArray(1, char(e - 1)) + ";").repeated(10) + "'>";
    struct Shape {
        const char *name;
        QByteArray doctype;
        QByteArray after;
    };
    const QByteArray filler = QByteArray("<message from='r@c/a'><body>") + QByteArray(4000, 'f') + "</body></message>";
    const std::vector<Shape> shapes = {
        {"plain", "<!DOCTYPE stream:stream [<!ENTITY e 'expanded'>]>", "<message from='r@c/a'><body>&e;</body></message>"},
        {"nested", "<!DOCTYPE stream:stream [" + lol + "]>", "<message from='r@c/a'><body>&i;</body></message>"},
        {"after 9 MiB", "<!DOCTYPE stream:stream [" + lol + "]>",
         filler.repeated(9 * 1024 * 1024 / filler.size()) + "<message from='r@c/a'><body>&i;&i;</body></message>"},
    };
    for (const Shape &s : shapes) {
        Connected c;
        c.server.setPrologAfterLogin("<?xml version='1.0'?>" + s.doctype);
        testsupport::resetPeakMemory();
        const qint64 before = testsupport::peakMemory();
        ASSERT_TRUE(c.stream->connect(10));
        // The entities are used once logged in, if ever.
        ASSERT_TRUE(waitUntil([&] { return c.record.disconnects > 0 || c.stream->isAuthenticated(); })) << s.name;
        if (c.stream->isAuthenticated())
            c.server.write(s.after);
        ASSERT_TRUE(waitUntil([&] { return c.record.disconnects > 0 || !c.record.read.empty(); }, 60000)) << s.name;
        EXPECT_TRUE(c.record.read.empty()) << s.name;
        EXPECT_EQ(c.record.disconnects, 1) << s.name;
        EXPECT_EQ(c.record.lastError.kind, StreamError::Kind::Stream) << s.name;
        EXPECT_EQ(c.record.lastError.condition, QStringLiteral("restricted-xml")) << s.name;
        EXPECT_FALSE(c.stream->isAuthenticated());
        EXPECT_LT(testsupport::peakMemory() - before, 64 << 20) << s.name;
    }
}

TEST(XmppHostileServer, DeepNestingIsIgnoredAndTheStreamLivesOn)
{
    Connected c;
    ASSERT_TRUE(c.login());
    QByteArray deep = "<presence from='r@c/a'>";
    deep += QByteArray("<a>").repeated(2000) + QByteArray("</a>").repeated(2000);
    deep += "</presence><message from='r@c/a'><body>";
    deep += QByteArray("<b>").repeated(2000) + QByteArray("</b>").repeated(2000);
    deep += "</body></message><message><body>after</body></message>";
    c.server.write(deep);
    ASSERT_TRUE(waitUntil([&] { return c.record.messages.size() == 1; }));
    EXPECT_EQ(c.record.messages, QStringList{QStringLiteral("after")});
    EXPECT_TRUE(c.stream->isAuthenticated());
}

TEST(XmppHostileServer, TheClosingTagIsSentOnce)
{
    Connected c;
    ASSERT_TRUE(c.login());
    c.stream->disconnect();
    c.stream.reset(); // as the chat helper does right after disconnecting
    ASSERT_TRUE(waitUntil([&] { return c.server.closedConnections() == 1; }));
    EXPECT_EQ(c.server.received().count("</stream:stream>"), 1) << c.server.received().constData();
}

TEST(XmppHostileServer, AHostNameIsLookedUpOffTheCallersThread)
{
    // connect() only starts the lookup: a name that does not resolve fails later, as a refused
    // connection, instead of inside the call.
    Connected bad(QStringLiteral("no-such-host.invalid"));
    QString error;
    ASSERT_TRUE(bad.stream->connect(10, &error)) << error.toStdString();
    EXPECT_TRUE(bad.stream->isConnecting());
    ASSERT_TRUE(waitUntil([&] { return bad.record.disconnects == 1; }, 30000));
    EXPECT_EQ(bad.record.lastError.kind, StreamError::Kind::Refused);
    EXPECT_TRUE(bad.record.lastError.description().contains(QStringLiteral("no-such-host.invalid")))
        << bad.record.lastError.description().toStdString();

    // A name that resolves connects to its address and keeps the name as the stream's domain.
    Connected good(QStringLiteral("localhost"));
    ASSERT_TRUE(good.login());
    EXPECT_EQ(good.stream->myJid().domain(), QStringLiteral("localhost"));
}

} // namespace
