// Process entry of the client: configuration from the command line, one client per user (a
// second start hands its URL or push payload to the running one), then the application delegate.
#include "account/AccountScenes.h"
#include "app/frame/AppDelegate.h"
#include "app/frame/MainTabBarController.h"
#include "browse/BrowseScenes.h"
#include "platform/core/Bundle.h"
#include "platform/sdk/AppSwitch.h"
#include "platform/ui/AppEntry.h"
#include "platform/ui/Window.h"
#include "room/RoomScenes.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("维莫拉TV"));
    const QStringList rest = core::Bundle::applyOverrides(app.arguments().mid(1));
    const ui::LaunchRequest request = ui::AppEntry::parse(rest);
    for (const QString &problem : request.problems)
        qWarning().noquote() << problem;

    const QString server = ui::AppEntry::defaultServerName();
    if (ui::AppEntry::sendToRunning(request, server))
        return 0;
    ui::AppEntry entry;
    if (!entry.listen(server))
        qWarning() << "could not listen for later starts at" << server;

    // Screens of the upper layers register before the tab bar fills its empty stand-ins.
    account::registerScenes();
    BrowseScenes::registerScenes();
    registerRoomScenes();
    MainTabBarController::registerScenes();
    AppDelegate delegate;
    // The WeChat and Weibo apps answer through the same URL entry as the system does.
    sdk::AppSwitch::setEntry([&delegate](const QUrl &url) { return delegate.applicationOpenURL(url); });
    LaunchOptions options;
    options.remoteNotification = request.push;
    options.url = request.url;
    delegate.applicationDidFinishLaunchingWithOptions(options);
    delegate.window()->makeKeyAndVisible();
    delegate.applicationDidBecomeActive();

    QObject::connect(&entry, &ui::AppEntry::requestReceived, &delegate, [&delegate](const ui::LaunchRequest &r) {
        ui::Window *window = delegate.window();
        window->raise();
        window->activateWindow();
        // A push handed over was opened by the user from outside the running client.
        if (r.hasPush())
            delegate.applicationDidReceiveRemoteNotification(r.push, ApplicationState::Inactive);
        if (r.hasURL())
            delegate.applicationOpenURL(r.url);
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            delegate.applicationDidBecomeActive();
    });
    return app.exec();
}
