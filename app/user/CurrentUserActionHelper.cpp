/*
 * Keeps the registered listener QObjects in a QRVSoftLockMutableArray and sends each user event
 * out to them. Each event method wraps its call in didDelegate(), which walks the array in reverse
 * order and keeps only CurrentUserActionDelegate objects. It then casts again to the one listener
 * interface for that event, so each listener gets only the events it implements.
 */
#include "app/user/CurrentUserActionHelper.h"

#include "kit/QRVSoftLockMutableArray.h"

CurrentUserActionHelper &CurrentUserActionHelper::shared()
{
    // Created on the first call and never deleted, so the returned reference stays valid for the
    // rest of the run.
    static CurrentUserActionHelper *instance = new CurrentUserActionHelper;
    return *instance;
}

CurrentUserActionHelper::CurrentUserActionHelper()
    : m_softMutableArray(std::make_unique<QRVSoftLockMutableArray>())
{
}

CurrentUserActionHelper::~CurrentUserActionHelper() = default;

void CurrentUserActionHelper::registerDelegate(QObject *listener)
{
    m_softMutableArray->addSingletonObject(listener);
}

void CurrentUserActionHelper::removeDelegate(QObject *listener) { m_softMutableArray->removeObject(listener); }

int CurrentUserActionHelper::listenerCount() const { return int(m_softMutableArray->count()); }

void CurrentUserActionHelper::didDelegate(const std::function<void(QObject *, CurrentUserActionDelegate *)> &fn)
{
    // Calling an empty std::function throws std::bad_function_call, so the method returns before
    // enumerating.
    if (!fn)
        return;
    m_softMutableArray->enumerateObjectsWithOptions(QRVEnumeration::Reverse, [&](QObject *object, qsizetype, bool *) {
        // dynamic_cast gives null for objects that do not derive from the delegate interface, and
        // those are skipped.
        if (auto *listener = dynamic_cast<CurrentUserActionDelegate *>(object))
            fn(object, listener);
    });
}

void CurrentUserActionHelper::senderDidLogin(QObject *sender, const QSharedPointer<CurrentUserInfo> &user)
{
    didDelegate([&](QObject *, CurrentUserActionDelegate *d) {
        if (auto *l = dynamic_cast<CurrentUserLoginListener *>(d))
            l->senderDidLogin(sender, user);
    });
}

void CurrentUserActionHelper::didLogoutSender(QObject *sender)
{
    didDelegate([&](QObject *, CurrentUserActionDelegate *d) {
        if (auto *l = dynamic_cast<CurrentUserLogoutListener *>(d))
            l->didLogoutSender(sender);
    });
}

void CurrentUserActionHelper::senderDidChangeMoney(QObject *sender, qint64 money)
{
    didDelegate([&](QObject *, CurrentUserActionDelegate *d) {
        if (auto *l = dynamic_cast<CurrentUserMoneyListener *>(d))
            l->senderDidChangeMoney(sender, money);
    });
}
