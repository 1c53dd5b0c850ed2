/*
 * Keeps a list of observer entries, each holding a guarded pointer to the observer, a notification
 * name, a handler and an increasing id. post calls every handler registered under the posted name,
 * in the order the handlers were added. removeObserver and post both prune entries whose observer
 * has been destroyed.
 */
#include "platform/core/NotificationCenter.h"

#include <algorithm>

namespace core {

NotificationCenter &NotificationCenter::shared()
{
    // Allocated once and never deleted, so the shared center is never destroyed during static
    // teardown.
    static NotificationCenter *instance = new NotificationCenter;
    return *instance;
}

void NotificationCenter::addObserver(const QObject *observer, const QString &name, Handler handler)
{
    // Duplicates are kept: adding the same observer and name twice makes post call it twice.
    m_entries.push_back({observer, name, std::move(handler), m_nextId++});
}

void NotificationCenter::removeObserver(const QObject *observer, const QString &name)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry &e) {
                                       // Entries of any destroyed observer are swept out as well,
                                       // whatever observer or name was asked for.
                                       return e.observer.isNull() ||
                                              (e.observer == observer &&
                                               (name.isEmpty() || e.name == name));
                                   }),
                    m_entries.end());
}

void NotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    const Notification n{name, object, userInfo};
    // Handlers may add or remove observers: walk a snapshot of ids and look each up again.
    std::vector<quint64> ids;
    for (const Entry &e : m_entries)
        if (e.name == name)
            ids.push_back(e.id);
    for (quint64 id : ids) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
        if (it == m_entries.end() || it->observer.isNull())
            continue;
        // Copied first, because a handler that removes observers erases entries from the vector,
        // which would destroy the stored handler while it runs.
        Handler h = it->handler;
        h(n);
    }
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const Entry &e) { return e.observer.isNull(); }),
                    m_entries.end());
}

int NotificationCenter::observerCount(const QString &name) const
{
    // Entries of destroyed observers that have not been pruned yet are not counted.
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [&](const Entry &e) { return !e.observer.isNull() && e.name == name; }));
}

} // namespace core
