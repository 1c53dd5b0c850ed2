#pragma once
#include "app/models/UserModels.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <memory>

class QRVKeychainItemWrapper;
class QRVSoftLockMutableArray;

// The signed-in user: the token in the keychain item "com.corvane.tiedmarktv.token", every other
// field in ".currentuser.plist" in the Documents folder. Restored at start, saved on sign-in and
// update, forgotten (but the token kept) at sign-out. Main thread only.
// What a screen tells the user when a sign-in could not be stored.
inline const QString kProfileNotSavedText = QStringLiteral("保存失败，请检查存储空间后重试");

// The longest fields a profile keeps. A longer nickname is cut; a longer token, uid or balance is
// no reply of the service, and the sign-in is refused; a longer avatar address is dropped.
constexpr qsizetype kMaxNickNameLength = 64;
constexpr qsizetype kMaxTokenLength = 1024;
constexpr qsizetype kMaxUidLength = 64;
constexpr qsizetype kMaxBalanceLength = 32;
constexpr qsizetype kMaxAddressLength = 2048;

class CurrentUserHelper : public QObject {
    Q_OBJECT
public:
    static CurrentUserHelper &shared();

    // Reads the profile file and the keychain token again (done once at creation).
    void readUserInfo();

    bool isLogin() const { return !m_currentUserInfo.isNull(); }
    // Null texts when nobody is signed in.
    QString uid() const;
    QString token() const;
    QString nickName() const;
    QSharedPointer<CurrentUserInfo> currentUserInfo() const { return m_currentUserInfo; }

    // Signs `user` in: stores it, broadcasts the login, posts "HideBoxAlertView" with false.
    // A null user, or one without a token, is refused (answers false, nothing changes): signing
    // it in would leave the previous account's token in the keychain under the new profile.
    // When the profile cannot be stored (a full disk) the sign-in is undone: the previous user
    // (or nobody) stays, nothing is broadcast, the answer is false and `saveError` says why.
    bool login(QObject *sender, const QSharedPointer<CurrentUserInfo> &user, QString *saveError = nullptr);
    // Copies nickname, avatar and balance into the current user and saves; nothing when signed out.
    // Answers false when the profile could not be stored (the old file stays; the new values are
    // kept in memory for this run, as the server sent them).
    bool update(const QSharedPointer<BaseUserInfoModel> &info);
    // Writes token and profile; false with the reason when the profile file could not be written
    // (the previous file is kept whole), false with no reason when a field is longer than any the
    // service sends. A token the keychain could not take (no Secret Service, a locked or hung
    // one) keeps the user signed in for this run and is written when the keychain answers again;
    // the first time in a run, signInNotKept() tells the screens.
    bool saveUser(QString *error = nullptr);
    bool saveData() { return saveUser(); }
    // Drops the user and its profile file (the keychain token stays), then broadcasts the logout.
    void logout();

    // The prize screen's anchor tip, one flag per token.
    void saveNSUserDefaultsWithIsAnchorTip(bool shown);
    bool readNSUserDefaultsWithIsAnchorTip() const;

    QString pushToken() const { return m_pushToken; }
    void setPushToken(const QString &token) { m_pushToken = token; }
    QString channel() const { return {}; }
    QString filename() const { return m_filename; }
    void setFilename(const QString &path) { m_filename = path; }
    QRVKeychainItemWrapper *keychain() const { return m_keychain.get(); }
    QRVSoftLockMutableArray *softMutableArray() const { return m_softMutableArray.get(); }

    // Whether the stored profile stayed unread at this start because the user may not read it
    // (its mode): it is kept for a later start, and this run begins signed out.
    bool profileUnreadableForNow() const { return m_profileDenied; }

    // Tests: forget the instance's state and build it again from storage, as at a new start.
    static void resetForTests();

signals:
    // A sign-in of this run will not be remembered once the client closes (its token reached no
    // keychain). Sent once per run.
    void signInNotKept();

private:
    CurrentUserHelper();
    ~CurrentUserHelper() override;
    QString anchorTipKey() const;
    bool m_profileDenied = false;

    QSharedPointer<CurrentUserInfo> m_currentUserInfo;
    QString m_pushToken;
    QString m_filename;
    std::unique_ptr<QRVKeychainItemWrapper> m_keychain;
    std::unique_ptr<QRVSoftLockMutableArray> m_softMutableArray;
    bool m_toldNotKept = false;
};
