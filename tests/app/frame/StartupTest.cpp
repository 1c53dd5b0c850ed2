// Start-up: the launch order with the reporters, the guide once per version, the push token, the
// routing of pushes and URLs, the launch payload held until the main screen shows, the crash
// report, and the command line with the second-start hand-over.
#include "app/frame/AppDelegate.h"
#include "app/frame/FrameConstants.h"
#include "app/frame/GuidePages.h"
#include "app/frame/MainTabBarController.h"
#include "app/frame/RoomEntry.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"
#include "platform/core/UserDefaults.h"
#include "platform/sdk/Analytics.h"
#include "platform/sdk/CrashReporter.h"
#include "platform/sdk/PushService.h"
#include "platform/ui/Hud.h"
#include "platform/ui/AppEntry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A 32-character lowercase hex id, the length the room entry accepts; the cases below shorten it
// to 31 characters or add segments to get ids it must reject.
const QString kRoom = QStringLiteral("4f9a1c2e7b3d4e5f8a9b0c1d2e3f4a5b");

// Records the launch steps in order, running each for real.
class RecordingDelegate : public AppDelegate {
public:
    // Each override appends its tag and then calls the base, so the list gives the order in which
    // the base launch calls these steps; apsJump records "push:" plus the payload's pushType,
    // which lets a test count how many pushes were routed.
    QStringList steps;
    void startCrashReporter() override
    {
        steps << "crash";
        AppDelegate::startCrashReporter();
    }
    void startAnalyticsReporter() override
    {
        steps << "analytics";
        AppDelegate::startAnalyticsReporter();
    }
    void registerAPNS() override
    {
        steps << "push";
        AppDelegate::registerAPNS();
    }
    void GuidePageView() override
    {
        steps << "guide";
        AppDelegate::GuidePageView();
    }
    void restoreCurrentUser() override
    {
        steps << "user";
        AppDelegate::restoreCurrentUser();
    }
    void applyAppearance() override
    {
        steps << "appearance";
        AppDelegate::applyAppearance();
    }
    void apsJump(const QVariantMap &payload) override
    {
        steps << "push:" + payload.value("pushType").toString();
        AppDelegate::apsJump(payload);
    }
};

// Collects what the RoomEntry hooks installed in SetUp receive; dispatcherAnswer is what the URL
// hook returns, so a test chooses the result that applicationOpenURL passes back.
struct Opened {
    QStringList rooms;
    QStringList pages;
    QList<QUrl> dispatched;
    bool dispatcherAnswer = false;
};

class UiStartup : public testing::Test {
protected:
    // Resets the shared application, analytics, push service and current user, registers the
    // scenes the tab bar is built from, and replaces the room, web page and URL handlers with
    // recorders writing into opened.
    void SetUp() override
    {
        ui::Application::shared().reset();
        sdk::Analytics::reset();
        sdk::PushService::shared().reset();
        CurrentUserHelper::resetForTests();
        MainTabBarController::registerScenes();
        RoomEntry::reset();
        RoomEntry::setOpenRoom([this](ui::ViewController *, const QString &id) { opened.rooms << id; });
        RoomEntry::setOpenWebPage([this](const QString &address) { opened.pages << address; });
        RoomEntry::setHandleOpenURL([this](const QUrl &url) {
            opened.dispatched << url;
            return opened.dispatcherAnswer;
        });
    }
    // Stops the crash reporter that launch started and resets the room entry, application and push
    // service that SetUp also resets.
    void TearDown() override
    {
        sdk::CrashReporter::stop();
        RoomEntry::reset();
        ui::Application::shared().reset();
        sdk::PushService::shared().reset();
    }
    // A launch as main() runs it: launch, show the window, become active.
    void launch(RecordingDelegate &d, const LaunchOptions &options = {})
    {
        EXPECT_TRUE(d.applicationDidFinishLaunchingWithOptions(options));
        d.window()->makeKeyAndVisible();
        d.applicationDidBecomeActive();
        // Advancing the scheduler by zero runs the work already due, so steps queued during launch
        // have run before the test checks anything.
        core::Scheduler::shared().advance(0);
    }
    Opened opened;
};

TEST_F(UiStartup, LaunchRunsStepsInOrderAndStartsTheReportersWithTheirSettings)
{
    RecordingDelegate d;
    launch(d);
    // The crash reporter comes first and the appearance last, with push registration before the
    // guide and the user.
    EXPECT_EQ(d.steps, (QStringList{"crash", "analytics", "push", "guide", "user", "appearance"}));
    // Qt's own dialogs speak the client's language, whatever the desktop's.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));

    EXPECT_TRUE(sdk::CrashReporter::isStarted());
    EXPECT_EQ(sdk::CrashReporter::appKey(), core::Bundle::value(frame::kCrashReporterKey));
    ASSERT_TRUE(sdk::Analytics::isStarted());
    const sdk::Analytics::Settings s = sdk::Analytics::settings();
    // The analytics key is checked only for its form, 24 lowercase hex digits, not for its value.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{24}$").match(s.appKey).hasMatch());
    EXPECT_EQ(s.reportPolicy, 1);
    EXPECT_EQ(s.channelId, QString());
    EXPECT_EQ(s.appVersion, core::Bundle::shortVersion());
    EXPECT_FALSE(s.logEnabled);
    EXPECT_FALSE(s.crashReportEnabled);
    EXPECT_EQ(sdk::PushService::shared().registeredTypes(), 7u);
    // No push service here: no token, so none is stored and no check is sent.
    EXPECT_EQ(CurrentUserHelper::shared().pushToken(), QString());
}

TEST_F(UiStartup, GuideShowsOncePerVersion)
{
    // Pins the version so the stored value can be compared: the first launch shows the guide and
    // stores 1.0.0 under the first-installation key.
    core::Bundle::set("CFBundleShortVersionString", "1.0.0");
    {
        RecordingDelegate d;
        launch(d);
        EXPECT_TRUE(d.steps.contains("guide"));
        EXPECT_TRUE(qobject_cast<BaseGuldePageViewController *>(d.window()->rootViewController()));
        EXPECT_EQ(core::UserDefaults::standard().string(frame::kFistInstallationKey), "1.0.0");
    }
    // Resetting the application drops the window but keeps the stored version, so the next launch
    // of the same version skips the guide and starts on the tab bar.
    ui::Application::shared().reset();
    {
        RecordingDelegate d;
        launch(d);
        EXPECT_FALSE(d.steps.contains("guide"));
        EXPECT_TRUE(qobject_cast<MainTabBarController *>(d.window()->rootViewController()));
    }
    ui::Application::shared().reset();
    // A new version no longer matches the stored one, so the guide returns and the stored value
    // becomes 1.1.0.
    core::Bundle::set("CFBundleShortVersionString", "1.1.0");
    {
        RecordingDelegate d;
        launch(d);
        EXPECT_TRUE(d.steps.contains("guide"));
        EXPECT_EQ(core::UserDefaults::standard().string(frame::kFistInstallationKey), "1.1.0");
    }
}

TEST_F(UiStartup, DeviceTokenIsStoredAsBareLowercaseHex)
{
    // The bare token is the description with the angle brackets and spaces removed, so <0a1b2c3d
    // 4e5f6071 8293a4b5> becomes 0a1b2c3d4e5f60718293a4b5, and an empty description gives an empty
    // token.
    EXPECT_EQ(AppDelegate::pushTokenFromDescription("<0a1b2c3d 4e5f6071 8293a4b5>"), "0a1b2c3d4e5f60718293a4b5");
    EXPECT_EQ(AppDelegate::pushTokenFromDescription(""), "");
    // The description prints the bytes in lowercase hex, in groups of four bytes inside angle
    // brackets, even when the hex they were read from was uppercase.
    EXPECT_EQ(sdk::PushService::description(QByteArray::fromHex("0A1B2C3D4E5F6071")), "<0a1b2c3d 4e5f6071>");

    // A service that answers with a token: it lands in the current-user store.
    sdk::PushService::shared().setBackend([](unsigned, auto answer) { answer(QByteArray::fromHex("deadbeef00112233"), {}); });
    // The backend answers at once with a token and no error, so the launch's registerAPNS step
    // receives the token and stores its bare hex form.
    RecordingDelegate d;
    launch(d);
    EXPECT_EQ(CurrentUserHelper::shared().pushToken(), "deadbeef00112233");
}

TEST_F(UiStartup, PushesOpenRoomsAndOnlyWebAddresses)
{
    // Storing the current version as already installed skips the guide, so the launch ends on the
    // tab bar and pushes are routed at once instead of being held.
    core::UserDefaults::standard().setValue(frame::kFistInstallationKey, core::Bundle::shortVersion());
    RecordingDelegate d;
    launch(d);
    // Each case pairs a payload with the room ids and page addresses it must open.
    struct Case {
        QVariantMap payload;
        QStringList rooms, pages;
    };
    const Case cases[] = {
        {{{"pushType", 1}, {"roomId", kRoom}}, {kRoom}, {}},
        {{{"pushType", "1"}, {"roomId", kRoom}}, {kRoom}, {}},
        {{{"pushType", 1}, {"roomId", "short"}}, {}, {}},               // the room entry's id rule
        {{{"pushType", 1}, {"roomId", QVariantList{kRoom}}}, {}, {}},   // not a text
        {{{"pushType", 2}, {"roomId", "https://www.velmora.tv/notice"}}, {}, {"https://www.velmora.tv/notice"}},
        {{{"pushType", 2}, {"roomId", "www.velmora.tv/a"}}, {}, {"http://www.velmora.tv/a"}},
        {{{"pushType", 2}, {"roomId", "file:///etc/passwd"}}, {}, {}},
        {{{"pushType", 2}, {"roomId", "javascript://x/%0Aalert(1)"}}, {}, {}},
        {{{"pushType", 2}, {"roomId", "velmora://www.velmora.tv/live/" + kRoom}}, {}, {}},
        {{{"pushType", 3}, {"roomId", kRoom}}, {}, {}},
        {{{"roomId", kRoom}}, {}, {}},
        {{{"pushType", "x"}, {"roomId", kRoom}}, {}, {}},
    };
    for (const Case &c : cases) {
        // Setting the badge to 5 before each push shows that every notification received while
        // inactive, even one that opens nothing, resets the badge to 0.
        opened = {};
        ui::Application::shared().setApplicationIconBadgeNumber(5);
        d.applicationDidReceiveRemoteNotification(c.payload, ApplicationState::Inactive);
        EXPECT_EQ(opened.rooms, c.rooms) << c.payload.value("roomId").toString().toStdString();
        EXPECT_EQ(opened.pages, c.pages) << c.payload.value("roomId").toString().toStdString();
        EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    }
    // In front or in the background the notification does nothing.
    opened = {};
    // Only the Inactive state routes the payload; the same room push received while Active or in
    // the Background opens nothing.
    for (ApplicationState state : {ApplicationState::Active, ApplicationState::Background})
        d.applicationDidReceiveRemoteNotification({{"pushType", 1}, {"roomId", kRoom}}, state);
    EXPECT_TRUE(opened.rooms.isEmpty());
}

TEST_F(UiStartup, RoomURLsAreParsedStrictlyAndEveryURLGoesToTheDispatcher)
{
    // The bundle's web host is the only host a room URL may name.
    core::Bundle::set("webHost", "www.velmora.tv");
    const QString good = "velmora://www.velmora.tv/live/" + kRoom;
    struct Case {
        QString url;
        QString room;
    };
    // A room URL is the app scheme, the web host, /live/ and one 32-character id, with scheme and
    // host matched regardless of case and a trailing slash or a query allowed; a short id, an
    // extra or encoded-slash segment, another or longer host, user info, another scheme or another
    // path opens no room.
    const Case cases[] = {
        {good, kRoom},
        {good + "/", kRoom},
        {"VELMORA://WWW.VELMORA.TV/live/" + kRoom, kRoom},
        {good + "?from=share", kRoom},
        {"velmora://www.velmora.tv/live/" + kRoom.left(31), ""},         // 31 characters
        {"velmora://www.velmora.tv/live/" + kRoom + "/extra", ""},       // a second segment
        {"velmora://www.velmora.tv/live/" + kRoom.left(20) + "%2F" + kRoom.left(20), ""},
        {"velmora://evil.example/live/" + kRoom, ""},                    // another host
        {"velmora://evil.example/x?u=velmora://www.velmora.tv/live/" + kRoom, ""},
        {"velmora://www.velmora.tv.evil.example/live/" + kRoom, ""},
        {"velmora://user@www.velmora.tv/live/" + kRoom, ""},
        {"http://www.velmora.tv/live/" + kRoom, ""},                      // another scheme
        {"velmora://www.velmora.tv/other/" + kRoom, ""},
        {"wx1234://oauth?code=1", ""},
    };
    RecordingDelegate d;
    for (const Case &c : cases) {
        opened = {};
        // The dispatcher answers true here, so applicationOpenURL's true result comes from it, and
        // each URL, room or not, reaches the dispatcher exactly once.
        opened.dispatcherAnswer = true;
        EXPECT_TRUE(d.applicationOpenURL(QUrl(c.url))) << c.url.toStdString();
        EXPECT_EQ(opened.rooms, c.room.isEmpty() ? QStringList() : QStringList{c.room}) << c.url.toStdString();
        EXPECT_EQ(opened.dispatched, QList<QUrl>{QUrl(c.url)});
    }
    // The dispatcher's answer is the result; the plain entry checks no room.
    opened = {};
    // opened = {} sets the dispatcher's answer back to false, so both entries return false;
    // applicationOpenURL still opens the room, applicationHandleOpenURL opens none, and both hand
    // the URL to the dispatcher, giving two dispatched URLs.
    EXPECT_FALSE(d.applicationOpenURL(QUrl(good)));
    EXPECT_FALSE(d.applicationHandleOpenURL(QUrl(good)));
    EXPECT_EQ(opened.rooms, QStringList{kRoom});
    EXPECT_EQ(opened.dispatched.size(), 2);
}

// A room URL whose id no room can have says so on the screen in front; other URLs stay quiet.
TEST_F(UiStartup, RoomURLWithAnImpossibleIdSaysTheRoomDoesNotExist)
{
    core::Bundle::set("webHost", "www.velmora.tv");
    RecordingDelegate d;
    // Presenting a second controller over the root makes front the controller on top, and the tip
    // must appear there rather than on the root.
    auto *screen = new ui::ViewController;
    d.window()->setRootViewController(screen);
    d.window()->makeKeyAndVisible();
    auto *front = new ui::ViewController;
    screen->presentViewController(front, false);
    // Reads the label of the progress HUD on front, or gives an empty string when no HUD is
    // showing.
    auto tip = [front] {
        ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(front);
        return hud && hud->isShowing() ? hud->labelText() : QString();
    };
    // Ids no room can have: a short word, an empty id, 31 characters, an id with an extra segment
    // and one with an encoded slash.
    for (const QString &id : QStringList{"room4", "", kRoom.left(31), kRoom + "/extra", kRoom.left(20) + "%2F" + kRoom.left(20)}) {
        opened = {};
        d.applicationOpenURL(QUrl("velmora://www.velmora.tv/live/" + id));
        EXPECT_TRUE(opened.rooms.isEmpty()) << id.toStdString();
        EXPECT_EQ(opened.dispatched.size(), 1) << "still offered to the dispatcher";
        EXPECT_EQ(tip(), QString::fromUtf8("直播间不存在")) << id.toStdString();
        // Moving the clock 2.5 s, past the tip's 2 s, hides it before the next id, so each id's
        // tip is checked afresh.
        core::Scheduler::shared().advance(2.5);
        EXPECT_EQ(tip(), QString()) << "a tip of 2 s";
    }
    // Another host, another path, a URL that is not a room URL and a well-formed room URL show no
    // tip.
    for (const QString &url : QStringList{"velmora://evil.example/live/room4", "velmora://www.velmora.tv/other/room4",
                              "wx1234://oauth?code=1", "velmora://www.velmora.tv/live/" + kRoom}) {
        d.applicationOpenURL(QUrl(url));
        EXPECT_EQ(tip(), QString()) << url.toStdString();
    }
}

TEST_F(UiStartup, LaunchPayloadAndURLWaitForTheMainScreen)
{
    // First start: the guide is up, so the payload waits for the tab bar.
    RecordingDelegate d;
    // The push and the URL both name kRoom; on a first start the guide is showing, so the delegate
    // holds both instead of opening them.
    LaunchOptions options;
    options.remoteNotification = {{"pushType", 1}, {"roomId", kRoom}};
    options.url = QUrl("velmora://" + core::Bundle::webHost() + "/live/" + kRoom);
    launch(d, options);
    EXPECT_TRUE(opened.rooms.isEmpty());
    EXPECT_TRUE(d.hasPendingLaunch());

    auto *guide = qobject_cast<BaseGuldePageViewController *>(d.window()->rootViewController());
    ASSERT_TRUE(guide);
    // The third guide panel holds the button that leaves the guide; tapping it and running the
    // fade puts the tab bar in as root, which releases the held launch.
    auto *guidePage = guide->view()->findChild<GuidePage *>();
    ASSERT_TRUE(guidePage && guidePage->three());
    GuidePanelView *page = guidePage->three();
    page->button()->sendActions(ui::ControlEvent::TouchUpInside);
    core::Scheduler::shared().advance(GuidePanelView::kFadeDuration);
    EXPECT_TRUE(qobject_cast<MainTabBarController *>(d.window()->rootViewController()));
    // The held push opens before the held URL, and apsJump runs only once.
    EXPECT_EQ(opened.rooms, (QStringList{kRoom, kRoom})); // the push, then the URL
    EXPECT_FALSE(d.hasPendingLaunch());
    EXPECT_EQ(d.steps.filter("push:").size(), 1);
}

TEST(CrashReporter, FatalSignalWritesAReportWithTheBacktrace)
{
    // The report folder is emptied first, so exactly one report file can be counted after the
    // crash.
    const QString folder = QDir(sdk::CrashReporter::reportFolder()).absolutePath();
    QDir(folder).removeRecursively();
    // The crash happens in a forked child so the test process survives; the child starts the
    // reporter and raises SIGSEGV.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sdk::CrashReporter::start("key");
        raise(SIGSEGV);
        _exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must still end by SIGSEGV, so the reporter writes its report and the signal still
    // ends the process.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const QStringList reports = QDir(folder).entryList({"crash-*.txt"}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile f(QDir(folder).filePath(reports.first()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The report starts with the signal's number and name, holds a backtrace section and runs to
    // more than three lines.
    EXPECT_TRUE(text.startsWith("signal 11 (SIGSEGV)")) << text.toStdString();
    EXPECT_TRUE(text.contains("backtrace:"));
    EXPECT_GT(text.count('\n'), 3);
}

TEST(AppEntry, CommandLine)
{
    // An argument after -- is taken as the launch URL, with no problems recorded.
    const ui::LaunchRequest url = ui::AppEntry::parse({"--", "velmora://www.velmora.tv/live/" + kRoom});
    EXPECT_EQ(url.url, QUrl("velmora://www.velmora.tv/live/" + kRoom));
    EXPECT_TRUE(url.problems.isEmpty());

    // --push takes a JSON object, which becomes the push payload.
    const ui::LaunchRequest push = ui::AppEntry::parse({"--push", R"({"pushType":1,"roomId":"abc"})"});
    EXPECT_EQ(push.push.value("pushType").toInt(), 1);
    EXPECT_EQ(push.push.value("roomId").toString(), "abc");

    // A JSON array, broken JSON, --push with no value, text that is not a URL and an unknown
    // option each give an empty request with at least one problem.
    for (const QStringList &bad : {QStringList{"--push", "[1,2]"}, QStringList{"--push", "{nope"}, QStringList{"--push"},
                                   QStringList{"not a url"}, QStringList{"--frobnicate"}}) {
        const ui::LaunchRequest r = ui::AppEntry::parse(bad);
        EXPECT_TRUE(r.isEmpty()) << bad.join(' ').toStdString();
        EXPECT_FALSE(r.problems.isEmpty());
    }
    // The configuration options are consumed before: --api-host still works beside a URL.
    const QStringList rest = core::Bundle::applyOverrides({"--api-host", "127.0.0.1:9", "--", "velmora://h/live/x"});
    // applyOverrides consumes --api-host and its value and returns the remaining arguments, which
    // parse still reads as a URL.
    EXPECT_EQ(core::Bundle::apiHost(), "127.0.0.1:9");
    EXPECT_EQ(ui::AppEntry::parse(rest).url, QUrl("velmora://h/live/x"));

    ui::LaunchRequest back;
    // A request survives toJson and fromJson unchanged; fromJson rejects an object with an unknown
    // key and a top-level array.
    EXPECT_TRUE(ui::LaunchRequest::fromJson(push.toJson(), &back));
    EXPECT_EQ(back.push, push.push);
    EXPECT_FALSE(ui::LaunchRequest::fromJson(R"({"url":"x","run":"rm -rf"})", &back));
    EXPECT_FALSE(ui::LaunchRequest::fromJson("[]", &back));
}

TEST(AppEntry, SecondStartHandsItsRequestToTheRunningClient)
{
    // The first listener on the default name takes it, and a second listener on the same name
    // fails while the first is listening.
    const QString name = ui::AppEntry::defaultServerName();
    ui::AppEntry running;
    ASSERT_TRUE(running.listen(name));
    QList<ui::LaunchRequest> received;
    QObject::connect(&running, &ui::AppEntry::requestReceived, [&](const ui::LaunchRequest &r) { received << r; });

    // A second listener on the same name refuses: a client already runs there.
    ui::AppEntry second;
    EXPECT_FALSE(second.listen(name));

    ui::LaunchRequest request;
    request.url = QUrl("velmora://www.velmora.tv/live/" + kRoom);
    request.push = {{"pushType", 2}, {"roomId", "https://www.velmora.tv/n"}};
    std::atomic<int> answer{-1};
    // sendToRunning waits for its answer, so it runs on its own thread while the test thread waits
    // until the sender has answered and the running side has emitted requestReceived.
    std::thread client([&] { answer = ui::AppEntry::sendToRunning(request, name) ? 1 : 0; });
    const bool done = testsupport::waitUntil([&] { return answer >= 0 && !received.isEmpty(); });
    client.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(received.first().url, request.url);
    EXPECT_EQ(received.first().push, request.push);

    // Nobody there: the start goes on as the first one; a dead socket file is taken over.
    running.close();
    // With no listener, sendToRunning, given a limit of 300, returns false, and the second
    // AppEntry can now take the name.
    EXPECT_FALSE(ui::AppEntry::sendToRunning(request, name, 300));
    EXPECT_TRUE(second.listen(name));
}

} // namespace
