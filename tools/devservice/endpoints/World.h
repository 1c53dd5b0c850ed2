#pragma once
#include "tools/devservice/core/Http.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

namespace devservice {

class Service;

// The rooms that are live in the fixtures as "stream=title" ("room1=王者峡谷夜间上分", ...), for
// the streams' start script, which writes each title on its picture.
QStringList liveStreams(const QString &fixturesFolder, QString *error);

// A game category with its cover colour.
struct Game {
    QString id;
    QString name;
    QString type;
    QString color;
};

// A room as the fixtures describe it; the per-viewer fields are added when a record is built.
struct Room {
    QString id;
    QString stream; // stream key and chat room name
    QString name;
    QString nickName;
    QString anchor; // avatar key
    QString gameId;
    QString online;
    QString number;
    QString baseNumber;
    QString multipleNumber;
    QString intro;
    int relation = 0;
    QString isQBi;
    int dayTickets = 0;
    QHash<QString, double> mutedUntil; // user id -> end of the chat mute, seconds since 1970

    bool isMuted(const QString &uid, double now) const { return mutedUntil.value(uid, 0) > now; }
};

struct Prize {
    QString id, date, title, type, statusM, status;
};

struct Application {
    QString status; // "" never applied, "0" under review, "1" approved, "2" rejected
    QString remark, realname, identitycard, expirationTime, roomName, gameId, notice, authDate;
    QString pics[3]; // stored file names under the data folder's uploads
};

// One account and everything the service keeps about it.
struct User {
    QString uid;
    QString idInt;
    QString phone;
    QString pwdDigest; // lower-case hex MD5 of the password, as the client sends it
    QString nickName;
    QString sex = QStringLiteral("0");
    QString icon; // avatar key, or an uploaded file ("upload:NAME"), or an outside http(s) address
    qint64 bi = 0;
    QString openKey; // "type:openId" for outside accounts
    QString deviceId;
    QString pushToken;
    bool pushOn = true;
    QHash<QString, int> roles; // room id -> 1..3 may mute chat users
    QStringList relation;      // subscribed room ids, newest first
    QStringList history;       // watched room ids, newest first
    QList<Prize> prizes;
    QString realname, address, addressPhone, qq;
    Application application;
    // Treasure box, flowers and day tickets.
    double boxReadyAt = 0;
    int flowerStock = 0;
    double flowerRefillFrom = 0; // when the running refill began
    int dayTickets = 0;
    QString ticketsDay; // the day the allowance was last given
};

// The service's in-memory world: games, rooms, accounts, sign-ins, verification codes, feedback.
// Endpoint files read and change it through the service's single instance.
class World {
public:
    explicit World(Service &service);
    bool load(QString *error);

    // What users did (accounts, sign-ins, follows, mutes, ...) over the fixtures, so a restarted
    // service carries on where the last one stopped. restoreState answers false for a file that
    // is there but cannot be read (a missing one is a first start).
    QJsonObject stateJson() const;
    bool restoreState(const QString &path, QString *error);
    bool saveState(const QString &path, QString *error) const;

    Service &service() { return m_service; }

    // Seconds since 1970 (wall clock; the service runs in real time).
    static double now();
    static QString today();

    // Games and rooms.
    const QList<Game> &games() const { return m_games; }
    const Game *game(const QString &id) const;
    const QJsonArray &gameTypes() const { return m_types; }
    QList<Room> &rooms() { return m_rooms; }
    Room *room(const QString &id);
    Room *roomByStream(const QString &stream);
    QList<Room *> roomsOrdered(); // live rooms first, then by audience

    // Accounts and sessions.
    User *userByUid(const QString &uid);
    User *userByPhone(const QString &phone);
    User *userByOpenKey(const QString &key);
    User *userByAvatarKey(const QString &key);
    User &createUser();
    // A fresh token for the user; earlier tokens of the account become stale.
    QString signIn(User &user, const QString &deviceId, const QString &pushToken);
    void signOut(const QString &token);
    void dropSessions(User &user);
    enum class TokenState { Missing, Unknown, Stale, Current };
    TokenState tokenState(const QString &token, User **user);
    bool deviceKnown(const QString &deviceId) const;

    // Verification codes by phone and kind (0 registration and binding, 1 reset).
    QString issueCode(const QString &phone, int type);
    // Consumes the code when it matches; a wrong code counts against it.
    bool takeCode(const QString &phone, int type, const QString &code, QString *why);

    // Feedback and reports as received.
    void addNote(const QString &uid, const QString &note) { m_notes.append({uid, note}); }

    // Rules from the site fixture.
    int boxSeconds() const { return m_boxSeconds; }
    int boxReward() const { return m_boxReward; }
    int flowerSeconds() const { return m_flowerSeconds; }
    int flowerMax() const { return m_flowerMax; }
    int shrimpGift() const { return m_shrimpGift; }
    void refreshTickets(User &user);
    // Adds the refills the user has earned while away, up to the ceiling.
    void settleFlowers(User &user);
    const QJsonArray &banners() const { return m_banners; }
    const QStringList &hotWords() const { return m_hot; }
    const QStringList &recommended() const { return m_recommended; }
    QString iosUrl() const { return m_iosUrl; }

    // JSON for the client, every leaf a text. `base` is "http://host" of the request.
    QJsonObject roomInfo(const Room &room, const QString &base) const;
    QJsonArray roomInfos(const QList<Room *> &rooms, const QString &base) const;
    QJsonObject roomRecord(const Room &room, User *viewer, const QString &base);
    QJsonObject currentUserInfo(const User &user, const QString &token, const QString &base) const;
    QJsonObject banner(const QJsonObject &fixture, const QString &base) const;
    QString iconUrl(const User &user, const QString &base) const;

private:
    // What the state file holds now, so an unchanged world is not written again.
    mutable QByteArray m_savedState;
    Service &m_service;
    QList<Game> m_games;
    QJsonArray m_types;
    QList<Room> m_rooms;
    std::deque<User> m_users; // never shrinks; a deque keeps pointers valid as it grows
    QHash<QString, QString> m_tokens;      // token -> uid, current ones
    QHash<QString, QString> m_staleTokens; // token -> uid, replaced by a newer sign-in
    struct Code {
        QString code;
        double expires = 0;
        int tries = 0;
    };
    QHash<QString, Code> m_codes; // "type:phone"
    QList<QPair<QString, QString>> m_notes;
    QSet<QString> m_devices; // every device an account signed in on
    QJsonArray m_banners;
    QStringList m_hot;
    QStringList m_recommended;
    QString m_iosUrl;
    int m_boxSeconds = 300, m_boxReward = 50, m_flowerSeconds = 60, m_flowerMax = 5, m_dayTickets = 3,
        m_shrimpGift = 10;
    int m_nextUid = 20001;
};

// "http://" + the Host the request named.
QString baseUrlOf(const Request &r);

} // namespace devservice
