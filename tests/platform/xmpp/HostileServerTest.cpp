// The stream against a scripted server that sends what a real one would not.
#include "platform/core/Scheduler.h"
#include "platform/xmpp/Stream.h"
#include "tests/support/FakeChatServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace xmpp;
using testsupport::waitUntil;

namespace {

struct Recorder : public QObject, public StreamDelegate {
    void streamDidDisconnect(Stream *, const StreamError &e) override
    {
        ++disconnects;
        lastError = e;
    }
    void streamDidReceiveMessage(Stream *, const Element &m) override { messages << m.childText(QStringLiteral("body")); }
    int disconnects = 0;
    StreamError lastError;
    QStringList messages;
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
    bool login() { return stream->connect(10) && waitUntil([&] { return stream->isAuthenticated(); }); }

    testsupport::FakeChatServer server;
    Recorder record;
    std::unique_ptr<Stream> stream;
};

// Closes the connection on one stanza; true when it closed as refused, after `before` was read.
void expectRefused(const QByteArray &stanza, const char *why, qint64 minBytes, qint64 maxBytes)
{
    Connected c;
    ASSERT_TRUE(c.login());
    c.server.write("<message from='r@c/a'><body>before</body></message>");
    ASSERT_TRUE(waitUntil([&] { return c.record.messages.size() == 1; }));
    c.server.write(stanza + "<message from='r@c/a'><body>after</body></message>");
    ASSERT_TRUE(waitUntil([&] { return c.record.disconnects == 1; }, 60000)) << why;
    EXPECT_EQ(c.record.lastError.kind, StreamError::Kind::Stream) << why;
    EXPECT_EQ(c.record.lastError.condition, QStringLiteral("policy-violation")) << why;
    EXPECT_GE(c.record.lastError.refusedStanzaBytes, minBytes) << why;
    EXPECT_LE(c.record.lastError.refusedStanzaBytes, maxBytes) << why;
    EXPECT_EQ(c.record.messages, QStringList{QStringLiteral("before")}) << why;
    EXPECT_TRUE(c.stream->isDisconnected()) << why;
}

TEST(XmppHostileServer, AStanzaPastABoundClosesTheConnectionInsteadOfBeingParsed)
{
    const QByteArray head = "<message from='r@c/a'><body>x</body>";
    // Past the size: one start tag (libstrophe builds nothing before it ends), 7 MB long.
    expectRefused("<message from='r@c/a' a='" + QByteArray(7 * 1024 * 1024, 'y') + "'/>", "size",
                  Stream::kMaxStanzaBytes, Stream::kMaxStanzaBytes + 64 * 1024);
    // 4 MB of flat children (libstrophe's parser would take minutes over them), and nesting 9,000
    // deep: refused after a few of their kilobytes.
    expectRefused(head + QByteArray("<a/>").repeated(1024 * 1024) + "</message>", "children", 1, 256 * 1024);
    expectRefused(head + QByteArray("<a>").repeated(9000) + QByteArray("</a>").repeated(9000) + "</message>",
                  "depth", 1, 64 * 1024);
    // 192 KB of apostrophes as a server writes them: one text reference each.
    expectRefused(head + "<body>" + QByteArray("&apos;").repeated(192 * 1024) + "</body></message>", "references",
                  256 * 1024, 192 * 1024 * 6);
}

TEST(XmppHostileServer, TheLargestStanzasAServerForwardsRead)
{
    Connected d;
    ASSERT_TRUE(d.login());
    // 1 MiB of plain text (the most an Openfire-family server takes), 120 KB of apostrophes
    // escaped (20 KB sent), 256 KiB of "<" escaped (as many as Prosody takes), flat children and nesting a server may pass
    // on: each read, and the stream still up.
    const QByteArray plain(1024 * 1024, 'y');
    d.server.write("<message from='r@c/a'><body>" + plain + "</body></message>");
    d.server.write("<message from='r@c/a'><body>" + QByteArray("&apos;").repeated(20000) + "</body></message>");
    d.server.write("<message from='r@c/a'><body>" + QByteArray("&lt;").repeated(64 * 1024) + "</body></message>");
    d.server.write("<message from='r@c/a'><body>wide</body>" + QByteArray("<a/>").repeated(3000) + "</message>");
    d.server.write("<message from='r@c/a'><body>deep</body>" + QByteArray("<a>").repeated(2000) +
                   QByteArray("</a>").repeated(2000) + "</message>");
    d.server.write("<message from='r@c/a'><body>after</body></message>");
    ASSERT_TRUE(waitUntil([&] { return d.record.messages.size() == 5; }, 30000)) << d.record.messages.size();
    EXPECT_EQ(d.record.messages[0].size(), plain.size());
    EXPECT_EQ(d.record.messages[1], QString(20000, QLatin1Char('\'')));
    EXPECT_EQ(d.record.messages[2], QString(64 * 1024, QLatin1Char('<')));
    EXPECT_EQ(d.record.messages[3], QStringLiteral("wide"));
    EXPECT_EQ(d.record.messages[4], QStringLiteral("after")); // the deep one is read, and not copied
    EXPECT_EQ(d.record.disconnects, 0);
    EXPECT_TRUE(d.stream->isAuthenticated());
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
