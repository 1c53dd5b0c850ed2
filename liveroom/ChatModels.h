#pragma once
#include "app/models/BaseModel.h"

#include <QDateTime>
#include <QString>

// Send and receive states of a chat message.
enum ChatMsgStatus : qint64 {
    ChatMsgStatusReceived = 1,
    ChatMsgStatusHeld = 2,      // media message not yet an "http://" address: echoed, not sent
    ChatMsgStatusSending = 4,
    ChatMsgStatusSendFailed = 5,
    ChatMsgStatusSent = 6,
    ChatMsgStatusReceivedType3 = 7,
};

// Kinds of chat message; only text is made by the app.
enum ChatMsgType : qint64 {
    ChatMsgTypeText = 1,
    ChatMsgTypeMedia2 = 2,
    ChatMsgTypeMedia3 = 3,
    ChatMsgTypeMedia5 = 5,
};

// The "type" of a system sender's JSON message.
enum SystemMsgType : qint64 {
    SystemMsgTypeRoomStatus = 1,
    SystemMsgTypeRoomStopped = 2,
    SystemMsgTypeRoomStoppedOther = 3,
    SystemMsgTypeGift = 4,
    SystemMsgTypeNoTalk = 5,
    SystemMsgTypeResumeTalk = 6,
    SystemMsgTypeGetPrize = 7,
    SystemMsgTypeSystemNotice = 8,
};

// Conversation id and sender name shared by chat values.
class BaseChatModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(BaseChatModel)
    Q_PROPERTY(qint64 sessionid MEMBER sessionid)
    Q_PROPERTY(QString name MEMBER name)
public:
    using BaseModel::BaseModel;
    qint64 sessionid = 0;
    QString name;
};

// A chat message's status, time and escaped text, with the display texts made from them.
class BaseChatMsgModel : public BaseChatModel {
    Q_OBJECT
    VELMORA_MODEL(BaseChatMsgModel)
    Q_PROPERTY(qint64 status MEMBER status)
    Q_PROPERTY(double time MEMBER time)
    Q_PROPERTY(QString content MEMBER content)
public:
    using BaseChatModel::BaseChatModel;

    // The content with its emoji escapes turned back into characters and its line breaks folded,
    // made anew on every call.
    virtual QString formatContent();

    // Breaks a received line may keep: with the length cut, a line stays a few rows tall.
    static constexpr int kMaxLineBreaks = 3;
    // `text` with every run of line breaks (and the blanks between them) made one break, and the
    // breaks after the first `maxBreaks` made blanks.
    static QString foldLineBreaks(const QString &text, int maxBreaks = kMaxLineBreaks);

    // "HH:mm" today, "昨天 HH:mm" yesterday, weekday and time within the week, else the full date.
    QString formatTime() const;
    static QString formatTime(const QDateTime &date);                        // "yyyy-MM-dd HH:mm"
    static QString formatHourAndMin(const QDateTime &date);                  // "HH:mm"
    static QString formatWeekTime(const QDateTime &date);                    // "周三 HH:mm"
    static QString formatTime(const QDateTime &date, const QString &format); // format + " HH:mm"

    qint64 status = 0;
    double time = 0;
    QString content;
};

// One chat message of the room: what travels as a group-chat stanza and what the room shows.
class ChatMsg : public BaseChatMsgModel {
    Q_OBJECT
    VELMORA_MODEL(ChatMsg)
    Q_PROPERTY(qint64 type MEMBER type)
    Q_PROPERTY(QString uuid MEMBER uuid)
    Q_PROPERTY(QString data MEMBER data)
    Q_PROPERTY(QString sessionName MEMBER sessionName)
    Q_PROPERTY(QString fromid MEMBER fromid)
    Q_PROPERTY(qint64 identity MEMBER identity)
public:
    using BaseChatMsgModel::BaseChatMsgModel;
    // A new message of that kind with a fresh id and the current time.
    ChatMsg(qint64 type, const QString &content, const QString &data, QObject *parent = nullptr);
    static QSharedPointer<ChatMsg> chatMsgWithType(qint64 type, const QString &content, const QString &data);
    // Upper-case 8-4-4-4-12 UUID text.
    static QString generateUUID();

    // The display text, made once and kept: later changes of `content` do not change it.
    QString formatContent() override;

    qint64 type = 0;
    QString uuid;
    QString data; // null: not set, not sent
    QString sessionName;
    QString fromid;
    qint64 identity = 0;

private:
    QString m_cacheContent;
    bool m_cached = false;
};

// A member of the room, from a join or leave notice.
class ChatUserModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(ChatUserModel)
    Q_PROPERTY(QString fromID MEMBER fromID)
    Q_PROPERTY(QString fromName MEMBER fromName)
    Q_PROPERTY(bool isRobot MEMBER isRobot)
public:
    using BaseModel::BaseModel;
    ChatUserModel(const QString &fromID, const QString &fromName, QObject *parent = nullptr);
    QString fromID;
    QString fromName;
    bool isRobot = false;
};

// System message 4: a gift was given to the anchor.
class GiftModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(GiftModel)
    Q_PROPERTY(QString giftId MEMBER giftId)
    Q_PROPERTY(QString sendName MEMBER sendName)
    Q_PROPERTY(QString sendUid MEMBER sendUid)
    Q_PROPERTY(qint64 giftNum MEMBER giftNum)
public:
    using BaseModel::BaseModel;
    // `giftNum` as decimal text, made again on every read and kept.
    QString giftNumber();
    void setGiftNumber(const QString &text) { m_giftNumber = text; }

    QString giftId;
    QString sendName;
    QString sendUid;
    qint64 giftNum = 0;

private:
    QString m_giftNumber;
};

// System message 6: a user may talk again.
class ResumeTalkModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(ResumeTalkModel)
    Q_PROPERTY(QString uId MEMBER uId)
    Q_PROPERTY(QString uName MEMBER uName)
    Q_PROPERTY(QString execName MEMBER execName)
public:
    using BaseModel::BaseModel;
    QString uId;
    QString uName;
    QString execName;
};

// System message 5: a user was muted.
class NoTalkModel : public ResumeTalkModel {
    Q_OBJECT
    VELMORA_MODEL(NoTalkModel)
    Q_PROPERTY(QString timeDes MEMBER timeDes)
public:
    using ResumeTalkModel::ResumeTalkModel;
    QString timeDes;
};

// System message 7: a user won a prize.
class GetPrizeModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(GetPrizeModel)
    Q_PROPERTY(QString uId MEMBER uId)
    Q_PROPERTY(QString uName MEMBER uName)
    Q_PROPERTY(qint64 uInventory MEMBER uInventory)
    Q_PROPERTY(QString giftId MEMBER giftId)
    Q_PROPERTY(QString reason MEMBER reason)
    Q_PROPERTY(QString giftDes MEMBER giftDes)
public:
    using BaseModel::BaseModel;
    QString uId;
    QString uName;
    qint64 uInventory = 0;
    QString giftId;
    QString reason;
    QString giftDes;
};

// System message 8: a notice for the notice bar, with an optional address.
class SystemNoticeModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(SystemNoticeModel)
    Q_PROPERTY(QString systemMsg MEMBER systemMsg)
    Q_PROPERTY(QString urlString MEMBER urlString)
public:
    using BaseModel::BaseModel;
    static ModelKeyTable keyTable()
    {
        return {ModelKey::rename("systemMsg", QStringLiteral("message")),
                ModelKey::rename("urlString", QStringLiteral("url"))};
    }
    QString systemMsg;
    QString urlString;
};
