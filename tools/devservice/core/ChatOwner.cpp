/*
 * Keeps the service signed in to an XMPP chat server and present in a set of rooms, where it posts
 * JSON system messages. start builds the stream and a reconnection module, activates every room on
 * the stream and connects. Once the stream authenticates, the owner sends presence and joins each
 * room, trying numbered nicknames on a conflict. Messages posted while a room is not joined wait
 * in a bounded per-room queue and are sent in order on join. Failed first connections are retried
 * by a scheduler timer, lost sessions are left to the reconnection module, and stop leaves the
 * rooms, announces unavailable and disconnects.
 */
#include "tools/devservice/core/ChatOwner.h"
#include "tools/devservice/core/Log.h"

#include "platform/core/Scheduler.h"

#include <QJsonDocument>

namespace devservice {

namespace {

// The scheduler key of the pending connect retry; streamDidAuthenticate cancels it by this key.
const QString kRetryKey = QStringLiteral("chat.retry");
const QString kHintsNs = QStringLiteral("urn:xmpp:hints");
constexpr double kConnectTimeout = 10.0;
// A local stand-in comes back quickly after the chat server restarts.
constexpr double kReconnectDelay = 1.0;
constexpr double kReconnectInterval = 3.0;
constexpr double kRetrySeconds = 3.0;
// Join attempts per room on nickname conflicts. nickTries runs from 0 to 4, giving kNickname, then
// kNickname-2 through kNickname-5, before giving up until the next sign-in.
constexpr int kMaxNickTries = 5;

// Builds a property element with a name child and a typed value child, as placed inside the
// properties element of systemMessage.
xmpp::Element jiveProperty(const QString &name, const QString &value, const QString &type)
{
    xmpp::Element p(QStringLiteral("property"));
    p.addChild(xmpp::Element::withText(QStringLiteral("name"), name));
    xmpp::Element v = xmpp::Element::withText(QStringLiteral("value"), value);
    v.setAttribute(QStringLiteral("type"), type);
    p.addChild(std::move(v));
    return p;
}

// The defined condition of an error stanza ("conflict", "not-allowed", ...).
QString errorCondition(const xmpp::Element &stanza)
{
    // Takes the first child of the error element in the stanza namespace that is not the free-text
    // child. It returns "unknown" when there is no error element or no such child.
    if (const xmpp::Element *error = stanza.child(QStringLiteral("error"))) {
        for (const xmpp::Element &c : error->children()) {
            if (c.xmlns() == xmpp::kStanzasNs && c.name() != QLatin1String("text"))
                return c.name();
        }
    }
    return QStringLiteral("unknown");
}

} // namespace

ChatOwner::ChatOwner(ChatAccount account, Log &log, QObject *parent)
    : QObject(parent), m_account(std::move(account)), m_log(log)
{
}

// Cancels every timer that captures this and detaches from the rooms, the reconnection module and
// the stream, so no callback reaches a destroyed owner.
ChatOwner::~ChatOwner()
{
    core::Scheduler::shared().cancelAll(this);
    for (auto &[name, slot] : m_rooms) {
        if (slot.room)
            slot.room->removeDelegate(this);
    }
    if (m_reconnect)
        m_reconnect->deactivate();
    if (m_stream)
        m_stream->removeDelegate(this);
}

// Adds only names not already held and skips empty ones; existing rooms are never removed. A new
// room is activated at once if a stream exists.
void ChatOwner::setRooms(const QStringList &names)
{
    for (const QString &name : names) {
        if (name.isEmpty() || m_rooms.count(name))
            continue;
        Slot &slot = m_rooms[name];
        slot.name = name;
        slot.room = std::make_unique<xmpp::Room>(roomJid(name));
        slot.room->addDelegate(core::Weak<xmpp::RoomDelegate>(this, this));
        if (m_stream)
            slot.room->activate(m_stream.get());
    }
}

QStringList ChatOwner::rooms() const
{
    QStringList out;
    for (const auto &[name, slot] : m_rooms)
        out << name;
    return out;
}

xmpp::Jid ChatOwner::roomJid(const QString &room) const { return xmpp::Jid(room, m_account.mucHost); }

bool ChatOwner::isJoined(const QString &room) const
{
    auto it = m_rooms.find(room);
    // A room this owner does not hold counts as not joined.
    return it != m_rooms.end() && it->second.room->isJoined();
}

void ChatOwner::start()
{
    // Calling start again while started does nothing. Clearing m_stopping lets a start after stop
    // connect again.
    if (m_started)
        return;
    m_started = true;
    m_stopping = false;
    m_stream = std::make_unique<xmpp::Stream>();
    m_stream->setHostName(m_account.host);
    m_stream->setHostPort(m_account.port);
    m_stream->setMyJid(m_account.jid);
    m_stream->setPassword(m_account.password);
    m_stream->addDelegate(core::Weak<xmpp::StreamDelegate>(this, this));
    m_reconnect = std::make_unique<xmpp::Reconnect>();
    m_reconnect->setReconnectDelay(kReconnectDelay);
    m_reconnect->setReconnectTimerInterval(kReconnectInterval);
    m_reconnect->setConnectTimeout(kConnectTimeout);
    m_reconnect->setDelegate(core::Weak<xmpp::ReconnectDelegate>(this, this));
    // The reconnection module and the rooms are attached before connecting, so they see the stream
    // from its first event.
    m_reconnect->activate(m_stream.get());
    for (auto &[name, slot] : m_rooms)
        slot.room->activate(m_stream.get());
    connectNow();
}

void ChatOwner::stop()
{
    if (!m_started)
        return;
    // m_stopping is set first, so the disconnect and leave callbacks triggered below, and any
    // retryLater, do nothing.
    m_stopping = true;
    core::Scheduler::shared().cancelAll(this);
    m_reconnect->deactivate();
    // Leaving first, so the rooms see the owner go before the stream closes.
    for (auto &[name, slot] : m_rooms) {
        if (slot.room->isJoined() || slot.room->isJoining())
            slot.room->leave();
    }
    // Unavailable presence is only sent on a signed-in stream; a stream that is still connecting
    // is simply disconnected.
    if (!m_stream->isDisconnected()) {
        if (m_stream->isAuthenticated()) {
            xmpp::Element presence(QStringLiteral("presence"));
            presence.setAttribute(QStringLiteral("type"), QStringLiteral("unavailable"));
            m_stream->send(presence);
        }
        m_stream->disconnect();
    }
    m_started = false;
}

void ChatOwner::connectNow()
{
    // Only starts from a disconnected stream. Clearing m_authenticatedOnce makes a drop before
    // sign-in log as "failed" and get retried here.
    if (m_stopping || !m_stream || !m_stream->isDisconnected())
        return;
    m_authenticatedOnce = false;
    QString why;
    m_log.line(QStringLiteral("chat: connecting to %1:%2 as %3").arg(m_account.host).arg(m_account.port).arg(m_account.jid.bareString()));
    // A connect that fails at once is retried here; a later failure arrives through
    // streamDidDisconnect instead.
    if (!m_stream->connect(kConnectTimeout, &why)) {
        m_log.line(QStringLiteral("chat: cannot connect: %1").arg(why));
        retryLater(kRetrySeconds);
    }
}

void ChatOwner::retryLater(double seconds)
{
    if (m_stopping)
        return;
    // Owned by this, so cancelAll in stop and in the destructor drops it.
    core::Scheduler::shared().after(seconds, [this] { connectNow(); }, this, kRetryKey);
}

QString ChatOwner::nicknameFor(const Slot &slot) const
{
    // A viewer may have taken the name while the service was away; a variant still holds "admin".
    return slot.nickTries == 0 ? kNickname : QStringLiteral("%1-%2").arg(kNickname).arg(slot.nickTries + 1);
}

void ChatOwner::join(Slot &slot)
{
    // Refuses a second join while one is under way or done, and any join before sign-in.
    if (!m_stream || !m_stream->isAuthenticated() || slot.room->isJoined() || slot.room->isJoining())
        return;
    // The service reads nothing of a room's history: asking for none keeps a line it could not
    // read from being replayed to it on every return.
    xmpp::RoomHistory none;
    none.maxStanzas = 0;
    slot.room->join(nicknameFor(slot), {}, none);
}

// Callbacks for rooms not held in m_rooms find no slot and are ignored.
ChatOwner::Slot *ChatOwner::slotOf(const xmpp::Room *room)
{
    for (auto &[name, slot] : m_rooms) {
        if (slot.room.get() == room)
            return &slot;
    }
    return nullptr;
}

void ChatOwner::streamDidAuthenticate(xmpp::Stream *stream)
{
    // Marks this session as signed in and clears a previous refusal, so later drops count as lost
    // sessions for the reconnection module.
    m_authenticatedOnce = true;
    m_loginRefused = false;
    core::Scheduler::shared().cancel(this, kRetryKey);
    m_log.line(QStringLiteral("chat: signed in as %1").arg(stream->myJid().bareString()));
    xmpp::Element presence(QStringLiteral("presence"));
    stream->send(presence);
    for (auto &[name, slot] : m_rooms) {
        // Each sign-in starts every room from the plain nickname again.
        slot.nickTries = 0;
        join(slot);
    }
}

void ChatOwner::streamDidNotAuthenticate(xmpp::Stream *, const xmpp::StreamError &error)
{
    // Only an authentication error blocks retries; m_loginRefused stays set until a later sign-in
    // succeeds.
    if (error.kind == xmpp::StreamError::Kind::Auth) {
        m_loginRefused = true;
        m_log.line(QStringLiteral("chat: the chat server refused the login of %1 (check the password file)")
                       .arg(m_account.jid.bareString()));
    }
}

void ChatOwner::streamDidDisconnect(xmpp::Stream *, const xmpp::StreamError &error)
{
    if (m_stopping)
        return;
    // Whether this connection had signed in decides between "lost" and "failed" in the log and who
    // retries.
    const bool wasIn = m_authenticatedOnce;
    m_authenticatedOnce = false;
    m_log.line(QStringLiteral("chat: connection %1: %2")
                   .arg(wasIn ? QStringLiteral("lost") : QStringLiteral("failed"),
                        error.isNull() ? QStringLiteral("closed") : error.description()));
    if (m_loginRefused)
        return; // the same password would be refused again
    // A lost session is the reconnection module's; a connection that never got in is ours to retry.
    if (wasIn || (m_reconnect && m_reconnect->isReconnecting()))
        return;
    retryLater(kRetrySeconds);
}

void ChatOwner::reconnectWillAttempt(xmpp::Reconnect *)
{
    m_log.line(QStringLiteral("chat: reconnecting"));
}

void ChatOwner::roomDidJoin(xmpp::Room *room)
{
    Slot *slot = slotOf(room);
    if (!slot)
        return;
    // The owner's own occupant entry carries its affiliation; it is empty when the entry is
    // missing.
    const xmpp::Occupant *self = room->occupant(room->myNickname());
    const QString affiliation = self ? self->affiliation : QString();
    m_log.line(QStringLiteral("chat: in room %1 as %2 (%3)").arg(room->roomJid().bareString(), room->myNickname(), affiliation));
    if (affiliation != QLatin1String("owner") && affiliation != QLatin1String("admin"))
        m_log.line(QStringLiteral("chat: room %1 did not make the service its owner; viewers will ignore its system messages")
                       .arg(room->roomJid().bareString()));
    const QString name = slot->name;
    // Queued messages go out oldest first, before the ready callback runs.
    while (!slot->pending.empty()) {
        room->sendMessage(std::move(slot->pending.front()));
        slot->pending.pop_front();
    }
    if (m_onRoomReady)
        m_onRoomReady(name);
}

void ChatOwner::roomDidNotJoin(xmpp::Room *room, const xmpp::Element &error)
{
    Slot *slot = slotOf(room);
    if (!slot)
        return;
    const QString condition = errorCondition(error);
    m_log.line(QStringLiteral("chat: cannot enter room %1 as %2: %3").arg(room->roomJid().bareString(), room->myNickname(), condition));
    // Only a nickname conflict is retried, with the next numbered nickname; any other condition
    // leaves the room unjoined.
    if (condition == QLatin1String("conflict") && ++slot->nickTries < kMaxNickTries)
        join(*slot);
}

void ChatOwner::roomDidLeave(xmpp::Room *room)
{
    Slot *slot = slotOf(room);
    if (!slot || m_stopping)
        return;
    // Removed from a room on a live stream (kicked, or the room was destroyed): go back in, which
    // makes the room again if it is gone. A closed stream rejoins after its reconnection.
    if (m_stream && m_stream->isAuthenticated()) {
        m_log.line(QStringLiteral("chat: out of room %1, entering again").arg(room->roomJid().bareString()));
        const QString name = slot->name;
        // Rejoins after 1 s under a per-room key. The lambda looks the slot up by name instead of
        // keeping a pointer to it.
        core::Scheduler::shared().after(1.0, [this, name] {
            auto it = m_rooms.find(name);
            if (it != m_rooms.end())
                join(it->second);
        }, this, QStringLiteral("chat.rejoin.") + name);
    }
}

xmpp::Element ChatOwner::systemMessage(const QJsonObject &json, bool keepInHistory)
{
    xmpp::Element message(QStringLiteral("message"));
    // The body is the compact JSON text; the properties name kNickname as sender and msg_type 1.
    message.addChild(xmpp::Element::withText(QStringLiteral("body"),
                                             QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact))));
    xmpp::Element properties(QStringLiteral("properties"), xmpp::kPropertiesNs);
    properties.addChild(jiveProperty(QStringLiteral("msg_formname"), kNickname, QStringLiteral("string")));
    properties.addChild(jiveProperty(QStringLiteral("msg_type"), QStringLiteral("1"), QStringLiteral("integer")));
    message.addChild(std::move(properties));
    // Without keepInHistory, a no-store hint is added to the message.
    if (!keepInHistory)
        message.addChild(xmpp::Element(QStringLiteral("no-store"), kHintsNs));
    return message;
}

ChatOwner::Post ChatOwner::post(const QString &room, const QJsonObject &json, bool keepInHistory, QString *id)
{
    auto it = m_rooms.find(room);
    if (it == m_rooms.end())
        return Post::UnknownRoom;
    Slot &slot = it->second;
    xmpp::Element message = systemMessage(json, keepInHistory);
    // The id is set before sending or queuing, so a caller gets it whether the message goes out
    // now or waits.
    message.setAttribute(QStringLiteral("id"), xmpp::Stream::generateUuid());
    if (id)
        *id = message.attribute(QStringLiteral("id"));
    // Read through a variant, so a numeric and a string type both log as text.
    const QString type = json.value(QStringLiteral("type")).toVariant().toString();
    // A send refused on a joined room falls through to the queue like an unjoined room.
    if (slot.room->isJoined() && slot.room->sendMessage(message)) {
        m_log.line(QStringLiteral("chat: system message type %1 to %2").arg(type, room));
        return Post::Sent;
    }
    // When the queue is full, the oldest message is dropped to make room, so a slot never holds
    // more than kMaxPending messages.
    if (slot.pending.size() >= kMaxPending) {
        slot.pending.pop_front();
        m_log.line(QStringLiteral("chat: dropped the oldest waiting message of %1").arg(room));
    }
    slot.pending.push_back(std::move(message));
    m_log.line(QStringLiteral("chat: system message type %1 to %2 waits for the room").arg(type, room));
    return Post::Queued;
}

} // namespace devservice
