/*
 * Implements the account endpoint group: registering, signing in and out, third-party sign-in,
 * password recovery, profile edits, search, subscriptions, history, anchor applications and prize
 * addresses. Each call fills a fresh parameter map, runs the token rule where needed and hands off
 * to one of BaseHttpAPI's signed form or multipart POSTs, naming the model class the reply's data
 * maps to. The sign-in calls carry no token; instead they add the device id and push token through
 * setGuid and setPushToken.
 */
#include "app/api/HttpMyAndUser.h"

#include "app/api/ApiConstants.h"
#include "app/api/Parameters.h"
#include "app/api/ThirdLoginInfo.h"
#include "app/models/AccountModels.h"
#include "app/models/LiveModels.h"
#include "app/models/UserModels.h"
#include "app/user/CurrentUserHelper.h"
#include "app/user/GuidTool.h"
#include "kit/QRVStringCategory.h"

using namespace api;

// --- helpers ------------------------------------------------------------------------------------

void HttpMyAndUser::setGuid(QVariantMap &parameters)
{
    // Adds deviceId only when GuidTool returns a non-null string. An empty but non-null identifier
    // is still inserted, because isNull tests only for null.
    const QString guid = GuidTool::Guid();
    if (!guid.isNull())
        parameters.insert(QStringLiteral("deviceId"), guid);
}

void HttpMyAndUser::setPushToken(QVariantMap &parameters)
{
    // Same rule for the push token under "tokenId", a key separate from the "token" that
    // addCurrentUserToken adds. When pushToken() is null the key is left out.
    const QString token = CurrentUserHelper::shared().pushToken();
    if (!token.isNull())
        parameters.insert(QStringLiteral("tokenId"), token);
}

QString HttpMyAndUser::testingString(const QString &text) { return api::text(text); }

QString HttpMyAndUser::passwordDigest(const QString &password)
{
    // Every "pwd" sent by this class (register, login, password recovery) goes through this
    // digest, so all three send the password in the same digested form.
    return QRVStringEncryptionCategory::MD5Hex(password);
}

QString HttpMyAndUser::sexCode(const QString &sex)
{
    // Maps the three display labels to the codes "0", "1" and "2" (for example, "男" gives "1").
    // Any other text, such as a code already in that form, goes through api::text instead.
    if (sex == QStringLiteral("未知"))
        return QStringLiteral("0");
    if (sex == QStringLiteral("男"))
        return QStringLiteral("1");
    if (sex == QStringLiteral("女"))
        return QStringLiteral("2");
    return api::text(sex);
}

// --- signing in and out -------------------------------------------------------------------------

void HttpMyAndUser::registerUserName(const QString &userName, const QString &password, const QString &code,
                                     CompleteBlock complete, ErrorBlock error)
{
    // Sends no token. The reply's data maps to CurrentUserInfo, the same model that loginUserName
    // and thirdLogin produce.
    QVariantMap p;
    setText(p, QStringLiteral("username"), userName);
    setText(p, QStringLiteral("pwd"), passwordDigest(password));
    setText(p, QStringLiteral("code"), code);
    setGuid(p);
    setPushToken(p);
    postModelRequest(apiUrl(kPathRegister), p, &ModelClass::of<CurrentUserInfo>(), std::move(complete),
                     std::move(error));
}

void HttpMyAndUser::loginUserName(const QString &userName, const QString &password, const QString &,
                                  CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("username"), userName);
    setText(p, QStringLiteral("pwd"), passwordDigest(password));
    setGuid(p);
    setPushToken(p);
    postModelRequest(apiUrl(kPathLogin), p, &ModelClass::of<CurrentUserInfo>(), std::move(complete),
                     std::move(error));
}

void HttpMyAndUser::thirdLogin(const QSharedPointer<ThirdLoginInfo> &info, CompleteBlock complete, ErrorBlock error)
{
    // A null info falls back to a default-constructed record, so the request still goes out with
    // that record's field values instead of dereferencing null.
    const ThirdLoginInfo empty;
    const ThirdLoginInfo &record = info ? *info : empty;
    QVariantMap p;
    setText(p, QStringLiteral("id"), record.openId);
    setInteger(p, QStringLiteral("type"), record.type);
    setText(p, QStringLiteral("nickname"), record.nickname);
    setText(p, QStringLiteral("sex"), record.sex);
    // Insertion order has no effect: QVariantMap keeps its keys sorted, and the signature walks
    // them in key order.
    setGuid(p);
    setPushToken(p);
    setGiven(p, QStringLiteral("birthday"), record.birthday);
    setText(p, QStringLiteral("icon"), record.icon);
    postModelRequest(apiUrl(kPathUserBand), p, &ModelClass::of<CurrentUserInfo>(), std::move(complete),
                     std::move(error));
}

void HttpMyAndUser::findPwdWithTelphone(const QString &telphone, const QString &code, const QString &password,
                                        CompleteBlock complete, ErrorBlock error)
{
    // Password recovery sends phone, code and digest but no token, so it can run signed out.
    QVariantMap p;
    setText(p, QStringLiteral("telphone"), telphone);
    setText(p, QStringLiteral("code"), code);
    setText(p, QStringLiteral("pwd"), passwordDigest(password));
    postRequest(apiUrl(kPathFindPwd), p, std::move(complete), std::move(error));
}

void HttpMyAndUser::logoutWithComplete(CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    // Signing out needs a token. With nobody signed in, the error callback gets 1001 and no
    // request is sent.
    if (!addCurrentUserToken(&p, true, error))
        return;
    postRequest(apiUrl(kPathLogout), p, std::move(complete), std::move(error));
}

void HttpMyAndUser::sendPhoneVerifyCode(const QString &telphone, int type, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("telphone"), telphone);
    setInteger(p, QStringLiteral("type"), type);
    postRequest(apiUrl(kPathMt), p, std::move(complete), std::move(error));
}

void HttpMyAndUser::checkTokenWithComplete(CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    // The push token goes in before the token check, but if the check fails the map is dropped and
    // nothing is sent.
    setPushToken(p);
    if (!addCurrentUserToken(&p, true, error))
        return;
    postRequest(apiUrl(kPathCheckToken), p, std::move(complete), std::move(error));
}

void HttpMyAndUser::suggestWithNote(const QString &note, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("note"), note);
    // With must false the result is ignored, so a signed-out user still sends the note, just
    // without "token".
    addCurrentUserToken(&p, false, error);
    postRequest(apiUrl(kPathGameSuggest), p, std::move(complete), std::move(error));
}

// --- profile --------------------------------------------------------------------------------------

void HttpMyAndUser::getMyMain(CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    // The check runs before error is moved into the request, so it can still call the error
    // callback; every required-token call below keeps this order.
    if (!addCurrentUserToken(&p, true, error))
        return;
    postModelRequest(apiUrl(kPathMy), p, &ModelClass::of<MyPageUserInfoModel>(), std::move(complete),
                     std::move(error));
}

void HttpMyAndUser::modifyUser(CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    if (!addCurrentUserToken(&p, true, error))
        return;
    postModelRequest(apiUrl(kPathUserInfo), p, &ModelClass::of<ModifyInfoModel>(), std::move(complete),
                     std::move(error));
}

void HttpMyAndUser::saveInfoWithNickName(const QString &nickName, const QString &telphone, const QString &sex,
                                         CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("nickName"), nickName);
    setText(p, QStringLiteral("telphone"), telphone);
    setText(p, QStringLiteral("sex"), sexCode(sex));
    if (!addCurrentUserToken(&p, true, error))
        return;
    postRequest(apiUrl(kPathInfoSave), p, std::move(complete), std::move(error));
}

void HttpMyAndUser::uploadLogoWithImageData(const QByteArray &imageData, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    if (!addCurrentUserToken(&p, true, error))
        return;
    // The image becomes one JPEG part named filename1.jpg, sent with the 60 s upload timeout
    // rather than the 8 s form timeout.
    uploadFilesFileDataArray(apiUrl(kPathInfoIco), p, {imageData}, std::move(complete), std::move(error));
}

void HttpMyAndUser::msgPustIsOpen(bool isOpen, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    // The switch is sent as the text "1" or "0".
    setText(p, QStringLiteral("on"), isOpen ? QStringLiteral("1") : QStringLiteral("0"));
    if (!addCurrentUserToken(&p, true, error))
        return;
    postRequest(apiUrl(kPathPush), p, std::move(complete), std::move(error));
}

void HttpMyAndUser::mobileBandWithTelphone(const QString &telphone, const QString &code, CompleteBlock complete,
                                           ErrorBlock error)
{
    // Binding a phone needs both the code and a signed-in user; the reply's data goes back
    // unmapped.
    QVariantMap p;
    setText(p, QStringLiteral("telphone"), telphone);
    setText(p, QStringLiteral("code"), code);
    if (!addCurrentUserToken(&p, true, error))
        return;
    postRequest(apiUrl(kPathMobileBand), p, std::move(complete), std::move(error));
}

// --- search, subscriptions, history ---------------------------------------------------------------

void HttpMyAndUser::searchByAll(CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    addCurrentUserToken(&p, false, error);
    postModelRequest(apiUrl(kPathSearch), p, &ModelClass::of<SearchHotListModel>(), std::move(complete),
                     std::move(error));
}

void HttpMyAndUser::searchResultWithName(const QString &name, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("name"), name);
    addCurrentUserToken(&p, false, error);
    // Results come as a QVariantList of LiveRoomInfoModel, the same shape as subscriptions and
    // history below.
    postModelArrayRequest(apiUrl(kPathDoSearch), p, &ModelClass::of<LiveRoomInfoModel>(), std::move(complete),
                          std::move(error));
}

void HttpMyAndUser::relationWithComplete(CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    if (!addCurrentUserToken(&p, true, error))
        return;
    postModelArrayRequest(apiUrl(kPathUserRelation), p, &ModelClass::of<LiveRoomInfoModel>(), std::move(complete),
                          std::move(error));
}

void HttpMyAndUser::historyWithComplete(CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    if (!addCurrentUserToken(&p, true, error))
        return;
    postModelArrayRequest(apiUrl(kPathHistory), p, &ModelClass::of<LiveRoomInfoModel>(), std::move(complete),
                          std::move(error));
}

// --- anchor application, prizes -------------------------------------------------------------------

void HttpMyAndUser::becomeanchorWithComplete(CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    if (!addCurrentUserToken(&p, true, error))
        return;
    postModelRequest(apiUrl(kPathBecomeAnchor), p, &ModelClass::of<AnchorListModel>(), std::move(complete),
                     std::move(error));
}

void HttpMyAndUser::becomeanchorsaveWithRealname(const QString &realname, const QString &identitycard,
                                                 const QString &expirationTime, const QMap<QString, QByteArray> &pics,
                                                 const QString &roomName, const QString &gameId,
                                                 const QString &notice, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    // The six text fields use setGiven, unlike most calls here. The pictures go as multipart
    // parts, one JPEG per map entry, named by its key and sent in key order; for example, keys "a"
    // and "b" give a.jpg then b.jpg.
    setGiven(p, QStringLiteral("realname"), realname);
    setGiven(p, QStringLiteral("identitycard"), identitycard);
    setGiven(p, QStringLiteral("expirationTime"), expirationTime);
    setGiven(p, QStringLiteral("roomName"), roomName);
    setGiven(p, QStringLiteral("gameId"), gameId);
    setGiven(p, QStringLiteral("notice"), notice);
    if (!addCurrentUserToken(&p, true, error))
        return;
    uploadKeyFiles(apiUrl(kPathBecomeAnchorSave), p, pics, std::move(complete), std::move(error));
}

void HttpMyAndUser::addressWithComplete(CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    if (!addCurrentUserToken(&p, true, error))
        return;
    postModelRequest(apiUrl(kPathAddress), p, &ModelClass::of<AddressModel>(), std::move(complete), std::move(error));
}

void HttpMyAndUser::saveAddressWithRealname(const QString &realname, const QString &address, const QString &telphone,
                                            const QString &qq, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("realname"), realname);
    setText(p, QStringLiteral("address"), address);
    setText(p, QStringLiteral("telphone"), telphone);
    setText(p, QStringLiteral("qq"), qq);
    if (!addCurrentUserToken(&p, true, error))
        return;
    postRequest(apiUrl(kPathSaveAddress), p, std::move(complete), std::move(error));
}

void HttpMyAndUser::winningRecordWithIndex(int pageIndex, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    // Paged: pageIndex is sent as an integer, and each page comes back as a list of
    // WinningRecordModel.
    setInteger(p, QStringLiteral("pageIndex"), pageIndex);
    if (!addCurrentUserToken(&p, true, error))
        return;
    postModelArrayRequest(apiUrl(kPathRecord), p, &ModelClass::of<WinningRecordModel>(), std::move(complete),
                          std::move(error));
}

void HttpMyAndUser::applicationStatusWithComplete(CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    if (!addCurrentUserToken(&p, true, error))
        return;
    // Requires a token like the rest of this group; the reply is one ApplicationStatusModel, not a
    // list.
    postModelRequest(apiUrl(kPathApplicationStatus), p, &ModelClass::of<ApplicationStatusModel>(),
                     std::move(complete), std::move(error));
}
