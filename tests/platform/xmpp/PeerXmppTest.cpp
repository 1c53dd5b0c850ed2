/*
 * Integration tests that run the XMPP Stream, Room and Reconnect classes against a live Prosody
 * server started by the fixture. Each Client registers itself as delegate of its own stream and
 * room and only counts or records the callbacks it gets, and the tests then wait on those records
 * with waitUntil. Before any test body runs, the fixture logs the service account in and has it
 * join "lobby". The reconnect test moves retry timers forward with the shared Scheduler's advance,
 * so retry delays are checked to a tenth of a second.
 */
#include "platform/core/Scheduler.h"
#include "platform/xmpp/Reconnect.h"
#include "platform/xmpp/Room.h"
#include "platform/xmpp/Stream.h"
#include "tests/support/Prosody.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

using namespace xmpp;
using testsupport::waitUntil;

namespace {

// One chat client on our layer: a stream, optionally a room, and a record of every notice.
class Client : public QObject, public StreamDelegate, public RoomDelegate {
public:
    // With no jid the stream asks for "anonymous@" plus the server host; the anonymous login test
    // shows that the server then fills in the node and the resource.
    explicit Client(const testsupport::Prosody &server, const QString &jid = {}, const QString &password = {})
    {
        stream.setHostName(QStringLiteral("127.0.0.1"));
        stream.setHostPort(server.port());
        stream.setMyJid(Jid::parse(jid.isEmpty() ? QStringLiteral("anonymous@") + server.host() : jid));
        stream.setPassword(password);
        stream.addDelegate(core::Weak<StreamDelegate>(this, this));
    }

    // Returns false only when stream.connect itself fails. Otherwise it waits for any of three
    // outcomes, so true does not mean logged in: the refusal tests expect true and then read
    // lastError.
    bool connect()
    {
        if (!stream.connect(10))
            return false;
        return waitUntil([&] { return stream.isAuthenticated() || notAuthenticated || disconnects > 0; });
    }

    // A new room object for every join, as the chat helper does after each login.
    bool join(const Jid &roomJid, const QString &nick)
    {
        // Assigning a new Room destroys the one from the previous join, so pointers into its
        // occupants must not be kept across a join.
        room = std::make_unique<Room>(roomJid);
        room->addDelegate(core::Weak<RoomDelegate>(this, this));
        room->activate(&stream);
        // Waits for either a join or a refusal, so a refused join still returns true once
        // roomDidNotJoin has set refused.
        return room->join(nick) && waitUntil([&] { return room->isJoined() || refused; });
    }

    void streamDidConnect(Stream *) override { ++connects; }
    void streamDidAuthenticate(Stream *) override
    {
        ++authentications;
        // Each login rejoins with the login count appended to the nick: "Fox|123|" becomes
        // "Fox|123|2" after the second authentication, as the reconnect test checks.
        if (rejoinRoom.isValid())
            join(rejoinRoom, rejoinNick + QString::number(authentications));
    }
    void streamDidNotAuthenticate(Stream *, const StreamError &e) override
    {
        notAuthenticated = true;
        lastError = e;
    }
    // lastError is overwritten on every disconnect. A disconnect the client asked for leaves it
    // null, which is how tests tell a requested close from a failure.
    void streamDidDisconnect(Stream *, const StreamError &e) override
    {
        ++disconnects;
        lastError = e;
    }
    // Records the id of each message the stream reports as sent, so the round-trip test can match
    // the sender's id to the one the receiver got.
    void streamDidSendMessage(Stream *, const Element &m) override { sentIds << m.attribute(QStringLiteral("id")); }

    void roomDidJoin(Room *) override { ++ownJoins; }
    void roomDidNotJoin(Room *, const Element &) override { refused = true; }
    void roomOccupantDidJoin(Room *, const Occupant &o) override { joined << o.nick; }
    void roomOccupantDidLeave(Room *, const Occupant &o) override { left << o.nick; }
    void roomDidReceiveMessage(Room *, const RoomMessage &m) override { messages.push_back(m); }

    Stream stream;
    std::unique_ptr<Room> room;
    Jid rejoinRoom;
    QString rejoinNick;
    // These counters only increase, so tests wait for exact values such as disconnects == 2 to
    // tell one event from the next.
    int connects = 0, authentications = 0, disconnects = 0, ownJoins = 0;
    bool notAuthenticated = false, refused = false;
    StreamError lastError;
    QStringList joined, left, sentIds;
    std::vector<RoomMessage> messages;
};

class PeerXmpp : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here ends the test before its body runs, so no test runs without a
        // server and a joined owner.
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        // The room "lobby" on the server's multi-user chat host, which every test joins.
        roomJid = Jid(QStringLiteral("lobby"), server.mucHost());
        // Rooms exist only once the service account has created them.
        owner = std::make_unique<Client>(server, server.serviceJid(), server.servicePassword());
        ASSERT_TRUE(owner->connect()) << owner->lastError.description().toStdString();
        ASSERT_TRUE(owner->stream.isAuthenticated()) << owner->lastError.description().toStdString();
        // Joining as the service account is the step that brings "lobby" into being; the anonymous
        // clients below only join it.
        ASSERT_TRUE(owner->join(roomJid, QStringLiteral("service")));
    }

    testsupport::Prosody server;
    Jid roomJid;
    std::unique_ptr<Client> owner;
};

TEST_F(PeerXmpp, LogsInAnonymouslyAndClosesCleanly)
{
    Client c(server);
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.stream.isAuthenticated());
    EXPECT_EQ(c.connects, 1);
    EXPECT_EQ(c.authentications, 1);
    // The server assigns the node and the resource.
    const Jid me = c.stream.myJid();
    EXPECT_EQ(me.domain(), server.host());
    EXPECT_FALSE(me.node().isEmpty());
    EXPECT_FALSE(me.resource().isEmpty());

    // After a requested close the error stays null, and send returns false on a disconnected
    // stream.
    c.stream.disconnect();
    ASSERT_TRUE(waitUntil([&] { return c.disconnects == 1; }));
    EXPECT_TRUE(c.lastError.isNull()) << c.lastError.description().toStdString();
    EXPECT_TRUE(c.stream.isDisconnected());
    EXPECT_FALSE(c.stream.send(Element(QStringLiteral("presence"))));
}

TEST_F(PeerXmpp, ReportsRefusedConnectionAndRefusedLogin)
{
    // A second server is started and stopped only to get a port with nothing listening on it, so a
    // connect there is refused.
    testsupport::Prosody stopped;
    ASSERT_TRUE(stopped.start());
    const quint16 port = stopped.port();
    stopped.stop();
    Client nobody(server);
    nobody.stream.setHostPort(port);
    // True because a disconnect counts as an outcome of connect. The refusal itself shows up in
    // lastError.kind.
    EXPECT_TRUE(nobody.connect());
    EXPECT_EQ(nobody.lastError.kind, StreamError::Kind::Refused) << nobody.lastError.description().toStdString();
    EXPECT_EQ(nobody.authentications, 0);

    Client wrong(server, server.serviceJid(), QStringLiteral("not the password"));
    EXPECT_TRUE(wrong.connect());
    // A bad password first reports streamDidNotAuthenticate and then a disconnect, and the test
    // waits for the disconnect before it checks either.
    EXPECT_TRUE(waitUntil([&] { return wrong.disconnects == 1; }));
    EXPECT_TRUE(wrong.notAuthenticated);
    EXPECT_EQ(wrong.lastError.kind, StreamError::Kind::Auth) << wrong.lastError.description().toStdString();
    EXPECT_EQ(wrong.authentications, 0);
}

TEST_F(PeerXmpp, TwoClientsSeeEachOtherJoinAndLeave)
{
    Client a(server), b(server);
    ASSERT_TRUE(a.connect());
    ASSERT_TRUE(a.join(roomJid, QStringLiteral("Fox|123|1768471200.25")));
    // Own presence comes last, with 110: the occupants present before it are the replay.
    EXPECT_EQ(a.ownJoins, 1);
    // Only the service account's replayed presence is recorded here; a's own presence went to
    // ownJoins.
    EXPECT_EQ(a.joined, QStringList{QStringLiteral("service")});
    const Occupant *svc = a.room->occupant(QStringLiteral("service"));
    ASSERT_NE(svc, nullptr);
    EXPECT_EQ(svc->affiliation, QStringLiteral("owner"));
    EXPECT_EQ(svc->role, QStringLiteral("moderator"));
    EXPECT_EQ(svc->jid, roomJid.withResource(QStringLiteral("service")));
    const Occupant *self = a.room->occupant(a.room->myNickname());
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(self->statusCodes.contains(110));
    EXPECT_EQ(self->role, QStringLiteral("participant"));

    ASSERT_TRUE(b.connect());
    ASSERT_TRUE(b.join(roomJid, QStringLiteral("Cat|7|1768471201.5")));
    ASSERT_TRUE(waitUntil([&] { return a.joined.size() == 2; }));
    EXPECT_EQ(a.joined.last(), QStringLiteral("Cat|7|1768471201.5"));
    EXPECT_EQ(b.joined.size(), 2); // service and Fox
    // The service account, Fox and Cat.
    EXPECT_EQ(a.room->occupantCount(), 3);

    b.room->deactivate(); // leaves the room
    ASSERT_TRUE(waitUntil([&] { return a.left.size() == 1; }));
    EXPECT_EQ(a.left.first(), QStringLiteral("Cat|7|1768471201.5"));
    EXPECT_EQ(a.room->occupant(QStringLiteral("Cat|7|1768471201.5")), nullptr);
    EXPECT_EQ(a.room->occupantCount(), 2);
    // Once b has left, its own Room lists no occupants, not even others who are still in the room.
    EXPECT_EQ(b.room->occupantCount(), 0);
}

TEST_F(PeerXmpp, GroupChatMessageWithPropertiesSurvivesTheRoundTrip)
{
    Client a(server), b(server);
    ASSERT_TRUE(a.connect() && a.join(roomJid, QStringLiteral("Fox|123|1.5")));
    ASSERT_TRUE(b.connect() && b.join(roomJid, QStringLiteral("Cat|7|2.5")));

    // The body mixes markup, an ampersand, quotes, non-Latin text and a backslash sequence, so it
    // checks that the text survives escaping both ways.
    const QString body = QStringLiteral("<b>hi</b> & \"bye\" 主播[\\ue415]");
    Element message(QStringLiteral("message"));
    message.setAttribute(QStringLiteral("id"), a.stream.generateId());
    message.addChild(Element::withText(QStringLiteral("body"), body));
    Element props(QStringLiteral("properties"), kPropertiesNs);
    auto property = [](const QString &name, const QString &type, const QString &value) {
        Element p(QStringLiteral("property"));
        p.addChild(Element::withText(QStringLiteral("name"), name));
        p.addChild(Element::withText(QStringLiteral("value"), value).setAttribute(QStringLiteral("type"), type));
        return p;
    };
    // A closing tag inside a property value must come back as text, not as markup.
    props.addChild(property(QStringLiteral("msg_formname"), QStringLiteral("string"), QStringLiteral("Fox</name>")));
    props.addChild(property(QStringLiteral("msg_type"), QStringLiteral("integer"), QStringLiteral("1")));
    message.addChild(props);
    ASSERT_TRUE(a.room->sendMessage(message));

    // Waits until the receiver has the message and the sender's stream has reported sending it, so
    // both ids can be compared.
    ASSERT_TRUE(waitUntil([&] { return !b.messages.empty() && a.sentIds.size() == 1; }));
    const RoomMessage &got = b.messages.back();
    EXPECT_EQ(got.nick, QStringLiteral("Fox|123|1.5"));
    EXPECT_EQ(got.from, roomJid.withResource(got.nick));
    EXPECT_EQ(got.type, QStringLiteral("groupchat"));
    EXPECT_EQ(got.body, body);
    EXPECT_EQ(got.id, message.attribute(QStringLiteral("id")));
    EXPECT_EQ(a.sentIds.first(), got.id);
    EXPECT_FALSE(got.delay.has_value());
    const Element gotElement = got.element();
    const Element *gotProps = gotElement.child(QStringLiteral("properties"), kPropertiesNs);
    ASSERT_NE(gotProps, nullptr);
    // Compares the whole properties element, names, types and values included, with what was sent.
    EXPECT_EQ(*gotProps, props);
    // The sender gets the room's copy too (the chat helper drops it by nickname).
    ASSERT_TRUE(waitUntil([&] { return !a.messages.empty(); }));
    EXPECT_EQ(a.messages.back().nick, a.room->myNickname());

    // A late joiner gets it as history, stamped.
    Client c(server);
    ASSERT_TRUE(c.connect() && c.join(roomJid, QStringLiteral("Owl|9|3.5")));
    ASSERT_TRUE(waitUntil([&] { return !c.messages.empty(); }));
    ASSERT_TRUE(c.messages.front().delay.has_value());
    EXPECT_GT(*c.messages.front().delay, 1.0e9);
    EXPECT_EQ(c.messages.front().body, body);
}

TEST_F(PeerXmpp, AJoinGetsTheHistoryItAsksForAndRoomsOutliveTheirOwner)
{
    Client a(server);
    ASSERT_TRUE(a.connect() && a.join(roomJid, QStringLiteral("Fox|123|1.5")));
    for (const char *line : {"zero", "one", "two"})
        a.room->sendBody(QString::fromLatin1(line));
    ASSERT_TRUE(waitUntil([&] { return a.messages.size() == 3; }));

    // Unlike Client::join, this creates and activates the room before connecting, and it passes a
    // RoomHistory request with the join.
    const auto joinWith = [&](Client &c, const QString &nick, const RoomHistory &history) {
        c.room = std::make_unique<Room>(roomJid);
        c.room->addDelegate(core::Weak<RoomDelegate>(&c, &c));
        c.room->activate(&c.stream);
        return c.connect() && c.room->join(nick, {}, history) && waitUntil([&] { return c.room->isJoined(); });
    };
    Client all(server);
    ASSERT_TRUE(joinWith(all, QStringLiteral("All|1|1.0"), {}));
    ASSERT_TRUE(waitUntil([&] { return all.messages.size() == 3; }));
    // The stamp of the newest history message, which sets the since values below.
    const double stamp = all.messages.back().delay.value_or(0);
    RoomHistory none, later, earlier;
    // maxStanzas of zero asks for no history, so c1 should get only the live message.
    none.maxStanzas = 0;
    // A since two seconds after the newest stamp leaves out all three old messages, while one an
    // hour earlier with a large character allowance takes in all of them.
    later.since = stamp + 2;
    earlier.since = stamp - 3600;
    earlier.maxChars = 100000;
    Client c1(server), c2(server), c3(server);
    ASSERT_TRUE(joinWith(c1, QStringLiteral("None|2|1.0"), none));
    ASSERT_TRUE(joinWith(c2, QStringLiteral("Later|3|1.0"), later));
    ASSERT_TRUE(joinWith(c3, QStringLiteral("Earlier|4|1.0"), earlier));
    a.room->sendBody(QStringLiteral("live"));
    // Waits for at least these counts, and the checks after it require exact counts, so any extra
    // history would show up as a failure.
    ASSERT_TRUE(waitUntil([&] { return c1.messages.size() >= 1 && c2.messages.size() >= 1 && c3.messages.size() >= 4; }));
    EXPECT_EQ(c1.messages.size(), 1u);
    EXPECT_EQ(c1.messages.back().body, QStringLiteral("live"));
    EXPECT_EQ(c2.messages.size(), 1u);
    EXPECT_EQ(c3.messages.size(), 4u);

    // Owner and viewers all leave: the room stays, and a viewer can come back to it.
    owner->stream.disconnect();
    // Every occupant, the owner included, disconnects, so nobody is left in the room before "back"
    // joins.
    for (Client *c : {&a, &all, &c1, &c2, &c3})
        c->stream.disconnect();
    ASSERT_TRUE(waitUntil([&] {
        return owner->disconnects && a.disconnects && all.disconnects && c1.disconnects && c2.disconnects && c3.disconnects;
    }));
    Client back(server);
    ASSERT_TRUE(back.connect());
    EXPECT_TRUE(back.join(roomJid, QStringLiteral("Back|5|1.0")));
    EXPECT_FALSE(back.refused);
    EXPECT_TRUE(back.room->isJoined());
}

TEST_F(PeerXmpp, ViewersCannotCreateRooms)
{
    Client a(server);
    ASSERT_TRUE(a.connect());
    // "nosuchroom" has never been made by the service account, so the join returns true as an
    // outcome but is refused.
    EXPECT_TRUE(a.join(Jid(QStringLiteral("nosuchroom"), server.mucHost()), QStringLiteral("Fox|1|1.0")));
    EXPECT_TRUE(a.refused);
    EXPECT_FALSE(a.room->isJoined());
}

TEST_F(PeerXmpp, ReconnectsAfterTheServerRestartsAndRejoins)
{
    Client a(server);
    Reconnect reconnect;
    // Reconnect watches this stream, and its retries are timed by the shared Scheduler that the
    // test advances.
    reconnect.activate(&a.stream);
    a.rejoinRoom = roomJid;
    a.rejoinNick = QStringLiteral("Fox|123|");
    ASSERT_TRUE(a.connect());
    // The room is created by the rejoin in streamDidAuthenticate, so the test must wait for a.room
    // to exist before reading it.
    ASSERT_TRUE(waitUntil([&] { return a.room && a.room->isJoined(); }));
    auto &scheduler = core::Scheduler::shared();

    server.stop();
    ASSERT_TRUE(waitUntil([&] { return a.disconnects == 1; }));
    EXPECT_FALSE(a.lastError.isNull());
    EXPECT_TRUE(reconnect.isReconnecting());
    EXPECT_FALSE(a.room->isJoined());

    // First attempt after 2 s: the server is still down.
    scheduler.advance(1.9);
    EXPECT_TRUE(a.stream.isDisconnected());
    scheduler.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return a.disconnects == 2; }));
    EXPECT_EQ(a.lastError.kind, StreamError::Kind::Refused) << a.lastError.description().toStdString();

    // The server comes back on the same port and the service account makes the room again.
    ASSERT_TRUE(server.restart()) << server.error().toStdString();
    // The old owner's Client is destroyed, and a new one recreates the room on the restarted
    // server.
    owner = std::make_unique<Client>(server, server.serviceJid(), server.servicePassword());
    ASSERT_TRUE(owner->connect() && owner->join(roomJid, QStringLiteral("service")));

    // Further attempts every 20 s.
    scheduler.advance(19.9);
    EXPECT_TRUE(a.stream.isDisconnected());
    scheduler.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return a.room->isJoined(); }));
    // Two logins, so the rejoin nick ends in 2, and reconnecting has stopped once the stream is
    // logged in again.
    EXPECT_EQ(a.authentications, 2);
    EXPECT_FALSE(reconnect.isReconnecting());
    EXPECT_EQ(a.room->myNickname(), QStringLiteral("Fox|123|2"));
    EXPECT_NE(a.room->occupant(QStringLiteral("service")), nullptr);

    // A disconnect we ask for is final.
    a.stream.disconnect();
    ASSERT_TRUE(waitUntil([&] { return a.disconnects == 3; }));
    EXPECT_TRUE(a.lastError.isNull());
    // A full minute of scheduler time passes with no retry after a disconnect the client asked
    // for.
    scheduler.advance(60);
    EXPECT_TRUE(a.stream.isDisconnected());
    EXPECT_FALSE(reconnect.isReconnecting());
}

} // namespace
