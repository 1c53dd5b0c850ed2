// The room's chat against a scripted server that sends what a real one would not.
#include "liveroom/ChatHelper.h"
#include "platform/core/Scheduler.h"
#include "tests/liveroom/ChatRecorder.h"
#include "tests/support/FakeChatServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::FakeChatServer;
using testsupport::waitUntil;

namespace {

// Used both as the room to join and as the from address of the scripted stanzas, so they look as
// if they come from that room.
const QString kFakeRoom = QStringLiteral("lobby@conference.localhost");

// Viewer wired to a fake server. room is declared before helper, so helper, which holds pointers
// to room, is destroyed first.
struct FakeServerViewer {
    explicit FakeServerViewer(const QString &host, quint16 port)
    {
        ChatConfiguration c;
        c.chatServerIP = host;
        c.chatServerPort = port;
        c.roomName = kFakeRoom;
        c.userName = QStringLiteral("Fox");
        c.userID = QStringLiteral("123");
        helper.initChatConfig(c);
        helper.setDelegate(&room);
        helper.setMemberDelegate(&room);
        // Starts connecting at once; tests wait on inRoom() instead of assuming the join is done.
        helper.connection();
    }
    // room() can be null before the first join.
    bool inRoom() const { return helper.room() && helper.room()->isJoined(); }

    ChatRecorder room;
    MarlinMultiChatHelper helper;
};

// The history element of the last join the server received.
QByteArray lastHistoryAskedOf(const FakeChatServer &server)
{
    const QByteArray said = server.received();
    // The last occurrence is taken, so after a rejoin this is the history asked for by the newest
    // join; with none, the result is empty.
    const qsizetype at = said.lastIndexOf("<history");
    return at < 0 ? QByteArray() : said.mid(at, said.indexOf('>', at) + 1 - at);
}

TEST(ChatHostileServer, AStreamThatStopsParsingDropsAndTheRejoinAsksOnlySinceTheRoomsLastStamp)
{
    FakeChatServer server;
    ASSERT_TRUE(server.start());
    FakeServerViewer fox(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(waitUntil([&] { return fox.inRoom(); }));
    // A line of the room's history, stamped by the room, then one that does not parse.
    server.write("<message type='groupchat' from='" + kFakeRoom.toUtf8() + "/Ann|7|1.0' id='a1'><body>said before</body>"
                 "<delay xmlns='urn:xmpp:delay' from='" + kFakeRoom.toUtf8() + "' stamp='2026-12-14T10:00:05Z'/></message>");
    ASSERT_TRUE(waitUntil([&] { return fox.room.messages.size() == 1; }));
    // The line that does not parse must end the stream instead of reaching the room.
    server.write("<message type='groupchat' from='" + kFakeRoom.toUtf8() + "/Ann|7|1.0' id='a2'><body>\xc3\x28</body></message>");
    // The room shows the drop: out of the room, the reconnection under way.
    ASSERT_TRUE(waitUntil([&] { return !fox.inRoom(); }));
    EXPECT_TRUE(fox.helper.reconnect()->isReconnecting());
    ASSERT_TRUE(waitUntil([&] { return server.closedConnections() == 1; }));
    // The helper tells the server why it closed with a not-well-formed stream error.
    EXPECT_TRUE(server.received().contains("<not-well-formed xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"));
    // Only the first line reached the room; the line that failed to parse did not.
    EXPECT_EQ(fox.room.messages.size(), 1u);

    // On the manual clock: nothing before the first attempt's time, then the rejoin.
    core::Scheduler::shared().advance(1.9);
    EXPECT_EQ(server.connections(), 1);
    core::Scheduler::shared().advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return fox.inRoom() && server.joins() == 2; }));
    EXPECT_FALSE(fox.helper.reconnect()->isReconnecting());
    // The rejoin asks for history only since the room's stamp, written with a +00:00 offset, not
    // for the full history.
    EXPECT_TRUE(lastHistoryAskedOf(server).contains("since=\"2026-12-14T10:00:05+00:00\"")) << lastHistoryAskedOf(server).constData();
}

TEST(ChatHostileServer, AChatServerOffLoopbackWithoutEncryptionIsSaidAndNeverJoined)
{
    const QString address = FakeChatServer::nonLoopbackAddress();
    // Skipped, not failed, when only loopback exists.
    if (address.isEmpty())
        GTEST_SKIP() << "this machine has no network address but loopback, so no server off loopback can be made";
    FakeChatServer server(address);
    ASSERT_TRUE(server.startOn(address)) << address.toStdString();
    FakeServerViewer fox(address, server.port());
    // Reported once through the security callback before any sign-in.
    ASSERT_TRUE(waitUntil([&] { return fox.room.insecure == 1; }));
    ASSERT_TRUE(waitUntil([&] { return server.closedConnections() == 1; }));
    EXPECT_FALSE(fox.inRoom());
    EXPECT_EQ(server.joins(), 0);
    // The helper closes before sending credentials or joining the room.
    EXPECT_FALSE(server.received().contains("<auth")) << server.received().constData();
    EXPECT_FALSE(server.received().contains("<presence")) << server.received().constData();
}

} // namespace
