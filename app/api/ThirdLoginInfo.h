/*
 * Holds an outside account's fields as Q_PROPERTY members, so BaseModel code can read and write
 * them by property name.
 */
#pragma once
#include "app/models/BaseModel.h"

// The outside account a WeChat or Weibo sign-in hands to the service's own login request.
class ThirdLoginInfo : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(ThirdLoginInfo)
    Q_PROPERTY(QString openId MEMBER openId)
    Q_PROPERTY(qint64 type MEMBER type)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(QString sex MEMBER sex)
    Q_PROPERTY(QString birthday MEMBER birthday)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QString sign MEMBER sign)
public:
    using BaseModel::BaseModel;
    // Lists the six QString members as member pointers; type is left out because it is the only
    // qint64 field.
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::openId, &ModelSelf::nickname, &ModelSelf::sex, &ModelSelf::birthday, &ModelSelf::icon,
                &ModelSelf::sign};
    }
    // openId is exchanged under the key "id".
    static ModelKeyTable keyTable() { return {ModelKey::rename("openId", QStringLiteral("id"))}; }

    QString openId;
    qint64 type = 0; // 1 WeChat, 2 Weibo
    QString nickname;
    QString sex;
    QString birthday;
    QString icon;
    QString sign;
};
