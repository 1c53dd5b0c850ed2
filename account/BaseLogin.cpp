#include "account/BaseLogin.h"

#include "app/api/AppAPIHelper.h"
#include "kit/QRVStringCategory.h"
#include "platform/core/Variant.h"

#include <QPointer>

QString account::passwordToSend(const QString &typed) { return QRVStringCategory::trim(typed); }

BaseLogin::BaseLogin() { initRequestBlock(); }

BaseLogin::~BaseLogin() = default;

void BaseLogin::initRequestBlock()
{
    QPointer<BaseLogin> weak(this);
    m_errorBlock = [weak](const AppError &error) {
        if (weak)
            weak->didError(error);
    };
    m_completeBlock = [weak](const QVariant &data) {
        if (!weak)
            return;
        const auto user = core::unwrap<CurrentUserInfo>(data);
        // A reply without a token is no sign-in: it would run the new profile with no session.
        if (user && !QRVStringCategory::isEmpty(user->token))
            weak->didOk(user);
        else
            weak->didError(AppError::parseFailed());
    };
}

void BaseLogin::login() { didStart(); }

void BaseLogin::didStart()
{
    if (LoginDelegate *d = m_delegate.get())
        d->didLoginStart();
}

void BaseLogin::didOk(const QSharedPointer<CurrentUserInfo> &user)
{
    if (LoginDelegate *d = m_delegate.get())
        d->didLoginOk(user);
}

void BaseLogin::didError(const AppError &error)
{
    if (LoginDelegate *d = m_delegate.get())
        d->didLoginError(error);
}

AppError BaseLogin::loginError(const QString &text)
{
    return AppError(AppErrorCodeLoginMessage, text, kLoginErrorDomain);
}

void BaseLogin::didStrError(const QString &text) { didError(loginError(text)); }

PlatformLogin::PlatformLogin(const QString &username, const QString &password)
    : m_username(username)
{
    // A copy of our own, so wiping it never touches the text field's buffer (or vice versa).
    const QString sent = account::passwordToSend(password);
    m_passwrod = QString(sent.constData(), sent.size());
}

PlatformLogin::~PlatformLogin() { wipePassword(); }

void PlatformLogin::login()
{
    BaseLogin::login();
    AppAPIHelper::shared().getMyAndUserAPI()->loginUserName(m_username, m_passwrod, QString(), completeBlock(),
                                                           errorBlock());
    // The request carries only the digest from here on.
    wipePassword();
}

void PlatformLogin::wipePassword()
{
    if (m_passwrod.isEmpty())
        return;
    // Overwrite in place (the copy is ours alone), then drop it.
    std::fill(m_passwrod.data(), m_passwrod.data() + m_passwrod.size(), QChar(0));
    m_passwrod.clear();
}
