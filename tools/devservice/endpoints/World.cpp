#include "tools/devservice/endpoints/World.h"

#include "platform/core/AtomicFile.h"
#include "tools/devservice/core/Service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace devservice {

namespace {

// A missing or non-string value gives an empty string, so the fixture files must write numbers as
// strings; `toInt` on an empty or non-numeric string then gives 0.
QString str(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

// On failure it sets `*error` and returns an empty object, and callers detect failure by
// `isEmpty()`. A file that holds only "{}" is therefore treated as a failure too. `error` must not
// be null.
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

// Every field is read as a string. `relation` and `dayTickets` are converted to int, and become 0
// when absent or not numeric.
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

// Fills the bytes from the system random source and hex-encodes them, so 16 bytes give a
// 32-character token.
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

// Reads world.json alone and returns "stream=name" for each room whose `online` is "1". Newlines
// in names become spaces so that each entry stays on one line. If the file cannot be read,
// `*error` is set and the list is empty.
QStringList liveStreams(const QString &fixturesFolder, QString *error)
{
    const QJsonObject world = readJson(QDir(fixturesFolder).filePath(QStringLiteral("world.json")), error);
    QStringList names;
    for (const QJsonValue &v : world.value(QStringLiteral("rooms")).toArray()) {
        const QJsonObject o = v.toObject();
        if (str(o, "online") == QLatin1String("1"))
            names << str(o, "stream") + QLatin1Char('=') + QString(str(o, "name")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return names;
}

// Builds the base from the host the request named, so the URLs it goes into point back at the
// address the client actually used.
QString baseUrlOf(const Request &r) { return QStringLiteral("http://") + r.host(); }

World::World(Service &service) : m_service(service) {}

// Wall-clock seconds since the epoch, with a fractional part. Code expiries, mute times, the box
// timer and flower refills are all measured on this clock.
double World::now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Returns the local date as "YYYY-MM-DD" (10 characters plus the terminating NUL, which fits in 16
// bytes). It uses the reentrant POSIX `localtime_r`.
QString World::today()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return QString::fromLatin1(buf);
}

// All three files must parse before anything is stored, so a failure leaves the world empty rather
// than partly filled.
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
    // Box and flower settings are string fields, and a missing one gives 0. A flower interval of 0
    // turns off the refill in `settleFlowers`.
    m_boxSeconds = str(box, "seconds").toInt();
    m_boxReward = str(box, "reward").toInt();
    const QJsonObject flowers = site.value(QStringLiteral("flowers")).toObject();
    m_flowerSeconds = str(flowers, "seconds").toInt();
    m_flowerMax = str(flowers, "max").toInt();
    m_dayTickets = str(site, "dayTickets").toInt();
    // The shrimp gift is at least 1, even when the field is absent or 0.
    m_shrimpGift = std::max(1, str(site, "shrimpGift").toInt());

    for (const QJsonValue &v : accounts.value(QStringLiteral("accounts")).toArray()) {
        const QJsonObject o = v.toObject();
        User &u = m_users.emplace_back();
        u.uid = str(o, "uid");
        u.idInt = str(o, "idInt");
        u.phone = str(o, "phone");
        // The digest is lower-cased, so an upper-case hex digest in the fixture matches a
        // lower-case one computed later.
        u.pwdDigest = str(o, "pwd").toLower();
        u.nickName = str(o, "nickName");
        u.sex = str(o, "sex");
        u.bi = str(o, "bi").toLongLong();
        u.icon = str(o, "icon");
        // Seed accounts start with a full flower stock.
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
        // Keeps the next uid above every numeric seed uid; a non-numeric uid counts as 0, which
        // raises the counter to at least 1.
        m_nextUid = std::max(m_nextUid, u.uid.toInt() + 1);
    }
    return true;
}

namespace {

QJsonArray textArray(const QStringList &list) { return QJsonArray::fromStringList(list); }

// A value that is not an array gives an empty list, and non-string elements become empty strings.
QStringList textList(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

QJsonObject textMap(const QHash<QString, QString> &map)
{
    QJsonObject o;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

QHash<QString, QString> textHash(const QJsonValue &v)
{
    QHash<QString, QString> out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

// Prizes and the application are stored as positional arrays of 6 and 12 strings, and `userFrom`
// reads them back by position, so the two functions must keep the same order. `bi` is written as a
// string so that a 64-bit balance survives JSON's double-precision numbers.
QJsonObject userJson(const User &u)
{
    QJsonObject roles;
    for (auto it = u.roles.cbegin(); it != u.roles.cend(); ++it)
        roles.insert(it.key(), it.value());
    QJsonArray prizes;
    for (const Prize &p : u.prizes)
        prizes.append(QJsonArray{p.id, p.date, p.title, p.type, p.statusM, p.status});
    const Application &a = u.application;
    return {
        {QStringLiteral("uid"), u.uid}, {QStringLiteral("idInt"), u.idInt}, {QStringLiteral("phone"), u.phone},
        {QStringLiteral("pwdDigest"), u.pwdDigest}, {QStringLiteral("nickName"), u.nickName},
        {QStringLiteral("sex"), u.sex}, {QStringLiteral("icon"), u.icon}, {QStringLiteral("bi"), QString::number(u.bi)},
        {QStringLiteral("openKey"), u.openKey}, {QStringLiteral("deviceId"), u.deviceId},
        {QStringLiteral("pushToken"), u.pushToken}, {QStringLiteral("pushOn"), u.pushOn},
        {QStringLiteral("roles"), roles}, {QStringLiteral("relation"), textArray(u.relation)},
        {QStringLiteral("history"), textArray(u.history)}, {QStringLiteral("prizes"), prizes},
        {QStringLiteral("realname"), u.realname}, {QStringLiteral("address"), u.address},
        {QStringLiteral("addressPhone"), u.addressPhone}, {QStringLiteral("qq"), u.qq},
        {QStringLiteral("application"),
         QJsonArray{a.status, a.remark, a.realname, a.identitycard, a.expirationTime, a.roomName, a.gameId, a.notice,
                    a.authDate, a.pics[0], a.pics[1], a.pics[2]}},
        {QStringLiteral("boxReadyAt"), u.boxReadyAt}, {QStringLiteral("flowerStock"), u.flowerStock},
        {QStringLiteral("flowerRefillFrom"), u.flowerRefillFrom}, {QStringLiteral("dayTickets"), u.dayTickets},
        {QStringLiteral("ticketsDay"), u.ticketsDay},
    };
}

// Reverses `userJson`. A prize array with other than 6 entries is dropped, an application with
// other than 12 entries leaves the default application, and `pushOn` is true when the key is
// absent.
User userFrom(const QJsonObject &o)
{
    User u;
    u.uid = str(o, "uid");
    u.idInt = str(o, "idInt");
    u.phone = str(o, "phone");
    u.pwdDigest = str(o, "pwdDigest");
    u.nickName = str(o, "nickName");
    u.sex = str(o, "sex");
    u.icon = str(o, "icon");
    u.bi = str(o, "bi").toLongLong();
    u.openKey = str(o, "openKey");
    u.deviceId = str(o, "deviceId");
    u.pushToken = str(o, "pushToken");
    u.pushOn = o.value(QStringLiteral("pushOn")).toBool(true);
    const QJsonObject roles = o.value(QStringLiteral("roles")).toObject();
    for (auto it = roles.begin(); it != roles.end(); ++it)
        u.roles.insert(it.key(), it.value().toInt());
    u.relation = textList(o.value(QStringLiteral("relation")));
    u.history = textList(o.value(QStringLiteral("history")));
    for (const QJsonValue &p : o.value(QStringLiteral("prizes")).toArray()) {
        const QStringList f = textList(p);
        if (f.size() == 6)
            u.prizes.append({f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    u.realname = str(o, "realname");
    u.address = str(o, "address");
    u.addressPhone = str(o, "addressPhone");
    u.qq = str(o, "qq");
    const QStringList a = textList(o.value(QStringLiteral("application")));
    if (a.size() == 12) {
        Application &app = u.application;
        app = {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], {a[9], a[10], a[11]}};
    }
    u.boxReadyAt = o.value(QStringLiteral("boxReadyAt")).toDouble();
    u.flowerStock = o.value(QStringLiteral("flowerStock")).toInt();
    u.flowerRefillFrom = o.value(QStringLiteral("flowerRefillFrom")).toDouble();
    u.dayTickets = o.value(QStringLiteral("dayTickets")).toInt();
    u.ticketsDay = str(o, "ticketsDay");
    return u;
}

} // namespace

// Saves only what changes for a room (relation count, day tickets, mute expiry per uid), keyed by
// room id; everything else about rooms comes from the fixtures on each start. Verification codes
// are not saved, so codes still pending are gone after a restart.
QJsonObject World::stateJson() const
{
    QJsonArray users;
    for (const User &u : m_users)
        users.append(userJson(u));
    QJsonObject rooms;
    for (const Room &r : m_rooms) {
        QJsonObject muted;
        for (auto it = r.mutedUntil.cbegin(); it != r.mutedUntil.cend(); ++it)
            muted.insert(it.key(), it.value());
        rooms.insert(r.id, QJsonObject{{QStringLiteral("relation"), r.relation},
                                       {QStringLiteral("dayTickets"), r.dayTickets},
                                       {QStringLiteral("mutedUntil"), muted}});
    }
    QJsonArray notes;
    for (const auto &n : m_notes)
        notes.append(QJsonArray{n.first, n.second});
    // QSet order is unspecified, and sorting makes identical state serialise to identical bytes,
    // which is what lets `saveState` skip unchanged writes.
    QStringList devices(m_devices.cbegin(), m_devices.cend());
    devices.sort();
    return {
        {QStringLiteral("version"), 1},
        {QStringLiteral("users"), users},
        {QStringLiteral("rooms"), rooms},
        {QStringLiteral("tokens"), textMap(m_tokens)},
        {QStringLiteral("staleTokens"), textMap(m_staleTokens)},
        {QStringLiteral("devices"), textArray(devices)},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("nextUid"), m_nextUid},
    };
}

// A missing file is not an error: the service then starts from the seed accounts alone.
bool World::restoreState(const QString &path, QString *error)
{
    if (!QFileInfo::exists(path))
        return true;
    const QJsonObject o = readJson(path, error);
    // If the file could not be read, `readJson` has already set the error and the version reads as
    // 0, so the message here is added only when the file parsed but is not a version-1 state.
    if (o.value(QStringLiteral("version")).toInt() != 1) {
        if (error->isEmpty())
            *error = path + QStringLiteral(": not a state file of this service");
        return false;
    }
    // The saved accounts replace the seed ones: a seed account's changes were saved with it.
    m_users.clear();
    for (const QJsonValue &v : o.value(QStringLiteral("users")).toArray())
        m_users.push_back(userFrom(v.toObject()));
    const QJsonObject rooms = o.value(QStringLiteral("rooms")).toObject();
    // Rooms absent from the saved state keep their fixture values; saved rooms that no longer
    // exist in the fixtures are ignored.
    for (Room &r : m_rooms) {
        if (!rooms.contains(r.id))
            continue;
        const QJsonObject ro = rooms.value(r.id).toObject();
        r.relation = ro.value(QStringLiteral("relation")).toInt();
        r.dayTickets = ro.value(QStringLiteral("dayTickets")).toInt();
        const QJsonObject muted = ro.value(QStringLiteral("mutedUntil")).toObject();
        // The saved mute list replaces the room's list rather than being merged into it.
        r.mutedUntil.clear();
        for (auto it = muted.begin(); it != muted.end(); ++it)
            r.mutedUntil.insert(it.key(), it.value().toDouble());
    }
    m_tokens = textHash(o.value(QStringLiteral("tokens")));
    m_staleTokens = textHash(o.value(QStringLiteral("staleTokens")));
    const QStringList devices = textList(o.value(QStringLiteral("devices")));
    m_devices = QSet<QString>(devices.cbegin(), devices.cend());
    m_notes.clear();
    for (const QJsonValue &v : o.value(QStringLiteral("notes")).toArray()) {
        const QStringList n = textList(v);
        if (n.size() == 2)
            m_notes.append({n[0], n[1]});
    }
    // Takes the largest of the loaded counter, the saved counter and each restored uid plus 1, so
    // a new account never reuses a uid already present.
    m_nextUid = std::max(m_nextUid, o.value(QStringLiteral("nextUid")).toInt());
    for (const User &u : m_users)
        m_nextUid = std::max(m_nextUid, u.uid.toInt() + 1);
    return true;
}

bool World::saveState(const QString &path, QString *error) const
{
    // Tokens and password digests: readable by this user only.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The directory is created first because the atomic write needs an existing folder to place
    // the file in. The owner-only permissions are passed with the write.
    const QByteArray bytes = QJsonDocument(stateJson()).toJson(QJsonDocument::Indented);
    // Every reply asks for a save; most changed nothing.
    if (bytes == m_savedState && QFile::exists(path))
        return true;
    if (!core::AtomicFile::write(path, bytes, error, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // Recorded only after a successful write, so a failed write is tried again on the next save.
    m_savedState = bytes;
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

// Orders online rooms first, then by viewer `number` from highest to lowest. The sort is stable,
// so ties keep fixture order. Example: A offline 900, B online 10, C online 50 gives C, B, A. A
// non-numeric number sorts as 0.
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
    // An empty phone never matches, so accounts without a phone number cannot be found by passing
    // an empty one.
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
        // Accounts with no open key are skipped, so an empty key never matches.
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

// The uid comes from the running counter, `idInt` copies it, and the icon "user<uid>" is a key the
// avatar route can draw. The account starts with a full flower stock; the caller fills in the rest
// through the returned reference.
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
    // Each user keeps one current token. Older ones move to the stale map so that `tokenState` can
    // report Stale instead of Unknown when a replaced session comes back.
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
    // A non-empty device id is remembered in the device set, which `deviceKnown` checks later.
    if (!deviceId.isEmpty()) {
        user.deviceId = deviceId;
        m_devices.insert(deviceId);
    }
    if (!pushToken.isEmpty())
        user.pushToken = pushToken;
    return token;
}

// The token is removed without being marked stale, so a later use of it reports Unknown.
void World::signOut(const QString &token) { m_tokens.remove(token); }

// Clears both current and replaced tokens, so every earlier session of this user reports Unknown
// afterwards.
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

// Returns Missing for an empty token. It returns Current with `*user` set when the token maps to a
// user that still exists, and Unknown when that uid has no account. Replaced tokens give Stale,
// anything else gives Unknown. `*user` stays null in every case except Current.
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
    // Six digits, zero-padded: 4821 becomes "004821".
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    // Keyed by "type:phone", so each phone holds one code per purpose and a new request replaces
    // the old code. The code expires 600 s later and starts with 0 wrong tries.
    m_codes.insert(QStringLiteral("%1:%2").arg(type).arg(phone), {code, now() + 600, 0});
    return code;
}

bool World::takeCode(const QString &phone, int type, const QString &code, QString *why)
{
    const QString key = QStringLiteral("%1:%2").arg(type).arg(phone);
    auto it = m_codes.find(key);
    // An expired entry is removed here as well, so it cannot be reused.
    if (it == m_codes.end() || it->expires < now()) {
        if (it != m_codes.end())
            m_codes.erase(it);
        *why = QStringLiteral("验证码已失效，请重新获取");
        return false;
    }
    // `tries` counts mismatches. The fifth one erases the entry, and after that even the right
    // code gets the expired message.
    if (it->code != code) {
        // A few wrong guesses burn the code, so six digits cannot be walked through.
        if (++it->tries >= 5)
            m_codes.erase(it);
        *why = QStringLiteral("验证码错误");
        return false;
    }
    // A matching code is consumed, so it works only once.
    m_codes.erase(it);
    return true;
}

// The first call on a new local day resets the tickets to the site's daily allowance; later calls
// on the same day keep what is left.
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
    // Returns when the stock is full, and also when the interval is 0 or less, which also avoids
    // dividing by zero below.
    if (user.flowerStock >= m_flowerMax || m_flowerSeconds <= 0)
        return;
    // The client asks for each refill when its countdown ends; while nobody watched, the stock
    // refills on the server's own clock.
    const int earned = int((now() - user.flowerRefillFrom) / m_flowerSeconds);
    // One earned interval is held back for the client's own refill request. Example: interval 60
    // s, stock 2, max 5, 250 s elapsed gives earned 4, so the stock becomes min(5, 2 + 3) = 5 and
    // the refill start moves forward 180 s.
    if (earned > 1) {
        user.flowerStock = std::min(m_flowerMax, user.flowerStock + earned - 1);
        user.flowerRefillFrom += (earned - 1) * double(m_flowerSeconds);
    }
}

// An icon is one of three forms: a full URL, returned as it is; "upload:<name>", served by the
// uploads route; or an avatar key, drawn by the avatars route.
QString World::iconUrl(const User &user, const QString &base) const
{
    if (user.icon.startsWith(QLatin1String("http://")) || user.icon.startsWith(QLatin1String("https://")))
        return user.icon;
    if (user.icon.startsWith(QLatin1String("upload:")))
        return base + QStringLiteral("/static/uploads/") + user.icon.mid(7);
    return base + QStringLiteral("/static/avatars/") + user.icon + QStringLiteral(".png");
}

// The short list-entry form of a room. Its cover and anchor image URLs point at routes that draw
// those pictures on demand.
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

// The full room record: chat and stream addresses come from the service options, and the HD and SD
// streams add "_hd" and "_sd" to the stream name. With no viewer, every per-user field is a
// neutral default, and "time" is the full box interval.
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
    // Settles the viewer's day tickets and flowers before reading them. This changes the user,
    // which is why the method is not const; the changes are kept at the next save.
    refreshTickets(*viewer);
    settleFlowers(*viewer);
    const double left = viewer->boxReadyAt - now();
    r.insert(QStringLiteral("bi"), QString::number(viewer->bi));
    r.insert(QStringLiteral("isRelation"), viewer->relation.contains(room.id) ? QStringLiteral("1") : QStringLiteral("0"));
    // "isGet" is "1" while the box is still counting down, and "time" is then the remaining
    // seconds rounded up (12.3 becomes 13); once the box is ready, "time" shows the full interval.
    r.insert(QStringLiteral("isGet"), left > 0 ? QStringLiteral("1") : QStringLiteral("0"));
    r.insert(QStringLiteral("time"), QString::number(left > 0 ? qint64(std::ceil(left)) : m_boxSeconds));
    r.insert(QStringLiteral("flowerStock"), QString::number(viewer->flowerStock));
    r.insert(QStringLiteral("ticketNum"), QString::number(viewer->dayTickets));
    // The viewer's role in this room, 0 when there is none.
    r.insert(QStringLiteral("uIdentity"), QString::number(viewer->roles.value(room.id, 0)));
    r.insert(QStringLiteral("isGag"), room.isMuted(viewer->uid, now()) ? QStringLiteral("1") : QStringLiteral("0"));
    return r;
}

// The icon goes through `iconUrl`, so uploaded and drawn avatars come back as full URLs.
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

// Relative image and link paths become absolute. An empty link stays empty rather than becoming
// the bare base URL.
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
