#include "liveroom/ChatHelper.h"
#include "liveroom/EmojiFaceHelper.h"
#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "tests/liveroom/ChatRecorder.h"
#include "tests/liveroom/RawChatClient.h"
#include "tests/support/Prosody.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <ctime>
#include <memory>
#include <set>
#include <sys/socket.h>

using testsupport::waitUntil;

namespace {

// The service account that creates and owns the room, and speaks as the system sender.
class RoomOwner : public QObject, public xmpp::StreamDelegate {
public:
    RoomOwner(const testsupport::Prosody &server, const xmpp::Jid &roomJid)
    {
        stream.setHostName(QStringLiteral("127.0.0.1"));
        stream.setHostPort(server.port());
        stream.setMyJid(xmpp::Jid::parse(server.serviceJid()));
        stream.setPassword(server.servicePassword());
        room = std::make_unique<xmpp::Room>(roomJid);
    }
    bool enter()
    {
        if (!stream.connect(10) || !waitUntil([&] { return stream.isAuthenticated(); }))
            return false;
        room->activate(&stream);
        return room->join(QStringLiteral("admin")) && waitUntil([&] { return room->isJoined(); });
    }
    void say(const QString &body) { room->sendBody(body); }

    xmpp::Stream stream;
    std::unique_ptr<xmpp::Room> room;
};

// The ends of a viewer's connection, and the lines it read.
struct Drops : QObject, xmpp::StreamDelegate {
    void streamDidDisconnect(xmpp::Stream *, const xmpp::StreamError &e) override
    {
        ++count;
        if (e.refusedStanzaBytes > 0)
            ++refused;
    }
    void streamDidReceiveMessageStanza(xmpp::Stream *, const xmpp::Stanza &m) override
    {
        if (!m.child("body").isNull())
            ++lines;
    }
    int count = 0;
    int refused = 0;
    int lines = 0;
};

// The descriptors of this process's TCP connections to a port on loopback.
std::set<int> connectionsTo(quint16 port)
{
    std::set<int> out;
    for (int fd = 0; fd < FD_SETSIZE; ++fd) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port)
            out.insert(fd);
    }
    return out;
}

// One viewer: the room's chat helper and its recorded callbacks.
struct Viewer {
    Viewer(const testsupport::Prosody &server, const QString &roomName, const QString &name, const QString &id,
           const QSharedPointer<ChatRoomMemory> &memory = {})
    {
        ChatConfiguration c;
        c.memory = memory;
        c.chatServerIP = server.host();
        c.chatServerPort = server.port() | 0x30000; // only the low 16 bits count
        c.roomName = roomName;
        c.userName = name;
        c.userID = id;
        helper.initChatConfig(c);
        helper.setDelegate(&room);
        helper.setMemberDelegate(&room);
        helper.stream()->addDelegate(core::Weak<xmpp::StreamDelegate>(&drops, &drops));
        helper.connection();
    }
    bool joined() { return waitUntil([&] { return helper.isJoin(); }); }
    bool inRoom() const { return helper.room() && helper.room()->isJoined() && helper.stream()->isAuthenticated(); }
    QStringList shown() const
    {
        QStringList out;
        for (const auto &m : room.messages)
            out << m->content;
        return out;
    }

    Drops drops;
    ChatRecorder room;
    MarlinMultiChatHelper helper;
};

class PeerChat : public testing::Test {
protected:
    void SetUp() override
    {
        // The server stamps its history in real time: the manual clock starts there, so the times
        // the chat keeps and the server's agree.
        core::Clock::setManual(double(std::time(nullptr)));
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        roomJid = xmpp::Jid(QStringLiteral("lobby"), server.mucHost());
        owner = std::make_unique<RoomOwner>(server, roomJid);
        ASSERT_TRUE(owner->enter());
    }
    QString roomName() const { return roomJid.bareString(); }

    testsupport::Prosody server;
    xmpp::Jid roomJid;
    std::unique_ptr<RoomOwner> owner;
};

TEST_F(PeerChat, TwoViewersSeeEachOtherAndTheirMessages)
{
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    ASSERT_EQ(fox.room.joined.size(), 1u);
    EXPECT_EQ(fox.room.joined[0]->fromID, QStringLiteral("123"));
    EXPECT_EQ(fox.helper.getMemberCount(), 2); // the owner and us
    EXPECT_TRUE(fox.helper.room()->myNickname().startsWith(QStringLiteral("Fox|123|")));

    Viewer cat(server, roomName(), QStringLiteral("Cat"), QStringLiteral("456"));
    ASSERT_TRUE(cat.joined());
    EXPECT_EQ(cat.helper.getMemberCount(), 3);
    ASSERT_TRUE(waitUntil([&] { return fox.room.joined.size() == 2; }));
    EXPECT_EQ(fox.room.joined[1]->fromID, QStringLiteral("456"));
    EXPECT_EQ(fox.room.joined[1]->fromName, QStringLiteral("Cat"));
    EXPECT_FALSE(fox.room.joined[1]->isRobot);
    EXPECT_EQ(fox.helper.getMemberCount(), 3);

    // Fox sends: his own line shows at once, the server's copy is dropped, Cat gets it all.
    const QString text = EmojiFaceHelper::shared().faceReplaceHex(QStringLiteral("你好 😄 <b>&amp;"));
    fox.helper.sendChatMsgWithType(1, text, QStringLiteral("{\"k\":1}"));
    ASSERT_EQ(fox.room.messages.size(), 1u);
    const auto sent = fox.room.messages[0];
    EXPECT_EQ(fox.room.statusAtReceipt[0], ChatMsgStatusSending);
    EXPECT_EQ(sent->fromid, QStringLiteral("123"));
    ASSERT_TRUE(waitUntil([&] { return !cat.room.messages.empty(); }));
    const auto got = cat.room.messages[0];
    EXPECT_EQ(got->uuid, sent->uuid);
    EXPECT_EQ(got->content, text);
    EXPECT_EQ(got->formatContent(), QStringLiteral("你好 😄 <b>&amp;"));
    EXPECT_EQ(got->data, QStringLiteral("{\"k\":1}"));
    EXPECT_EQ(got->type, 1);
    EXPECT_EQ(got->status, ChatMsgStatusReceived);
    EXPECT_EQ(got->fromid, QStringLiteral("123"));
    EXPECT_EQ(got->name, QStringLiteral("Fox"));
    ASSERT_TRUE(waitUntil([&] { return !fox.room.sendStatus.empty(); }));
    EXPECT_EQ(fox.room.sendStatus[0], std::make_pair(sent->uuid, qint64(ChatMsgStatusSent)));

    // Cat answers with a media address; Fox sees it once, and his own copy never comes back.
    cat.helper.sendChatMsgWithType(3, QStringLiteral("http://host/img.png"), QString());
    ASSERT_TRUE(waitUntil([&] { return fox.room.messages.size() == 2; }));
    EXPECT_EQ(fox.room.messages[1]->status, ChatMsgStatusReceivedType3);
    EXPECT_TRUE(fox.room.messages[1]->data.isNull());
    EXPECT_EQ(fox.room.messages.size(), 2u);
    EXPECT_EQ(cat.room.messages.size(), 2u); // Fox's line and Cat's own echo

    // Cat leaves.
    cat.helper.disconnect();
    ASSERT_TRUE(waitUntil([&] { return !fox.room.left.empty(); }));
    EXPECT_EQ(fox.room.left[0]->fromID, QStringLiteral("456"));
    EXPECT_EQ(fox.helper.getMemberCount(), 2);
}

TEST_F(PeerChat, GuestsJoinUnderAGeneratedNameAndStayUnnamed)
{
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    Viewer guest(server, roomName(), QString(), QString());
    ASSERT_TRUE(guest.joined());
    EXPECT_TRUE(guest.helper.isAnonymous());
    ASSERT_EQ(guest.room.joined.size(), 1u);
    EXPECT_EQ(guest.room.joined[0]->fromID, QStringLiteral("0"));

    // Nobody learns of a guest: no join notice, no chat line.
    guest.helper.sendChatMsgWithType(1, QStringLiteral("hello"), QString());
    fox.helper.sendChatMsgWithType(1, QStringLiteral("marker"), QString());
    ASSERT_TRUE(waitUntil([&] { return guest.room.messages.size() == 2; }));
    EXPECT_EQ(fox.room.joined.size(), 1u);
    EXPECT_EQ(fox.room.messages.size(), 1u);
    EXPECT_EQ(fox.helper.getMemberCount(), 2);
}

TEST_F(PeerChat, SystemMessagesFromTheRoomOwnerReachTheirCallbacks)
{
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    const char *bodies[] = {
        R"({"type":1})",
        R"({"type":2})",
        R"({"type":"3"})",
        R"({"type":4,"giftId":"00000000000000000000000000000002","sendName":"Ann","sendUid":"7","giftNum":3})",
        R"({"type":5,"uId":"123","uName":"Fox","execName":"Boss","timeDes":"10分钟"})",
        R"({"type":6,"uId":"123","uName":"Fox","execName":"Boss"})",
        R"({"type":7,"uId":"7","uName":"Ann","uInventory":2,"giftId":"g","reason":"观看","giftDes":"Q币"})",
        R"({"type":9})",
        "no json",
        R"({"type":8,"message":"公告","url":"http://example.com/n"})",
    };
    for (const char *b : bodies)
        owner->say(QString::fromUtf8(b));
    ASSERT_TRUE(waitUntil([&] { return !fox.room.notices.empty(); }));
    EXPECT_EQ(fox.room.roomStatus, (std::vector<qint64>{1, 2, 3}));
    ASSERT_EQ(fox.room.gifts.size(), 1u);
    EXPECT_EQ(fox.room.gifts[0]->giftNumber(), QStringLiteral("3"));
    ASSERT_EQ(fox.room.noTalk.size(), 1u);
    EXPECT_EQ(fox.room.noTalk[0]->timeDes, QStringLiteral("10分钟"));
    ASSERT_EQ(fox.room.canTalk.size(), 1u);
    EXPECT_EQ(fox.room.canTalk[0]->execName, QStringLiteral("Boss"));
    ASSERT_EQ(fox.room.prizes.size(), 1u);
    EXPECT_EQ(fox.room.prizes[0]->giftDes, QStringLiteral("Q币"));
    EXPECT_EQ(fox.room.notices[0]->urlString, QStringLiteral("http://example.com/n"));
    EXPECT_TRUE(fox.room.messages.empty()); // never shown as chat lines
}

TEST_F(PeerChat, AnImpostorOfTheSystemSenderIsDropped)
{
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    Viewer fake(server, roomName(), QStringLiteral("superadmin"), QStringLiteral("5"));
    ASSERT_TRUE(fake.joined());
    Viewer fakeId(server, roomName(), QStringLiteral("Mallory"), QStringLiteral("10000"));
    ASSERT_TRUE(fakeId.joined());
    ASSERT_TRUE(waitUntil([&] { return fox.room.joined.size() == 3; }));
    EXPECT_EQ(fox.room.joined[1]->fromID, QStringLiteral("10000"));
    EXPECT_EQ(fox.helper.getMemberCount(), 2); // system senders are never counted

    fake.helper.sendChatMsgWithType(1, QStringLiteral(R"({"type":2})"), QString());
    fakeId.helper.sendChatMsgWithType(1, QStringLiteral(R"({"type":8,"message":"phish"})"), QString());
    // The owner's word still counts, and comes after both.
    owner->say(QStringLiteral(R"({"type":1})"));
    ASSERT_TRUE(waitUntil([&] { return !fox.room.roomStatus.empty(); }));
    EXPECT_EQ(fox.room.roomStatus, (std::vector<qint64>{1}));
    EXPECT_TRUE(fox.room.notices.empty());
    EXPECT_TRUE(fox.room.messages.empty());
}

TEST_F(PeerChat, RejoinsAfterTheServerRestartsWithoutCountingTwice)
{
    Viewer cat(server, roomName(), QStringLiteral("Cat"), QStringLiteral("456"));
    ASSERT_TRUE(cat.joined());
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    EXPECT_EQ(fox.helper.getMemberCount(), 3);
    const QString firstNick = fox.helper.room()->myNickname();

    ASSERT_TRUE(server.restart()) << server.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !fox.helper.stream()->isAuthenticated() && !cat.helper.stream()->isAuthenticated(); }));
    EXPECT_TRUE(fox.helper.reconnect()->isReconnecting());
    owner = std::make_unique<RoomOwner>(server, roomJid);
    ASSERT_TRUE(owner->enter());

    // Cat comes back first (2 s), Fox sees him while joining afresh; only the scheduler moves time.
    auto &scheduler = core::Scheduler::shared();
    scheduler.advance(1.9);
    EXPECT_FALSE(fox.helper.stream()->isConnected());
    scheduler.advance(0.1);
    ASSERT_TRUE(waitUntil([&] {
        return cat.helper.isJoin() && fox.helper.isJoin() && fox.helper.room()->isJoined() &&
               fox.helper.getMemberCount() == 3 && cat.helper.getMemberCount() == 3;
    })) << fox.helper.getMemberCount() << " " << cat.helper.getMemberCount();
    EXPECT_NE(fox.helper.room()->myNickname(), firstNick);
    EXPECT_FALSE(fox.helper.reconnect()->isReconnecting());

    // And chat flows again.
    cat.helper.sendChatMsgWithType(1, QStringLiteral("back"), QString());
    ASSERT_TRUE(waitUntil([&] { return !fox.room.messages.empty(); }));
    EXPECT_EQ(fox.room.messages.back()->content, QStringLiteral("back"));
}

TEST_F(PeerChat, HostileSendersLeaveTheViewerAliveAndNamedRight)
{
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    // The nickname an old client built from the profile name "Eve|77|": it read as user 77.
    RawChatClient eve(server.host(), server.port(), roomName(), QStringLiteral("Eve|77||666|1768471200.000000"));
    ASSERT_TRUE(waitUntil([&] { return eve.joined() && fox.room.joined.size() == 2; }));
    EXPECT_EQ(fox.room.joined[1]->fromID, QStringLiteral("666"));
    EXPECT_EQ(fox.room.joined[1]->fromName, QStringLiteral("Eve|77|"));

    // Deep nesting (as deep as the server lets through), a badge she gives herself, a body far
    // longer than anyone can type.
    eve.say("deep", QByteArray("<a>").repeated(2000) + QByteArray("</a>").repeated(2000), "e1");
    eve.say("badge", "<properties xmlns='http://www.jivesoftware.com/xmlns/xmpp/properties'><property>"
                     "<name>user_type</name><value type='integer'>2</value></property></properties>",
            "e2");
    eve.say(QByteArray(15000, 'w'), {}, "e3");
    ASSERT_TRUE(waitUntil([&] { return fox.room.messages.size() == 3; }));
    for (const auto &m : fox.room.messages) {
        EXPECT_EQ(m->fromid, QStringLiteral("666"));
        EXPECT_EQ(m->name, QStringLiteral("Eve|77|"));
        EXPECT_EQ(m->identity, 0);
    }
    EXPECT_EQ(fox.room.messages[0]->content, QStringLiteral("deep"));
    EXPECT_EQ(fox.room.messages[2]->content.size(), ChatHelper::kMaxBodyLength);

    // A stanza over the limit, or a 1 MB body: the server cuts the sender off, nobody else notices.
    RawChatClient mallory(server.host(), server.port(), roomName(), QStringLiteral("Mallory|55|1.0"));
    ASSERT_TRUE(waitUntil([&] { return mallory.joined(); }));
    mallory.say(QByteArray(1024 * 1024, 'm'), {}, "m1");
    ASSERT_TRUE(waitUntil([&] { return mallory.disconnected(); }, 20000));
    RawChatClient trudy(server.host(), server.port(), roomName(), QStringLiteral("Trudy|56|1.0"));
    ASSERT_TRUE(waitUntil([&] { return trudy.joined(); }));
    trudy.say("x", QByteArray("<a/>").repeated(100000), "t1");
    ASSERT_TRUE(waitUntil([&] { return trudy.disconnected(); }, 20000));

    // The viewer is still in the room and reads the next line at once.
    owner->say(QStringLiteral(R"({"type":1})"));
    Viewer cat(server, roomName(), QStringLiteral("Cat"), QStringLiteral("456"));
    ASSERT_TRUE(cat.joined());
    cat.helper.sendChatMsgWithType(1, QStringLiteral("still here?"), QString());
    ASSERT_TRUE(waitUntil([&] { return fox.room.messages.size() == 4 && !fox.room.roomStatus.empty(); }));
    EXPECT_EQ(fox.room.messages[3]->content, QStringLiteral("still here?"));
    EXPECT_TRUE(fox.helper.stream()->isAuthenticated());
}

TEST_F(PeerChat, ARebuiltChatShowsNoOldLineOrJoinTwice)
{
    const auto memory = QSharedPointer<ChatRoomMemory>::create();
    auto fox = std::make_unique<Viewer>(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"), memory);
    ASSERT_TRUE(fox->joined());
    Viewer cat(server, roomName(), QStringLiteral("Cat"), QStringLiteral("456"));
    ASSERT_TRUE(cat.joined());
    RawChatClient raw(server.host(), server.port(), roomName(), QStringLiteral("Raw|99|1.0"));
    ASSERT_TRUE(raw.joined() || waitUntil([&] { return raw.joined(); }));
    fox->helper.sendChatMsgWithType(1, QStringLiteral("mine"), QString());
    cat.helper.sendChatMsgWithType(1, QStringLiteral("one"), QString());
    raw.sendRaw("<message type='groupchat' to='" + roomName().toUtf8() + "'><body>no id</body></message>");
    cat.helper.sendChatMsgWithType(1, QStringLiteral("two"), QString());
    ASSERT_TRUE(waitUntil([&] { return fox->room.messages.size() == 4; }));

    // The room rebuilds its chat (a login, the network back): a new helper, the same memory.
    QStringList shown;
    for (const auto &m : fox->room.messages)
        shown << m->content;
    fox = std::make_unique<Viewer>(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"), memory);
    ASSERT_TRUE(fox->joined());
    cat.helper.sendChatMsgWithType(1, QStringLiteral("three"), QString());
    ASSERT_TRUE(waitUntil([&] { return !fox->room.messages.empty(); }));
    for (const auto &m : fox->room.messages)
        shown << m->content;
    shown.sort(); // the raw client's line races the others
    EXPECT_EQ(shown, (QStringList{QStringLiteral("mine"), QStringLiteral("no id"), QStringLiteral("one"),
                                  QStringLiteral("three"), QStringLiteral("two")}));

    // A newcomer gets the history with the times it was said, not the time it arrived. The clock
    // moves on first: a line said in the second the test began has a stamp equal to its start.
    core::Clock::setNow(core::Clock::now() + 60);
    Viewer late(server, roomName(), QStringLiteral("Late"), QStringLiteral("789"));
    ASSERT_TRUE(late.joined());
    ASSERT_TRUE(waitUntil([&] { return late.room.messages.size() >= 4; }));
    for (const auto &m : late.room.messages)
        EXPECT_NE(m->time, core::Clock::now()) << m->content.toStdString();

    // A guest's own join is reported once, whatever the rebuilds.
    const auto guestMemory = QSharedPointer<ChatRoomMemory>::create();
    auto guest = std::make_unique<Viewer>(server, roomName(), QString(), QString(), guestMemory);
    ASSERT_TRUE(guest->joined());
    EXPECT_EQ(guest->room.joined.size(), 1u);
    guest = std::make_unique<Viewer>(server, roomName(), QString(), QString(), guestMemory);
    ASSERT_TRUE(guest->joined());
    EXPECT_TRUE(guest->room.joined.empty());
}

// The lines a raw occupant can make the server forward many times larger than he sent them.
QList<QByteArray> escapedFloodLines()
{
    return {QByteArray(20 * 1000, '\''), QByteArray("&lt;").repeated(30 * 1000), QByteArray(120 * 1000, 'a')};
}

TEST_F(PeerChat, AnEscapedFloodLeavesEveryViewerAndTheOwnerInTheRoom)
{
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    Viewer cat(server, roomName(), QStringLiteral("Cat"), QStringLiteral("456"));
    ASSERT_TRUE(cat.joined());
    xmpp::Room *foxRoom = fox.helper.room();
    xmpp::Room *catRoom = cat.helper.room();
    RawChatClient eve(server.host(), server.port(), roomName(), QStringLiteral("Eve|666|1.0"));
    ASSERT_TRUE(waitUntil([&] { return eve.joined(); }));

    // 20 KB of apostrophes and 30 KB of "<" arrive as 120 KB each (the server writes six and four
    // bytes for each), 120 KB of plain text as itself: one line each, then twenty more such lines
    // (a minute of one every 3 s, sent here without the pauses: the viewers read them back to back).
    const QList<QByteArray> shapes = escapedFloodLines();
    int sent = 0;
    for (int i = 0; i < 3 + 20; ++i)
        eve.say(shapes[i % 3], {}, "e" + QByteArray::number(sent++));
    eve.say("after", {}, "e" + QByteArray::number(sent++));
    ASSERT_TRUE(waitUntil([&] { return fox.room.messages.size() == size_t(sent) && cat.room.messages.size() == size_t(sent); },
                          60000))
        << fox.room.messages.size() << " " << cat.room.messages.size() << " " << fox.drops.count;
    EXPECT_FALSE(eve.disconnected()); // the server took every line
    for (const auto &m : fox.room.messages)
        EXPECT_EQ(m->fromid, QStringLiteral("666"));
    EXPECT_EQ(fox.room.messages[0]->content, QString(ChatHelper::kMaxBodyLength, QLatin1Char('\'')));
    EXPECT_EQ(fox.room.messages[1]->content, QString(ChatHelper::kMaxBodyLength, QLatin1Char('<')));
    EXPECT_EQ(fox.room.messages.back()->content, QStringLiteral("after"));

    // Nobody was dropped or joined again, and the chat goes on.
    EXPECT_EQ(fox.drops.count + cat.drops.count, 0);
    EXPECT_EQ(fox.helper.room(), foxRoom);
    EXPECT_EQ(cat.helper.room(), catRoom);
    EXPECT_TRUE(fox.inRoom() && cat.inRoom());
    EXPECT_TRUE(owner->room->isJoined());
    cat.helper.sendChatMsgWithType(1, QStringLiteral("still here"), QString());
    ASSERT_TRUE(waitUntil([&] { return fox.room.messages.size() == size_t(sent + 1); }));
    EXPECT_EQ(fox.room.messages.back()->content, QStringLiteral("still here"));
    owner->say(QStringLiteral(R"({"type":1})"));
    ASSERT_TRUE(waitUntil([&] { return !fox.room.roomStatus.empty(); }));

    // A newcomer is handed as much of them as the history it asks for holds, and stays.
    Viewer late(server, roomName(), QStringLiteral("Late"), QStringLiteral("789"));
    ASSERT_TRUE(late.joined());
    cat.helper.sendChatMsgWithType(1, QStringLiteral("welcome"), QString());
    ASSERT_TRUE(waitUntil([&] { return !late.room.messages.empty() && late.room.messages.back()->content == QStringLiteral("welcome"); },
                          30000));
    EXPECT_GE(late.room.messages.size(), 4u); // the newest lines of the flood, then "welcome"
    EXPECT_EQ(late.drops.count, 0);
    EXPECT_TRUE(late.inRoom());
    EXPECT_EQ(fox.drops.count + cat.drops.count, 0);
}

TEST_F(PeerChat, NoLineOrPresenceAnOccupantSendsDropsAnyone)
{
    Drops ownerDrops;
    owner->stream.addDelegate(core::Weak<xmpp::StreamDelegate>(&ownerDrops, &ownerDrops));
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    Viewer cat(server, roomName(), QStringLiteral("Cat"), QStringLiteral("456"));
    ASSERT_TRUE(cat.joined());
    const QString eveNick = QStringLiteral("Eve|666|1.0");
    RawChatClient eve(server.host(), server.port(), roomName(), eveNick);
    ASSERT_TRUE(waitUntil([&] { return eve.joined(); }));

    // The largest line the server takes of each escape-heavy shape (its limit is 256 KiB a
    // stanza, less the envelope); it forwards "'" and '"' six times larger, re-escaped.
    const int room = 256 * 1024 - 1024;
    struct Line {
        QByteArray sent;
        QString shown;
    };
    std::vector<Line> lines;
    for (const auto &[raw, c] : std::vector<std::pair<QByteArray, char>>{
             {"'", '\''}, {"\"", '"'}, {"&lt;", '<'}, {">", '>'}, {"&amp;", '&'}}) {
        const int n = room / int(raw.size());
        // The line as shown: the chat keeps the first kMaxBodyLength characters of a body.
        lines.push_back({raw.repeated(n), QString(n, QLatin1Char(c)).left(ChatHelper::kMaxBodyLength)});
    }
    int id = 0;
    for (const Line &l : lines)
        eve.say(l.sent, {}, "e" + QByteArray::number(++id));
    // A status of apostrophes, and presences and a line with 65,000 empty children.
    const QByteArray to = (roomName() + QLatin1Char('/') + eveNick).toUtf8();
    eve.sendRaw("<presence to='" + to + "'><status>" + QByteArray("'").repeated(room) + "</status></presence>");
    eve.sendRaw("<presence to='" + to + "'><status>wide</status>" + QByteArray("<a/>").repeated(65000) + "</presence>");
    eve.say("wide", QByteArray("<a/>").repeated(65000), "e" + QByteArray::number(++id));
    lines.push_back({"wide", QStringLiteral("wide")});
    const auto showsAll = [&](const Viewer &v) { return v.room.messages.size() >= lines.size(); };
    ASSERT_TRUE(waitUntil([&] { return (showsAll(fox) && showsAll(cat)) || fox.drops.count || cat.drops.count; }, 120000))
        << fox.room.messages.size() << " " << cat.room.messages.size();
    const auto showsEveryLine = [&](const Viewer &v) {
        ASSERT_EQ(v.room.messages.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(v.room.messages[i]->content == lines[i].shown) << i << " " << v.room.messages[i]->content.size();
    };
    showsEveryLine(fox);
    showsEveryLine(cat);

    // Then a minute of the largest line of apostrophes, one a second: sent back to back (the
    // server sets no rate, so pauses would only lengthen the test), each numbered. A newcomer joins
    // halfway and is handed the occupants' presences (Eve's with 65,000 children) and the history.
    constexpr int kMinute = 60;
    const auto numbered = [&](int n) {
        const QByteArray head = QByteArray::number(n) + ' ';
        return head + QByteArray("'").repeated(room - int(head.size()));
    };
    const auto sayNumbered = [&](int n) {
        eve.say(numbered(n), {}, "e" + QByteArray::number(++id));
        lines.push_back({numbered(n), QString::fromUtf8(numbered(n)).left(ChatHelper::kMaxBodyLength)});
    };
    for (int n = 1; n <= kMinute / 2; ++n)
        sayNumbered(n);
    Viewer late(server, roomName(), QStringLiteral("Late"), QStringLiteral("789"));
    ASSERT_TRUE(late.joined());
    for (int n = kMinute / 2 + 1; n <= kMinute; ++n)
        sayNumbered(n);
    eve.say("later", {}, "e" + QByteArray::number(++id));
    lines.push_back({"later", QStringLiteral("later")});
    const auto saidLater = [](const Viewer &v) {
        return !v.room.messages.empty() && v.room.messages.back()->content == QStringLiteral("later");
    };
    ASSERT_TRUE(waitUntil([&] {
        return (saidLater(fox) && saidLater(cat) && saidLater(late) && ownerDrops.lines == id) || fox.drops.count ||
               cat.drops.count || late.drops.count || ownerDrops.count;
    }, 180000)) << fox.room.messages.size() << " " << cat.room.messages.size() << " " << late.room.messages.size() << " "
                << ownerDrops.lines;
    showsEveryLine(fox);
    showsEveryLine(cat);
    // The newcomer: every numbered line from its join on, once each and in order.
    std::vector<int> heard;
    for (const auto &m : late.room.messages) {
        const qsizetype blank = m->content.indexOf(QLatin1Char(' '));
        bool isNumber = false;
        const int n = blank > 0 ? m->content.left(blank).toInt(&isNumber) : 0;
        if (isNumber)
            heard.push_back(n);
    }
    ASSERT_FALSE(heard.empty());
    EXPECT_LE(heard.front(), kMinute / 2 + 1);
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_EQ(heard[i], heard.front() + int(i));
    EXPECT_EQ(heard.back(), kMinute);
    // Nobody was dropped; the owner read every line.
    for (const Viewer *v : {&fox, &cat, &late}) {
        EXPECT_EQ(v->drops.count, 0);
        EXPECT_TRUE(v->inRoom());
    }
    EXPECT_EQ(ownerDrops.count, 0);
    EXPECT_EQ(ownerDrops.lines, id);
    EXPECT_TRUE(owner->room->isJoined());
}

TEST_F(PeerChat, LinesSaidWhileAwayAllArriveAfterTheRejoin)
{
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    auto ann = std::make_unique<RawChatClient>(server.host(), server.port(), roomName(), QStringLiteral("Ann|7|1.0"));
    ASSERT_TRUE(waitUntil([&] { return ann->joined(); }));
    // A live line with a stamp of its sender's making, claiming to be the room's, far in the future.
    const QByteArray room = roomName().toUtf8();
    ann->say("from the future", "<delay xmlns='urn:xmpp:delay' from='" + room + "' stamp='9999-12-31T23:59:59Z'/>"
             "<x xmlns='jabber:x:delay' from='" + room + "' stamp='99991231T23:59:59'/>", "1");
    ann->say("legacy", "<x xmlns='jabber:x:delay' stamp='garbage'/>", "2");
    // The room's address in capitals: the server passes these on as Ann wrote them.
    const QByteArray upper = roomName().toUpper().toUtf8();
    ann->say("capitals", "<delay xmlns='urn:xmpp:delay' from='" + upper + "' stamp='1970-01-01T00:00:00Z'/>"
             "<x xmlns='jabber:x:delay' from='" + upper + "' stamp='20000101T00:00:00'/>", "3");
    ASSERT_TRUE(waitUntil([&] { return fox.room.messages.size() == 3; }));
    for (const auto &m : fox.room.messages)
        EXPECT_EQ(m->time, core::Clock::now()) << m->content.toStdString(); // not 9999, 1970 or 2000

    // The connection drops; meanwhile Ann comes back with her ids counting from 1 again.
    ann.reset();
    ASSERT_TRUE(server.restart()) << server.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return fox.drops.count == 1; }));
    owner = std::make_unique<RoomOwner>(server, roomJid);
    ASSERT_TRUE(owner->enter());
    ann = std::make_unique<RawChatClient>(server.host(), server.port(), roomName(), QStringLiteral("Ann|7|2.0"));
    ASSERT_TRUE(waitUntil([&] { return ann->joined(); }));
    ann->say("ann again", {}, "1");
    ann->say("and more", {}, "2");
    RawChatClient marker(server.host(), server.port(), roomName(), QStringLiteral("Mark|5|1.0"));
    ASSERT_TRUE(waitUntil([&] { return marker.joined(); }));
    core::Scheduler::shared().advance(2.0);
    ASSERT_TRUE(waitUntil([&] { return fox.inRoom(); }, 20000));
    marker.say("now", {}, "m1");
    ASSERT_TRUE(waitUntil([&] { return !fox.room.messages.empty() && fox.room.messages.back()->content == QStringLiteral("now"); },
                          20000))
        << fox.shown().join(",").toStdString();
    EXPECT_EQ(fox.shown(), (QStringList{QStringLiteral("from the future"), QStringLiteral("legacy"),
                                        QStringLiteral("capitals"), QStringLiteral("ann again"), QStringLiteral("and more"), QStringLiteral("now")}));
}

TEST_F(PeerChat, AFromInAnotherNamespaceNeverNamesTheSenderOrDatesTheLine)
{
    // An occupant writes "from" in namespaces of her choosing, on her line and on its delay stamp;
    // the server forwards them beside its own "from", in an order the namespace's URI steers.
    // Every line shows as hers, dated now: never as Bob's, never as the room's own message, never
    // in 9999; and after a drop the rejoin still gets every line.
    const std::set<int> before = connectionsTo(server.port());
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    std::set<int> mine = connectionsTo(server.port());
    for (int fd : before)
        mine.erase(fd);
    ASSERT_EQ(mine.size(), 1u);
    RawChatClient bob(server.host(), server.port(), roomName(), QStringLiteral("Bob|8|1.0"));
    RawChatClient eve(server.host(), server.port(), roomName(), QStringLiteral("Eve|666|1.0"));
    ASSERT_TRUE(waitUntil([&] { return bob.joined() && eve.joined(); }));
    const QByteArray room = roomName().toUtf8();
    const QByteArray asBob = room + "/Bob|8|1.0";
    QStringList said;
    for (int i = 0; i < 8; ++i) {
        const QByteArray uri = "urn:x:" + QByteArray::number(i * 7919);
        const QByteArray id = QByteArray::number(i);
        const QByteArray stamp = "<delay xmlns='urn:xmpp:delay' xmlns:p='" + uri + "' p:from='" + room +
                                 "' stamp='9999-12-31T23:59:59Z'/>";
        // As Bob, as the room (a system message stopping the room), and stamped by "the room".
        eve.sendRaw("<message type='groupchat' id='b" + id + "' to='" + room + "' xmlns:p='" + uri + "' p:from='" + asBob +
                    "'><body>bob " + id + "</body></message>");
        eve.sendRaw("<message type='groupchat' id='r" + id + "' to='" + room + "' xmlns:q='" + uri + "' q:from='" + room +
                    "'><body>{\"type\":\"2\"}</body></message>");
        eve.say("stamped " + id, stamp, "s" + id);
        said << QStringLiteral("bob ") + QString::fromUtf8(id) << QStringLiteral("{\"type\":\"2\"}")
             << QStringLiteral("stamped ") + QString::fromUtf8(id);
    }
    ASSERT_TRUE(waitUntil([&] { return fox.room.messages.size() >= size_t(said.size()); })) << fox.room.messages.size();
    EXPECT_EQ(fox.shown(), said);
    for (const auto &m : fox.room.messages) {
        EXPECT_EQ(m->fromid, QStringLiteral("666")) << m->content.toStdString();
        EXPECT_EQ(m->time, core::Clock::now()) << m->content.toStdString();
    }
    EXPECT_TRUE(fox.room.roomStatus.empty());
    EXPECT_EQ(fox.room.systemEvents(), 0);

    // The rejoin after a drop asks for the history since the last line's stamp: a line said while
    // away arrives.
    ::shutdown(*mine.begin(), SHUT_RDWR);
    ASSERT_TRUE(waitUntil([&] { return fox.drops.count == 1; }));
    RawChatClient ann(server.host(), server.port(), roomName(), QStringLiteral("Ann|7|1.0"));
    ASSERT_TRUE(waitUntil([&] { return ann.joined(); }));
    ann.say("during", {}, "a1");
    core::Scheduler::shared().advance(2.0);
    ASSERT_TRUE(waitUntil([&] { return fox.inRoom(); }, 20000));
    ann.say("after", {}, "a2");
    ASSERT_TRUE(waitUntil([&] { return fox.shown().contains(QStringLiteral("after")); }, 20000))
        << fox.shown().join(",").toStdString();
    EXPECT_EQ(fox.shown().mid(said.size()), (QStringList{QStringLiteral("during"), QStringLiteral("after")}));
}

// A viewer whose clock is `skew` seconds off the server's loses a connection while a line is
// said: after the rejoin every line arrives, and none twice.
void lineSaidDuringADropArrivesOnce(const testsupport::Prosody &server, const QString &room, double skew)
{
    RawChatClient ann(server.host(), server.port(), room, QStringLiteral("Ann|7|1.0"));
    ASSERT_TRUE(waitUntil([&] { return ann.joined(); }));
    core::Clock::setNow(core::Clock::now() + skew);
    const std::set<int> before = connectionsTo(server.port());
    Viewer fox(server, room, QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    std::set<int> mine = connectionsTo(server.port());
    for (int fd : before)
        mine.erase(fd);
    ASSERT_EQ(mine.size(), 1u);
    ann.say("before", {}, "a1");
    ASSERT_TRUE(waitUntil([&] { return fox.room.messages.size() == 1; }));

    // The network drops the connection under the viewer; a line is said while it is gone.
    ::shutdown(*mine.begin(), SHUT_RDWR);
    ASSERT_TRUE(waitUntil([&] { return fox.drops.count == 1; }));
    Viewer cat(server, room, QStringLiteral("Cat"), QStringLiteral("456"));
    ASSERT_TRUE(cat.joined());
    ann.say("during", {}, "a2");
    ASSERT_TRUE(waitUntil([&] { return cat.shown().contains(QStringLiteral("during")); }));
    core::Scheduler::shared().advance(2.0); // the reconnection's first attempt
    ASSERT_TRUE(waitUntil([&] { return fox.inRoom(); }, 20000));
    ann.say("after", {}, "a3");
    ASSERT_TRUE(waitUntil([&] { return !fox.room.messages.empty() && fox.room.messages.back()->content == QStringLiteral("after"); },
                          20000))
        << fox.shown().join(",").toStdString();
    EXPECT_EQ(fox.shown(), (QStringList{QStringLiteral("before"), QStringLiteral("during"), QStringLiteral("after")}));
    EXPECT_EQ(fox.drops.count, 1);
}

TEST_F(PeerChat, AViewerWhoseClockIsAheadGetsEveryLineOfADropOnce)
{
    lineSaidDuringADropArrivesOnce(server, roomName(), 30);
}

TEST_F(PeerChat, AViewerWhoseClockIsBehindGetsEveryLineOfADropOnce)
{
    lineSaidDuringADropArrivesOnce(server, roomName(), -30);
}

TEST_F(PeerChat, SendersWhoseIdsRepeatLoseNoLine)
{
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    RawChatClient ann(server.host(), server.port(), roomName(), QStringLiteral("Ann|7|1.0"));
    RawChatClient bob(server.host(), server.port(), roomName(), QStringLiteral("Bob|8|1.0"));
    ASSERT_TRUE(waitUntil([&] { return ann.joined() && bob.joined(); }));
    // Both count their ids from 1, and Ann starts again after a reconnection.
    for (const char *id : {"1", "2"}) {
        ann.say(QByteArray("ann ") + id, {}, id);
        bob.say(QByteArray("bob ") + id, {}, id);
    }
    ann.say("ann again", {}, "1");
    ASSERT_TRUE(waitUntil([&] { return fox.room.messages.size() == 5; }));
    QStringList shown;
    for (const auto &m : fox.room.messages)
        shown << m->content;
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("ann 1"), QStringLiteral("ann 2"), QStringLiteral("ann again"),
                                  QStringLiteral("bob 1"), QStringLiteral("bob 2")}));
}

TEST_F(PeerChat, EveryProfileNameGetsIntoTheChat)
{
    Viewer fox(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(fox.joined());
    const QString names[] = {
        QStringLiteral("😀🎉"),
        QStringLiteral("שלום"),
        QStringLiteral("سارة"),
        QStringLiteral("Eve\u202Eevil"),
        QString(400, QChar(0x4E2D)),
        QStringLiteral("Bar|77|"),
        QStringLiteral("ｆｕｌｌ\u00A0width\u200D"),
    };
    int n = 0;
    for (const QString &name : names) {
        const QString id = QString::number(200 + n++);
        Viewer v(server, roomName(), name, id);
        ASSERT_TRUE(v.joined()) << name.toStdString();
        EXPECT_TRUE(v.helper.room()->isJoined());
        v.helper.sendChatMsgWithType(1, QStringLiteral("hello from ") + id, QString());
        ASSERT_TRUE(waitUntil([&] { return fox.room.messages.size() == size_t(n); })) << name.toStdString();
        const auto &got = fox.room.messages.back();
        EXPECT_EQ(got->fromid, id);
        EXPECT_EQ(got->name, name.left(ChatHelper::kMaxNameLength));
        ASSERT_TRUE(waitUntil([&] { return !fox.room.joined.empty() && fox.room.joined.back()->fromID == id; }));
    }
}

TEST_F(PeerChat, ARefusedNicknameJoinsWithoutItsName)
{
    // The same viewer twice at the same instant: the room refuses the second nickname.
    Viewer first(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(first.joined());
    Viewer second(server, roomName(), QStringLiteral("Fox"), QStringLiteral("123"));
    ASSERT_TRUE(second.joined());
    EXPECT_EQ(second.helper.room()->myNickname(), first.helper.room()->myNickname().mid(3));
    second.helper.sendChatMsgWithType(1, QStringLiteral("me too"), QString());
    ASSERT_TRUE(waitUntil([&] { return !first.room.messages.empty(); }));
}

} // namespace
