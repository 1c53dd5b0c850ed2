/*
 * Turns the signed-in user into a My-tab record and maps sex codes to display names.
 */
#include "app/models/UserModels.h"

QSharedPointer<MyPageUserInfoModel> CurrentUserInfo::toMyPageUserInfo() const
{
    auto info = QSharedPointer<MyPageUserInfoModel>::create();
    // Only balance, nickname and avatar are copied; relation, applyStatus and idInt keep their
    // defaults.
    info->bi = bi;
    info->nickName = nickName;
    info->icon = icon;
    return info;
}

QString ModifyInfoModel::getSexName(qint64 code)
{
    switch (code) {
    case 0:
        return QStringLiteral("未知");
    case 1:
        return QStringLiteral("男");
    case 2:
        return QStringLiteral("女");
    default:
        return QString(QLatin1String(""));
    }
}
