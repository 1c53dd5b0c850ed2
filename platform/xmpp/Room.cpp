/*
 * Keeps one multi-user chat room in step with a Stream it listens to as a delegate. It sends join,
 * leave and groupchat stanzas to the room address, and turns presences and messages from that
 * address into an occupant map keyed by nick and into delegate notices. join() sets m_joining; our
 * own status-110 presence turns it into m_joined. clearState() resets both and empties the map on
 * our own unavailable presence, on disconnect or on deactivate(). Every notice goes through
 * notify(), which stops once a delegate has destroyed the room.
 */
#include "platform/xmpp/Room.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace xmpp {

// Stored bare, so the sameBare checks in the handlers compare against node and domain only.
Room::Room(const Jid &roomJid, QObject *parent) : QObject(parent), m_roomJid(roomJid.bare()) {}

Room::~Room() { deactivate(); }

void Room::activate(Stream *stream)
{
    // Returning early keeps the same stream from getting this room as a delegate twice.
    if (m_stream == stream)
        return;
    deactivate();
    m_stream = stream;
    if (stream)
        stream->addDelegate(core::Weak<StreamDelegate>(this, this));
}

void Room::deactivate()
{
    if (!m_stream)
        return;
    // leave() needs m_stream, so it runs before the stream is dropped; clearState(false) then
    // resets the state without telling delegates roomDidLeave.
    if (m_joined || m_joining)
        leave();
    m_stream->removeDelegate(this);
    m_stream = nullptr;
    clearState(false);
}

void Room::addDelegate(const core::Weak<RoomDelegate> &delegate) { m_delegates.add(delegate); }

void Room::removeDelegate(const RoomDelegate *delegate) { m_delegates.remove(delegate); }

template <typename F>
void Room::notify(F &&f)
{
    // A delegate may destroy the room while being told.
    QPointer<Room> self(this);
    m_delegates.forEach(f, [&] { return !self.isNull(); });
}

bool Room::join(const QString &nickname, const QString &password, const RoomHistory &history)
{
    // Nothing is sent without an authenticated stream, a nickname and a valid room address; each
    // refusal returns false and changes no state.
    if (!m_stream || !m_stream->isAuthenticated() || nickname.isEmpty() || !m_roomJid.isValid())
        return false;
    // A fresh join: what the room reports next is the new session's state.
    m_occupants.clear();
    m_joined = false;
    m_nick = nickname;
    Element presence(QStringLiteral("presence"));
    presence.setAttribute(QStringLiteral("to"), m_roomJid.withResource(nickname).full());
    Element x(QStringLiteral("x"), kMucNs);
    if (!password.isEmpty())
        x.addChild(Element::withText(QStringLiteral("password"), password));
    // The history element is added only when at least one limit is set; otherwise the room applies
    // its own default.
    if (!history.isDefault()) {
        Element h(QStringLiteral("history"));
        if (history.since) {
            // Whole seconds, rounded down: the line stamped at that time comes again rather than
            // not at all.
            const qint64 seconds = qint64(std::floor(*history.since));
            h.setAttribute(QStringLiteral("since"),
                           QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(Qt::ISODate));
        }
        if (history.maxStanzas)
            h.setAttribute(QStringLiteral("maxstanzas"), QString::number(qMax(0, *history.maxStanzas)));
        if (history.maxChars)
            h.setAttribute(QStringLiteral("maxchars"), QString::number(qMax<qint64>(0, *history.maxChars)));
        x.addChild(std::move(h));
    }
    presence.addChild(std::move(x));
    // m_joining is raised before sending and dropped if the send fails, so the return value says
    // whether a join is now pending.
    m_joining = true;
    if (!m_stream->send(presence))
        m_joining = false;
    return m_joining;
}

void Room::leave()
{
    // Without a nick nothing was ever joined. When the stream is not authenticated no presence
    // goes out and only m_joining is cleared; m_joined stays set until our own unavailable
    // presence arrives or the stream disconnects.
    if (!m_stream || m_nick.isEmpty())
        return;
    if (m_stream->isAuthenticated()) {
        Element presence(QStringLiteral("presence"));
        presence.setAttribute(QStringLiteral("to"), m_roomJid.withResource(m_nick).full());
        presence.setAttribute(QStringLiteral("type"), QStringLiteral("unavailable"));
        m_stream->send(presence);
    }
    m_joining = false;
}

bool Room::sendMessage(Element message)
{
    if (!m_stream || message.name() != QLatin1String("message"))
        return false;
    // Any "to" or "type" the caller set is overwritten; a caller-supplied id is kept.
    message.setAttribute(QStringLiteral("to"), m_roomJid.bareString());
    message.setAttribute(QStringLiteral("type"), QStringLiteral("groupchat"));
    if (message.attribute(QStringLiteral("id")).isEmpty())
        message.setAttribute(QStringLiteral("id"), m_stream->generateId());
    return m_stream->send(message);
}

bool Room::sendBody(const QString &body)
{
    Element message(QStringLiteral("message"));
    message.addChild(Element::withText(QStringLiteral("body"), body));
    return sendMessage(std::move(message));
}

QList<Occupant> Room::occupants() const
{
    QList<Occupant> out;
    out.reserve(qsizetype(m_occupants.size()));
    // The map is ordered by nick, so the list comes out in nickname order.
    for (const auto &[nick, o] : m_occupants)
        out.append(o);
    return out;
}

const Occupant *Room::occupant(const QString &nick) const
{
    auto it = m_occupants.find(nick);
    return it == m_occupants.end() ? nullptr : &it->second;
}

void Room::streamDidReceivePresence(Stream *, const Stanza &presence)
{
    const Jid from = Jid::parse(presence.attribute("from"));
    // Only presences from an occupant of this room (a nick after the room address) are handled.
    if (!from.isValid() || !from.sameBare(m_roomJid) || from.resource().isEmpty())
        return;
    const QString nick = from.resource();
    const QString type = presence.attribute("type");

    if (type == QLatin1String("error")) {
        // Error presences are acted on only while our own join is pending; all others are dropped.
        if (m_joining && nick == m_nick) {
            m_joining = false;
            // The room's own refusal, a few elements: copied for the delegates.
            const Element error = Element::fromStanza(presence);
            notify([&](RoomDelegate *d) { d->roomDidNotJoin(this, error); });
        }
        return;
    }

    Occupant o;
    o.nick = nick;
    o.jid = from;
    o.presence = presence;
    // The namespace is passed to child() as UTF-8 bytes, and this array lives through the whole
    // block.
    const QByteArray mucUser = kMucUserNs.toUtf8();
    if (const Stanza x = presence.child("x", mucUser.constData()); !x.isNull()) {
        if (const Stanza item = x.child("item"); !item.isNull()) {
            o.role = item.attribute("role");
            o.affiliation = item.attribute("affiliation");
            if (item.hasAttribute("jid"))
                o.realJid = Jid::parse(item.attribute("jid"));
        }
        // A status element whose code is missing or not numeric adds 0.
        for (Stanza s = x.child("status"); !s.isNull(); s = s.nextSibling("status"))
            o.statusCodes.append(s.attribute("code").toInt());
    }
    // Status 110 marks a presence about our own occupant.
    const bool self = o.statusCodes.contains(110);

    if (type == QLatin1String("unavailable")) {
        if (self) {
            clearState(true);
            return;
        }
        auto it = m_occupants.find(nick);
        // An unavailable presence for a nick we never saw is not reported.
        if (it == m_occupants.end())
            return;
        m_occupants.erase(it);
        notify([&](RoomDelegate *d) { d->roomOccupantDidLeave(this, o); });
        return;
    }
    if (!type.isEmpty())
        return; // subscription types mean nothing in a room

    // Checked before the assignment, because operator[] would insert the nick.
    const bool known = m_occupants.count(nick) > 0;
    m_occupants[nick] = o;
    if (self) {
        m_nick = nick; // the room may have changed it (status 210)
        // The first self presence completes the join; later ones, such as a role or nick change,
        // are reported as updates.
        if (!m_joined) {
            m_joined = true;
            m_joining = false;
            notify([&](RoomDelegate *d) { d->roomDidJoin(this); });
        } else {
            notify([&](RoomDelegate *d) { d->roomOccupantDidUpdate(this, o); });
        }
        return;
    }
    if (known)
        notify([&](RoomDelegate *d) { d->roomOccupantDidUpdate(this, o); });
    else
        notify([&](RoomDelegate *d) { d->roomOccupantDidJoin(this, o); });
}

void Room::streamDidReceiveMessageStanza(Stream *, const Stanza &message)
{
    const Jid from = Jid::parse(message.attribute("from"));
    // Unlike presences, messages from the bare room address are accepted here.
    if (!from.isValid() || !from.sameBare(m_roomJid))
        return;
    const Stanza body = message.child("body");
    if (body.isNull())
        return;
    const QString type = message.attribute("type");
    // From an occupant only group chat counts (private messages and errors do not); the room
    // itself may speak in any type but error.
    if (!from.resource().isEmpty() ? type != QLatin1String("groupchat") : type == QLatin1String("error"))
        return;
    RoomMessage m;
    m.from = from;
    m.nick = from.resource();
    m.id = message.attribute("id");
    m.type = type;
    m.body = body.text();
    m.delay = delayStamp(message);
    m.stanza = message;
    notify([&](RoomDelegate *d) { d->roomDidReceiveMessage(this, m); });
}

// Any disconnect, asked for or not, ends the session; roomDidLeave is sent only if we were joined.
void Room::streamDidDisconnect(Stream *, const StreamError &) { clearState(true); }

void Room::clearState(bool tell)
{
    const bool wasJoined = m_joined;
    m_joined = false;
    m_joining = false;
    m_occupants.clear();
    // Passing false, as deactivate() does, resets the state silently.
    if (tell && wasJoined)
        notify([&](RoomDelegate *d) { d->roomDidLeave(this); });
}

} // namespace xmpp
