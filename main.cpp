// Process entry of the client: configuration from the command line, one client per user (a
// second start hands its URL or push payload to the running one), then the application delegate.
#include "account/AccountScenes.h"
#include "app/frame/AppDelegate.h"
#include "app/frame/LateOptions.h"
#include "app/frame/MainTabBarController.h"
#include "app/frame/NoBusAutolaunch.h"
#include "browse/BrowseScenes.h"
#include "platform/core/Bundle.h"
#include "platform/core/QuitSignals.h"
#include "platform/sdk/AppSwitch.h"
#include "platform/ui/AppEntry.h"
#include "platform/ui/WebEngineSetup.h"
#include "platform/ui/Window.h"
#include "room/RoomScenes.h"

#include <QApplication>
#include <QDebug>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char *const kHandOver = "--hand-over";

bool asksHandOverOnly(int argc, char **argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], kHandOver) == 0)
            return true;
    }
    return false;
}

// "--hand-over": only hands the URL or push payload (or a request for the window) to the client
// that is open, without a window of its own; exits 0 when a client took it and 1 when none is
// open. ./run asks this first so that a second start brings up no second service.
int handOver(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    QStringList rest = core::Bundle::applyOverrides(app.arguments().mid(1));
    rest.removeOne(QString::fromLatin1(kHandOver));
    const ui::LaunchRequest request = ui::AppEntry::parse(rest);
    for (const QString &problem : request.problems)
        qWarning().noquote() << problem;
    if (ui::AppEntry::sendToRunning(request, ui::AppEntry::defaultServerName()))
        return 0;
    std::fputs("velmora: no client is open to take it\n", stderr);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (asksHandOverOnly(argc, argv))
        return handOver(argc, argv);
    // The web engine starts with the first page; what it needs from the process is set now.
    const bool sandboxOff = ui::webengine::prepare();
    std::vector<char *> engineArgv = ui::webengine::arguments(argc, argv);
    int engineArgc = int(engineArgv.size()) - 1;
    QApplication app(engineArgc, engineArgv.data());
    ui::webengine::applicationMade();
    if (sandboxOff)
        qInfo("running as root: web pages run without the engine's sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)");
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("维莫拉TV"));
    QStringList arguments = ui::webengine::withoutFlags(app.arguments().mid(1));
    const int lateOptions = LateOptions::takeDescriptor(arguments);
    const QStringList rest = core::Bundle::applyOverrides(arguments);
    const ui::LaunchRequest request = ui::AppEntry::parse(rest);
    for (const QString &problem : request.problems)
        qWarning().noquote() << problem;

    const QString server = ui::AppEntry::defaultServerName();
    if (ui::AppEntry::sendToRunning(request, server))
        return 0;
    // A stopped client (a session ending, ./run stopping) quits as a closed one does: its
    // socket is removed and nothing is cut short.
    core::quitOnTerminationSignals(app);
    ui::AppEntry entry;
    if (!entry.listen(server))
        qWarning() << "could not listen for later starts at" << server;

    // Screens of the upper layers register before the tab bar fills its empty stand-ins.
    account::registerScenes();
    BrowseScenes::registerScenes();
    registerRoomScenes();
    MainTabBarController::registerScenes();
    // "--late-options N": the first screen's requests need the service that ./run is starting
    // meanwhile; it says where that listens, or closes the descriptor when it did not start.
    if (lateOptions >= 0) {
        QStringList options;
        QString error;
        const bool ok = LateOptions::read(lateOptions, LateOptions::kWaitMs, &options, &error);
        ::close(lateOptions);
        if (!ok) {
            std::fprintf(stderr, "velmora: %s\n", qPrintable(error));
            return 1;
        }
        for (const QString &unknown : core::Bundle::applyOverrides(options))
            qWarning().noquote() << "ignored a late option:" << unknown;
    }
    AppDelegate delegate;
    // The WeChat and Weibo apps answer through the same URL entry as the system does.
    sdk::AppSwitch::setEntry([&delegate](const QUrl &url) { return delegate.applicationOpenURL(url); });
    LaunchOptions options;
    options.remoteNotification = request.push;
    options.url = request.url;
    delegate.applicationDidFinishLaunchingWithOptions(options);
    {
        const NoBusAutolaunch noBus;
        delegate.window()->makeKeyAndVisible();
    }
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
    const int status = app.exec();
    // The window's web pages go now, before the web engine shuts down with the application.
    ui::Application::shared().reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
