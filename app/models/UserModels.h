#pragma once
#include "app/models/BaseModel.h"

#include "app/models/LiveModels.h"

class MyPageUserInfoModel;

// What every user record has: nickname, currency balance, avatar.
class BaseUserInfoModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(BaseUserInfoModel)
    Q_PROPERTY(QString nickName MEMBER nickName)
    Q_PROPERTY(QString bi MEMBER bi)
    Q_PROPERTY(QString icon MEMBER icon)
public:
    using BaseModel::BaseModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::nickName, &ModelSelf::bi, &ModelSelf::icon};
    }
    QString nickName;
    QString bi;
    QString icon;
};

// The signed-in user: reply of the sign-in requests and the stored user.
class CurrentUserInfo : public BaseUserInfoModel {
    Q_OBJECT
    VELMORA_MODEL(CurrentUserInfo)
    Q_PROPERTY(QString token MEMBER token)
    Q_PROPERTY(QString uid MEMBER uid)
public:
    using BaseUserInfoModel::BaseUserInfoModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::nickName, &ModelSelf::bi, &ModelSelf::icon, &ModelSelf::token, &ModelSelf::uid};
    }
    QString token;
    QString uid;

    // A My-tab record with balance, nickname and avatar copied, the rest empty.
    QSharedPointer<MyPageUserInfoModel> toMyPageUserInfo() const;
};

// The My tab's user: subscribed rooms, anchor application state, numeric id.
class MyPageUserInfoModel : public BaseUserInfoModel {
    Q_OBJECT
    VELMORA_MODEL(MyPageUserInfoModel)
    Q_PROPERTY(QList<QSharedPointer<LiveRoomInfoModel>> relation MEMBER relation)
    Q_PROPERTY(QString applyStatus MEMBER applyStatus)
    Q_PROPERTY(QString idInt MEMBER idInt)
public:
    using BaseUserInfoModel::BaseUserInfoModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::nickName, &ModelSelf::bi, &ModelSelf::icon, &ModelSelf::applyStatus, &ModelSelf::idInt};
    }
    static ModelKeyTable keyTable()
    {
        return {ModelKey::array<LiveRoomInfoModel>("relation")};
    }
    QList<QSharedPointer<LiveRoomInfoModel>> relation;
    QString applyStatus;
    QString idInt;
};

// The profile being edited.
class ModifyInfoModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(ModifyInfoModel)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QString nickName MEMBER nickName)
    Q_PROPERTY(QString telphone MEMBER telphone)
    Q_PROPERTY(QString sex MEMBER sex)
public:
    using BaseModel::BaseModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::icon, &ModelSelf::nickName, &ModelSelf::telphone, &ModelSelf::sex};
    }
    QString icon;
    QString nickName;
    QString telphone;
    QString sex;

    // 0 "未知", 1 "男", 2 "女", any other code "".
    static QString getSexName(qint64 code);
};

