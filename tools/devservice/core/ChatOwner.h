#pragma once
#include "platform/xmpp/Element.h"
#include "platform/xmpp/Jid.h"
#include "platform/xmpp/Reconnect.h"
#include "platform/xmpp/Room.h"
#include "platform/xmpp/Stream.h"

#include <QJsonObject>
#include <QObject>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace devservice {

class Log;

// Where and as whom the service logs in to the chat server.
struct ChatAccount {
    QString host;     // chat server host (also the viewers' anonymous domain)
    quint16 port = 5222;
    QString mucHost;  // conference service that holds the rooms
    xmpp::Jid jid;    // the service account, e.g. service@service.localhost
    QString password; // never logged
};

// The service's own chat session: logs in with the service account, enters every room first so
// the chat server makes it their owner, keeps the rooms across reconnections and posts the
// system messages (JSON bodies from the system sender) that drive the viewers' rooms.
class ChatOwner : public QObject,
                  public xmpp::StreamDelegate,
                  public xmpp::RoomDelegate,
                  public xmpp::ReconnectDelegate {
    Q_OBJECT
public:
    // The room nickname: every client takes a nickname holding "admin" for the system sender.
    static inline const QString kNickname = QStringLiteral("admin");
    // Messages kept for a room while the service is not in it.
    static constexpr size_t kMaxPending = 100;

    ChatOwner(ChatAccount account, Log &log, QObject *parent = nullptr);
    ~ChatOwner() override;

    // The rooms' names on the conference service (the room records' imRoom); set before start().
    void setRooms(const QStringList &names);
    // Called each time the service has entered a room (again): for what a room should show first.
    void setOnRoomReady(std::function<void(const QString &room)> ready) { m_onRoomReady = std::move(ready); }

    void start();
    // Leaves the rooms and closes the stream cleanly.
    void stop();

    enum class Post { Sent, Queued, UnknownRoom };
    // Posts a system message to the room. Event messages stay out of the room's history, so
    // viewers who come later are not handed old gifts or mutes; `keepInHistory` keeps one in.
    Post post(const QString &room, const QJsonObject &json, bool keepInHistory = false, QString *id = nullptr);

    // The message stanza of a system message (without "to" and "type", which the room adds).
    static xmpp::Element systemMessage(const QJsonObject &json, bool keepInHistory);

    bool isSignedIn() const { return m_stream && m_stream->isAuthenticated(); }
    bool isJoined(const QString &room) const;
    QStringList rooms() const;
    xmpp::Jid roomJid(const QString &room) const;
    xmpp::Stream *stream() const { return m_stream.get(); }

    // StreamDelegate
    void streamDidAuthenticate(xmpp::Stream *) override;
    void streamDidNotAuthenticate(xmpp::Stream *, const xmpp::StreamError &) override;
    void streamDidDisconnect(xmpp::Stream *, const xmpp::StreamError &) override;
    // RoomDelegate
    void roomDidJoin(xmpp::Room *) override;
    void roomDidNotJoin(xmpp::Room *, const xmpp::Element &) override;
    void roomDidLeave(xmpp::Room *) override;
    // ReconnectDelegate
    void reconnectWillAttempt(xmpp::Reconnect *) override;

private:
    struct Slot {
        QString name;
        std::unique_ptr<xmpp::Room> room;
        int nickTries = 0;
        std::deque<xmpp::Element> pending;
    };
    void connectNow();
    void retryLater(double seconds);
    void join(Slot &slot);
    Slot *slotOf(const xmpp::Room *room);
    QString nicknameFor(const Slot &slot) const;

    ChatAccount m_account;
    Log &m_log;
    std::unique_ptr<xmpp::Stream> m_stream;
    std::unique_ptr<xmpp::Reconnect> m_reconnect;
    std::map<QString, Slot> m_rooms;
    std::function<void(const QString &)> m_onRoomReady;
    bool m_started = false;
    bool m_stopping = false;
    bool m_authenticatedOnce = false; // the current connection got as far as the login
    bool m_loginRefused = false;
};

} // namespace devservice
