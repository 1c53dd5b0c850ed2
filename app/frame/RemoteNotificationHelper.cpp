/*
 * A shared singleton, created on first use and never deleted. didReceiveRemoteNotification filters
 * pushes by type, calls cleanNotification and schedules postNotificationOrder.
 */
#include "app/frame/RemoteNotificationHelper.h"

#include "app/frame/AppDelegate.h"
#include "app/frame/FrameConstants.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/Window.h"

RemoteNotificationHelper &RemoteNotificationHelper::shared()
{
    static RemoteNotificationHelper *instance = new RemoteNotificationHelper;
    return *instance;
}

int RemoteNotificationHelper::pushType(const QVariantMap &payload) { return AppDelegate::pushType(payload); }

void RemoteNotificationHelper::didReceiveRemoteNotification(const QVariantMap &payload)
{
    if (pushType(payload) != 1)
        return;
    cleanNotification();
    QVariantMap copy = payload;
    // The flag is read now, on arrival, so a later change of m_isBecomeActive does not reach this
    // payload.
    copy.insert(frame::kBecomeActiveKey, m_isBecomeActive);
    // Scheduled with this as owner; the copied payload travels inside the lambda.
    core::Scheduler::shared().after(0.5, [this, copy] { postNotificationOrder(copy); }, this);
}

void RemoteNotificationHelper::postNotificationOrder(const QVariantMap &userInfo)
{
    // The tab-bar notification carries object 1 and the payload as user info.
    core::NotificationCenter::shared().post(frame::kMainSetTabBarNotification, 1, userInfo);
}

void RemoteNotificationHelper::cleanNotification()
{
    ui::Application::shared().setApplicationIconBadgeNumber(1);
    ui::Application::shared().setApplicationIconBadgeNumber(0);
}
