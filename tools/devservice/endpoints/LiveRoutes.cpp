// The live endpoint group: room lists and records, the treasure box, flowers, gifts, day tickets,
// subscriptions, reports and chat mutes. Gifts, mutes and opened boxes are announced in the room's
// chat as system messages.
#include "tools/devservice/endpoints/Api.h"
#include "tools/devservice/endpoints/Chat.h"
#include "tools/devservice/endpoints/Endpoints.h"

#include <QCryptographicHash>
#include <algorithm>
#include <iterator>

namespace devservice {

namespace {

// Gift ids compared exactly with the "giftId" parameter; any other id is refused with "礼物不存在".
const QString kShrimp = QStringLiteral("00000000000000000000000000000001");
const QString kFlower = QStringLiteral("00000000000000000000000000000002");
const QString kDayTicket = QStringLiteral("00000000000000000000000000000004");

// How long a chat mute lasts, by the request's "type" (the client sends "3").
struct MuteLength {
    // Matched exactly against the request's "type" string.
    const char *type;
    // Added to the current time to get the end of the mute.
    double seconds;
    const char *text; // the end of "X将 Y 禁言<text>"
};
// Any type other than these three is refused with "参数错误".
constexpr MuteLength kMuteLengths[] = {
    {"1", 600, "10分钟"},
    {"2", 3600, "1小时"},
    {"3", 86400, "24小时"},
};

// A couple of seconds of slack: the client's countdown and ours start a request apart.
constexpr double kClockSlack = 3.0;

// "bi" is always the user's current balance; "biSum" is the count the caller passes: the balance
// for shrimp, the flower stock for flowers, the tickets left for day tickets.
QJsonObject giftReply(const User &u, const QString &giftId, qint64 sum, const QString &status, const QString &msg)
{
    return {
        {QStringLiteral("bi"), QString::number(u.bi)},
        {QStringLiteral("biSum"), QString::number(sum)},
        {QStringLiteral("giftId"), giftId},
        {QStringLiteral("status"), status},
        {QStringLiteral("msg"), msg},
    };
}

// Ranks every room by day tickets, highest first; stable_sort keeps world.rooms() order among
// ties, so equal counts still get distinct ranks.
QJsonObject rankOf(World &world, const Room &room)
{
    QList<Room *> all;
    for (Room &r : world.rooms())
        all << &r;
    std::stable_sort(all.begin(), all.end(), [](const Room *a, const Room *b) { return a->dayTickets > b->dayTickets; });
    // indexOf compares pointers, so the room must be one of world.rooms() itself.
    const qsizetype place = all.indexOf(const_cast<Room *>(&room));
    // The tickets needed to reach the room above: with 10, 7 and 7 tickets, the second room has
    // rank 2 and balance 3, the third rank 3 and balance 0, and the top room always 0.
    const int gap = place > 0 ? all.at(place - 1)->dayTickets - room.dayTickets : 0;
    return {
        {QStringLiteral("roomId"), room.id},
        {QStringLiteral("ticketNum"), QString::number(room.dayTickets)},
        {QStringLiteral("rank"), QString::number(place + 1)},
        {QStringLiteral("balance"), QString::number(gap)},
    };
}

} // namespace

void registerLiveRoutes(Service &service, const std::shared_ptr<World> &world)
{
    Router &router = service.router();
    World &w = *world;
    using namespace api;

    router.route(QStringLiteral("/mobile/live/list.html"), [world, &w](const Request &r) {
        // All rooms, six per page, in roomsOrdered() order.
        return Envelope::ok(w.roomInfos(page(w.roomsOrdered(), pageIndex(r)), baseUrlOf(r)));
    });

    router.route(QStringLiteral("/mobile/live/listv2.html"), [world, &w](const Request &r) {
        // Here the filter list is the games themselves, unlike type.html, which lists game types.
        QJsonArray types{QJsonObject{{QStringLiteral("id"), QString()}, {QStringLiteral("name"), QStringLiteral("全部")}}};
        for (const Game &g : w.games())
            types.append(QJsonObject{{QStringLiteral("id"), g.id}, {QStringLiteral("name"), g.name}});
        const QString type = r.param(QStringLiteral("type"));
        QList<Room *> rooms;
        for (Room *room : w.roomsOrdered()) {
            // The type is compared with the room's game id; empty or "0" keeps every room.
            if (type.isEmpty() || type == QLatin1String("0") || room->gameId == type)
                rooms << room;
        }
        return Envelope::ok(QJsonObject{{QStringLiteral("types"), types},
                                        {QStringLiteral("rooms"), w.roomInfos(page(rooms, pageIndex(r)), baseUrlOf(r))}});
    });

    router.route(QStringLiteral("/mobile/live/live.html"), [world, &w](const Request &r) {
        Room *room = w.room(r.param(QStringLiteral("id")));
        if (!room)
            return Envelope::failed(kNoRoom);
        User *viewer = optionalUser(w, r);
        // History is most recent first, without duplicates, and keeps at most 50 rooms.
        if (viewer) {
            viewer->history.removeAll(room->id);
            viewer->history.prepend(room->id);
            while (viewer->history.size() > 50)
                viewer->history.removeLast();
        }
        // Anonymous viewers pass a null viewer to roomRecord.
        return Envelope::ok(w.roomRecord(*room, viewer, baseUrlOf(r)));
    });

    router.route(QStringLiteral("/mobile/live/ticketRank.html"), [world, &w](const Request &r) {
        Room *room = w.room(r.param(QStringLiteral("roomId")));
        if (!room)
            return Envelope::failed(kNoRoom);
        return Envelope::ok(rankOf(w, *room));
    });

    // Opening the treasure box, or one flower refill.
    router.route(QStringLiteral("/mobile/live/getBi.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        Room *room = w.room(r.param(QStringLiteral("id")));
        if (!room)
            return Envelope::failed(kNoRoom);
        const QString giftId = r.param(QStringLiteral("giftId"));
        const double now = World::now();
        if (giftId == kShrimp) {
            // The slack lets the box open up to 3 seconds early: with boxReadyAt 100, 97 > now is
            // false at now 97.5, so it opens.
            if (u->boxReadyAt - kClockSlack > now)
                return Envelope::failed(QStringLiteral("宝箱还未开启，请稍后再来"));
            u->bi += w.boxReward();
            // The next box is timed from this opening, not from the previous ready time.
            u->boxReadyAt = now + w.boxSeconds();
            w.service().log().line(QStringLiteral("box opened by %1: +%2").arg(u->uid).arg(w.boxReward()));
            chat::announce(w.service(), *room,
                           chat::prize(*u, giftId, u->bi, QStringLiteral("开启宝箱"),
                                       QStringLiteral("%1虾米").arg(w.boxReward())));
            return Envelope::ok(giftReply(*u, giftId, u->bi, QStringLiteral("1"),
                                          QStringLiteral("恭喜获得%1虾米").arg(w.boxReward())));
        }
        if (giftId == kFlower) {
            // The stock is read only after settleFlowers has run on the user.
            w.settleFlowers(*u);
            // A full stock is an ok reply with status "0", not a failure.
            if (u->flowerStock >= w.flowerMax())
                return Envelope::ok(giftReply(*u, giftId, u->flowerStock, QStringLiteral("0"), QStringLiteral("鲜花已满")));
            // A refill is allowed once flowerSeconds, less the slack, has passed since
            // flowerRefillFrom.
            if (u->flowerRefillFrom + w.flowerSeconds() - kClockSlack > now)
                return Envelope::failed(QStringLiteral("还没到领取鲜花的时间"));
            ++u->flowerStock;
            // Each refill restarts the refill clock from now.
            u->flowerRefillFrom = now;
            return Envelope::ok(giftReply(*u, giftId, u->flowerStock, QStringLiteral("1"), QStringLiteral("获得1朵鲜花")));
        }
        return Envelope::failed(QStringLiteral("礼物不存在"));
    });

    router.route(QStringLiteral("/mobile/live/gift.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        Room *room = w.room(r.param(QStringLiteral("id")));
        if (!room)
            return Envelope::failed(kNoRoom);
        // The device proof ties the gift to the device the account signed in on.
        const QString info = r.param(QStringLiteral("info"));
        // With a device on record, "info" must equal the hex MD5 of giftProofPrefix plus the
        // device id; toHex gives lowercase and the comparison is exact, so an uppercase digest is
        // refused.
        if (!u->deviceId.isEmpty()) {
            const QString expected = QString::fromLatin1(
                QCryptographicHash::hash((w.service().options().giftProofPrefix + u->deviceId).toUtf8(),
                                         QCryptographicHash::Md5).toHex());
            if (info != expected) {
                w.service().log().line(QStringLiteral("refused gift from %1: device proof does not match").arg(u->uid));
                return Envelope::failed(QStringLiteral("设备校验失败"));
            }
        } else if (!isDigest(info)) {
            return Envelope::failed(QStringLiteral("设备校验失败"));
        }
        const QString giftId = r.param(QStringLiteral("giftId"));
        if (giftId == kShrimp) {
            const qint64 cost = w.shrimpGift();
            // Too little balance is an ok reply with status "0", and the balance is left
            // unchanged.
            if (u->bi < cost)
                return Envelope::ok(giftReply(*u, giftId, u->bi, QStringLiteral("0"), QStringLiteral("虾米不足")));
            u->bi -= cost;
            // The announced count is the shrimp cost, not one gift.
            chat::announce(w.service(), *room, chat::gift(*u, giftId, cost));
            return Envelope::ok(giftReply(*u, giftId, u->bi, QStringLiteral("1"),
                                          QStringLiteral("送给%1 %2虾米").arg(room->nickName).arg(cost)));
        }
        if (giftId == kFlower) {
            w.settleFlowers(*u);
            if (u->flowerStock <= 0)
                return Envelope::ok(giftReply(*u, giftId, 0, QStringLiteral("0"), QStringLiteral("鲜花已用完")));
            if (u->flowerStock >= w.flowerMax())
                u->flowerRefillFrom = World::now(); // leaving the ceiling starts the refill
            --u->flowerStock;
            chat::announce(w.service(), *room, chat::gift(*u, giftId, 1));
            return Envelope::ok(giftReply(*u, giftId, u->flowerStock, QStringLiteral("1"),
                                          QStringLiteral("送给%1 1朵鲜花").arg(room->nickName)));
        }
        if (giftId == kDayTicket) {
            // Tickets are read only after refreshTickets has run on the user.
            w.refreshTickets(*u);
            if (u->dayTickets <= 0)
                return Envelope::ok(giftReply(*u, giftId, 0, QStringLiteral("0"), QStringLiteral("已用完，明天再来领取吧")));
            --u->dayTickets;
            // The room's count is what ticketRank.html ranks by.
            ++room->dayTickets;
            chat::announce(w.service(), *room, chat::gift(*u, giftId, 1));
            return Envelope::ok(giftReply(*u, giftId, u->dayTickets, QStringLiteral("1"),
                                          QStringLiteral("送给%1 1张日票").arg(room->nickName)));
        }
        return Envelope::failed(QStringLiteral("礼物不存在"));
    });

    router.route(QStringLiteral("/mobile/live/relation.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        Room *room = w.room(r.param(QStringLiteral("id")));
        if (!room)
            return Envelope::failed(kNoRoom);
        const QString type = r.param(QStringLiteral("type"));
        if (type == QLatin1String("1")) {
            // Subscribing twice is refused; new subscriptions go to the front of the list.
            if (u->relation.contains(room->id))
                return Envelope::failed(QStringLiteral("已经订阅过了"));
            u->relation.prepend(room->id);
            ++room->relation;
        } else if (type == QLatin1String("0")) {
            if (!u->relation.contains(room->id))
                return Envelope::failed(QStringLiteral("还没有订阅"));
            u->relation.removeAll(room->id);
            // The room's count never goes below zero.
            room->relation = std::max(0, room->relation - 1);
        } else {
            return Envelope::failed(QStringLiteral("参数错误"));
        }
        // "isRelation" echoes the type: "1" subscribed, "0" unsubscribed.
        return Envelope::ok(QJsonObject{{QStringLiteral("isRelation"), type},
                                        {QStringLiteral("relation"), QString::number(room->relation)}});
    });

    // Muting a chat user takes a role in the room; the viewer's own flag says nothing to us.
    router.route(QStringLiteral("/mobile/user/muzzled.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        Room *room = w.room(r.param(QStringLiteral("roomId")));
        if (!room)
            return Envelope::failed(kNoRoom);
        // A user with no role in the room reads as 0; only roles 1 to 3 may mute.
        const int role = u->roles.value(room->id, 0);
        if (role < 1 || role > 3)
            return Envelope::failed(QStringLiteral("没有禁言权限"));
        const QString target = r.param(QStringLiteral("userId"));
        if (target.isEmpty() || target == QLatin1String("0"))
            return Envelope::failed(QStringLiteral("游客不能被禁言"));
        if (target == u->uid)
            return Envelope::failed(QStringLiteral("不能禁言自己"));
        User *t = w.userByUid(target);
        // A target whose role in the room is equal or higher is refused; a uid with no account
        // here can still be muted.
        if (t && t->roles.value(room->id, 0) >= role)
            return Envelope::failed(QStringLiteral("没有禁言权限"));
        const QString type = r.param(QStringLiteral("type"));
        const auto length = std::find_if(std::begin(kMuteLengths), std::end(kMuteLengths),
                                          [&](const MuteLength &m) { return type == QLatin1String(m.type); });
        if (length == std::end(kMuteLengths))
            return Envelope::failed(QStringLiteral("参数错误"));
        // insert replaces any earlier mute, so muting again sets a new end time, shorter or
        // longer.
        room->mutedUntil.insert(target, World::now() + length->seconds);
        w.service().log().line(QStringLiteral("mute in %1: %2 by %3").arg(room->stream, target, u->uid));
        chat::announce(w.service(), *room,
                       chat::mute(target, t ? chat::shownName(*t) : target, *u, QString::fromUtf8(length->text)));
        return Envelope::ok(QJsonObject{{QStringLiteral("userId"), target}, {QStringLiteral("type"), type}});
    });

    // The room chat belongs with the rooms.
    registerChatRoutes(service, world);
}

} // namespace devservice
