/*
 * Drives the application's start and its answers to system events. The launch method runs the
 * setup steps in a fixed order, then gives the window the main storyboard's tab screen unless the
 * first-run guide already set a root. A push payload or URL given at launch is held in two members
 * and run by runPendingLaunch only once the main screen is visible, which both the become-active
 * event and the main-interface notification trigger. Pushes and opened URLs are checked and parsed
 * by static helpers before a room or web page opens.
 */
#include "app/frame/AppDelegate.h"

#include "app/api/AppAPIHelper.h"
#include "app/frame/AppNavigationController.h"
#include "app/frame/BaseTexts.h"
#include "app/frame/FrameConstants.h"
#include "app/frame/GuidePages.h"
#include "app/frame/RoomEntry.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/frame/BaseTexts.h"
#include "app/user/CurrentUserHelper.h"
#include "platform/core/Bundle.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Scheduler.h"
#include "platform/core/UserDefaults.h"
#include "platform/sdk/Analytics.h"
#include "platform/sdk/CrashReporter.h"
#include "platform/sdk/PushService.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Registry.h"
#include "platform/ui/Window.h"

#include <QDebug>
#include <QRegularExpression>

// The observer stays registered for the delegate's whole life, so any later showing of the main
// interface retries the held launch.
AppDelegate::AppDelegate(QObject *parent) : QObject(parent)
{
    // The guide hands the window to the tab bar: a launch payload held back can run then.
    core::NotificationCenter::shared().addObserver(this, frame::kMainInterfaceShownNotification,
                                                   [this](const core::Notification &) { runPendingLaunch(); });
}

// Empty handlers replace the push callbacks, so the push service keeps no lambda tied to this
// object once it is gone.
AppDelegate::~AppDelegate() { sdk::PushService::shared().setHandlers({}, {}); }

ui::Window *AppDelegate::window() const { return ui::Application::shared().keyWindow(); }

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const LaunchOptions &options)
{
    // Qt's own dialogs and menus speak the client's language before anything shows.
    ui::Application::loadQtTranslations();
    startCrashReporter();
    startAnalyticsReporter();
    registerAPNS();
    // Runs before the root check below: when the guide becomes the root, the storyboard screen is
    // never created.
    checkFirstInstallation();
    restoreCurrentUser();
    applyAppearance();
    // The window's first screen comes from the main storyboard unless the guide took its place.
    if (!window()->rootViewController()) {
        if (ui::ViewController *root = ui::Storyboard(ui::Storyboard::kMain).instantiate(frame::kMainTabBarControllerScene))
            window()->setRootViewController(root);
    }
    // The stored sign-in was read once at this start and stays for the next: the user hears why
    // he is signed out, over the first screen.
    if (CurrentUserHelper::shared().profileUnreadableForNow())
        (new ui::AlertView(QString(), frame::kProfileUnreadableText, frame::kSignInNotKeptOk))->show();
    // The window is not shown yet: the payload and the URL wait for the main screen, never dropped.
    if (!options.remoteNotification.isEmpty())
        m_pendingPush = options.remoteNotification;
    if (!options.url.isEmpty())
        m_pendingURL = options.url;
    return true;
}

void AppDelegate::startCrashReporter() { sdk::CrashReporter::start(core::Bundle::value(frame::kCrashReporterKey)); }

void AppDelegate::startAnalyticsReporter()
{
    sdk::Analytics::startWithAppkey(core::Bundle::value(frame::kAnalyticsKey), 1, QString());
    sdk::Analytics::setAppVersion(core::Bundle::shortVersion());
    sdk::Analytics::setLogEnabled(false);
    sdk::Analytics::setCrashReportEnabled(false);
}

void AppDelegate::registerAPNS()
{
    // The handlers capture a guarded pointer, so a token or failure arriving after the delegate is
    // destroyed is dropped instead of reaching freed memory.
    QPointer<AppDelegate> self(this);
    sdk::PushService::shared().setHandlers(
        [self](const QByteArray &token) {
            if (self)
                self->applicationDidRegisterForRemoteNotificationsWithDeviceToken(token);
        },
        [self](const QString &failure) {
            if (self)
                self->applicationDidFailToRegisterForRemoteNotificationsWithError(failure);
        });
    sdk::PushService::shared().registerForRemoteNotifications(sdk::PushTypeBadge | sdk::PushTypeSound |
                                                              sdk::PushTypeAlert);
}

void AppDelegate::checkFirstInstallation()
{
    core::UserDefaults &defaults = core::UserDefaults::standard();
    const QString version = core::Bundle::shortVersion();
    // The stored text differs on a first run and after every version change, so each new version
    // shows the guide once.
    if (defaults.string(frame::kFistInstallationKey) != version) {
        GuidePageView();
        defaults.setValue(frame::kFistInstallationKey, version);
        defaults.synchronize();
    }
}

void AppDelegate::GuidePageView() { window()->setRootViewController(new BaseGuldePageViewController); }

void AppDelegate::restoreCurrentUser()
{
    // Said once, in the app's words, whichever screen signed the user in.
    connect(&CurrentUserHelper::shared(), &CurrentUserHelper::signInNotKept, this, [] {
        auto *alert = new ui::AlertView(QString(), frame::kSignInNotKeptText, frame::kSignInNotKeptOk);
        alert->show();
    });
}

void AppDelegate::applyAppearance() { AppNavigationController::appearance(); }

void AppDelegate::applicationDidBecomeActive()
{
    ui::Application::shared().setApplicationIconBadgeNumber(0);
    runPendingLaunch();
}

bool AppDelegate::isMainInterfaceShown() const
{
    if (!ui::Application::shared().hasKeyWindow())
        return false;
    ui::Window *w = window();
    ui::ViewController *root = w->rootViewController();
    return w->isVisible() && root && !qobject_cast<BaseGuldePageViewController *>(root);
}

void AppDelegate::runPendingLaunch()
{
    // Nothing runs while the guide is the root or the window is hidden; the held items stay for a
    // later call.
    if (!hasPendingLaunch() || !isMainInterfaceShown())
        return;
    const QVariantMap push = m_pendingPush;
    const QUrl url = m_pendingURL;
    // Both members are emptied before acting, so a call that arrives while the jumps below run
    // finds nothing left and cannot open the same room twice.
    m_pendingPush.clear();
    m_pendingURL.clear();
    if (!push.isEmpty())
        apsJump(push);
    if (!url.isEmpty())
        applicationOpenURL(url);
}

QString AppDelegate::pushTokenFromDescription(const QString &description)
{
    // Brackets are stripped only at the two ends; spaces anywhere in the text are removed.
    QString text = description;
    while (text.startsWith(QLatin1Char('<')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('>')))
        text.chop(1);
    return text.remove(QLatin1Char(' '));
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &deviceToken)
{
    CurrentUserHelper::shared().setPushToken(pushTokenFromDescription(sdk::PushService::description(deviceToken)));
    // Tells the server the new token when someone is signed in; silent otherwise.
    AppAPIHelper::shared().getMyAndUserAPI()->checkTokenWithComplete({}, {});
}

void AppDelegate::applicationDidReceiveRemoteNotification(const QVariantMap &payload, ApplicationState state)
{
    if (state == ApplicationState::Inactive)
        apsJump(payload);
}

int AppDelegate::pushType(const QVariantMap &payload)
{
    const QVariant v = payload.value(frame::kPushTypeKey);
    bool ok = false;
    int type = 0;
    // A text value is trimmed before parsing, so " 2 " gives 2; maps and lists are refused even if
    // convertible, and any failed parse, such as "abc", gives 0.
    if (v.typeId() == QMetaType::QString)
        type = v.toString().trimmed().toInt(&ok);
    else if (v.canConvert<int>() && v.typeId() != QMetaType::QVariantMap && v.typeId() != QMetaType::QVariantList)
        type = v.toInt(&ok);
    return ok ? type : 0;
}

QString AppDelegate::webAddressFromPush(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return {};
    QString address = value.toString().trimmed();
    if (address.isEmpty())
        return {};
    if (!address.contains(QLatin1String("://")))
        address.prepend(QLatin1String("http://"));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return address;
}

void AppDelegate::apsJump(const QVariantMap &payload)
{
    ui::Application::shared().setApplicationIconBadgeNumber(0);
    switch (pushType(payload)) {
    case 2: {
        // The web address is read from the same payload key as a room id; only the push type tells
        // the two apart.
        const QString address = webAddressFromPush(payload.value(frame::kPushRoomIdKey));
        if (address.isEmpty())
            qWarning() << "push: refused a web page that is not an http or https address";
        else
            RoomEntry::pushWebViewControllerWithURLString(address);
        break;
    }
    case 1: {
        const QVariant id = payload.value(frame::kPushRoomIdKey);
        // Only a text id opens a room; a numeric or missing id is ignored.
        if (id.typeId() == QMetaType::QString)
            presentRoom(id.toString());
        break;
    }
    default:
        break;
    }
}

bool AppDelegate::isRoomURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(frame::kURLScheme, Qt::CaseInsensitive) != 0)
        return false;
    const QString webHost = core::Bundle::webHost();
    // Any port in the configured web host is dropped before comparing, so a web host "h:8080"
    // matches a URL host "h"; case is ignored.
    if (url.host().isEmpty() || url.host().compare(webHost.section(QLatin1Char(':'), 0, 0), Qt::CaseInsensitive) != 0)
        return false;
    // URLs carrying a user name or password are refused, and the prefix is compared on the encoded
    // path.
    return url.userInfo().isEmpty() && url.path(QUrl::FullyEncoded).startsWith(frame::kRoomURLPath);
}

QString AppDelegate::roomIdFromURL(const QUrl &url)
{
    if (!isRoomURL(url))
        return {};
    const QString path = url.path(QUrl::FullyEncoded);
    // For a path made of the prefix followed by "123/", one trailing slash is dropped, leaving
    // "123".
    QString id = path.mid(frame::kRoomURLPath.size());
    if (id.endsWith(QLatin1Char('/')))
        id.chop(1);
    // One path segment of plain id characters, as the service makes them.
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // The test runs on the encoded path, so an id with a slash or a percent escape, such as
    // "12/34" or "a%20b", fails, as does an empty id.
    if (!idPattern.match(id).hasMatch() || !RoomEntry::isRoomIdAccepted(id))
        return {};
    return id;
}

void AppDelegate::presentRoom(const QString &roomId)
{
    RoomEntry::marlinRoomWithController(window()->rootViewController(), roomId);
}

void AppDelegate::showRoomNotFound()
{
    ui::ViewController *top = window()->rootViewController();
    // Walks the chain of presented screens so the error appears over whichever screen is
    // frontmost.
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    if (top)
        UIViewControllerCategory::showError(top, AppError(0, frame::kRoomNotFoundText));
}

bool AppDelegate::applicationOpenURL(const QUrl &url, const QString &)
{
    const QString roomId = roomIdFromURL(url);
    if (!roomId.isEmpty())
        presentRoom(roomId);
    else if (isRoomURL(url))
        showRoomNotFound(); // no room can have that id: say so rather than nothing
    // The dispatcher sees every URL, room or not, and its answer is the one returned.
    return RoomEntry::handleOpenURL(url);
}

bool AppDelegate::applicationHandleOpenURL(const QUrl &url) { return RoomEntry::handleOpenURL(url); }
