#pragma once
#include "app/api/BaseHttpAPI.h"
#include "app/models/AppError.h"
#include "app/models/UserModels.h"
#include "platform/core/Weak.h"

#include <QObject>
#include <QSharedPointer>
#include <memory>

namespace account {
// The one rule for a password on its way to the service, at registration, reset and login alike:
// the text as the checks see it, trimmed of white space.
QString passwordToSend(const QString &typed);
} // namespace account

// Who hears how a login attempt goes: it started (show the loader), it succeeded with the user,
// or it failed with an error value.
class LoginDelegate {
public:
    virtual ~LoginDelegate() = default;
    virtual void didLoginStart() = 0;
    virtual void didLoginOk(const QSharedPointer<CurrentUserInfo> &user) = 0;
    virtual void didLoginError(const AppError &error) = 0;
};

// One login attempt: reports start, success and failure to its delegate (held weakly), and owns
// the two request callbacks, which hold the attempt only weakly. Made through std::shared_ptr,
// since the URL-callback dispatcher shares outside sign-ins with the screen that started them.
class BaseLogin : public QObject, public std::enable_shared_from_this<BaseLogin> {
    Q_OBJECT
public:
    BaseLogin();
    ~BaseLogin() override;

    core::Weak<LoginDelegate> delegate() const { return m_delegate; }
    void setDelegate(core::Weak<LoginDelegate> delegate) { m_delegate = delegate; }

    // Starts the attempt; the base tells the delegate it started.
    virtual void login();

    void didStart();
    virtual void didOk(const QSharedPointer<CurrentUserInfo> &user);
    virtual void didError(const AppError &error);
    // A sign-in error (code 1008) with the text.
    void didStrError(const QString &text);
    static AppError loginError(const QString &text);

    const CompleteBlock &completeBlock() const { return m_completeBlock; }
    const ErrorBlock &errorBlock() const { return m_errorBlock; }

private:
    void initRequestBlock();

    core::Weak<LoginDelegate> m_delegate;
    CompleteBlock m_completeBlock;
    ErrorBlock m_errorBlock;
};

// Login by phone number and password through the service's login request. The password is kept
// only until its digest has gone into the request.
class PlatformLogin : public BaseLogin {
    Q_OBJECT
public:
    PlatformLogin(const QString &username, const QString &password);
    ~PlatformLogin() override;

    void login() override;

    QString username() const { return m_username; }
    // Empty once the request is under way.
    bool holdsPassword() const { return !m_passwrod.isEmpty(); }

private:
    void wipePassword();
    QString m_username;
    QString m_passwrod;
};
