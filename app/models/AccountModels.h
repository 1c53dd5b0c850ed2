/*
 * Declares the reply models of the account and anchor features: gift replies, day tickets, prize
 * records, the delivery address, and the anchor application with its game choices and status. Each
 * class derives from BaseModel and declares its fields as MEMBER properties, so the mapper in
 * BaseModel.cpp fills them from JSON by property name. Each class also lists its QString members
 * in textMembers. Where a keyTable is present, it maps a property to a different JSON key or marks
 * it as a list of nested models. Every field except gameList is a QString, so a reply must send
 * each of them as a JSON string or as null.
 */
#pragma once
#include "app/models/BaseModel.h"

// The reply of a gift claim or send.
class GiftSuccessModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(GiftSuccessModel)
    Q_PROPERTY(QString bi MEMBER bi)
    Q_PROPERTY(QString biSum MEMBER biSum)
    Q_PROPERTY(QString giftId MEMBER giftId)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString msg MEMBER msg)
public:
    using BaseModel::BaseModel;
    // Pointers to every QString member of the class, in declaration order.
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::bi, &ModelSelf::biSum, &ModelSelf::giftId, &ModelSelf::status, &ModelSelf::msg};
    }
    // These fields are of kind Text. A number sent for one of them, such as "bi": 5 instead of
    // "5", fails the whole reply with the parse-failed error rather than being converted.
    QString bi;
    QString biSum;
    QString giftId;
    QString status;
    QString msg;
};

// A room's day tickets and rank.
class DayTacketsModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(DayTacketsModel)
    Q_PROPERTY(QString roomId MEMBER roomId)
    Q_PROPERTY(QString ticketNum MEMBER ticketNum)
    Q_PROPERTY(QString rank MEMBER rank)
    Q_PROPERTY(QString balance MEMBER balance)
public:
    using BaseModel::BaseModel;
    // All four QString members; a model-list field would not belong here.
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::roomId, &ModelSelf::ticketNum, &ModelSelf::rank, &ModelSelf::balance};
    }
    QString roomId;
    // Kept as text even when numeric. BaseModel::integerValue turns "12" into 12, but " 12" reads
    // 0 because leading spaces are not skipped.
    QString ticketNum;
    QString rank;
    QString balance;
};

// One prize record.
class WinningRecordModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(WinningRecordModel)
    Q_PROPERTY(QString date MEMBER date)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString winRecordId MEMBER winRecordId)
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString statusM MEMBER statusM)
public:
    using BaseModel::BaseModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::date, &ModelSelf::title, &ModelSelf::status, &ModelSelf::winRecordId, &ModelSelf::type,
                &ModelSelf::statusM};
    }
    static ModelKeyTable keyTable()
    {
        // The JSON key "id" fills winRecordId, and toJson writes the value back under "id".
        return {ModelKey::rename("winRecordId", QStringLiteral("id"))};
    }
    QString date;
    QString title;
    QString status;
    QString winRecordId;
    QString type;
    QString statusM;
};

// The prize delivery address.
class AddressModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(AddressModel)
    Q_PROPERTY(QString realname MEMBER realname)
    Q_PROPERTY(QString address MEMBER address)
    Q_PROPERTY(QString telphone MEMBER telphone)
    Q_PROPERTY(QString qq MEMBER qq)
public:
    using BaseModel::BaseModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::realname, &ModelSelf::address, &ModelSelf::telphone, &ModelSelf::qq};
    }
    QString realname;
    QString address;
    QString telphone;
    QString qq;
};

// One game to choose in the anchor application.
class AnchorModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(AnchorModel)
    Q_PROPERTY(QString gameId MEMBER gameId)
    Q_PROPERTY(QString gameName MEMBER gameName)
public:
    using BaseModel::BaseModel;
    // Lists both members; the class serves alone and as the element type of
    // AnchorListModel::gameList.
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::gameId, &ModelSelf::gameName};
    }
    QString gameId;
    QString gameName;
};

// The anchor application form as the server keeps it.
class AnchorListModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(AnchorListModel)
    Q_PROPERTY(QString tel MEMBER tel)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString remark MEMBER remark)
    Q_PROPERTY(QString realname MEMBER realname)
    Q_PROPERTY(QString identitycard MEMBER identitycard)
    Q_PROPERTY(QString expirationTime MEMBER expirationTime)
    Q_PROPERTY(QString pic1 MEMBER pic1)
    Q_PROPERTY(QString pic2 MEMBER pic2)
    Q_PROPERTY(QString pic3 MEMBER pic3)
    Q_PROPERTY(QString roomName MEMBER roomName)
    Q_PROPERTY(QString gameId MEMBER gameId)
    Q_PROPERTY(QString notice MEMBER notice)
    Q_PROPERTY(QList<QSharedPointer<AnchorModel>> gameList MEMBER gameList)
    Q_PROPERTY(QString gameName MEMBER gameName)
public:
    using BaseModel::BaseModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::tel, &ModelSelf::status, &ModelSelf::remark, &ModelSelf::realname, &ModelSelf::identitycard,
                &ModelSelf::expirationTime, &ModelSelf::pic1, &ModelSelf::pic2, &ModelSelf::pic3, &ModelSelf::roomName,
                &ModelSelf::gameId, &ModelSelf::notice, &ModelSelf::gameName};
    }
    static ModelKeyTable keyTable()
    {
        // tel reads and writes the JSON key "telphone", the key AddressModel uses for its own
        // telphone property without a rename.
        return {ModelKey::rename("tel", QStringLiteral("telphone")),
                ModelKey::array<AnchorModel>("gameList")};
    }
    QString tel;
    QString status;
    QString remark;
    QString realname;
    QString identitycard;
    QString expirationTime;
    QString pic1;
    QString pic2;
    QString pic3;
    QString roomName;
    QString gameId;
    QString notice;
    // Not in textMembers, which lists only QString members.
    QList<QSharedPointer<AnchorModel>> gameList;
    // Declared after gameList, so it follows gameList in the field order the mapper builds.
    QString gameName;
};

// The state of an anchor application.
class ApplicationStatusModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(ApplicationStatusModel)
    Q_PROPERTY(QString iosUrl MEMBER iosUrl)
    Q_PROPERTY(QString info MEMBER info)
    Q_PROPERTY(QString authDate MEMBER authDate)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString realname MEMBER realname)
    Q_PROPERTY(QString identitycard MEMBER identitycard)
public:
    using BaseModel::BaseModel;
    // All six text members; none of them has a key-table entry, so each maps to the JSON key of
    // its own name.
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::iosUrl, &ModelSelf::info, &ModelSelf::authDate, &ModelSelf::status, &ModelSelf::realname,
                &ModelSelf::identitycard};
    }
    QString iosUrl;
    QString info;
    QString authDate;
    QString status;
    QString realname;
    QString identitycard;
};

