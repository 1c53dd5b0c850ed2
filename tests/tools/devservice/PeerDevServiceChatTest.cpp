// The local service as the owner of the chat rooms: it signs in with the service account, makes
// every room before any viewer can, and posts the system messages of gifts, mutes, opened boxes
// and notices in the chat's wire layout; a viewer here is a plain anonymous client on
// platform/xmpp, as the room screen's chat helper is.
#include "platform/net/HttpClient.h"
#include "platform/xmpp/Room.h"
#include "platform/xmpp/Stream.h"
#include "tests/support/Prosody.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include "tests/tools/devservice/TestSigning.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kRoom1 = QStringLiteral("4f9a1c2e7b3d4e5f8a9b0c1d2e3f4a5b"); // "room1", moderated by 10001
const QString kRoom2 = QStringLiteral("9c8b7a6d5e4f4a3b2c1d0e9f8a7b6c5d");
const QString kRoom3 = QStringLiteral("1a2b3c4d5e6f47a8b9c0d1e2f3a4b5c6");
const QString kShrimp = QStringLiteral("00000000000000000000000000000001");
const QString kFlower = QStringLiteral("00000000000000000000000000000002");
const QString kMuc = QStringLiteral("conference.localhost");

using testsigning::md5Hex;
using testsigning::signFor;

// Parses a message body as a JSON object. A body that is not valid JSON, or is JSON but not an
// object, gives an empty object, so a comparison against an expected object fails rather than
// throws.
QJsonObject jsonOf(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// An anonymous viewer in one room, keeping what the room tells it.
class Viewer : public QObject, public xmpp::RoomDelegate, public xmpp::StreamDelegate {
public:
    // The room gets its delegate and is activated on the stream before anything connects. The
    // stream delegate is registered as well so that raw message stanzas reach
    // streamDidReceiveMessageStanza, which is where the room subject is spotted.
    Viewer(quint16 port, const QString &room) : m_room(xmpp::Jid(room, kMuc))
    {
        m_stream.setHostName(QStringLiteral("localhost"));
        m_stream.setHostPort(port);
        m_stream.setMyJid(xmpp::Jid(QStringLiteral("anonymous"), QStringLiteral("localhost")));
        m_room.addDelegate(core::Weak<xmpp::RoomDelegate>(this, this));
        m_room.activate(&m_stream);
        m_stream.addDelegate(core::Weak<xmpp::StreamDelegate>(this, this));
    }
    // Leaves the room, then disconnects the stream if it is still up and waits for the stream to
    // report itself disconnected, up to waitUntil's default ceiling.
    ~Viewer() override
    {
        m_room.deactivate();
        if (!m_stream.isDisconnected()) {
            m_stream.disconnect();
            testsupport::waitUntil([&] { return m_stream.isDisconnected(); });
        }
    }

    // Signs in and joins; true once in the room with its history given (the subject comes last),
    // false when refused or out of time.
    bool join(const QString &nick = QStringLiteral("观众|123|1768471200.5"))
    {
        // Connects, then waits for authentication. If either step fails, false is returned before
        // any join is tried.
        if (!m_stream.connect(0) || !testsupport::waitUntil([&] { return m_stream.isAuthenticated(); }))
            return false;
        if (!m_room.join(nick))
            return false;
        // A refusal ends the wait early. After a timeout, the check below still returns false
        // unless the room is joined and its subject has been seen.
        testsupport::waitUntil([&] { return (m_room.isJoined() && m_subject) || m_refused; });
        return m_room.isJoined() && m_subject;
    }

    // Waits for the next message of the room after those already taken.
    std::optional<xmpp::RoomMessage> next(int ms = testsupport::kWaitCeilingMs)
    {
        // Messages that have already arrived but were not yet taken are returned at once, in
        // arrival order. When nothing new comes within ms, nullopt is returned and the cursor
        // stays put.
        if (!testsupport::waitUntil([&] { return m_taken < messages.size(); }, ms))
            return std::nullopt;
        return messages.at(m_taken++);
    }

    void streamDidReceiveMessageStanza(xmpp::Stream *, const xmpp::Stanza &m) override
    {
        // Only a message stanza that carries a subject element and comes from this room's bare JID
        // counts, whatever occupant resource it has.
        if (!m.child("subject").isNull() && xmpp::Jid::parse(m.attribute("from")).sameBare(m_room.roomJid()))
            m_subject = true;
    }

    // Keeps the error element so a test can search its text for a condition such as not-allowed.
    // Setting m_refused also ends join's wait.
    void roomDidNotJoin(xmpp::Room *, const xmpp::Element &error) override
    {
        m_refused = true;
        refusal = error;
    }
    // Every message the room reports, whether from history or live, is appended here in arrival
    // order, and next() reads from this list.
    void roomDidReceiveMessage(xmpp::Room *, const xmpp::RoomMessage &m) override { messages.append(m); }

    xmpp::Room &room() { return m_room; }

    // Public so that tests can inspect it or clear the history after joining.
    QList<xmpp::RoomMessage> messages;
    xmpp::Element refusal;

private:
    // m_stream is declared before m_room, so the room is destroyed first and the stream it was
    // activated on outlives it.
    xmpp::Stream m_stream;
    xmpp::Room m_room;
    bool m_refused = false;
    bool m_subject = false;
    // Index in messages of the next message that next() hands out.
    qsizetype m_taken = 0;
};

class PeerDevServiceChat : public testsupport::ServiceSuite<> {
protected:
    // One chat server and one service are started for the whole suite and shared by every test.
    // Setup fails if the service does not sign in and join all its rooms within waitForRooms'
    // limit.
    static void SetUpTestSuite()
    {
        prosody = new testsupport::Prosody;
        ASSERT_TRUE(prosody->start()) << prosody->error().toStdString();
        ASSERT_NO_FATAL_FAILURE(testsupport::startService(service, chatArgs()));
        ASSERT_TRUE(waitForRooms()) << service->log().toStdString();
    }
    static void TearDownTestSuite()
    {
        // The service is destroyed first, while the chat server is still running, and the server
        // after it.
        service.reset();
        delete prosody;
        prosody = nullptr;
    }

    // Arguments that point a service at this suite's chat server, optionally with a given password
    // file.
    static QStringList chatArgs(const QString &passwordFile = {})
    {
        return testsupport::chatArgs(*prosody, passwordFile);
    }

    // Plain HTTP to the service's test hooks: status and JSON body.
    static std::pair<int, QJsonObject> http(const QString &path, const QByteArray &body = {},
                                            testsupport::DevService *to = nullptr)
    {
        // A single manager, created on first use, serves every call for the rest of the process.
        static QNetworkAccessManager manager;
        QNetworkRequest request(QUrl((to ? to : service.get())->baseUrl() + path));
        QNetworkReply *reply = nullptr;
        // A null body, which is the default or QByteArray(), means GET. Any other body, even an
        // empty non-null one, is POSTed as JSON.
        if (body.isNull()) {
            reply = manager.get(request);
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            reply = manager.post(request, body);
        }
        // On timeout a failure naming the path is added, but the status and body are still read. A
        // missing status reads as 0.
        EXPECT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); })) << path.toStdString();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
        // The reply is freed later by the event loop, after its status and body have been read
        // here.
        reply->deleteLater();
        return {status, json};
    }

    // True only when the state says signedIn and reports a non-empty rooms map whose every value
    // is true. An empty map counts as not ready, where all_of alone would have said true.
    static bool allRoomsJoined(testsupport::DevService *s = nullptr)
    {
        const QJsonObject state = http(QStringLiteral("/test/chat/state"), QByteArray(), s).second;
        const QJsonObject rooms = state.value(QStringLiteral("rooms")).toObject();
        if (!state.value(QStringLiteral("signedIn")).toBool() || rooms.isEmpty())
            return false;
        return std::all_of(rooms.begin(), rooms.end(), [](const QJsonValue &v) { return v.toBool(); });
    }
    // A guard, not a bound: on a loaded machine the service's joins take many seconds.
    static bool waitForRooms(int ms = 60000)
    {
        return testsupport::waitUntil([] { return allRoomsJoined(); }, ms);
    }

    // Sends the JSON as a system message for the room with that id. The tests expect 200 with
    // sent, room and id, 404 for an unknown id, and 400 for a body that is not a JSON object.
    static std::pair<int, QJsonObject> postSystem(const QString &roomId, const QJsonObject &json)
    {
        return http(QStringLiteral("/test/chat/system?roomId=") + roomId, QJsonDocument(json).toJson());
    }

    // A signed API call: the envelope.
    static QJsonObject api(const QString &path, QVariantMap params, const QString &token = {})
    {
        const QString url = service->baseUrl() + path;
        if (!token.isEmpty())
            params.insert(QStringLiteral("token"), token);
        params.insert(QStringLiteral("ostype"), QStringLiteral("2"));
        params.insert(QStringLiteral("timestamp"), qint64(1768471200));
        // The sign is computed over the URL and every parameter inserted above, so it has to stay
        // the last insert.
        params.insert(QStringLiteral("sign"), signFor(url, params));
        QJsonObject out;
        bool done = false;
        // The error callback only marks the call done. A failed request therefore returns an empty
        // object, and the caller's checks on it fail.
        net::HttpClient::shared().post(url, params, 8.0, {QStringLiteral("text/html")}, nullptr,
                                       [&](const net::HttpResponse &r) {
                                           out = r.json.toObject();
                                           done = true;
                                       },
                                       [&](const net::Error &) { done = true; });
        // On timeout a failure naming the path is added and whatever is in out, possibly empty, is
        // returned.
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; })) << path.toStdString();
        return out;
    }
    // Unwraps the envelope's data object. A missing or non-object data gives an empty object.
    static QJsonObject data(const QJsonObject &envelope) { return envelope.value(QStringLiteral("data")).toObject(); }

    // The password is sent as its MD5 hex. The returned token is empty when the envelope holds
    // none, and callers assert against that.
    static QString login(const QString &phone, const QString &password, const QString &device)
    {
        const QJsonObject r = api(QStringLiteral("/mobile/settings/login.html"),
                                  {{QStringLiteral("username"), phone},
                                   {QStringLiteral("pwd"), md5Hex(password)},
                                   {QStringLiteral("deviceId"), device},
                                   {QStringLiteral("tokenId"), QString()}});
        return data(r).value(QStringLiteral("token")).toString();
    }

    // The JSON of a system message, after checking that it came from the service in the room.
    static QJsonObject systemJson(const std::optional<xmpp::RoomMessage> &m, const QString &room)
    {
        // An absent message gives an empty object without checking the sender, so the caller's
        // comparison fails.
        if (!m)
            return {};
        EXPECT_EQ(m->from.full(), room + QLatin1Char('@') + kMuc + QStringLiteral("/admin"));
        EXPECT_EQ(m->type, QStringLiteral("groupchat"));
        return jsonOf(m->body);
    }

    // Whether nothing more comes to `viewer` in `room` (of `roomId`): a marker the service sends
    // the room now is the next message, so nothing sent before it is still on its way.
    static bool nothingMoreComes(Viewer &viewer, const QString &roomId, const QString &room)
    {
        // The marker travels as an ordinary system message, recognised by its marker field.
        const QJsonObject marker{{QStringLiteral("type"), 0}, {QStringLiteral("marker"), QStringLiteral("end")}};
        EXPECT_EQ(postSystem(roomId, marker).first, 200);
        const auto m = viewer.next();
        EXPECT_TRUE(m) << "the marker did not come";
        // Any other message arriving first is reported with its body, and the function then
        // returns false.
        if (m && systemJson(m, room) != marker)
            ADD_FAILURE() << "before the marker: " << m->body.toStdString();
        return m && jsonOf(m->body) == marker;
    }

    // Null outside the suite. Set in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline testsupport::Prosody *prosody = nullptr;
};

TEST_F(PeerDevServiceChat, ServiceOwnsEveryRoomAndRecordsPointAtIt)
{
    // The viewer joins as a plain occupant. The admin occupant it finds is the service, holding
    // owner affiliation and the moderator role.
    Viewer viewer(prosody->port(), QStringLiteral("room1"));
    ASSERT_TRUE(viewer.join());
    const xmpp::Occupant *admin = viewer.room().occupant(QStringLiteral("admin"));
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->affiliation, QStringLiteral("owner"));
    EXPECT_EQ(admin->role, QStringLiteral("moderator"));
    const xmpp::Occupant *self = viewer.room().occupant(viewer.room().myNickname());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->affiliation, QStringLiteral("none"));

    // The room record sends viewers to exactly that room.
    const QJsonObject record = data(api(QStringLiteral("/mobile/live/live.html"), {{QStringLiteral("id"), kRoom1}}));
    EXPECT_EQ(record.value(QStringLiteral("imUrl")).toString(), QStringLiteral("localhost"));
    EXPECT_EQ(record.value(QStringLiteral("imPort")).toString(), QString::number(prosody->port()));
    EXPECT_EQ(record.value(QStringLiteral("imRoom")).toString(), QStringLiteral("room1"));
    EXPECT_EQ(record.value(QStringLiteral("imConference")).toString(), kMuc);

    // Viewers cannot make rooms of their own, so an "admin" they make up owns nothing.
    Viewer stray(prosody->port(), QStringLiteral("noroom"));
    // Only the service's account creates rooms, so joining an unmade room fails even under the
    // nick admin, with not-allowed in the error.
    EXPECT_FALSE(stray.join(QStringLiteral("admin")));
    EXPECT_NE(stray.refusal.toString().indexOf(QStringLiteral("not-allowed")), -1) << stray.refusal.toString().toStdString();
}

TEST_F(PeerDevServiceChat, TestRoutePostsTheSystemMessageLayout)
{
    Viewer viewer(prosody->port(), QStringLiteral("room2"));
    ASSERT_TRUE(viewer.join());
    ASSERT_FALSE(viewer.messages.isEmpty()); // the room's notice, from its history
    viewer.messages.clear();

    // The message includes markup characters, so the exact comparison below shows they arrive
    // unchanged inside the JSON body.
    const QJsonObject json{{QStringLiteral("type"), 8},
                           {QStringLiteral("message"), QStringLiteral("今晚22点维护<b>&")},
                           {QStringLiteral("url"), QStringLiteral("http://127.0.0.1/web/activity.html")}};
    const auto [status, reply] = postSystem(kRoom2, json);
    ASSERT_EQ(status, 200);
    EXPECT_TRUE(reply.value(QStringLiteral("sent")).toBool());
    EXPECT_EQ(reply.value(QStringLiteral("room")).toString(), QStringLiteral("room2@") + kMuc);

    const auto m = viewer.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(systemJson(m, QStringLiteral("room2")), json);
    // The id in the room matches the id the route returned. No delay means the message came live
    // rather than from history.
    EXPECT_EQ(m->id, reply.value(QStringLiteral("id")).toString());
    EXPECT_FALSE(m->delay.has_value());
    const xmpp::Element element = m->element();
    const xmpp::Element *properties = element.child(QStringLiteral("properties"), xmpp::kPropertiesNs);
    ASSERT_NE(properties, nullptr) << element.toString().toStdString();
    const auto items = properties->childrenNamed(QStringLiteral("property"));
    // Exactly two properties in the properties namespace, in order: msg_formname admin as a
    // string, then msg_type 1 as an integer.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->childText(QStringLiteral("name")), QStringLiteral("msg_formname"));
    EXPECT_EQ(items[0]->childText(QStringLiteral("value")), QStringLiteral("admin"));
    EXPECT_EQ(items[0]->child(QStringLiteral("value"))->attribute(QStringLiteral("type")), QStringLiteral("string"));
    EXPECT_EQ(items[1]->childText(QStringLiteral("name")), QStringLiteral("msg_type"));
    EXPECT_EQ(items[1]->childText(QStringLiteral("value")), QStringLiteral("1"));
    EXPECT_EQ(items[1]->child(QStringLiteral("value"))->attribute(QStringLiteral("type")), QStringLiteral("integer"));

    // An unknown room id gives 404. A JSON array or a body that is not JSON gives 400.
    EXPECT_EQ(postSystem(QStringLiteral("nosuchroom"), json).first, 404);
    EXPECT_EQ(http(QStringLiteral("/test/chat/system?roomId=") + kRoom2, QByteArray("[1,2]")).first, 400);
    EXPECT_EQ(http(QStringLiteral("/test/chat/system?roomId=") + kRoom2, QByteArray("not json")).first, 400);
}

TEST_F(PeerDevServiceChat, GiftsMutesAndOpenedBoxesAreAnnounced)
{
    Viewer viewer(prosody->port(), QStringLiteral("room1"));
    ASSERT_TRUE(viewer.join());
    // The room's history is dropped so that next() starts with this test's events.
    viewer.messages.clear();
    const QString device = QStringLiteral("device-chat");
    const QString token = login(QStringLiteral("13800000001"), QStringLiteral("velmora123"), device);
    ASSERT_FALSE(token.isEmpty());
    // The gift proof is the MD5 hex of a fixed prefix followed by the device id used at login. A
    // proof over any other text, as in the second gift call, is refused.
    const QString proof = md5Hex(QStringLiteral("TdmkLive") + device);

    const QJsonObject given = api(QStringLiteral("/mobile/live/gift.html"),
                                  {{QStringLiteral("id"), kRoom1}, {QStringLiteral("giftId"), kFlower}, {QStringLiteral("info"), proof}},
                                  token);
    ASSERT_EQ(data(given).value(QStringLiteral("status")).toString(), QStringLiteral("1")) << QJsonDocument(given).toJson().toStdString();
    // A granted gift is announced as type 4 with the gift id, the sender's name and uid, and a
    // count of 1.
    EXPECT_EQ(systemJson(viewer.next(), QStringLiteral("room1")),
              (QJsonObject{{QStringLiteral("type"), 4}, {QStringLiteral("giftId"), kFlower},
                           {QStringLiteral("sendName"), QStringLiteral("潮汐观众")}, {QStringLiteral("sendUid"), QStringLiteral("10001")},
                           {QStringLiteral("giftNum"), 1}}));

    // A refused gift says nothing in the room: the next message is the mute.
    EXPECT_EQ(data(api(QStringLiteral("/mobile/live/gift.html"),
                       {{QStringLiteral("id"), kRoom1}, {QStringLiteral("giftId"), kFlower}, {QStringLiteral("info"), md5Hex(QStringLiteral("forged"))}},
                       token)).value(QStringLiteral("status")).toString(), QString());
    // Mute request of type "3" for user 10002, announced as type 5 naming both the muted user and
    // the one who muted.
    const QJsonObject muted = api(QStringLiteral("/mobile/user/muzzled.html"),
                                  {{QStringLiteral("roomId"), kRoom1}, {QStringLiteral("userId"), QStringLiteral("10002")}, {QStringLiteral("type"), QStringLiteral("3")}},
                                  token);
    ASSERT_EQ(muted.value(QStringLiteral("status")).toInt(), 1);
    EXPECT_EQ(systemJson(viewer.next(), QStringLiteral("room1")),
              (QJsonObject{{QStringLiteral("type"), 5}, {QStringLiteral("uId"), QStringLiteral("10002")},
                           {QStringLiteral("uName"), QStringLiteral("北岸")}, {QStringLiteral("execName"), QStringLiteral("潮汐观众")},
                           {QStringLiteral("timeDes"), QStringLiteral("24小时")}}));

    // Opening the treasure box is a prize for the room to see, with the winner's new balance.
    const QJsonObject box = data(api(QStringLiteral("/mobile/live/getBi.html"),
                                     {{QStringLiteral("id"), kRoom1}, {QStringLiteral("giftId"), kShrimp}}, token));
    ASSERT_EQ(box.value(QStringLiteral("status")).toString(), QStringLiteral("1"));
    // The reply gives biSum as a string, while the announcement's uInventory must equal it as a
    // number.
    EXPECT_EQ(systemJson(viewer.next(), QStringLiteral("room1")),
              (QJsonObject{{QStringLiteral("type"), 7}, {QStringLiteral("uId"), QStringLiteral("10001")},
                           {QStringLiteral("uName"), QStringLiteral("潮汐观众")},
                           {QStringLiteral("uInventory"), box.value(QStringLiteral("biSum")).toString().toInt()},
                           {QStringLiteral("giftId"), kShrimp}, {QStringLiteral("reason"), QStringLiteral("开启宝箱")},
                           {QStringLiteral("giftDes"), QStringLiteral("50虾米")}}));
    // Also shows that the refused gift left nothing queued behind the announcements.
    EXPECT_TRUE(nothingMoreComes(viewer, kRoom1, QStringLiteral("room1")));
}

TEST_F(PeerDevServiceChat, LateViewersGetTheNoticeButNoPastEvents)
{
    // A type 2 message is posted before anyone is in room3. A viewer joining afterwards must not
    // receive it.
    ASSERT_EQ(postSystem(kRoom3, {{QStringLiteral("type"), 2}}).first, 200);
    Viewer late(prosody->port(), QStringLiteral("room3"));
    ASSERT_TRUE(late.join());
    const auto m = late.next();
    ASSERT_TRUE(m);
    const QJsonObject notice = systemJson(m, QStringLiteral("room3"));
    // The history notice is type 8, has a non-empty message, and carries a url built from the
    // service's base URL.
    EXPECT_EQ(notice.value(QStringLiteral("type")).toInt(), 8);
    EXPECT_FALSE(notice.value(QStringLiteral("message")).toString().isEmpty());
    EXPECT_EQ(notice.value(QStringLiteral("url")).toString(), service->baseUrl() + QStringLiteral("/web/activity.html"));
    EXPECT_TRUE(m->delay.has_value()); // from the room's history
    // The posted type 2 message must not turn up before the marker.
    EXPECT_TRUE(nothingMoreComes(late, kRoom3, QStringLiteral("room3")));
}

TEST_F(PeerDevServiceChat, PasswordFileIsRequiredAndAWrongOneKeepsTheServiceOut)
{
    testsupport::DevService missing;
    // Start fails outright when the password file does not exist.
    EXPECT_FALSE(missing.start(chatArgs(QStringLiteral("/nonexistent/service-password"))));

    testsupport::DevService wrong;
    // The file is written in the service's own folder, and start succeeds even though the password
    // is wrong.
    const QString file = wrong.folder() + QStringLiteral("/wrong-password");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not-the-password\n");
    f.close();
    ASSERT_TRUE(wrong.start(chatArgs(file))) << wrong.error().toStdString();
    // The refusal only shows up in the log, so the test waits for that line before checking state.
    ASSERT_TRUE(testsupport::waitUntil([&] { return wrong.log().contains(QStringLiteral("refused the login")); }))
        << wrong.log().toStdString();
    // With the login refused, the service's state must not report its rooms as joined.
    EXPECT_FALSE(allRoomsJoined(&wrong));
    // The wrong password's text must never be written to the log.
    EXPECT_FALSE(wrong.log().contains(QStringLiteral("not-the-password")));
}

// Last: it restarts the shared chat server.
TEST_F(PeerDevServiceChat, ServiceTakesTheRoomsBackAfterTheChatServerRestarts)
{
    // Counts sign-in lines in the service log. A count above the pre-restart value shows the
    // service signed in again.
    const auto signIns = [] { return service->log().count(QStringLiteral("chat: signed in as")); };
    const qsizetype before = signIns();
    ASSERT_TRUE(prosody->restart()) << prosody->error().toStdString();
    // Waits up to 20 seconds for a new sign-in, then the usual limit for every room to be joined
    // again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return signIns() > before; }, 20000)) << service->log().toStdString();
    ASSERT_TRUE(waitForRooms()) << service->log().toStdString();
    Viewer viewer(prosody->port(), QStringLiteral("room1"));
    ASSERT_TRUE(viewer.join());
    // After the restart, the admin occupant is again owner of a room the service had to take back.
    const xmpp::Occupant *admin = viewer.room().occupant(QStringLiteral("admin"));
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->affiliation, QStringLiteral("owner"));
    viewer.messages.clear();
    // A message posted after the restart still reaches a fresh viewer, as type 1.
    ASSERT_EQ(postSystem(kRoom1, {{QStringLiteral("type"), 1}}).first, 200);
    EXPECT_EQ(systemJson(viewer.next(), QStringLiteral("room1")).value(QStringLiteral("type")).toInt(), 1);
}

} // namespace
