#pragma once
#include <QObject>
#include <QVariantMap>

// A second push handler beside the application delegate: for a room push it clears the
// notification list and, half a second later, posts "kAppNSNotificationMainSetTabBar" with the
// payload and whether the application was becoming active.
class RemoteNotificationHelper : public QObject {
    Q_OBJECT
public:
    static RemoteNotificationHelper &shared();

    bool isBecomeActive() const { return m_isBecomeActive; }
    void setIsBecomeActive(bool on) { m_isBecomeActive = on; }

    // "pushType" as an integer, 0 when missing.
    static int pushType(const QVariantMap &payload);
    void didReceiveRemoteNotification(const QVariantMap &payload);
    void postNotificationOrder(const QVariantMap &userInfo);
    // Badge 1 then 0: the phone's way of emptying the application's notification list.
    void cleanNotification();

private:
    RemoteNotificationHelper() = default;
    bool m_isBecomeActive = false;
};
