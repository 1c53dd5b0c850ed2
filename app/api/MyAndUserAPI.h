#pragma once
#include "app/api/BaseHttpAPI.h"

#include <QMap>
#include <QSharedPointer>

class ThirdLoginInfo;

// Account and user data. Passwords go out only as their digest.
class MyAndUserAPI {
public:
    virtual ~MyAndUserAPI() = default;
    // CurrentUserInfo
    virtual void registerUserName(const QString &userName, const QString &password, const QString &code,
                                  CompleteBlock complete, ErrorBlock error) = 0;
    // CurrentUserInfo; `nostype` is not sent.
    virtual void loginUserName(const QString &userName, const QString &password, const QString &nostype,
                               CompleteBlock complete, ErrorBlock error) = 0;
    // CurrentUserInfo
    virtual void thirdLogin(const QSharedPointer<ThirdLoginInfo> &info, CompleteBlock complete, ErrorBlock error) = 0;
    // raw
    virtual void findPwdWithTelphone(const QString &telphone, const QString &code, const QString &password,
                                     CompleteBlock complete, ErrorBlock error) = 0;
    // raw; signed-in users only (as every operation marked so below).
    virtual void logoutWithComplete(CompleteBlock complete, ErrorBlock error) = 0;
    // raw; `type` 0 registration and phone binding, 1 password reset.
    virtual void sendPhoneVerifyCode(const QString &telphone, int type, CompleteBlock complete, ErrorBlock error) = 0;
    // raw; signed-in users only.
    virtual void checkTokenWithComplete(CompleteBlock complete, ErrorBlock error) = 0;
    // raw
    virtual void suggestWithNote(const QString &note, CompleteBlock complete, ErrorBlock error) = 0;
    // MyPageUserInfoModel; signed-in users only.
    virtual void getMyMain(CompleteBlock complete, ErrorBlock error) = 0;
    // ModifyInfoModel; signed-in users only.
    virtual void modifyUser(CompleteBlock complete, ErrorBlock error) = 0;
    // raw; `sex` "未知", "男", "女" go out as "0", "1", "2"; signed-in users only.
    virtual void saveInfoWithNickName(const QString &nickName, const QString &telphone, const QString &sex,
                                      CompleteBlock complete, ErrorBlock error) = 0;
    // raw; one JPEG; signed-in users only.
    virtual void uploadLogoWithImageData(const QByteArray &imageData, CompleteBlock complete, ErrorBlock error) = 0;
    // raw; signed-in users only.
    virtual void msgPustIsOpen(bool isOpen, CompleteBlock complete, ErrorBlock error) = 0;
    // raw; signed-in users only.
    virtual void mobileBandWithTelphone(const QString &telphone, const QString &code, CompleteBlock complete,
                                        ErrorBlock error) = 0;
    // SearchHotListModel
    virtual void searchByAll(CompleteBlock complete, ErrorBlock error) = 0;
    // [LiveRoomInfoModel]
    virtual void searchResultWithName(const QString &name, CompleteBlock complete, ErrorBlock error) = 0;
    // [LiveRoomInfoModel]; signed-in users only.
    virtual void relationWithComplete(CompleteBlock complete, ErrorBlock error) = 0;
    // [LiveRoomInfoModel]; signed-in users only.
    virtual void historyWithComplete(CompleteBlock complete, ErrorBlock error) = 0;
    // AnchorListModel; signed-in users only.
    virtual void becomeanchorWithComplete(CompleteBlock complete, ErrorBlock error) = 0;
    // raw; texts go out only when not null; `pics` maps "pic1".."pic3" to JPEG data; signed-in users only.
    virtual void becomeanchorsaveWithRealname(const QString &realname, const QString &identitycard,
                                              const QString &expirationTime, const QMap<QString, QByteArray> &pics,
                                              const QString &roomName, const QString &gameId, const QString &notice,
                                              CompleteBlock complete, ErrorBlock error) = 0;
    // AddressModel; signed-in users only.
    virtual void addressWithComplete(CompleteBlock complete, ErrorBlock error) = 0;
    // raw; signed-in users only.
    virtual void saveAddressWithRealname(const QString &realname, const QString &address, const QString &telphone,
                                         const QString &qq, CompleteBlock complete, ErrorBlock error) = 0;
    // [WinningRecordModel]; signed-in users only.
    virtual void winningRecordWithIndex(int pageIndex, CompleteBlock complete, ErrorBlock error) = 0;
    // ApplicationStatusModel; signed-in users only.
    virtual void applicationStatusWithComplete(CompleteBlock complete, ErrorBlock error) = 0;
};
