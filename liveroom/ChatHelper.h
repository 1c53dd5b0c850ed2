#pragma once
#include "liveroom/ChatModels.h"
#include "platform/core/Weak.h"
#include "platform/xmpp/Reconnect.h"
#include "platform/xmpp/Room.h"
#include "platform/xmpp/Stream.h"

#include <QObject>
#include <QHash>
#include <QSharedPointer>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class ChatHelper;
class MarlinMultiChatHelper;

// What the successive chat connections of one room screen share: every rebuild (after a login,
// when the network returns) and every reconnection is handed the room's last lines and its own
// join again, and the screen must show neither twice, nor lose a line, nor be handed again a
// stanza that closed the connection.
class ChatRoomMemory {
public:
    // Every join asks for a bounded history: at most this many lines, of at most this many
    // characters of stanzas (the room counts from the newest line and stops at the first that
    // does not fit).
    static constexpr int kHistoryStanzas = 20;
    static constexpr qint64 kHistoryChars = 512 * 1024;

    // A new join: the history it asks for (since the room's last stamp we hold, when we hold
    // one), and what it replays is matched against the lines shown before it. Only the room's
    // stamps set `since`: it is reckoned in the server's time, whatever our clock says.
    xmpp::RoomHistory beginSession();
    // Whether a received line is new, remembering it when it is. A live line (no stamp from the
    // room) is always new. A line of the room's history is a replay when a line shown before this
    // join has the same sender, id and text and, if the room stamped it then, the same time
    // (within a second); a line seen live carries no time of the room's, so our clock never
    // decides. Each shown line is matched once per join, oldest first, so a sender whose ids
    // start again after a reconnection loses no line.
    bool takeLine(const QString &sender, const QString &id, const QString &body, std::optional<double> stamp);
    // A line shown by us (the local echo of our own message).
    void rememberLine(const QString &sender, const QString &id, const QString &body);
    // The latest of the room's stamps on the lines received, none before the first.
    std::optional<double> lastRoomStamp() const { return m_lastStamp; }
    // The connection was closed on a stanza past the stream's bounds after `bytes` of it: no
    // later join asks for a history that could hold it again.
    void refuseStanza(qint64 bytes);
    std::optional<qint64> historyCharsCap() const { return m_charsCap; }
    // True the first time the own join under that user id is reported.
    bool takeOwnJoin(const QString &userID);

private:
    struct Line {
        std::optional<double> stamp; // the room's time; none for a line seen live
        int session;   // the join it was shown in
        int matchedIn; // the join whose history replayed it (-1: none)
    };
    static QString lineKey(const QString &sender, const QString &id, const QString &body);
    void remember(const QString &key, std::optional<double> stamp);
    void noteStamp(double stamp);

    static constexpr int kMaxLines = 1000; // far more than a room's history replay
    QHash<QString, std::vector<Line>> m_lines;
    std::deque<QString> m_order;
    int m_session = 0;
    std::optional<double> m_lastStamp;
    std::optional<qint64> m_charsCap;
    std::optional<QString> m_joinedAs;
};

// The settings of one chat connection, made by the room from its record.
class ChatConfiguration {
public:
    QString chatServerIP;     // host, and the domain of the anonymous login
    qint64 chatServerPort = 0; // only the low 16 bits are used
    QString userID;           // null for a viewer who is not logged in until the nickname is made
    QString userName;
    bool isSecurityMode = false;
    double timeout = 10.0;
    QString roomName;         // the room's bare JID
    // Shared by the room's successive connections; made by the helper when not given.
    QSharedPointer<ChatRoomMemory> memory;
};

// Receiver of the chat's messages (the room). Required.
class ChatHelperMsgDelegate {
public:
    virtual ~ChatHelperMsgDelegate() = default;
    virtual void chatHelperDidReceiveMessage(ChatHelper *helper, const QSharedPointer<ChatMsg> &msg) = 0;
};
// Optional: the outcome of a send, by message id.
class ChatSendStatusDelegate {
public:
    virtual ~ChatSendStatusDelegate() = default;
    virtual void chatHelperDidSendForUUIDStatus(ChatHelper *helper, const QString &uuid, qint64 status) = 0;
};
// Optional: the outcome of a send with an address.
class ChatSendStatusUrlDelegate {
public:
    virtual ~ChatSendStatusUrlDelegate() = default;
    virtual void chatHelperDidSendForUUIDStatusUrl(ChatHelper *helper, const QString &uuid, qint64 status,
                                                   const QString &url) = 0;
};

// Optional: the chat could not connect securely (the server offered no encryption, or a certificate
// the system does not trust), so it stays off; said once per helper.
class ChatSecurityDelegate {
public:
    virtual ~ChatSecurityDelegate() = default;
    virtual void chatHelperCouldNotConnectSecurely(ChatHelper *helper) = 0;
};

// Receiver of member and system events; each event is an optional interface of its own below.
class MarlinMultiChatHelperDelegate : public ChatHelperMsgDelegate {};
class ChatJoinMemberDelegate {
public:
    virtual ~ChatJoinMemberDelegate() = default;
    virtual void chatHelperDidJoinMember(MarlinMultiChatHelper *, const QSharedPointer<ChatUserModel> &) = 0;
};
class ChatLeaveMemberDelegate {
public:
    virtual ~ChatLeaveMemberDelegate() = default;
    virtual void chatHelperDidLeaveMember(MarlinMultiChatHelper *, const QSharedPointer<ChatUserModel> &) = 0;
};
class ChatRoomStatusDelegate {
public:
    virtual ~ChatRoomStatusDelegate() = default;
    virtual void chatHelperDidRoomStatus(MarlinMultiChatHelper *, qint64 status) = 0;
};
class ChatGiftDelegate {
public:
    virtual ~ChatGiftDelegate() = default;
    virtual void chatHelperDidReceiveGift(MarlinMultiChatHelper *, const QSharedPointer<GiftModel> &) = 0;
};
class ChatNoTalkDelegate {
public:
    virtual ~ChatNoTalkDelegate() = default;
    virtual void chatHelperNoTalkWithModel(MarlinMultiChatHelper *, const QSharedPointer<NoTalkModel> &) = 0;
};
class ChatCanTalkDelegate {
public:
    virtual ~ChatCanTalkDelegate() = default;
    virtual void chatHelperCanTalkWithModel(MarlinMultiChatHelper *, const QSharedPointer<ResumeTalkModel> &) = 0;
};
class ChatPrizeDelegate {
public:
    virtual ~ChatPrizeDelegate() = default;
    virtual void chatHelperGetPrizeModel(MarlinMultiChatHelper *, const QSharedPointer<GetPrizeModel> &) = 0;
};
class ChatSystemNoticeDelegate {
public:
    virtual ~ChatSystemNoticeDelegate() = default;
    virtual void chatHelperDidReceiveSystemNotice(MarlinMultiChatHelper *, const QSharedPointer<SystemNoticeModel> &) = 0;
};

// What the room sends through a chat helper.
class ChatHelperSendDelegate {
public:
    virtual ~ChatHelperSendDelegate() = default;
    virtual void sendChatMsgWithType(qint64 type, const QString &content, const QString &data) = 0;
    virtual void reSendChatMsgWithModel(const QSharedPointer<ChatMsg> &msg) = 0;
};

// The chat helper as the room uses it.
class IChatHelper : public ChatHelperSendDelegate {
public:
    virtual void initChatConfig(const ChatConfiguration &config) = 0;
    virtual ChatConfiguration *chatCofnig() = 0;
    virtual void connection() = 0;
    virtual void didUserChat() = 0;
    virtual void disconnect() = 0;
};

// The chat connection: the XMPP stream with its reconnection, the message stanza in both
// directions and the send path with its local echo.
class ChatHelper : public QObject, public IChatHelper, public xmpp::StreamDelegate {
    Q_OBJECT
public:
    explicit ChatHelper(QObject *parent = nullptr);
    ~ChatHelper() override;

    void initChatConfig(const ChatConfiguration &config) override;
    ChatConfiguration *chatCofnig() override { return m_chatConfig.get(); }
    void connection() override;
    void didUserChat() override {}
    void disconnect() override;

    void setDelegate(const core::Weak<ChatHelperMsgDelegate> &delegate) { m_delegate = delegate; }
    const core::Weak<ChatHelperMsgDelegate> &delegate() const { return m_delegate; }

    // Send path.
    void sendChatMsg(const QSharedPointer<ChatMsg> &msg, bool isReSend);
    void sendChatMsgWithType(qint64 type, const QString &content, const QString &data) override;
    void reSendChatMsgWithModel(const QSharedPointer<ChatMsg> &msg) override;
    void sendPresence(const xmpp::Element &presence);
    virtual void sendXMPPMessage(const xmpp::Element &) {}

    // Receive and status reports.
    virtual void didReceiveMessage(const QSharedPointer<ChatMsg> &msg);
    void didReceiveMessageIsReSend(const QSharedPointer<ChatMsg> &msg, bool isReSend);
    void didSendForUUIDStatus(const QString &uuid, qint64 status);
    void didSendForUUIDStatusUrl(const QString &uuid, qint64 status, const QString &url);

    // Received text is cut to these lengths (far beyond what the input bar sends), so no line
    // costs more than a few milliseconds to lay out.
    static constexpr qsizetype kMaxBodyLength = 500;
    static constexpr qsizetype kMaxNameLength = 64;

    // The message stanza.
    xmpp::Element chatMsgToXMPPMessage(const ChatMsg &msg) const;
    void xmppMessageToSetChatMsg(const xmpp::Stanza &message, ChatMsg &msg) const;
    // The same from a message the room delivered (its body, id and stamp already read).
    void xmppMessageToSetChatMsg(const xmpp::RoomMessage &message, ChatMsg &msg) const;
    static QVariantMap getPropertys(const xmpp::Stanza &properties);
    static double getdelay(const xmpp::Stanza &message);
    static xmpp::Element createProperty(const QString &name, const QString &value, const QString &valueType);
    static xmpp::Element createStringProperty(const QString &name, const QString &value);
    static xmpp::Element createIntegerProperty(const QString &name, qint64 value);

    xmpp::Stream *stream() const { return m_stream.get(); }
    xmpp::Reconnect *reconnect() const { return m_reconnect.get(); }

    // xmpp::StreamDelegate (messages are read through the room)
    void streamDidAuthenticate(xmpp::Stream *) override;
    void streamDidSendMessage(xmpp::Stream *, const xmpp::Element &message) override;
    void streamDidFailToSendMessage(xmpp::Stream *, const xmpp::Element &message, const xmpp::StreamError &) override;
    // A stanza that closed the connection is never asked for again.
    void streamDidDisconnect(xmpp::Stream *, const xmpp::StreamError &error) override;

protected:
    void fillChatMsg(const xmpp::Stanza &message, const QString &body, const QString &id, std::optional<double> delay,
                     ChatMsg &msg) const;
    ChatRoomMemory &memory() const { return *m_chatConfig->memory; }

    std::unique_ptr<ChatConfiguration> m_chatConfig;
    std::unique_ptr<xmpp::Stream> m_stream;
    std::unique_ptr<xmpp::Reconnect> m_reconnect;
    core::Weak<ChatHelperMsgDelegate> m_delegate;
    bool m_toldInsecure = false;
};

// The anonymous login and the room: join under the nickname name|id|time, and the receive path
// that names the sender from his nickname.
class MultiChatHelper : public ChatHelper, public xmpp::RoomDelegate {
    Q_OBJECT
public:
    explicit MultiChatHelper(QObject *parent = nullptr);
    ~MultiChatHelper() override;

    void initChatConfig(const ChatConfiguration &config) override;
    void didUserChat() override;
    void disconnect() override;
    void sendXMPPMessage(const xmpp::Element &message) override;

    virtual QString userNickName();
    // Sender id and name of a room JID; false for our own nickname and for senders without an id.
    bool parseJID(const xmpp::Jid &jid, QString *formId, QString *formName) const;

    xmpp::Room *room() const { return m_room.get(); }

    // xmpp::RoomDelegate
    void roomDidReceiveMessage(xmpp::Room *, const xmpp::RoomMessage &message) override;
    // A refused join is tried once more under a nickname without the name part.
    void roomDidNotJoin(xmpp::Room *, const xmpp::Element &error) override;

protected:
    // name|id|time with a fresh time; the name as the server accepts it, or none.
    QString nickName(bool withName) const;

    // Whether the server vouches for the sender of the message being handled: the room itself, or
    // an occupant with the moderator role or the owner or admin affiliation.
    bool senderIsVouched() const { return m_senderVouched; }
    bool occupantIsVouched(const xmpp::Jid &jid) const;

    std::unique_ptr<xmpp::Room> m_room;

private:
    bool m_senderVouched = false;
    bool m_joinedWithoutName = false;
    xmpp::RoomHistory m_joinHistory;
};

// The room's chat helper: member notices and count, robots, and the system sender's messages.
class MarlinMultiChatHelper : public MultiChatHelper {
    Q_OBJECT
public:
    explicit MarlinMultiChatHelper(QObject *parent = nullptr);

    void initChatConfig(const ChatConfiguration &config) override;
    void didUserChat() override;
    QString userNickName() override;
    void didReceiveMessage(const QSharedPointer<ChatMsg> &msg) override;
    void didReceiveSystemMsg(const ChatMsg &msg);

    void setMemberDelegate(const core::Weak<MarlinMultiChatHelperDelegate> &d) { m_memberDelegate = d; }
    const core::Weak<MarlinMultiChatHelperDelegate> &memberDelegate() const { return m_memberDelegate; }

    void addMemberWithId(const QString &id);
    void deleteMemberWithId(const QString &id);
    qint64 getMemberCount() const { return m_peopleNumber < 0 ? 0 : m_peopleNumber; }
    void resetUserInfo(const QString &userID, const QString &userName);
    void changeLastTime() {}

    bool isJoin() const { return m_isJoin; }
    qint64 peopleNumber() const { return m_peopleNumber; }
    bool isAnonymous() const { return m_isAnonymous; }
    static bool isRobotNickname(const QString &nickname);

    // xmpp::RoomDelegate
    void roomDidJoin(xmpp::Room *room) override;
    void roomOccupantDidJoin(xmpp::Room *, const xmpp::Occupant &occupant) override;
    void roomOccupantDidLeave(xmpp::Room *, const xmpp::Occupant &occupant) override;

private:
    template <typename Model, typename Delegate, typename Call>
    void modelClass(const QJsonObject &data, Call call);

    bool m_isJoin = false;
    qint64 m_peopleNumber = 0;
    bool m_isAnonymous = false;
    core::Weak<MarlinMultiChatHelperDelegate> m_memberDelegate;
};
