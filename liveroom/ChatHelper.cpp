#include "liveroom/ChatHelper.h"

#include "liveroom/ChatTexts.h"
#include "platform/core/Clock.h"
#include "platform/net/Reachability.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>

using xmpp::Element;
using xmpp::Stanza;
using namespace chattext;

namespace {

// The room chat's trace; its debug lines are off unless QT_LOGGING_RULES asks for them, its
// warnings always show.
Q_LOGGING_CATEGORY(lcChat, "velmora.chat", QtInfoMsg)

// At most `max` characters, never ending in half a surrogate pair.
QString cut(QString text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    text.truncate(max);
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ChatRoomMemory

QString ChatRoomMemory::lineKey(const QString &sender, const QString &id, const QString &body)
{
    return sender + QChar(u'\n') + id + QChar(u'\n') + QString::number(qHash(body), 36);
}

xmpp::RoomHistory ChatRoomMemory::beginSession()
{
    ++m_session;
    xmpp::RoomHistory history;
    history.since = m_lastStamp;
    history.maxStanzas = kHistoryStanzas;
    history.maxChars = m_charsCap ? qMin(*m_charsCap, kHistoryChars) : kHistoryChars;
    return history;
}

bool ChatRoomMemory::takeLine(const QString &sender, const QString &id, const QString &body,
                              std::optional<double> stamp)
{
    const QString key = lineKey(sender, id, body);
    if (!stamp) {
        remember(key, std::nullopt);
        return true;
    }
    auto it = m_lines.find(key);
    if (it != m_lines.end()) {
        // Oldest first: the replay comes in the order the lines were said.
        for (Line &line : *it) {
            if (line.session >= m_session || line.matchedIn == m_session)
                continue;
            if (line.stamp && std::abs(*line.stamp - *stamp) >= 1.0)
                continue;
            // The same line again; from now on known by the room's time.
            line.matchedIn = m_session;
            line.stamp = stamp;
            noteStamp(*stamp);
            return false;
        }
    }
    remember(key, stamp);
    return true;
}

void ChatRoomMemory::rememberLine(const QString &sender, const QString &id, const QString &body)
{
    remember(lineKey(sender, id, body), std::nullopt);
}

void ChatRoomMemory::remember(const QString &key, std::optional<double> stamp)
{
    m_lines[key].push_back({stamp, m_session, -1});
    m_order.push_back(key);
    if (int(m_order.size()) > kMaxLines) {
        // The oldest line goes: the first of its key.
        auto it = m_lines.find(m_order.front());
        if (it != m_lines.end()) {
            it->erase(it->begin());
            if (it->empty())
                m_lines.erase(it);
        }
        m_order.pop_front();
    }
    if (stamp)
        noteStamp(*stamp);
}

void ChatRoomMemory::noteStamp(double stamp)
{
    if (!m_lastStamp || stamp > *m_lastStamp)
        m_lastStamp = stamp;
}

void ChatRoomMemory::refuseStanza(qint64 bytes)
{
    // The room counts a stanza as it stores it, which differs a little from what we read of it
    // (our address, the framing of an encrypted stream): an eighth less leaves it out for sure.
    const qint64 cap = qMax<qint64>(0, bytes - bytes / 8 - 1);
    if (!m_charsCap || cap < *m_charsCap)
        m_charsCap = cap;
}

bool ChatRoomMemory::takeOwnJoin(const QString &userID)
{
    if (m_joinedAs == userID)
        return false;
    m_joinedAs = userID;
    return true;
}

// ---------------------------------------------------------------------------------------------
// ChatHelper

ChatHelper::ChatHelper(QObject *parent) : QObject(parent) {}

ChatHelper::~ChatHelper() { ChatHelper::disconnect(); }

void ChatHelper::initChatConfig(const ChatConfiguration &config)
{
    m_chatConfig = std::make_unique<ChatConfiguration>(config);
    if (!m_chatConfig->memory)
        m_chatConfig->memory = QSharedPointer<ChatRoomMemory>::create();
    m_stream = std::make_unique<xmpp::Stream>();
    m_reconnect = std::make_unique<xmpp::Reconnect>();
    m_reconnect->setConnectTimeout(config.timeout);
    // Retries wait while the network is down.
    m_reconnect->setReachability([] { return net::Reachability::isReachable(net::Reachability::shared().status()); });
    m_reconnect->activate(m_stream.get());
    m_stream->addDelegate(core::Weak<xmpp::StreamDelegate>(this, this));
}

void ChatHelper::connection()
{
    if (!m_stream || !m_chatConfig)
        return;
    m_stream->setHostName(m_chatConfig->chatServerIP);
    m_stream->setHostPort(quint16(m_chatConfig->chatServerPort & 0xFFFF));
    QString error;
    if (!m_stream->connect(m_chatConfig->timeout, &error))
        qCWarning(lcChat, kLogCantConnect, qPrintable(error));
}

void ChatHelper::disconnect()
{
    if (!m_stream)
        return;
    Element presence(QStringLiteral("presence"));
    presence.setAttribute(kType, kUnavailable);
    sendPresence(presence);
    m_stream->removeDelegate(this);
    m_reconnect->deactivate();
    m_stream->disconnect();
    // Destroying the stream sends what is queued and the closing tag first.
    m_reconnect.reset();
    m_stream.reset();
}

void ChatHelper::sendPresence(const Element &presence)
{
    if (m_stream)
        m_stream->send(presence);
}

void ChatHelper::sendChatMsg(const QSharedPointer<ChatMsg> &msg, bool isReSend)
{
    if (!msg)
        return;
    if (m_chatConfig) {
        msg->fromid = m_chatConfig->userID;
        msg->name = m_chatConfig->userName;
    }
    const bool media = msg->type == ChatMsgTypeMedia2 || msg->type == ChatMsgTypeMedia3 || msg->type == ChatMsgTypeMedia5;
    if (media && !msg->content.startsWith(kMediaAddressPrefix)) {
        msg->status = ChatMsgStatusHeld;
        didReceiveMessageIsReSend(msg, isReSend);
        return;
    }
    msg->status = ChatMsgStatusSending;
    if (m_chatConfig)
        memory().rememberLine(msg->fromid, msg->uuid, msg->content); // ours comes back in the room's history
    didReceiveMessageIsReSend(msg, isReSend);
    sendXMPPMessage(chatMsgToXMPPMessage(*msg));
}

void ChatHelper::sendChatMsgWithType(qint64 type, const QString &content, const QString &data)
{
    auto msg = QSharedPointer<ChatMsg>::create();
    if (m_chatConfig) {
        msg->fromid = m_chatConfig->userID;
        msg->name = m_chatConfig->userName;
    }
    msg->type = type;
    msg->content = content;
    msg->data = data;
    msg->uuid = xmpp::Stream::generateUuid();
    msg->time = core::Clock::now();
    sendChatMsg(msg, false);
}

void ChatHelper::reSendChatMsgWithModel(const QSharedPointer<ChatMsg> &msg) { sendChatMsg(msg, true); }

void ChatHelper::didReceiveMessage(const QSharedPointer<ChatMsg> &msg)
{
    if (ChatHelperMsgDelegate *d = m_delegate.get())
        d->chatHelperDidReceiveMessage(this, msg);
}

void ChatHelper::didReceiveMessageIsReSend(const QSharedPointer<ChatMsg> &msg, bool isReSend)
{
    if (isReSend)
        didSendForUUIDStatus(msg->uuid, msg->status);
    else
        didReceiveMessage(msg);
}

void ChatHelper::didSendForUUIDStatus(const QString &uuid, qint64 status)
{
    if (auto *d = m_delegate.as<ChatSendStatusDelegate>())
        d->chatHelperDidSendForUUIDStatus(this, uuid, status);
}

void ChatHelper::didSendForUUIDStatusUrl(const QString &uuid, qint64 status, const QString &url)
{
    if (auto *d = m_delegate.as<ChatSendStatusUrlDelegate>())
        d->chatHelperDidSendForUUIDStatusUrl(this, uuid, status, url);
}

Element ChatHelper::createProperty(const QString &name, const QString &value, const QString &valueType)
{
    Element property(kProperty);
    property.addChild(Element::withText(kName, name));
    Element v = Element::withText(kValue, value);
    v.setAttribute(kType, valueType);
    property.addChild(std::move(v));
    return property;
}

Element ChatHelper::createStringProperty(const QString &name, const QString &value)
{
    return createProperty(name, value, kString);
}

Element ChatHelper::createIntegerProperty(const QString &name, qint64 value)
{
    return createProperty(name, QString::number(value), kInteger);
}

Element ChatHelper::chatMsgToXMPPMessage(const ChatMsg &msg) const
{
    Element message(QStringLiteral("message"));
    message.setAttribute(QStringLiteral("id"), msg.uuid);
    message.addChild(Element::withText(QStringLiteral("body"), msg.content));
    Element properties(kProperties, xmpp::kPropertiesNs);
    properties.addChild(createStringProperty(kMsgFormName, m_chatConfig ? m_chatConfig->userName : msg.name));
    properties.addChild(createIntegerProperty(kMsgType, msg.type));
    if (!msg.data.isNull())
        properties.addChild(createStringProperty(kMsgData, msg.data));
    message.addChild(std::move(properties));
    return message;
}

namespace {

// Each "property" child of a properties element, in order, as its name element and its value
// element; a property without a name is skipped.
template <typename F>
void forEachProperty(const Stanza &properties, F &&f)
{
    for (Stanza p = properties.child("property"); !p.isNull(); p = p.nextSibling("property")) {
        const Stanza name = p.child("name");
        if (!name.isNull())
            f(name, p.child("value"));
    }
}

} // namespace

QVariantMap ChatHelper::getPropertys(const Stanza &properties)
{
    QVariantMap out;
    forEachProperty(properties, [&](const Stanza &name, const Stanza &value) { out.insert(name.text(), value.text()); });
    return out;
}

double ChatHelper::getdelay(const Stanza &message)
{
    return xmpp::delayStamp(message).value_or(core::Clock::now());
}

void ChatHelper::xmppMessageToSetChatMsg(const Stanza &message, ChatMsg &msg) const
{
    fillChatMsg(message, message.child("body").text(), message.attribute("id"), xmpp::delayStamp(message), msg);
}

void ChatHelper::xmppMessageToSetChatMsg(const xmpp::RoomMessage &message, ChatMsg &msg) const
{
    fillChatMsg(message.stanza, message.body, message.id, message.delay, msg);
}

void ChatHelper::fillChatMsg(const Stanza &message, const QString &body, const QString &id, std::optional<double> delay,
                             ChatMsg &msg) const
{
    // The system sender's JSON is never shown as a line and is not cut.
    msg.content = msg.fromid == kSystemSenderId ? body : cut(body, kMaxBodyLength);
    msg.time = delay.value_or(core::Clock::now());
    msg.status = ChatMsgStatusReceived;
    msg.type = ChatMsgTypeText;
    msg.uuid = id;
    msg.identity = 0;
    const Stanza properties = message.child("properties");
    if (properties.isNull())
        return;
    // Read in order, straight from the stanza; a later property of a name replaces an earlier one.
    forEachProperty(properties, [&](const Stanza &name, const Stanza &value) {
        if (name.textEquals(kMsgTypeRaw)) {
            msg.type = BaseModel::integerValue(value.text());
            msg.status = msg.type == ChatMsgTypeMedia3 ? ChatMsgStatusReceivedType3 : ChatMsgStatusReceived;
        } else if (name.textEquals(kMsgDataRaw)) {
            msg.data = value.text();
        } else if (name.textEquals(kMsgFormNameRaw)) {
            msg.name = cut(value.text(), kMaxNameLength);
        } else if (name.textEquals(kUserTypeRaw)) {
            msg.identity = BaseModel::integerValue(value.text());
        }
    });
}

void ChatHelper::streamDidAuthenticate(xmpp::Stream *) { didUserChat(); }

void ChatHelper::streamDidDisconnect(xmpp::Stream *, const xmpp::StreamError &error)
{
    if (error.kind == xmpp::StreamError::Kind::Insecure) {
        qCWarning(lcChat, kLogNotSecure, qPrintable(error.description()));
        if (auto *d = m_delegate.as<ChatSecurityDelegate>(); d && !m_toldInsecure) {
            m_toldInsecure = true;
            d->chatHelperCouldNotConnectSecurely(this);
        }
        return;
    }
    if (error.refusedStanzaBytes > 0 && m_chatConfig) {
        memory().refuseStanza(error.refusedStanzaBytes);
        qCWarning(lcChat, kLogStanzaRefused, qlonglong(error.refusedStanzaBytes), qlonglong(*memory().historyCharsCap()));
    }
}

void ChatHelper::streamDidSendMessage(xmpp::Stream *, const Element &message)
{
    didSendForUUIDStatus(message.attribute(QStringLiteral("id")), ChatMsgStatusSent);
}

void ChatHelper::streamDidFailToSendMessage(xmpp::Stream *, const Element &message, const xmpp::StreamError &)
{
    didSendForUUIDStatus(message.attribute(QStringLiteral("id")), ChatMsgStatusSendFailed);
}

// ---------------------------------------------------------------------------------------------
// MultiChatHelper

MultiChatHelper::MultiChatHelper(QObject *parent) : ChatHelper(parent) {}

MultiChatHelper::~MultiChatHelper() { MultiChatHelper::disconnect(); }

void MultiChatHelper::initChatConfig(const ChatConfiguration &config)
{
    ChatHelper::initChatConfig(config);
    m_stream->setMyJid(xmpp::Jid(kAnonymousJidNode, config.chatServerIP));
}

namespace {

// Characters the server's nickname rules (resourceprep) remove without a word: the nickname
// it reports back would no longer be ours.
bool droppedFromNickname(char32_t c)
{
    return c == 0xAD || c == 0x34F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) || (c >= 0x200B && c <= 0x200D) ||
           c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

// Characters for which the server refuses a nickname: those its Unicode (3.2) does not know,
// controls, format and private characters, spaces other than the blank, and right-to-left
// letters (a nickname holding one must begin and end with one, and ours ends with the time).
bool refusedInNickname(char32_t c)
{
    const QChar::UnicodeVersion version = QChar::unicodeVersion(c);
    if (version == QChar::Unicode_Unassigned || version > QChar::Unicode_3_2)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        return c != U' ';
    default:
        break;
    }
    const QChar::Direction direction = QChar::direction(c);
    if (direction == QChar::DirR || direction == QChar::DirAL)
        return true;
    return (c >= 0x2FF0 && c <= 0x2FFB) || (c >= 0xFFF9 && c <= 0xFFFD) || c == 0x340 || c == 0x341;
}

// A name or id as a nickname field: what the server would refuse is written as its emoji escape
// ("[0x1f600]", plain ASCII), what it would drop is left out, a bar (which would add a field) reads
// as "divides", and the field is cut whole-character to the length a name is read at.
QString nicknameField(const QString &text, qsizetype maxLength)
{
    const QString normalized = text.normalized(QString::NormalizationForm_KC, QChar::Unicode_3_2);
    QString out;
    for (const char32_t c : normalized.toUcs4()) {
        QString piece;
        if (droppedFromNickname(c))
            continue;
        if (c == U'|')
            piece = kNickSeparatorInName;
        else if (refusedInNickname(c))
            piece = QString::asprintf("[0x%05x]", unsigned(c));
        else
            piece = QString::fromUcs4(&c, 1);
        if (out.size() + piece.size() > maxLength)
            break;
        out += piece;
    }
    return out;
}

} // namespace

QString MultiChatHelper::userNickName()
{
    if (!m_chatConfig)
        return {};
    return nickName(true);
}

QString MultiChatHelper::nickName(bool withName) const
{
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%f", core::Clock::now());
    // The separator inside a name or id would add a field that others read as the id.
    const QString name = withName ? nicknameField(m_chatConfig->userName, kMaxNameLength) : QString();
    return name + kNickSeparator + nicknameField(m_chatConfig->userID, kMaxNameLength) + kNickSeparator +
           QString::fromLatin1(seconds);
}

void MultiChatHelper::didUserChat()
{
    ChatHelper::didUserChat();
    if (!m_stream || !m_chatConfig)
        return;
    // Available is the absence of a type: servers refuse type="available".
    sendPresence(Element(QStringLiteral("presence")));
    if (m_room) {
        m_room->removeDelegate(this);
        m_room->deactivate();
    }
    // Every join asks for a bounded history, a rejoin only for what was said since the last line
    // we have, and none for a stanza that closed the connection: no line is replayed into a loop.
    m_joinHistory = memory().beginSession();
    m_room = std::make_unique<xmpp::Room>(xmpp::Jid::parse(m_chatConfig->roomName));
    m_room->activate(m_stream.get());
    m_room->addDelegate(core::Weak<xmpp::RoomDelegate>(this, this));
    m_joinedWithoutName = false;
    m_room->join(userNickName(), {}, m_joinHistory);
}

void MultiChatHelper::roomDidNotJoin(xmpp::Room *room, const Element &error)
{
    if (room != m_room.get() || !m_chatConfig || m_joinedWithoutName)
        return;
    // The rules of a nickname are the server's; without the name part the join is plain ASCII.
    QString condition = QStringLiteral("unknown");
    if (const Element *e = error.child(QStringLiteral("error"))) {
        for (const Element &c : e->children()) {
            if (c.name() != QLatin1String("text")) {
                condition = c.name();
                break;
            }
        }
    }
    qCWarning(lcChat, kLogNicknameRefused, qPrintable(room->myNickname()), qPrintable(condition));
    m_joinedWithoutName = true;
    m_room->join(nickName(false), {}, m_joinHistory);
}

void MultiChatHelper::disconnect()
{
    if (m_room) {
        m_room->removeDelegate(this);
        m_room->deactivate(); // leaves the room when we were in it
        m_room.reset();
    }
    ChatHelper::disconnect();
}

void MultiChatHelper::sendXMPPMessage(const Element &message)
{
    if (m_room)
        m_room->sendMessage(message);
    else if (m_stream)
        m_stream->send(message); // not in a room yet: reported back as a failed send
    else
        didSendForUUIDStatus(message.attribute(QStringLiteral("id")), ChatMsgStatusSendFailed);
}

bool MultiChatHelper::parseJID(const xmpp::Jid &jid, QString *formId, QString *formName) const
{
    const QString nick = jid.resource();
    if (m_room && !nick.isEmpty() && nick == m_room->myNickname())
        return false;
    if (nick.contains(kSystemSenderName) || nick.isEmpty()) {
        *formName = kSystemSenderName;
        *formId = kSystemSenderId;
        return true;
    }
    // name|id|time: the id and the time are the fixed trailing fields, so whatever bars a name
    // holds, it never decides the id.
    const qsizetype timeBar = nick.lastIndexOf(kNickSeparator);
    if (timeBar <= 0)
        return false;
    const qsizetype idBar = nick.lastIndexOf(kNickSeparator, timeBar - 1);
    if (idBar < 0)
        return false;
    const QStringView id = QStringView(nick).mid(idBar + 1, timeBar - idBar - 1);
    const auto isHex = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    };
    if (id.isEmpty() || !std::all_of(id.begin(), id.end(), isHex) || id == kAnonymousUserId)
        return false;
    *formName = cut(nick.left(idBar), kMaxNameLength);
    *formId = id.toString();
    return true;
}

bool MultiChatHelper::occupantIsVouched(const xmpp::Jid &jid) const
{
    if (!m_room || !jid.sameBare(m_room->roomJid()))
        return false;
    if (jid.resource().isEmpty())
        return true; // the room itself
    const xmpp::Occupant *o = m_room->occupant(jid.resource());
    return o && (o->role == QLatin1String("moderator") || o->affiliation == QLatin1String("owner") ||
                 o->affiliation == QLatin1String("admin"));
}

void MultiChatHelper::roomDidReceiveMessage(xmpp::Room *room, const xmpp::RoomMessage &message)
{
    if (room != m_room.get() || message.type != kGroupChat)
        return;
    QString id, name;
    if (!parseJID(message.from, &id, &name))
        return;
    // A rebuilt or reconnected chat is handed the room's last lines again.
    if (!memory().takeLine(id, message.id, message.body, message.delay))
        return;
    auto msg = QSharedPointer<ChatMsg>::create();
    msg->fromid = id;
    msg->name = name;
    xmppMessageToSetChatMsg(message, *msg);
    m_senderVouched = occupantIsVouched(message.from);
    // A badge is the room's word, as system messages are: anyone can write the property.
    if (!m_senderVouched)
        msg->identity = 0;
    QPointer<MultiChatHelper> self(this);
    didReceiveMessage(msg);
    if (self)
        m_senderVouched = false;
}

// ---------------------------------------------------------------------------------------------
// MarlinMultiChatHelper

MarlinMultiChatHelper::MarlinMultiChatHelper(QObject *parent) : MultiChatHelper(parent) {}

void MarlinMultiChatHelper::initChatConfig(const ChatConfiguration &config)
{
    MultiChatHelper::initChatConfig(config);
    m_isJoin = false;
    m_peopleNumber = 0;
}

void MarlinMultiChatHelper::didUserChat()
{
    // Every join counts the room afresh: the room replays all its occupants to a new session.
    m_isJoin = false;
    m_peopleNumber = 0;
    MultiChatHelper::didUserChat();
}

QString MarlinMultiChatHelper::userNickName()
{
    if (!m_chatConfig)
        return {};
    if (m_chatConfig->userName.isNull()) {
        m_chatConfig->userID = kAnonymousUserId;
        m_chatConfig->userName = xmpp::Stream::generateUuid();
        m_isAnonymous = true;
    } else {
        m_isAnonymous = false;
    }
    return MultiChatHelper::userNickName();
}

bool MarlinMultiChatHelper::isRobotNickname(const QString &nickname)
{
    static const QRegularExpression plain(kRobotPattern, QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression escaped(kRobotEscapedPattern, QRegularExpression::DotMatchesEverythingOption);
    return plain.match(nickname).hasMatch() || escaped.match(nickname).hasMatch();
}

void MarlinMultiChatHelper::addMemberWithId(const QString &id)
{
    if (id != kSystemSenderId)
        ++m_peopleNumber;
}

void MarlinMultiChatHelper::deleteMemberWithId(const QString &id)
{
    if (id != kSystemSenderId)
        --m_peopleNumber;
}

void MarlinMultiChatHelper::resetUserInfo(const QString &userID, const QString &userName)
{
    if (!m_chatConfig)
        return;
    ChatConfiguration config = *m_chatConfig;
    config.userID = userID;
    config.userName = userName;
    disconnect();
    // A fresh stream: the old one went with the disconnect.
    initChatConfig(config);
    connection();
}

void MarlinMultiChatHelper::roomDidJoin(xmpp::Room *room)
{
    if (room != m_room.get())
        return;
    qCDebug(lcChat, kLogRoomDidJoin, qPrintable(room->roomJid().full()));
    auto *d = m_memberDelegate.as<ChatJoinMemberDelegate>();
    if (!m_chatConfig || m_chatConfig->userID.isNull() || !d)
        return;
    auto member = QSharedPointer<ChatUserModel>::create(m_chatConfig->userID, m_chatConfig->userName);
    ++m_peopleNumber;
    m_isJoin = true;
    // Each rejoin joins anew, but the room counts us once (a guest's own join is counted there).
    if (!memory().takeOwnJoin(m_chatConfig->userID))
        return;
    d->chatHelperDidJoinMember(this, member);
}

void MarlinMultiChatHelper::roomOccupantDidJoin(xmpp::Room *room, const xmpp::Occupant &occupant)
{
    if (room != m_room.get())
        return;
    if (!m_isJoin) {
        ++m_peopleNumber; // the occupants present before us
        return;
    }
    QString id, name;
    if (!parseJID(occupant.jid, &id, &name))
        return;
    auto *d = m_memberDelegate.as<ChatJoinMemberDelegate>();
    if (!d)
        return;
    addMemberWithId(id);
    auto member = QSharedPointer<ChatUserModel>::create(id, name);
    member->isRobot = isRobotNickname(occupant.nick);
    d->chatHelperDidJoinMember(this, member);
}

void MarlinMultiChatHelper::roomOccupantDidLeave(xmpp::Room *room, const xmpp::Occupant &occupant)
{
    if (room != m_room.get())
        return;
    QString id, name;
    if (!parseJID(occupant.jid, &id, &name))
        return;
    auto *d = m_memberDelegate.as<ChatLeaveMemberDelegate>();
    if (!d)
        return;
    auto member = QSharedPointer<ChatUserModel>::create(id, name);
    member->isRobot = isRobotNickname(occupant.nick);
    deleteMemberWithId(id);
    d->chatHelperDidLeaveMember(this, member);
}

void MarlinMultiChatHelper::didReceiveMessage(const QSharedPointer<ChatMsg> &msg)
{
    if (BaseModel::integerValue(msg->fromid) != 10000) {
        MultiChatHelper::didReceiveMessage(msg);
        return;
    }
    if (!senderIsVouched()) {
        // Anyone can pick a nickname with "admin" in it; only the room's word counts.
        qCWarning(lcChat) << "dropped a system message from a sender the room does not vouch for";
        return;
    }
    didReceiveSystemMsg(*msg);
}

template <typename Model, typename Delegate, typename Call>
void MarlinMultiChatHelper::modelClass(const QJsonObject &data, Call call)
{
    Delegate *d = m_memberDelegate.as<Delegate>();
    if (!d)
        return;
    // Counts may come as numbers or as numeric texts.
    QJsonObject json = data;
    QList<QPair<QMetaProperty, qint64>> numericTexts;
    for (const ModelClass::Field &f : ModelClass::of<Model>().fields()) {
        if (f.kind != ModelClass::Kind::Integer)
            continue;
        const QJsonValue v = json.value(f.jsonKey);
        if (v.isString()) {
            numericTexts.append({f.property, BaseModel::integerValue(v.toString())});
            json.remove(f.jsonKey);
        }
    }
    AppError error;
    const QSharedPointer<Model> model = ModelMapper::fromJson<Model>(json, &error);
    if (!model)
        return;
    for (const auto &[property, value] : numericTexts)
        property.write(model.data(), value);
    call(d, model);
}

void MarlinMultiChatHelper::didReceiveSystemMsg(const ChatMsg &msg)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(msg.content.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject json = doc.object();
    const QJsonValue typeValue = json.value(kType);
    const qint64 type = BaseModel::integerValue(typeValue);
    QPointer<MarlinMultiChatHelper> self(this);
    switch (type) {
    case SystemMsgTypeRoomStatus:
    case SystemMsgTypeRoomStopped:
    case SystemMsgTypeRoomStoppedOther:
        if (auto *d = m_memberDelegate.as<ChatRoomStatusDelegate>())
            d->chatHelperDidRoomStatus(this, type);
        break;
    case SystemMsgTypeGift:
        modelClass<GiftModel, ChatGiftDelegate>(json, [this](ChatGiftDelegate *d, const auto &m) {
            d->chatHelperDidReceiveGift(this, m);
        });
        break;
    case SystemMsgTypeNoTalk:
        modelClass<NoTalkModel, ChatNoTalkDelegate>(json, [this](ChatNoTalkDelegate *d, const auto &m) {
            d->chatHelperNoTalkWithModel(this, m);
        });
        break;
    case SystemMsgTypeResumeTalk:
        modelClass<ResumeTalkModel, ChatCanTalkDelegate>(json, [this](ChatCanTalkDelegate *d, const auto &m) {
            d->chatHelperCanTalkWithModel(this, m);
        });
        break;
    case SystemMsgTypeGetPrize:
        modelClass<GetPrizeModel, ChatPrizeDelegate>(json, [this](ChatPrizeDelegate *d, const auto &m) {
            d->chatHelperGetPrizeModel(this, m);
        });
        break;
    case SystemMsgTypeSystemNotice:
        modelClass<SystemNoticeModel, ChatSystemNoticeDelegate>(
            json, [this](ChatSystemNoticeDelegate *d, const auto &m) { d->chatHelperDidReceiveSystemNotice(this, m); });
        break;
    default:
        break;
    }
}
