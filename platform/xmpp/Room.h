#pragma once
#include "platform/core/Weak.h"
#include "platform/core/WeakList.h"
#include "platform/xmpp/Element.h"
#include "platform/xmpp/Jid.h"
#include "platform/xmpp/Stream.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <map>
#include <optional>
#include <vector>

namespace xmpp {

class Room;

// One occupant of a room as its last presence describes it.
struct Occupant {
    QString nick;
    Jid jid;        // the occupant's address in the room: room@service/nick
    Jid realJid;    // the occupant's own full JID, when the room reveals it
    QString role;   // "moderator", "participant", "visitor", "none"
    QString affiliation; // "owner", "admin", "member", "outcast", "none"
    QList<int> statusCodes;
    Stanza presence; // as received (shared, never copied: an occupant chooses its shape)
};

// A message the room delivered: from an occupant (nick set) or from the room itself (nick empty).
struct RoomMessage {
    Jid from;
    QString nick;
    QString id;
    QString type;
    QString body;
    std::optional<double> delay; // the room's own delayed-delivery stamp (its history), when it reads
    Stanza stanza;               // the whole stanza as received, for extension elements
    // The stanza copied into an element tree (null when nested too deep).
    Element element() const { return Element::fromStanza(stanza); }
};

// Receiver of a room's notices (main thread).
class RoomDelegate {
public:
    virtual ~RoomDelegate() = default;
    // Our own presence came back (status 110, sent after every other occupant's).
    virtual void roomDidJoin(Room *) {}
    // The room refused the join (the error presence is given; e.g. creation not allowed).
    virtual void roomDidNotJoin(Room *, const Element &) {}
    // We are out of the room: left, removed, or the stream closed.
    virtual void roomDidLeave(Room *) {}
    virtual void roomOccupantDidJoin(Room *, const Occupant &) {}
    virtual void roomOccupantDidLeave(Room *, const Occupant &) {}
    virtual void roomOccupantDidUpdate(Room *, const Occupant &) {}
    virtual void roomDidReceiveMessage(Room *, const RoomMessage &) {}
};

// How much of its history a room replays to a joiner (XEP-0045 history management). Nothing set
// leaves it to the room's default.
struct RoomHistory {
    std::optional<double> since;   // only lines the room stored at or after this time (seconds since 1970)
    std::optional<int> maxStanzas; // at most this many lines
    std::optional<qint64> maxChars; // at most this many characters of stanzas, the newest first
    bool isDefault() const { return !since && !maxStanzas && !maxChars; }
};

// A multi-user chat room on a stream, with its occupants in memory. join() asks for the history
// it is given (by default none: the room sends its default); messages are sent to the room as
// "groupchat".
class Room : public QObject, public StreamDelegate {
    Q_OBJECT
public:
    explicit Room(const Jid &roomJid, QObject *parent = nullptr);
    ~Room() override;

    const Jid &roomJid() const { return m_roomJid; }

    // Listens to the stream; deactivate() leaves the room (when in it) and stops listening.
    void activate(Stream *stream);
    void deactivate();
    Stream *stream() const { return m_stream; }

    void addDelegate(const core::Weak<RoomDelegate> &delegate);
    void removeDelegate(const RoomDelegate *delegate);

    // Sends the join presence to room/nick; false when the stream is not authenticated.
    bool join(const QString &nickname, const QString &password = {}, const RoomHistory &history = {});
    // Sends the unavailable presence.
    void leave();

    // Sends a message element to the room: "to" and "type" ("groupchat") are set here, and an
    // "id" when it has none. False when not sent.
    bool sendMessage(Element message);
    bool sendBody(const QString &body);

    const QString &myNickname() const { return m_nick; }
    bool isJoined() const { return m_joined; }
    bool isJoining() const { return m_joining; }

    QList<Occupant> occupants() const; // ordered by nickname
    const Occupant *occupant(const QString &nick) const;
    int occupantCount() const { return int(m_occupants.size()); }

    // StreamDelegate
    void streamDidReceivePresence(Stream *, const Stanza &presence) override;
    void streamDidReceiveMessageStanza(Stream *, const Stanza &message) override;
    void streamDidDisconnect(Stream *, const StreamError &) override;

private:
    template <typename F>
    void notify(F &&f);
    void clearState(bool tell);

    Jid m_roomJid;
    QPointer<Stream> m_stream;
    QString m_nick;
    bool m_joining = false;
    bool m_joined = false;
    std::map<QString, Occupant> m_occupants;
    core::WeakList<RoomDelegate> m_delegates;
};

} // namespace xmpp
