// The home and game endpoint groups: the home page, hot rooms, the device check, game
// categories, the rooms of a game, and search.
#include "tools/devservice/endpoints/Api.h"
#include "tools/devservice/endpoints/Endpoints.h"

namespace devservice {

namespace {

// One entry of a category list: id and display name.
QJsonObject category(const QString &id, const QString &name)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

// Keeps roomsOrdered() order, so every list built from it shows rooms in the same order.
QList<Room *> roomsOfGame(World &w, const QString &gameId)
{
    QList<Room *> out;
    for (Room *r : w.roomsOrdered()) {
        if (r->gameId == gameId)
            out << r;
    }
    return out;
}

int liveCount(World &w, const QString &gameId)
{
    int n = 0;
    // Adding the bool counts 0 or 1; only rooms whose online is exactly "1" count as live.
    for (const Room *r : roomsOfGame(w, gameId))
        n += r->online == QLatin1String("1");
    return n;
}

QString gameIcon(const QString &base, const Game &g)
{
    return base + QStringLiteral("/static/games/game") + g.id + QStringLiteral(".png");
}

} // namespace

void registerHomeRoutes(Service &service, const std::shared_ptr<World> &world)
{
    Router &router = service.router();
    World &w = *world;
    using namespace api;

    // Capturing the shared_ptr keeps the World alive for as long as the route holds the reference
    // w.
    router.route(QStringLiteral("/mobile/index/indexV2.html"), [world, &w](const Request &r) {
        const QString base = baseUrlOf(r);
        QJsonArray banners;
        for (const QJsonValue &b : w.banners())
            banners.append(w.banner(b.toObject(), base));
        QJsonArray rooms1;
        for (const QString &id : w.recommended()) {
            // Recommended ids with no matching room are skipped without error.
            if (const Room *room = w.room(id)) {
                rooms1.append(QJsonObject{
                    {QStringLiteral("id"), room->id},
                    {QStringLiteral("img"), base + QStringLiteral("/static/avatars/") + room->anchor + QStringLiteral(".png")},
                    {QStringLiteral("name"), room->nickName},
                });
            }
        }
        QJsonArray rooms2;
        // The "0" recommended category always comes first, then one entry per game in w.games()
        // order.
        QJsonArray games{category(QStringLiteral("0"), QStringLiteral("推荐"))};
        for (const Game &g : w.games()) {
            games.append(category(g.id, g.name));
            const QList<Room *> rooms = roomsOfGame(w, g.id);
            // A game with no rooms still appears in "games" but gets no block in "rooms2".
            if (rooms.isEmpty())
                continue;
            rooms2.append(QJsonObject{{QStringLiteral("id"), g.id},
                                      {QStringLiteral("name"), g.name},
                                      {QStringLiteral("rooms"), w.roomInfos(rooms.mid(0, 4), base)}});
        }
        return Envelope::ok(QJsonObject{
            {QStringLiteral("banner"), banners},
            {QStringLiteral("rooms1"), rooms1},
            {QStringLiteral("rooms2"), rooms2},
            {QStringLiteral("isRegister"), optionalUser(w, r) ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("games"), games},
        });
    });

    router.route(QStringLiteral("/mobile/index/hotRoom.html"), [world, &w](const Request &r) {
        QList<Room *> live;
        for (Room *room : w.roomsOrdered()) {
            if (room->online == QLatin1String("1"))
                live << room;
        }
        // Six live rooms per page: page 2 holds live rooms 7 to 12, and a page past the end gives
        // an empty array.
        return Envelope::ok(w.roomInfos(page(live, pageIndex(r)), baseUrlOf(r)));
    });

    // Whether this device has ever had an account here; the registration bonus is offered otherwise.
    router.route(QStringLiteral("/mobile/settings/device.html"), [world, &w](const Request &r) {
        return Envelope::ok(QJsonObject{{QStringLiteral("isRegister"),
                                         w.deviceKnown(r.param(QStringLiteral("deviceId"))) ? QStringLiteral("1")
                                                                                              : QStringLiteral("0")}});
    });

    router.route(QStringLiteral("/mobile/game/list.html"), [world, &w](const Request &r) {
        const QString base = baseUrlOf(r);
        QJsonArray out;
        // The games are paged, six per page, but each game lists all of its rooms unpaged.
        for (const Game &g : page(w.games(), pageIndex(r))) {
            out.append(QJsonObject{{QStringLiteral("id"), g.id},
                                   {QStringLiteral("name"), g.name},
                                   {QStringLiteral("rooms"), w.roomInfos(roomsOfGame(w, g.id), base)}});
        }
        return Envelope::ok(out);
    });

    router.route(QStringLiteral("/mobile/game/type.html"), [world, &w](const Request &r) {
        const QString base = baseUrlOf(r);
        // An "all" entry with an empty id comes first, then the game types exactly as the world
        // holds them.
        QJsonArray types{category(QString(), QStringLiteral("全部"))};
        for (const QJsonValue &t : w.gameTypes())
            types.append(t);
        const QString type = r.param(QStringLiteral("type"));
        QJsonArray games;
        for (const Game &g : w.games()) {
            // An empty type or "0" keeps every game; otherwise the game's type must match the
            // string exactly.
            if (!type.isEmpty() && type != QLatin1String("0") && g.type != type)
                continue;
            games.append(QJsonObject{{QStringLiteral("id"), g.id},
                                     {QStringLiteral("img"), gameIcon(base, g)},
                                     {QStringLiteral("name"), g.name},
                                     {QStringLiteral("roomNumber"), QString::number(liveCount(w, g.id))}});
        }
        return Envelope::ok(QJsonObject{{QStringLiteral("types"), types}, {QStringLiteral("games"), games}});
    });

    router.route(QStringLiteral("/mobile/game/data.html"), [world, &w](const Request &r) {
        const QString base = baseUrlOf(r);
        const QString gameId = r.param(QStringLiteral("gameId"));
        if (!w.game(gameId))
            return Envelope::failed(QStringLiteral("游戏不存在"));
        const int index = pageIndex(r);
        QJsonObject out{{QStringLiteral("rooms"), w.roomInfos(page(roomsOfGame(w, gameId), index), base)}};
        // Banners come only on page 1 and only with banner=1; otherwise the "banners" key is
        // absent.
        if (index == 1 && r.param(QStringLiteral("banner")) == QLatin1String("1")) {
            QJsonArray banners;
            for (const QJsonValue &b : w.banners()) {
                // A banner belongs to the game when its "gameId" string equals the requested id.
                if (b.toObject().value(QStringLiteral("gameId")).toString() == gameId)
                    banners.append(w.banner(b.toObject(), base));
            }
            out.insert(QStringLiteral("banners"), banners);
        }
        return Envelope::ok(out);
    });

    router.route(QStringLiteral("/mobile/game/search.html"), [world, &w](const Request &) {
        QJsonArray hot;
        for (const QString &word : w.hotWords())
            hot.append(QJsonObject{{QStringLiteral("name"), word}});
        return Envelope::ok(QJsonObject{{QStringLiteral("hot"), hot}});
    });

    // By room title, anchor or game name, ignoring case.
    router.route(QStringLiteral("/mobile/game/dosearch.html"), [world, &w](const Request &r) {
        // The term is trimmed, so a whitespace-only search returns no rooms rather than all of
        // them.
        const QString name = r.param(QStringLiteral("name")).trimmed();
        QList<Room *> found;
        if (!name.isEmpty()) {
            for (Room *room : w.roomsOrdered()) {
                const Game *g = w.game(room->gameId);
                // A room whose game id is unknown can still match on its name or nickName.
                if (room->name.contains(name, Qt::CaseInsensitive) || room->nickName.contains(name, Qt::CaseInsensitive) ||
                    (g && g->name.contains(name, Qt::CaseInsensitive)))
                    found << room;
            }
        }
        // Search results are not paged; every match is returned.
        return Envelope::ok(w.roomInfos(found, baseUrlOf(r)));
    });
}

} // namespace devservice
