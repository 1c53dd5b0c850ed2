#include "liveroom/ChatHelper.h"
#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/net/Reachability.h"

#include <QRegularExpression>
#include <ctime>
#include "tests/liveroom/ChatRecorder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>

using xmpp::Element;
using xmpp::Jid;

namespace {

ChatConfiguration config(const QString &name = QStringLiteral("Fox"), const QString &id = QStringLiteral("123"))
{
    ChatConfiguration c;
    c.chatServerIP = QStringLiteral("localhost");
    c.chatServerPort = 5222;
    c.roomName = QStringLiteral("lobby@conference.localhost");
    c.userName = name;
    c.userID = id;
    return c;
}

TEST(ChatWire, BuildsTheMessageStanza)
{
    MarlinMultiChatHelper helper;
    helper.initChatConfig(config());
    ChatMsg m(1, QStringLiteral("hi[0x1f604]"), QStringLiteral("extra"));
    const Element e = helper.chatMsgToXMPPMessage(m);
    const Element expected = Element::fromXml(
        "<message id='" + m.uuid.toUtf8() +
        "'><body>hi[0x1f604]</body>"
        "<properties xmlns='http://www.jivesoftware.com/xmlns/xmpp/properties'>"
        "<property><name>msg_formname</name><value type='string'>Fox</value></property>"
        "<property><name>msg_type</name><value type='integer'>1</value></property>"
        "<property><name>msg_data</name><value type='string'>extra</value></property>"
        "</properties></message>");
    EXPECT_EQ(e, expected);

    // No data, no data property.
    ChatMsg plain(1, QStringLiteral("x"), QString());
    const Element plainStanza = helper.chatMsgToXMPPMessage(plain);
    const Element *props = plainStanza.child(QStringLiteral("properties"));
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->childrenNamed(QStringLiteral("property")).size(), 2);
}

TEST(ChatWire, ReadsAReceivedStanza)
{
    MarlinMultiChatHelper helper;
    const auto read = [&](const QByteArray &xml) {
        auto m = QSharedPointer<ChatMsg>::create();
        m->name = QStringLiteral("FromNick");
        helper.xmppMessageToSetChatMsg(xmpp::Stanza::fromXml(xml), *m);
        return m;
    };
    const auto full = read(
        "<message id='abc' type='groupchat'><body>yo</body><properties xmlns='http://www.jivesoftware.com/xmlns/xmpp/"
        "properties'><property><name>msg_type</name><value type='integer'>3</value></property>"
        "<property><name>msg_data</name><value>d1</value></property>"
        "<property><value>nameless</value></property>"
        "<property><name>msg_formname</name><value>Early</value></property>"
        "<property><name>msg_formname</name><value>Late</value></property>"
        "<property><name>user_type</name><value>2</value></property></properties></message>");
    EXPECT_EQ(full->content, QStringLiteral("yo"));
    EXPECT_EQ(full->uuid, QStringLiteral("abc"));
    EXPECT_EQ(full->type, 3);
    EXPECT_EQ(full->status, ChatMsgStatusReceivedType3);
    EXPECT_EQ(full->data, QStringLiteral("d1"));
    EXPECT_EQ(full->name, QStringLiteral("Late"));
    EXPECT_EQ(full->identity, 2);
    EXPECT_DOUBLE_EQ(full->time, core::Clock::now());

    const auto bare = read("<message id='b'><body>plain</body></message>");
    EXPECT_EQ(bare->type, 1);
    EXPECT_EQ(bare->status, ChatMsgStatusReceived);
    EXPECT_EQ(bare->identity, 0);
    EXPECT_EQ(bare->name, QStringLiteral("FromNick"));
    EXPECT_TRUE(bare->data.isNull());

    // The time is the room's own stamp (XEP-0203, or the legacy one read in GMT); a stamp the
    // sender wrote, one that does not read, and other "x" elements say nothing of time.
    const double now = core::Clock::now();
    const struct {
        const char *children;
        double time;
    } stamps[] = {
        {"<x xmlns='jabber:x:delay' from='r@c' stamp='20260101T08:30:00'/>", 1767256200.0},
        {"<delay xmlns='urn:xmpp:delay' from='r@c' stamp='2026-01-01T08:30:00Z'/>", 1767256200.0},
        {"<x xmlns='jabber:x:delay' from='r@c' stamp='soon'/>", now},
        {"<x xmlns='jabber:x:delay' stamp='garbage'/>", now},
        {"<x xmlns='http://jabber.org/protocol/muc#user'/>", now},
        {"<delay xmlns='urn:xmpp:delay' stamp='9999-12-31T23:59:59Z'/>", now},
        {"<delay xmlns='urn:xmpp:delay' from='r@c/Eve|7|1.0' stamp='9999-12-31T23:59:59Z'/>", now},
        {"<delay xmlns='urn:xmpp:delay' from='other@c' stamp='9999-12-31T23:59:59Z'/>", now},
        // The sender's own first, the room's after it.
        {"<delay xmlns='urn:xmpp:delay' stamp='9999-12-31T23:59:59Z'/>"
         "<delay xmlns='urn:xmpp:delay' from='r@c' stamp='2026-01-01T08:30:00Z'/>",
         1767256200.0},
    };
    for (const auto &c : stamps) {
        const QByteArray xml = QByteArray("<message from='r@c/Eve|7|1.0'><body>a</body>") + c.children + "</message>";
        EXPECT_DOUBLE_EQ(read(xml)->time, c.time) << c.children;
    }
}

TEST(ChatWire, CutsReceivedTextBeforeItReachesAModel)
{
    MarlinMultiChatHelper helper;
    const auto read = [&](const QByteArray &body, const QByteArray &name, const QString &fromid = QStringLiteral("7")) {
        auto m = QSharedPointer<ChatMsg>::create();
        m->fromid = fromid;
        helper.xmppMessageToSetChatMsg(
            xmpp::Stanza::fromXml("<message><body>" + body +
                                  "</body><properties><property><name>msg_formname</name><value>" + name +
                                  "</value></property></properties></message>"),
            *m);
        return m;
    };
    const QByteArray megabyte(1024 * 1024, 'w');
    const auto huge = read(megabyte, megabyte);
    EXPECT_EQ(huge->content.size(), ChatHelper::kMaxBodyLength);
    EXPECT_EQ(huge->name.size(), ChatHelper::kMaxNameLength);
    // Never half an emoji at the cut.
    const auto edge = read(QByteArray(ChatHelper::kMaxBodyLength - 1, 'a') + "\xF0\x9F\x98\x84", "n");
    EXPECT_EQ(edge->content, QString(ChatHelper::kMaxBodyLength - 1, QLatin1Char('a')));
    // The system sender's JSON is not a line: it is left whole.
    EXPECT_EQ(read(megabyte, "n", QStringLiteral("10000"))->content.size(), megabyte.size());
}

TEST(ChatWire, NamesTheSenderFromTheNickname)
{
    MarlinMultiChatHelper helper;
    const struct {
        const char *jid;
        bool ok;
        const char *id;
        const char *name;
    } cases[] = {
        {"lobby@conf/Fox|123|1768471200.000000", true, "123", "Fox"},
        {"lobby@conf/a|1f|b", true, "1f", "a"},
        {"lobby@conf/superadmin|5|1.0", true, "10000", "admin"},
        {"lobby@conf", true, "10000", "admin"},
        {"lobby@conf/Cat|10000|1.0", true, "10000", "Cat"},
        {"lobby@conf/Guest|0|1.0", false, "", ""},
        {"lobby@conf/nobars", false, "", ""},
        {"lobby@conf/x||y", false, "", ""},
        {"lobby@conf/x|zz|y", false, "", ""},
        // The id and time are the trailing fields: bars in a name never make an id.
        {"lobby@conf/Eve|77||123|1768471200.000000", true, "123", "Eve|77|"},
        {"lobby@conf/Eve|77||0|1768471200.000000", false, "", ""},
        {"lobby@conf/a|1f|zz|c", false, "", ""},
        {"lobby@conf/|42|", true, "42", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.jid);
        QString id, name;
        EXPECT_EQ(helper.parseJID(Jid::parse(QString::fromUtf8(c.jid)), &id, &name), c.ok);
        if (c.ok) {
            EXPECT_EQ(id, QString::fromUtf8(c.id));
            EXPECT_EQ(name, QString::fromUtf8(c.name));
        }
    }
    EXPECT_TRUE(MarlinMultiChatHelper::isRobotNickname(QStringLiteral("Bot|77|robot1")));
    EXPECT_TRUE(MarlinMultiChatHelper::isRobotNickname(QStringLiteral("Bot%7C77%7Crobot1")));
    EXPECT_FALSE(MarlinMultiChatHelper::isRobotNickname(QStringLiteral("Bot|77|1.5robot")));
    EXPECT_FALSE(MarlinMultiChatHelper::isRobotNickname(QStringLiteral("Bot|77|robot")));
}

TEST(ChatWire, MakesTheNickname)
{
    MarlinMultiChatHelper named;
    named.initChatConfig(config());
    EXPECT_EQ(named.userNickName(), QStringLiteral("Fox|123|1768471200.000000"));
    EXPECT_FALSE(named.isAnonymous());
    // A name with bars in it cannot add a field.
    MarlinMultiChatHelper eve;
    eve.initChatConfig(config(QStringLiteral("Eve|77|"), QStringLiteral("123")));
    const QString eveNick = eve.userNickName();
    EXPECT_EQ(eveNick, QString::fromUtf8("Eve\u222377\u2223|123|1768471200.000000"));
    QString id, name;
    ASSERT_TRUE(named.parseJID(Jid::parse(QStringLiteral("lobby@conf/") + eveNick), &id, &name));
    EXPECT_EQ(id, QStringLiteral("123"));

    MarlinMultiChatHelper guest;
    guest.initChatConfig(config(QString(), QString()));
    const QString nick = guest.userNickName();
    EXPECT_TRUE(guest.isAnonymous());
    EXPECT_EQ(guest.chatCofnig()->userID, QStringLiteral("0"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}\\|0\\|1768471200\\.000000$")).match(nick).hasMatch())
        << nick.toStdString();
    // A later join keeps the generated name.
    core::Scheduler::shared().advance(1.5);
    EXPECT_EQ(guest.userNickName(), guest.chatCofnig()->userName + QStringLiteral("|0|1768471201.500000"));
    EXPECT_FALSE(guest.isAnonymous());
}

TEST(ChatWire, DecodesSystemMessages)
{
    MarlinMultiChatHelper helper;
    ChatRecorder room;
    helper.setMemberDelegate(&room);
    const auto system = [&](const char *json) {
        ChatMsg m;
        m.fromid = QStringLiteral("10000");
        m.content = QString::fromUtf8(json);
        helper.didReceiveSystemMsg(m);
    };
    system(R"({"type":2})");
    system(R"({"type":"3"})");
    system(R"({"type":"9"})");
    system("not json");
    system(R"([1,2])");
    system(R"({"type":4,"giftId":"00000000000000000000000000000002","sendName":"Ann","sendUid":"7","giftNum":3})");
    system(R"({"type":4,"giftId":"00000000000000000000000000000002","sendName":"Ann","sendUid":"7","giftNum":"12"})");
    system(R"({"type":4,"giftId":2,"sendName":"Ann"})"); // a number where a text belongs: dropped
    system(R"({"type":5,"uId":"7","uName":"Ann","execName":"Boss","timeDes":"10分钟"})");
    system(R"({"type":6,"uId":"7","uName":"Ann","execName":"Boss"})");
    system(R"({"type":7,"uId":"7","uName":"Ann","uInventory":"5","giftId":"x","reason":"r","giftDes":"d"})");
    system(R"({"type":8,"message":"hello"})");
    // Out of range for an integer: unknown, never converted.
    system(R"({"type":1e300})");
    system(R"({"type":-1e300})");
    system(R"({"type":18446744073709551618})");

    EXPECT_EQ(room.roomStatus, (std::vector<qint64>{2, 3}));
    ASSERT_EQ(room.gifts.size(), 2u);
    EXPECT_EQ(room.gifts[0]->giftNumber(), QStringLiteral("3"));
    EXPECT_EQ(room.gifts[0]->sendName, QStringLiteral("Ann"));
    EXPECT_EQ(room.gifts[1]->giftNum, 12);
    ASSERT_EQ(room.noTalk.size(), 1u);
    EXPECT_EQ(room.noTalk[0]->timeDes, QStringLiteral("10分钟"));
    EXPECT_EQ(room.noTalk[0]->execName, QStringLiteral("Boss"));
    ASSERT_EQ(room.canTalk.size(), 1u);
    EXPECT_EQ(room.canTalk[0]->uId, QStringLiteral("7"));
    ASSERT_EQ(room.prizes.size(), 1u);
    EXPECT_EQ(room.prizes[0]->uInventory, 5);
    ASSERT_EQ(room.notices.size(), 1u);
    EXPECT_EQ(room.notices[0]->systemMsg, QStringLiteral("hello"));
    EXPECT_TRUE(room.notices[0]->urlString.isNull());
    EXPECT_TRUE(room.messages.empty());
}

TEST(ChatWire, HoldsMediaUntilItIsAnAddressAndReportsFailedSends)
{
    MarlinMultiChatHelper helper;
    helper.initChatConfig(config());
    ChatRecorder room;
    helper.setDelegate(&room);

    auto held = ChatMsg::chatMsgWithType(2, QStringLiteral("/var/img.png"), QString());
    helper.sendChatMsg(held, false);
    ASSERT_EQ(room.messages.size(), 1u);
    EXPECT_EQ(room.messages[0], held);
    EXPECT_EQ(held->status, ChatMsgStatusHeld);
    EXPECT_EQ(held->fromid, QStringLiteral("123"));

    // Not connected: echoed as sending, then reported failed by id.
    auto text = ChatMsg::chatMsgWithType(1, QStringLiteral("hi"), QString());
    helper.sendChatMsg(text, false);
    ASSERT_EQ(room.messages.size(), 2u);
    EXPECT_EQ(room.statusAtReceipt[1], ChatMsgStatusSending);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !room.sendStatus.empty(); }));
    EXPECT_EQ(room.sendStatus[0], std::make_pair(text->uuid, qint64(ChatMsgStatusSendFailed)));

    // A resend reports by id only.
    helper.reSendChatMsgWithModel(held);
    EXPECT_EQ(room.messages.size(), 2u);
    EXPECT_EQ(room.sendStatus.back(), std::make_pair(held->uuid, qint64(ChatMsgStatusHeld)));
}

TEST(ChatWire, CountsMembersNeverBelowZero)
{
    MarlinMultiChatHelper helper;
    helper.addMemberWithId(QStringLiteral("5"));
    helper.addMemberWithId(QStringLiteral("10000"));
    EXPECT_EQ(helper.getMemberCount(), 1);
    helper.deleteMemberWithId(QStringLiteral("5"));
    helper.deleteMemberWithId(QStringLiteral("6"));
    helper.deleteMemberWithId(QStringLiteral("10000"));
    EXPECT_EQ(helper.peopleNumber(), -1);
    EXPECT_EQ(helper.getMemberCount(), 0);
}

TEST(ChatWire, TheRoomMemoryShowsNoLineOrOwnJoinTwice)
{
    ChatRoomMemory memory;
    // The room's clock; ours stands an hour ahead of it, then an hour behind, and never counts.
    const double t = 1768471200.0;
    core::Clock::setNow(t + 3600);
    const QString cat = QStringLiteral("456"), eve = QStringLiteral("666"), me = QStringLiteral("123");
    const QString hi = QStringLiteral("hi"), yo = QStringLiteral("yo");
    // First join: a bounded history, since nothing; its history and live lines are all new.
    const xmpp::RoomHistory first = memory.beginSession();
    EXPECT_FALSE(first.since);
    EXPECT_EQ(first.maxStanzas, ChatRoomMemory::kHistoryStanzas);
    EXPECT_EQ(first.maxChars, ChatRoomMemory::kHistoryChars);
    EXPECT_TRUE(memory.takeLine(cat, QStringLiteral("h1"), hi, t - 60));
    EXPECT_TRUE(memory.takeLine(cat, QString(), hi, t - 50));
    EXPECT_TRUE(memory.takeLine(cat, QString(), hi, t - 50)); // the same twice in one history: two lines
    memory.rememberLine(me, QStringLiteral("own"), hi);
    EXPECT_TRUE(memory.takeLine(cat, QStringLiteral("live"), hi, std::nullopt));
    // Ids are unique per sender only, and a live line is never a repeat: another sender, or one
    // whose ids start again after a reconnection, loses nothing.
    EXPECT_TRUE(memory.takeLine(eve, QStringLiteral("live"), hi, std::nullopt));
    EXPECT_TRUE(memory.takeLine(cat, QStringLiteral("live"), yo, std::nullopt));
    EXPECT_TRUE(memory.takeLine(cat, QStringLiteral("live"), yo, std::nullopt));
    // Only the room's stamps set the next join's `since`: live lines and our own carry none.
    EXPECT_EQ(memory.lastRoomStamp(), t - 50);

    // A rejoin replays the history: each line shown once is matched once, by sender, id and text,
    // and for a line the room had stamped, its time (the room's whole second). Where our clock
    // stands changes nothing.
    core::Clock::setNow(t - 3600);
    const xmpp::RoomHistory again = memory.beginSession();
    EXPECT_EQ(again.since, t - 50);
    EXPECT_FALSE(memory.takeLine(cat, QStringLiteral("h1"), hi, t - 60));
    EXPECT_FALSE(memory.takeLine(cat, QString(), hi, t - 50));
    EXPECT_FALSE(memory.takeLine(cat, QString(), hi, t - 50));
    EXPECT_TRUE(memory.takeLine(cat, QString(), hi, t - 50)); // a third: new
    EXPECT_FALSE(memory.takeLine(me, QStringLiteral("own"), hi, t - 10));
    EXPECT_FALSE(memory.takeLine(cat, QStringLiteral("live"), hi, t - 2));
    EXPECT_FALSE(memory.takeLine(eve, QStringLiteral("live"), hi, t - 1));
    EXPECT_TRUE(memory.takeLine(eve, QStringLiteral("h1"), hi, t - 60)); // another sender's id
    // Cat's ids started again while we were away: the same id with another text, or a stamped
    // line's id and text at another time, is new.
    EXPECT_TRUE(memory.takeLine(cat, QStringLiteral("live"), QStringLiteral("again"), t + 5));
    EXPECT_TRUE(memory.takeLine(cat, QStringLiteral("h1"), hi, t + 20));
    EXPECT_FALSE(memory.takeLine(cat, QStringLiteral("live"), yo, t));
    EXPECT_FALSE(memory.takeLine(cat, QStringLiteral("live"), yo, t + 1));
    EXPECT_TRUE(memory.takeLine(cat, QStringLiteral("live"), yo, t + 30)); // a third "yo": said while away
    EXPECT_EQ(memory.lastRoomStamp(), t + 30);

    // And the next rejoin replays them by the room's time.
    EXPECT_EQ(memory.beginSession().since, t + 30);
    EXPECT_FALSE(memory.takeLine(cat, QStringLiteral("live"), hi, t - 2));
    EXPECT_FALSE(memory.takeLine(cat, QStringLiteral("h1"), hi, t + 20));
    EXPECT_TRUE(memory.takeLine(cat, QStringLiteral("live"), yo, t + 4)); // known at t by the room

    // A stanza closed the connection after 80,000 bytes: no later join asks for one that large.
    memory.refuseStanza(80000);
    const xmpp::RoomHistory capped = memory.beginSession();
    ASSERT_TRUE(capped.maxChars);
    EXPECT_LT(*capped.maxChars, 80000 * 7 / 8);
    EXPECT_GT(*capped.maxChars, 60000);
    memory.refuseStanza(1000000); // a larger one later changes nothing
    EXPECT_EQ(memory.beginSession().maxChars, capped.maxChars);

    EXPECT_TRUE(memory.takeOwnJoin(QStringLiteral("0")));
    EXPECT_FALSE(memory.takeOwnJoin(QStringLiteral("0")));
    EXPECT_TRUE(memory.takeOwnJoin(QStringLiteral("123"))); // logged in since
}

// Counts the reconnection module's attempts.
struct AttemptCounter : QObject, xmpp::ReconnectDelegate {
    void reconnectWillAttempt(xmpp::Reconnect *) override { ++attempts; }
    int attempts = 0;
};

TEST(ChatWire, ReconnectionWaitsWhileTheNetworkIsDown)
{
    net::Reachability &reachability = net::Reachability::shared();
    reachability.setFakeMode(true);
    reachability.startMonitoring();
    reachability.setStatus(net::Reachability::NotReachable);

    ChatConfiguration c = config();
    c.chatServerIP = QStringLiteral("127.0.0.1");
    c.chatServerPort = 1; // nothing listens: every attempt is refused
    MarlinMultiChatHelper helper;
    helper.initChatConfig(c);
    AttemptCounter counter;
    helper.reconnect()->setDelegate(core::Weak<xmpp::ReconnectDelegate>(&counter, &counter));
    // An authenticated session is lost.
    helper.reconnect()->streamDidAuthenticate(helper.stream());
    helper.reconnect()->streamDidDisconnect(helper.stream(), xmpp::StreamError::of(xmpp::StreamError::Kind::Socket, 104));
    ASSERT_TRUE(helper.reconnect()->isReconnecting());

    auto &scheduler = core::Scheduler::shared();
    scheduler.advance(2.0);
    scheduler.advance(20.0);
    scheduler.advance(20.0);
    EXPECT_EQ(counter.attempts, 0);

    reachability.setStatus(net::Reachability::ReachableViaWiFi);
    scheduler.advance(20.0);
    EXPECT_EQ(counter.attempts, 1);
    reachability.reset();
}

TEST(ChatModels, MessagesAndTimes)
{
    ChatMsg a(1, QStringLiteral("x[0x1f604]"), QString());
    ChatMsg b(1, QStringLiteral("y"), QString());
    EXPECT_NE(a.uuid, b.uuid);
    EXPECT_EQ(a.uuid, a.uuid.toUpper());
    EXPECT_EQ(a.uuid.size(), 36);
    EXPECT_DOUBLE_EQ(a.time, core::Clock::now());
    EXPECT_EQ(a.formatContent(), QStringLiteral("x😄"));
    a.content = QStringLiteral("changed");
    EXPECT_EQ(a.formatContent(), QStringLiteral("x😄"));
    EXPECT_EQ(a.BaseChatMsgModel::formatContent(), QStringLiteral("changed"));

    // Relative times, read in the device's zone.
    qputenv("TZ", "UTC");
    tzset();
    const auto at = [](const char *iso) {
        return double(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch());
    };
    ChatMsg m;
    const double now = core::Clock::now(); // Thursday 2026-01-15 10:00 UTC
    m.time = now - 3600;
    EXPECT_EQ(m.formatTime(), QStringLiteral("09:00"));
    m.time = at("2026-01-14T23:50:00Z");
    EXPECT_EQ(m.formatTime(), QStringLiteral("昨天 23:50"));
    m.time = at("2026-01-12T08:05:00Z"); // Monday
    EXPECT_EQ(m.formatTime(), QStringLiteral("周一 08:05"));
    m.time = at("2026-01-09T08:05:00Z"); // last Friday: after Thursday in the week
    EXPECT_EQ(m.formatTime(), QStringLiteral("2026-01-09 08:05"));
    core::Clock::setNow(at("2026-02-01T00:10:00Z"));
    m.time = at("2026-01-31T23:50:00Z");
    EXPECT_EQ(m.formatTime(), QStringLiteral("昨天 23:50"));
}

} // namespace
