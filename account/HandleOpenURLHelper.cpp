/*
 * Routes URLs opened from other apps to registered handlers by matching the URL scheme against
 * each handler's key, ignoring case. The handler list holds each handler through shared_ptr. The
 * first match in list order answers. Replacing a handler drops other entries with the same key
 * before appending the new one.
 */
#include "account/HandleOpenURLHelper.h"

#include "platform/sdk/AppSwitch.h"

HandleOpenURLHelper &HandleOpenURLHelper::shared()
{
    // Created once and never destroyed, so the entry lambda calling shared() stays valid.
    static HandleOpenURLHelper *instance = new HandleOpenURLHelper;
    return *instance;
}

HandleOpenURLHelper::HandleOpenURLHelper()
{
    // Until the application delegate installs its own URL entry, the apps' answers come here.
    if (!sdk::AppSwitch::hasEntry())
        sdk::AppSwitch::setEntry([](const QUrl &url) { return HandleOpenURLHelper::shared().handleOpenURL(url); });
}

void HandleOpenURLHelper::addHandleDelegate(const std::shared_ptr<HandleOpenURLDelegate> &handler)
{
    if (handler)
        m_handles.append(handler);
}

void HandleOpenURLHelper::replaceHandleDelegate(const std::shared_ptr<HandleOpenURLDelegate> &handler)
{
    if (!handler)
        return;
    const QString key = handler->getKey();
    if (!key.isEmpty()) {
        // Removed handlers are freed only once the list is consistent again.
        const auto stale = m_handles;
        m_handles.removeIf([&](const std::shared_ptr<HandleOpenURLDelegate> &h) {
            return h != handler && h->getKey().compare(key, Qt::CaseInsensitive) == 0;
        });
    }
    m_handles.append(handler);
}

void HandleOpenURLHelper::removeHandleDelegate(const HandleOpenURLDelegate *handler)
{
    m_handles.removeIf([handler](const std::shared_ptr<HandleOpenURLDelegate> &h) { return h.get() == handler; });
}

bool HandleOpenURLHelper::handleOpenURL(const QUrl &url)
{
    const QString scheme = url.scheme();
    // An invalid or schemeless URL returns false without asking any handler.
    if (!url.isValid() || scheme.isEmpty())
        return false;
    for (qsizetype i = 0; i < m_handles.size(); ++i) {
        // A handler that leaves the list while it works stays alive until it returns.
        const std::shared_ptr<HandleOpenURLDelegate> handler = m_handles.at(i);
        const QString key = handler->getKey();
        if (key.isEmpty() || key.compare(scheme, Qt::CaseInsensitive) != 0)
            continue;
        // The first matching handler's answer is returned, even false; later handlers with the
        // same key are not asked.
        return handler->handleOpenURL(url);
    }
    return false;
}

bool HandleOpenURLHelper::contains(const HandleOpenURLDelegate *handler) const
{
    for (const auto &h : m_handles) {
        if (h.get() == handler)
            return true;
    }
    return false;
}

void HandleOpenURLHelper::removeAll()
{
    // Handlers are freed when this local goes out of scope, after m_handles is already empty.
    const auto old = std::move(m_handles);
    m_handles.clear();
}
