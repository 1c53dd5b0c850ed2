#include "tools/devservice/endpoints/World.h"
#include "tools/devservice/core/Service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace devservice {

namespace {

QString str(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

QJsonObject readJson(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return {};
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = path + QStringLiteral(": not a JSON object");
        return {};
    }
    return doc.object();
}

Room roomFrom(const QJsonObject &o)
{
    Room r;
    r.id = str(o, "id");
    r.stream = str(o, "stream");
    r.name = str(o, "name");
    r.nickName = str(o, "nickName");
    r.anchor = str(o, "anchor");
    r.gameId = str(o, "gameId");
    r.online = str(o, "online");
    r.number = str(o, "number");
    r.baseNumber = str(o, "baseNumber");
    r.multipleNumber = str(o, "multipleNumber");
    r.intro = str(o, "intro");
    r.relation = str(o, "relation").toInt();
    r.isQBi = str(o, "isQBi");
    r.dayTickets = str(o, "dayTickets").toInt();
    return r;
}

QString randomHex(int bytes)
{
    QByteArray b(bytes, Qt::Uninitialized);
    for (char &c : b)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(b.toHex());
}

QString abs(const QString &base, const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? base + path : path;
}

} // namespace

QStringList liveStreamNames(const QString &fixturesFolder, QString *error)
{
    const QJsonObject world = readJson(QDir(fixturesFolder).filePath(QStringLiteral("world.json")), error);
    QStringList names;
    for (const QJsonValue &v : world.value(QStringLiteral("rooms")).toArray()) {
        const QJsonObject o = v.toObject();
        if (str(o, "online") == QLatin1String("1"))
            names << str(o, "stream");
    }
    return names;
}

QString baseUrlOf(const Request &r) { return QStringLiteral("http://") + r.host(); }

World::World(Service &service) : m_service(service) {}

double World::now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

QString World::today()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return QString::fromLatin1(buf);
}

bool World::load(QString *error)
{
    const QString folder = m_service.options().fixturesFolder;
    const QJsonObject world = readJson(QDir(folder).filePath(QStringLiteral("world.json")), error);
    if (world.isEmpty())
        return false;
    const QJsonObject site = readJson(QDir(folder).filePath(QStringLiteral("site.json")), error);
    if (site.isEmpty())
        return false;
    const QJsonObject accounts = readJson(QDir(folder).filePath(QStringLiteral("accounts.json")), error);
    if (accounts.isEmpty())
        return false;

    for (const QJsonValue &v : world.value(QStringLiteral("games")).toArray()) {
        const QJsonObject o = v.toObject();
        m_games.append({str(o, "id"), str(o, "name"), str(o, "type"), str(o, "color")});
    }
    m_types = world.value(QStringLiteral("types")).toArray();
    for (const QJsonValue &v : world.value(QStringLiteral("rooms")).toArray())
        m_rooms.append(roomFrom(v.toObject()));

    m_banners = site.value(QStringLiteral("banners")).toArray();
    for (const QJsonValue &v : site.value(QStringLiteral("hot")).toArray())
        m_hot << v.toString();
    for (const QJsonValue &v : site.value(QStringLiteral("recommended")).toArray())
        m_recommended << v.toString();
    m_iosUrl = site.value(QStringLiteral("iosUrl")).toString();
    const QJsonObject box = site.value(QStringLiteral("box")).toObject();
    m_boxSeconds = str(box, "seconds").toInt();
    m_boxReward = str(box, "reward").toInt();
    const QJsonObject flowers = site.value(QStringLiteral("flowers")).toObject();
    m_flowerSeconds = str(flowers, "seconds").toInt();
    m_flowerMax = str(flowers, "max").toInt();
    m_dayTickets = str(site, "dayTickets").toInt();
    m_shrimpGift = std::max(1, str(site, "shrimpGift").toInt());

    for (const QJsonValue &v : accounts.value(QStringLiteral("accounts")).toArray()) {
        const QJsonObject o = v.toObject();
        User &u = m_users.emplace_back();
        u.uid = str(o, "uid");
        u.idInt = str(o, "idInt");
        u.phone = str(o, "phone");
        u.pwdDigest = str(o, "pwd").toLower();
        u.nickName = str(o, "nickName");
        u.sex = str(o, "sex");
        u.bi = str(o, "bi").toLongLong();
        u.icon = str(o, "icon");
        u.flowerStock = m_flowerMax;
        const QJsonObject roles = o.value(QStringLiteral("roles")).toObject();
        for (auto it = roles.begin(); it != roles.end(); ++it)
            u.roles.insert(it.key(), it.value().toString().toInt());
        for (const QJsonValue &r : o.value(QStringLiteral("relation")).toArray())
            u.relation << r.toString();
        for (const QJsonValue &p : o.value(QStringLiteral("prizes")).toArray()) {
            const QJsonObject po = p.toObject();
            u.prizes.append({str(po, "id"), str(po, "date"), str(po, "title"), str(po, "type"), str(po, "statusM"),
                             str(po, "status")});
        }
        const QJsonObject a = o.value(QStringLiteral("address")).toObject();
        u.realname = str(a, "realname");
        u.address = str(a, "address");
        u.addressPhone = str(a, "telphone");
        u.qq = str(a, "qq");
        const QJsonObject app = o.value(QStringLiteral("application")).toObject();
        u.application.status = str(app, "status");
        u.application.remark = str(app, "remark");
        u.application.realname = str(app, "realname");
        u.application.identitycard = str(app, "identitycard");
        u.application.expirationTime = str(app, "expirationTime");
        u.application.roomName = str(app, "roomName");
        u.application.gameId = str(app, "gameId");
        u.application.notice = str(app, "notice");
        m_nextUid = std::max(m_nextUid, u.uid.toInt() + 1);
    }
    return true;
}

const Game *World::game(const QString &id) const
{
    for (const Game &g : m_games) {
        if (g.id == id)
            return &g;
    }
    return nullptr;
}

Room *World::room(const QString &id)
{
    for (Room &r : m_rooms) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

Room *World::roomByStream(const QString &stream)
{
    for (Room &r : m_rooms) {
        if (r.stream == stream)
            return &r;
    }
    return nullptr;
}

QList<Room *> World::roomsOrdered()
{
    QList<Room *> out;
    for (Room &r : m_rooms)
        out << &r;
    std::stable_sort(out.begin(), out.end(), [](const Room *a, const Room *b) {
        const bool la = a->online == QLatin1String("1"), lb = b->online == QLatin1String("1");
        if (la != lb)
            return la;
        return a->number.toInt() > b->number.toInt();
    });
    return out;
}

User *World::userByUid(const QString &uid)
{
    for (User &u : m_users) {
        if (u.uid == uid)
            return &u;
    }
    return nullptr;
}

User *World::userByPhone(const QString &phone)
{
    if (phone.isEmpty())
        return nullptr;
    for (User &u : m_users) {
        if (u.phone == phone)
            return &u;
    }
    return nullptr;
}

User *World::userByOpenKey(const QString &key)
{
    for (User &u : m_users) {
        if (!u.openKey.isEmpty() && u.openKey == key)
            return &u;
    }
    return nullptr;
}

User *World::userByAvatarKey(const QString &key)
{
    for (User &u : m_users) {
        if (u.icon == key)
            return &u;
    }
    return nullptr;
}

User &World::createUser()
{
    User &u = m_users.emplace_back();
    u.uid = QString::number(m_nextUid++);
    u.idInt = u.uid;
    u.icon = QStringLiteral("user") + u.uid;
    u.flowerStock = m_flowerMax;
    return u;
}

QString World::signIn(User &user, const QString &deviceId, const QString &pushToken)
{
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (it.value() == user.uid) {
            m_staleTokens.insert(it.key(), it.value());
            it = m_tokens.erase(it);
        } else {
            ++it;
        }
    }
    const QString token = randomHex(16);
    m_tokens.insert(token, user.uid);
    if (!deviceId.isEmpty()) {
        user.deviceId = deviceId;
        m_devices.insert(deviceId);
    }
    if (!pushToken.isEmpty())
        user.pushToken = pushToken;
    return token;
}

void World::signOut(const QString &token) { m_tokens.remove(token); }

void World::dropSessions(User &user)
{
    for (auto *map : {&m_tokens, &m_staleTokens}) {
        for (auto it = map->begin(); it != map->end();) {
            if (it.value() == user.uid)
                it = map->erase(it);
            else
                ++it;
        }
    }
}

World::TokenState World::tokenState(const QString &token, User **user)
{
    *user = nullptr;
    if (token.isEmpty())
        return TokenState::Missing;
    if (m_tokens.contains(token)) {
        *user = userByUid(m_tokens.value(token));
        return *user ? TokenState::Current : TokenState::Unknown;
    }
    if (m_staleTokens.contains(token))
        return TokenState::Stale;
    return TokenState::Unknown;
}

bool World::deviceKnown(const QString &deviceId) const
{
    return !deviceId.isEmpty() && m_devices.contains(deviceId);
}

QString World::issueCode(const QString &phone, int type)
{
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    m_codes.insert(QStringLiteral("%1:%2").arg(type).arg(phone), {code, now() + 600, 0});
    return code;
}

bool World::takeCode(const QString &phone, int type, const QString &code, QString *why)
{
    const QString key = QStringLiteral("%1:%2").arg(type).arg(phone);
    auto it = m_codes.find(key);
    if (it == m_codes.end() || it->expires < now()) {
        if (it != m_codes.end())
            m_codes.erase(it);
        *why = QStringLiteral("验证码已失效，请重新获取");
        return false;
    }
    if (it->code != code) {
        // A few wrong guesses burn the code, so six digits cannot be walked through.
        if (++it->tries >= 5)
            m_codes.erase(it);
        *why = QStringLiteral("验证码错误");
        return false;
    }
    m_codes.erase(it);
    return true;
}

void World::refreshTickets(User &user)
{
    const QString day = today();
    if (user.ticketsDay != day) {
        user.ticketsDay = day;
        user.dayTickets = m_dayTickets;
    }
}

void World::settleFlowers(User &user)
{
    if (user.flowerStock >= m_flowerMax || m_flowerSeconds <= 0)
        return;
    // The client asks for each refill when its countdown ends; while nobody watched, the stock
    // refills on the server's own clock.
    const int earned = int((now() - user.flowerRefillFrom) / m_flowerSeconds);
    if (earned > 1) {
        user.flowerStock = std::min(m_flowerMax, user.flowerStock + earned - 1);
        user.flowerRefillFrom += (earned - 1) * double(m_flowerSeconds);
    }
}

QString World::iconUrl(const User &user, const QString &base) const
{
    if (user.icon.startsWith(QLatin1String("http://")) || user.icon.startsWith(QLatin1String("https://")))
        return user.icon;
    if (user.icon.startsWith(QLatin1String("upload:")))
        return base + QStringLiteral("/static/uploads/") + user.icon.mid(7);
    return base + QStringLiteral("/static/avatars/") + user.icon + QStringLiteral(".png");
}

QJsonObject World::roomInfo(const Room &room, const QString &base) const
{
    const Game *g = game(room.gameId);
    return {
        {QStringLiteral("id"), room.id},
        {QStringLiteral("img"), base + QStringLiteral("/static/covers/") + room.stream + QStringLiteral(".png")},
        {QStringLiteral("name"), room.name},
        {QStringLiteral("number"), room.number},
        {QStringLiteral("nickName"), room.nickName},
        {QStringLiteral("gameName"), g ? g->name : QString()},
        {QStringLiteral("online"), room.online},
        {QStringLiteral("headImg"), base + QStringLiteral("/static/avatars/") + room.anchor + QStringLiteral(".png")},
    };
}

QJsonArray World::roomInfos(const QList<Room *> &rooms, const QString &base) const
{
    QJsonArray a;
    for (const Room *r : rooms)
        a.append(roomInfo(*r, base));
    return a;
}

QJsonObject World::roomRecord(const Room &room, User *viewer, const QString &base)
{
    const Options &o = m_service.options();
    const Game *g = game(room.gameId);
    QJsonObject r{
        {QStringLiteral("id"), room.id},
        {QStringLiteral("img"), base + QStringLiteral("/static/covers/") + room.stream + QStringLiteral(".png")},
        {QStringLiteral("name"), room.name},
        {QStringLiteral("number"), room.number},
        {QStringLiteral("nickName"), room.nickName},
        {QStringLiteral("gameName"), g ? g->name : QString()},
        {QStringLiteral("online"), room.online},
        {QStringLiteral("imUrl"), o.chatHost},
        {QStringLiteral("imPort"), QString::number(o.chatPort)},
        {QStringLiteral("imRoom"), room.stream},
        {QStringLiteral("imConference"), o.chatMuc},
        {QStringLiteral("intro"), room.intro},
        {QStringLiteral("icon"), base + QStringLiteral("/static/avatars/") + room.anchor + QStringLiteral(".png")},
        {QStringLiteral("isAnchor"), QStringLiteral("0")},
        {QStringLiteral("rtmp"), o.rtmpBase + QLatin1Char('/') + room.stream},
        {QStringLiteral("rtmpHd"), o.rtmpBase + QLatin1Char('/') + room.stream + QStringLiteral("_hd")},
        {QStringLiteral("rtmpSd"), o.rtmpBase + QLatin1Char('/') + room.stream + QStringLiteral("_sd")},
        {QStringLiteral("relation"), QString::number(room.relation)},
        {QStringLiteral("baseNumber"), room.baseNumber},
        {QStringLiteral("multipleNumber"), room.multipleNumber},
        {QStringLiteral("flowerTime"), QString::number(m_flowerSeconds)},
        {QStringLiteral("maxNumber"), QString::number(m_flowerMax)},
        {QStringLiteral("isQBi"), room.isQBi},
    };
    if (!viewer) {
        r.insert(QStringLiteral("bi"), QStringLiteral("0"));
        r.insert(QStringLiteral("isRelation"), QStringLiteral("0"));
        r.insert(QStringLiteral("time"), QString::number(m_boxSeconds));
        r.insert(QStringLiteral("flowerStock"), QStringLiteral("0"));
        r.insert(QStringLiteral("isGet"), QStringLiteral("0"));
        r.insert(QStringLiteral("ticketNum"), QStringLiteral("0"));
        r.insert(QStringLiteral("uIdentity"), QStringLiteral("0"));
        r.insert(QStringLiteral("isGag"), QStringLiteral("0"));
        return r;
    }
    refreshTickets(*viewer);
    settleFlowers(*viewer);
    const double left = viewer->boxReadyAt - now();
    r.insert(QStringLiteral("bi"), QString::number(viewer->bi));
    r.insert(QStringLiteral("isRelation"), viewer->relation.contains(room.id) ? QStringLiteral("1") : QStringLiteral("0"));
    r.insert(QStringLiteral("isGet"), left > 0 ? QStringLiteral("1") : QStringLiteral("0"));
    r.insert(QStringLiteral("time"), QString::number(left > 0 ? qint64(std::ceil(left)) : m_boxSeconds));
    r.insert(QStringLiteral("flowerStock"), QString::number(viewer->flowerStock));
    r.insert(QStringLiteral("ticketNum"), QString::number(viewer->dayTickets));
    r.insert(QStringLiteral("uIdentity"), QString::number(viewer->roles.value(room.id, 0)));
    r.insert(QStringLiteral("isGag"), room.isMuted(viewer->uid, now()) ? QStringLiteral("1") : QStringLiteral("0"));
    return r;
}

QJsonObject World::currentUserInfo(const User &user, const QString &token, const QString &base) const
{
    return {
        {QStringLiteral("nickName"), user.nickName},
        {QStringLiteral("token"), token},
        {QStringLiteral("bi"), QString::number(user.bi)},
        {QStringLiteral("icon"), iconUrl(user, base)},
        {QStringLiteral("uid"), user.uid},
    };
}

QJsonObject World::banner(const QJsonObject &f, const QString &base) const
{
    return {
        {QStringLiteral("type"), str(f, "type")},
        {QStringLiteral("name"), str(f, "name")},
        {QStringLiteral("img"), abs(base, str(f, "img"))},
        {QStringLiteral("link"), str(f, "link").isEmpty() ? QString() : abs(base, str(f, "link"))},
        {QStringLiteral("roomId"), str(f, "roomId")},
    };
}

} // namespace devservice
