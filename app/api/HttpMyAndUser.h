/*
 * Sends the account and user-data requests of MyAndUserAPI over the HTTP plumbing of BaseHttpAPI,
 * whose constructors it takes over unchanged. Every operation takes a complete block and an error
 * block as its last two arguments. The static helpers hold the pieces several requests share: the
 * device identifier and push token written into a parameter map, null text turned into an empty
 * text, the outgoing password digest and the coded sex value. Being static, they can be called
 * without an instance.
 */
#pragma once
#include "app/api/MyAndUserAPI.h"

// The account and user-data requests.
class HttpMyAndUser : public BaseHttpAPI, public MyAndUserAPI {
    Q_OBJECT
public:
    using BaseHttpAPI::BaseHttpAPI;

    // Each declaration below overrides a pure virtual of MyAndUserAPI with the same parameters, so
    // callers holding only that interface reach these without knowing the HTTP class.
    void registerUserName(const QString &userName, const QString &password, const QString &code,
                          CompleteBlock complete, ErrorBlock error) override;
    void loginUserName(const QString &userName, const QString &password, const QString &nostype,
                       CompleteBlock complete, ErrorBlock error) override;
    // The sign-in details come as a shared pointer to a ThirdLoginInfo, whose members (open id,
    // type and profile texts) describe the outside account.
    void thirdLogin(const QSharedPointer<ThirdLoginInfo> &info, CompleteBlock complete, ErrorBlock error) override;
    void findPwdWithTelphone(const QString &telphone, const QString &code, const QString &password,
                             CompleteBlock complete, ErrorBlock error) override;
    void logoutWithComplete(CompleteBlock complete, ErrorBlock error) override;
    // type is an integer code, not text; the interface lists which value each verification purpose
    // uses.
    void sendPhoneVerifyCode(const QString &telphone, int type, CompleteBlock complete, ErrorBlock error) override;
    void checkTokenWithComplete(CompleteBlock complete, ErrorBlock error) override;
    void suggestWithNote(const QString &note, CompleteBlock complete, ErrorBlock error) override;
    void getMyMain(CompleteBlock complete, ErrorBlock error) override;
    void modifyUser(CompleteBlock complete, ErrorBlock error) override;
    void saveInfoWithNickName(const QString &nickName, const QString &telphone, const QString &sex,
                              CompleteBlock complete, ErrorBlock error) override;
    void uploadLogoWithImageData(const QByteArray &imageData, CompleteBlock complete, ErrorBlock error) override;
    void msgPustIsOpen(bool isOpen, CompleteBlock complete, ErrorBlock error) override;
    void mobileBandWithTelphone(const QString &telphone, const QString &code, CompleteBlock complete,
                                ErrorBlock error) override;
    void searchByAll(CompleteBlock complete, ErrorBlock error) override;
    void searchResultWithName(const QString &name, CompleteBlock complete, ErrorBlock error) override;
    void relationWithComplete(CompleteBlock complete, ErrorBlock error) override;
    void historyWithComplete(CompleteBlock complete, ErrorBlock error) override;
    void becomeanchorWithComplete(CompleteBlock complete, ErrorBlock error) override;
    // The identity photos come in one map from key to image bytes rather than as separate
    // parameters; the other arguments are plain texts.
    void becomeanchorsaveWithRealname(const QString &realname, const QString &identitycard,
                                      const QString &expirationTime, const QMap<QString, QByteArray> &pics,
                                      const QString &roomName, const QString &gameId, const QString &notice,
                                      CompleteBlock complete, ErrorBlock error) override;
    void addressWithComplete(CompleteBlock complete, ErrorBlock error) override;
    void saveAddressWithRealname(const QString &realname, const QString &address, const QString &telphone,
                                 const QString &qq, CompleteBlock complete, ErrorBlock error) override;
    // Results are paged: pageIndex selects which page of winning records to fetch.
    void winningRecordWithIndex(int pageIndex, CompleteBlock complete, ErrorBlock error) override;
    void applicationStatusWithComplete(CompleteBlock complete, ErrorBlock error) override;

    // "deviceId" = the device identifier, when there is one.
    static void setGuid(QVariantMap &parameters);
    // "tokenId" = the push token ("" until the system delivers one).
    static void setPushToken(QVariantMap &parameters);
    // The text, or "" for none.
    static QString testingString(const QString &text);
    // The password as it goes out: lower-case MD5 of its UTF-8 bytes.
    static QString passwordDigest(const QString &password);
    // The profile's sex text as the service codes it: "未知" "0", "男" "1", "女" "2", others as given.
    static QString sexCode(const QString &sex);
};
