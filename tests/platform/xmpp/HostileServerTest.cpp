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

TEST(XmppHostileServer, AnOversizedStanzaClosesTheConnectionInsteadOfBeingParsed)
{
    Connected c;
    ASSERT_TRUE(c.login());
    c.server.write("<message from='r@c/a'><body>before</body></message>");
    ASSERT_TRUE(waitUntil([&] { return c.record.messages.size() == 1; }));

    // 4 MB of flat children: libstrophe's parser alone would take minutes over it.
    QByteArray huge = "<message from='r@c/a'><body>x</body>";
    huge += QByteArray("<a/>").repeated(1024 * 1024);
    huge += "</message><message><body>after</body></message>";
    c.server.write(huge);
    ASSERT_TRUE(waitUntil([&] { return c.record.disconnects == 1; }, 20000));
    EXPECT_EQ(c.record.lastError.kind, StreamError::Kind::Stream);
    EXPECT_EQ(c.record.lastError.condition, QStringLiteral("policy-violation"));
    EXPECT_EQ(c.record.messages, QStringList{QStringLiteral("before")});
    EXPECT_TRUE(c.stream->isDisconnected());

    // A stanza under the limit reads.
    Connected d;
    ASSERT_TRUE(d.login());
    QByteArray big = "<message from='r@c/a'><body>";
    big += QByteArray(Stream::kMaxStanzaBytes - 1024, 'y');
    big += "</body></message>";
    d.server.write(big);
    ASSERT_TRUE(waitUntil([&] { return d.record.messages.size() == 1; }));
    EXPECT_EQ(d.record.messages[0].size(), Stream::kMaxStanzaBytes - 1024);
    EXPECT_EQ(d.record.disconnects, 0);
}

TEST(XmppHostileServer, DeepNestingIsIgnoredAndTheStreamLivesOn)
{
    Connected c;
    ASSERT_TRUE(c.login());
    QByteArray deep = "<presence from='r@c/a'>";
    deep += QByteArray("<a>").repeated(9000) + QByteArray("</a>").repeated(9000);
    deep += "</presence><message from='r@c/a'><body>";
    deep += QByteArray("<b>").repeated(9000) + QByteArray("</b>").repeated(9000);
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
