#pragma once
#include "app/models/UserModels.h"

#include <QObject>
#include <QSharedPointer>
#include <functional>
#include <memory>

class QRVSoftLockMutableArray;

// A listener of the current-user broadcast declares this interface; each operation is optional and
// is its own interface below, asked for with dynamic_cast.
class CurrentUserActionDelegate {
public:
    virtual ~CurrentUserActionDelegate() = default;
};

class CurrentUserLoginListener : public virtual CurrentUserActionDelegate {
public:
    virtual void senderDidLogin(QObject *sender, const QSharedPointer<CurrentUserInfo> &user) = 0;
};

class CurrentUserLogoutListener : public virtual CurrentUserActionDelegate {
public:
    virtual void didLogoutSender(QObject *sender) = 0;
};

class CurrentUserMoneyListener : public virtual CurrentUserActionDelegate {
public:
    virtual void senderDidChangeMoney(QObject *sender, qint64 money) = 0;
};

// The broadcast of sign-in, sign-out and balance changes to the registered listeners, newest
// registration first. Listeners are QObjects and are not kept alive: a destroyed one is skipped.
class CurrentUserActionHelper : public QObject {
    Q_OBJECT
public:
    static CurrentUserActionHelper &shared();

    // An object already registered is not added twice.
    void registerDelegate(QObject *listener);
    void removeDelegate(QObject *listener);
    // Calls `fn` for every live listener that declares CurrentUserActionDelegate, newest first.
    void didDelegate(const std::function<void(QObject *, CurrentUserActionDelegate *)> &fn);

    void senderDidLogin(QObject *sender, const QSharedPointer<CurrentUserInfo> &user);
    void didLogoutSender(QObject *sender);
    void senderDidChangeMoney(QObject *sender, qint64 money);

    int listenerCount() const;

private:
    CurrentUserActionHelper();
    ~CurrentUserActionHelper() override;
    std::unique_ptr<QRVSoftLockMutableArray> m_softMutableArray;
};
