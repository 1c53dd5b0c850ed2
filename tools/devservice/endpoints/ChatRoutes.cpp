// The room chat: which rooms the service owns, the system messages it posts there, a notice for
// each room it enters, and the test hooks "/test/chat/system" and "/test/chat/state".
#include "tools/devservice/endpoints/Chat.h"
#include "tools/devservice/core/Service.h"
#include "tools/devservice/endpoints/World.h"

#include <QJsonDocument>

namespace devservice {

namespace chat {

namespace {
// The key every builder below writes first; its value is one of the SystemType numbers.
const QString kType = QStringLiteral("type");
} // namespace

// A user with neither a nickname nor a uid shows as an empty string.
QString shownName(const User &user) { return user.nickName.isEmpty() ? user.uid : user.nickName; }

QJsonObject gift(const User &sender, const QString &giftId, qint64 count)
{
    // Counts go out as doubles because QJsonValue stores every number as a double, so values
    // beyond 2^53 lose precision.
    return {
        {kType, Gift},
        {QStringLiteral("giftId"), giftId},
        {QStringLiteral("sendName"), shownName(sender)},
        {QStringLiteral("sendUid"), sender.uid},
        {QStringLiteral("giftNum"), double(count)},
    };
}

QJsonObject mute(const QString &userId, const QString &userName, const User &moderator, const QString &timeDes)
{
    return {
        {kType, Mute},
        {QStringLiteral("uId"), userId},
        {QStringLiteral("uName"), userName},
        {QStringLiteral("execName"), shownName(moderator)},
        {QStringLiteral("timeDes"), timeDes},
    };
}

QJsonObject prize(const User &winner, const QString &giftId, qint64 inventory, const QString &reason, const QString &giftDes)
{
    // uInventory carries whatever inventory the caller passes; the treasure-box route passes the
    // balance after the reward was added.
    return {
        {kType, Prize},
        {QStringLiteral("uId"), winner.uid},
        {QStringLiteral("uName"), shownName(winner)},
        {QStringLiteral("uInventory"), double(inventory)},
        {QStringLiteral("giftId"), giftId},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("giftDes"), giftDes},
    };
}

QJsonObject notice(const QString &message, const QString &url)
{
    QJsonObject o{{kType, Notice}, {QStringLiteral("message"), message}};
    // With an empty URL the "url" key is left out entirely rather than sent as an empty string.
    if (!url.isEmpty())
        o.insert(QStringLiteral("url"), url);
    return o;
}

void announce(Service &service, const Room &room, const QJsonObject &message)
{
    // service.chat() is null when the service runs without chat; the message is then dropped, and
    // no route's reply depends on it.
    if (ChatOwner *owner = service.chat())
        owner->post(room.stream, message);
}

} // namespace chat

void registerChatRoutes(Service &service, const std::shared_ptr<World> &world)
{
    // Without a chat owner, no rooms are set and no greeting is installed; the test routes below
    // are registered either way.
    if (ChatOwner *owner = service.chat()) {
        QStringList names;
        // Rooms are named by their stream, taken once from the world at registration.
        for (const Room &room : world->rooms())
            names << room.stream;
        owner->setRooms(names);
        // The site's notice greets every room the service enters; it stays in the room's history,
        // so a viewer who comes later still sees it.
        const QJsonObject n = service.state().fixture(QStringLiteral("site")).toObject().value(QStringLiteral("notice")).toObject();
        const QString text = n.value(QStringLiteral("message")).toString();
        // With no notice message in the "site" fixture, no room-ready callback is set at all.
        if (!text.isEmpty()) {
            const QString path = n.value(QStringLiteral("url")).toString();
            // The callback keeps raw Service and ChatOwner pointers, so it must not run after
            // either is destroyed.
            Service *s = &service;
            owner->setOnRoomReady([s, owner, text, path](const QString &room) {
                const QString url = path.startsWith(QLatin1Char('/'))
                                        ? QStringLiteral("http://127.0.0.1:%1").arg(s->port()) + path
                                        : path;
                // The true flag is the same keep-in-history flag the system test route sets from
                // history=1.
                owner->post(room, chat::notice(text, url), true);
            });
        }
    }

    // Posts ?roomId=ID's system message: the request body, a JSON object, as it is.
    service.router().route(QStringLiteral("/test/chat/system"), [&service, world](const Request &r) {
        ChatOwner *owner = service.chat();
        if (!owner)
            return Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("the service runs without chat")}}, 503);
        // The query's roomId is read first, with the request parameter as its fallback value.
        const QString id = r.queryValue(QStringLiteral("roomId"), r.param(QStringLiteral("roomId")));
        const Room *room = world->room(id);
        if (!room)
            return Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("no such room")}}, 404);
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(r.body, &pe);
        // Invalid JSON, arrays and bare values are all refused; only an object is posted.
        if (pe.error != QJsonParseError::NoError || !doc.isObject())
            return Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("the body must be a JSON object")}}, 400);
        // Only exactly "1" keeps the message in the room's history; any other value or none does
        // not.
        const bool keep = r.queryValue(QStringLiteral("history")) == QLatin1String("1");
        QString stanzaId;
        // A post that is not Sent still gets a normal reply, with "sent" false and whatever id
        // post left in stanzaId.
        const ChatOwner::Post result = owner->post(room->stream, doc.object(), keep, &stanzaId);
        return Reply::json(QJsonObject{
            {QStringLiteral("room"), owner->roomJid(room->stream).bareString()},
            {QStringLiteral("id"), stanzaId},
            {QStringLiteral("sent"), result == ChatOwner::Post::Sent},
        });
    });

    // Whether the service is signed in to the chat and which rooms it is in.
    service.router().route(QStringLiteral("/test/chat/state"), [&service](const Request &) {
        ChatOwner *owner = service.chat();
        QJsonObject rooms;
        // Without chat, "rooms" stays an empty object and both flags read false.
        if (owner) {
            for (const QString &name : owner->rooms())
                rooms.insert(name, owner->isJoined(name));
        }
        return Reply::json(QJsonObject{
            {QStringLiteral("enabled"), owner != nullptr},
            {QStringLiteral("signedIn"), owner && owner->isSignedIn()},
            {QStringLiteral("rooms"), rooms},
        });
    });
}

} // namespace devservice
