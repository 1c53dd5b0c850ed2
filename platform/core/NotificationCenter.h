#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace core {

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// Notifications by name on the main thread. Observers are QObjects; an observer is dropped when
// it is destroyed, so a callback never reaches a dead receiver.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter &shared();

    using Handler = std::function<void(const Notification &)>;
    void addObserver(const QObject *observer, const QString &name, Handler handler);
    // Removes the observer's handlers for `name`, or all of them when `name` is empty.
    void removeObserver(const QObject *observer, const QString &name = {});
    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});
    int observerCount(const QString &name) const;

private:
    struct Entry {
        QPointer<const QObject> observer;
        QString name;
        Handler handler;
        quint64 id;
    };
    std::vector<Entry> m_entries;
    quint64 m_nextId = 1;
};

} // namespace core
