#pragma once
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

namespace ui {
class Window;
}

// Where the application is when a notification arrives.
enum class ApplicationState { Active, Inactive, Background };

// What the application was launched with: a push payload and a URL to open.
struct LaunchOptions {
    QVariantMap remoteNotification;
    QUrl url;
};

// The application delegate: the launch sequence (crash reporter, analytics reporter, push
// registration, first-run guide, current user, bar look, launch payload), the push token, the
// badge, and turning pushes and opened URLs into rooms and web pages.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    ui::Window *window() const;

    // The launch sequence; answers true.
    bool applicationDidFinishLaunchingWithOptions(const LaunchOptions &options);
    // The badge goes to 0; a launch payload or URL held back runs once the main screen shows.
    void applicationDidBecomeActive();
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &deviceToken);
    void applicationDidFailToRegisterForRemoteNotificationsWithError(const QString &) {}
    // Acts only when the user opened the notification from outside (inactive).
    void applicationDidReceiveRemoteNotification(const QVariantMap &payload, ApplicationState state);
    // A room URL opens its room; every URL then goes to the URL-callback dispatcher.
    bool applicationOpenURL(const QUrl &url, const QString &sourceApplication = {});
    bool applicationHandleOpenURL(const QUrl &url);

    // Launch steps.
    virtual void startCrashReporter();
    virtual void startAnalyticsReporter();
    virtual void registerAPNS();
    // Shows the guide when "fistInstallation" is not this version, then stores the version.
    virtual void checkFirstInstallation();
    virtual void GuidePageView();
    virtual void restoreCurrentUser();
    virtual void applyAppearance();
    // The push: clears the badge, then type 1 opens the room "roomId", type 2 the web page.
    virtual void apsJump(const QVariantMap &payload);

    // The token's printed form ("<0a1b2c3d 4e5f6071>") as stored: the hex digits alone.
    static QString pushTokenFromDescription(const QString &description);
    // Whether `url` is a room URL, "velmora://<web host>/live/...", whatever follows.
    static bool isRoomURL(const QUrl &url);
    // The room id of "velmora://<web host>/live/<id>", or an empty text for any other URL and for
    // an id no room can have.
    static QString roomIdFromURL(const QUrl &url);
    // The address a type-2 push may open (http or https; "http://" added when no scheme is
    // given), or an empty text.
    static QString webAddressFromPush(const QVariant &value);
    // "pushType" read as an integer, 0 when missing or not a number.
    static int pushType(const QVariantMap &payload);

    // Whether the main screen (not the guide) is the window's root and shown.
    bool isMainInterfaceShown() const;
    bool hasPendingLaunch() const { return !m_pendingPush.isEmpty() || !m_pendingURL.isEmpty(); }

private:
    void runPendingLaunch();
    void presentRoom(const QString &roomId);
    // A room URL whose id no room can have: "直播间不存在" on the screen in front.
    void showRoomNotFound();

    QVariantMap m_pendingPush;
    QUrl m_pendingURL;
};
