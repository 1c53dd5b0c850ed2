// Settings, feedback and about: the local rules without a service, then push, logout and
// feedback against the local service with a seed account.
#include "account/AccountScenes.h"
#include "account/SettingsPages.h"
#include "app/api/AppAPIHelper.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Keychain.h"
#include "platform/core/Scheduler.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Variant.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/SignIn.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Returns the HUD's label text only while the HUD is showing, and an empty string otherwise, so
// tests that compare against QString() are checking that no tip is visible.
QString tipOf(ui::ViewController *vc)
{
    ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(vc);
    return hud && hud->isShowing() ? hud->labelText() : QString();
}

// Returns the newest of the visible alerts, or null when none is up. Callers that press a button
// on it without a check rely on an earlier step having just shown one.
ui::AlertView *lastAlert()
{
    const auto alerts = ui::AlertView::visibleAlerts();
    return alerts.isEmpty() ? nullptr : alerts.last();
}

// Every test starts signed out, with an in-memory keychain, and with apiHost pointing at a local
// port that the tests treat as down. A test that needs the service must set the host back itself
// or go through PeerSettings.
class SettingsFixture : public testing::Test {
protected:
    void SetUp() override
    {
        account::registerScenes();
        core::Keychain::useInMemoryStore(true);
        core::Keychain::resetForTests();
        CurrentUserHelper::resetForTests();
        core::Bundle::set(QStringLiteral("apiHost"), QStringLiteral("127.0.0.1:9"));
        opened.clear();
        // Records each URL the app asks to open and reports success, so no real browser starts and
        // tests can count the attempts in opened.
        ui::Application::shared().setURLOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    // Dismissing alerts, logging out and installing a fresh root controller keep the next test
    // from finding this test's alerts, session or navigation stack.
    void TearDown() override
    {
        for (ui::AlertView *a : ui::AlertView::visibleAlerts())
            a->dismiss();
        CurrentUserHelper::shared().logout();
        ui::Application::shared().setURLOpener({});
        ui::Application::shared().setRootViewController(new ui::ViewController);
    }
    // Each call builds a new navigation controller around a blank root and makes it the window's
    // root. Calling show twice in one test replaces the earlier stack instead of pushing onto it.
    // layoutIfNeeded runs before the test reads any frames or labels.
    template <typename T>
    T *show()
    {
        auto *vc = new T;
        nav = new ui::NavigationController(new ui::ViewController);
        ui::Application::shared().setRootViewController(nav);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
        nav->pushViewController(vc, false);
        vc->view()->layoutIfNeeded();
        return vc;
    }
    // Waits until the label leaves its placeholder text. The ASSERT only returns from this helper,
    // so the calling test goes on to its own checks even after a timeout.
    static void waitForLabel(ui::Label *label, const QString &not_)
    {
        ASSERT_TRUE(testsupport::waitUntil([&] { return label->text() != not_; }));
    }

    // QPointer becomes null if the navigation controller is deleted, for example when TearDown
    // replaces the root.
    QPointer<ui::NavigationController> nav;
    QList<QUrl> opened;
};

} // namespace

using UiSettings = SettingsFixture;

TEST_F(UiSettings, CacheSizeText)
{
    // 1572864 bytes is 1.5 × 1048576, giving "1.50 M". One byte rounds to "0.00 M", but zero bytes
    // gives "0 M", so zero takes a different format.
    const QList<std::pair<qint64, QString>> cases = {
        {0, QStringLiteral("0 M")}, {1572864, QStringLiteral("1.50 M")}, {1, QStringLiteral("0.00 M")},
        {10485760, QStringLiteral("10.00 M")}};
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(SetTableViewController::cacheSizeText(bytes), text) << bytes;
}

TEST_F(UiSettings, CacheIsMeasuredAndClearedOnlyAfterConfirmAndHalfASecond)
{
    net::ImageCache::shared().clearDisk();
    core::Scheduler::shared().advance(0);
    // Writes a 1.5 MiB file at the path the image cache uses for this key, so the screen should
    // measure exactly "1.50 M".
    QFile f(net::ImageCache::shared().defaultCachePathForKey(QStringLiteral("http://127.0.0.1/sample.png")));
    QDir().mkpath(QFileInfo(f).path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1572864, 'x'));
    f.close();

    auto *vc = show<SetTableViewController>();
    EXPECT_EQ(vc->cacheL()->text(), QStringLiteral("读取中..."));
    waitForLabel(vc->cacheL(), QStringLiteral("读取中..."));
    EXPECT_EQ(vc->cacheL()->text(), QStringLiteral("1.50 M"));
    EXPECT_EQ(vc->loginL()->text(), QStringLiteral("登录"));

    // Section 1, row 0 is the clear-cache row. In this alert, button 0 cancels, and a full second
    // later the file must still exist.
    vc->tableView()->tapRowAtIndexPath({1, 0});
    ui::AlertView *alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), QStringLiteral("确定要清理缓存?"));
    alert->pressButton(0); // 取消
    core::Scheduler::shared().advance(1.0);
    EXPECT_TRUE(f.exists());

    vc->tableView()->tapRowAtIndexPath({1, 0});
    lastAlert()->pressButton(1); // 确定
    EXPECT_EQ(tipOf(vc), QStringLiteral("清理缓存中..."));
    // The tip appears as soon as the user confirms, but deletion waits half a second: the file is
    // still there at 0.4 s and gone at 0.5 s.
    core::Scheduler::shared().advance(0.4);
    EXPECT_TRUE(f.exists());
    core::Scheduler::shared().advance(0.1);
    EXPECT_EQ(tipOf(vc), QStringLiteral("清理缓存完成"));
    EXPECT_FALSE(f.exists());
    // The size label is measured again by scheduled work, so each poll advances the scheduler by
    // zero to let that work run.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        core::Scheduler::shared().advance(0);
        return vc->cacheL()->text() == QStringLiteral("0 M");
    }));
}

TEST_F(UiSettings, PushSwitchSignedOutOpensLoginAndFlipsBack)
{
    auto *vc = show<SetTableViewController>();
    // With no "isON" key stored, the switch starts on. Turning it off while signed out flips it
    // back, writes nothing and presents the login screen.
    EXPECT_TRUE(vc->msgIsOpenSwith()->isOn()); // "isON" missing
    vc->msgIsOpenSwith()->setOn(false);
    vc->msgIsOpenSwith()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(vc->msgIsOpenSwith()->isOn());
    EXPECT_FALSE(core::UserDefaults::standard().contains(QStringLiteral("isON")));
    EXPECT_TRUE(vc->presentedViewController() || nav->presentedViewController());
}

TEST_F(UiSettings, StoreRowOpensOnlyWebAddresses)
{
    auto *vc = show<SetTableViewController>();
    // Section 1, row 2 opens the store address. The default address is https. A file: address is
    // refused without calling the opener, so the count stays at 1, while plain http is accepted.
    vc->tableView()->tapRowAtIndexPath({1, 2});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("https"));

    core::Bundle::set(QStringLiteral("appStoreURL"), QStringLiteral("file:///etc/passwd"));
    vc->tableView()->tapRowAtIndexPath({1, 2});
    EXPECT_EQ(opened.size(), 1);
    core::Bundle::set(QStringLiteral("appStoreURL"), QStringLiteral("http://store.example/app"));
    vc->tableView()->tapRowAtIndexPath({1, 2});
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last(), QUrl(QStringLiteral("http://store.example/app")));
    EXPECT_EQ(tipOf(vc), QString());

    // No browser takes the address: the user is told, not only the console.
    ui::Application::shared().setURLOpener([this](const QUrl &url) {
        opened << url;
        return false;
    });
    vc->tableView()->tapRowAtIndexPath({1, 2});
    EXPECT_EQ(opened.size(), 3);
    EXPECT_EQ(tipOf(vc), QStringLiteral("没有可用的浏览器，无法打开评分页面"));
}

TEST_F(UiSettings, FeedbackRefusesEmptyTextAndEndsEditingOnLineBreak)
{
    auto *vc = show<FeedbackTableViewController>();
    EXPECT_FALSE(vc->placeholderL()->isHidden());
    // The placeholder sits at (8, 2) and is 42 high. Its width is the application frame's width
    // minus 56, so on a 375-wide frame it is 319.
    EXPECT_EQ(vc->placeholderL()->frame(), QRectF(8, 2, ui::Screen::main().applicationFrame().width() - 56, 42));
    vc->didActionAdviceSubmit();
    EXPECT_EQ(tipOf(vc), QStringLiteral("请输入意见反馈内容"));

    vc->adviceTV()->setText(QStringLiteral("卡顿"));
    vc->textViewDidChange(vc->adviceTV());
    EXPECT_TRUE(vc->placeholderL()->isHidden());
    vc->adviceTV()->becomeFirstResponder();
    // A lone line break is refused and ends editing, which acts as a "done" key. Longer text that
    // contains a break, such as a paste, is still accepted.
    EXPECT_FALSE(vc->textViewShouldChangeTextInRange(vc->adviceTV(), 2, 0, QStringLiteral("\n")));
    EXPECT_FALSE(vc->adviceTV()->isFirstResponder());
    EXPECT_TRUE(vc->textViewShouldChangeTextInRange(vc->adviceTV(), 2, 0, QStringLiteral("a\nb")));
}

TEST_F(UiSettings, AboutShowsTheVersion)
{
    core::Bundle::set(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.3.1"));
    auto *vc = show<AboutUsViewController>();
    // The label prefixes the bundle's short version string with "当前版本V ".
    EXPECT_EQ(vc->versionL()->text(), QStringLiteral("当前版本V 2.3.1"));
}

// The about page's logo on screen is the whole image at its own proportions, centred in its box.
TEST_F(UiSettings, AboutLogoIsWholeAndUndistorted)
{
    auto *vc = show<AboutUsViewController>();
    ui::ImageView *logo = vc->logoIV();
    ASSERT_TRUE(logo);
    const QImage image = logo->image();
    ASSERT_FALSE(image.isNull());
    const QImage shot = vc->view()->grab(logo->frame().toRect()).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(shot.isNull());

    // What it must look like: the screen's background, the image scaled to fit and centred.
    QImage expected(shot.size(), QImage::Format_ARGB32);
    // The background colour is sampled at view point (2, 2), which is assumed to lie outside the
    // logo's frame.
    expected.fill(vc->view()->grab(QRect(2, 2, 1, 1)).toImage().pixelColor(0, 0));
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is fitted inside the box while keeping its proportions. For example, a 200×100
        // image in a 100×100 box becomes 100×50, drawn 25 px from the top.
        const QSizeF fit = QSizeF(image.size()).scaled(QSizeF(shot.size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((shot.width() - fit.width()) / 2, (shot.height() - fit.height()) / 2), fit), image);
    }
    double diff = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor a = shot.pixelColor(x, y), b = expected.pixelColor(x, y);
            diff += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
    }
    // The summed channel differences are divided by three channels times the pixel count, giving a
    // mean on the 0–255 scale. The limit of 6 leaves room for smoothing differences while still
    // catching a stretched or cropped logo.
    diff /= 3.0 * shot.width() * shot.height();
    EXPECT_LT(diff, 6.0) << "mean difference per channel " << diff;
}

// Each test resets the shared local service through its test route, then signs in with the first
// seed account. The base SetUp has already set the unreachable host, so this class's SetUp must
// leave the service host in place; hook and requestsTo go through that same service.
class PeerSettings : public testsupport::ServiceSuite<SettingsFixture> {
protected:
    void SetUp() override
    {
        ServiceSuite::SetUp();
        hook(QStringLiteral("/test/reset"));
        ASSERT_TRUE(testsupport::signInFirst());
    }
    static QJsonObject hook(const QString &path) { return service->testRoute(path); }
    static QList<QJsonObject> requestsTo(const QString &path) { return service->requestsTo(path); }
};

TEST_F(PeerSettings, PushSwitchIsStoredAndSent)
{
    auto *vc = show<SetTableViewController>();
    EXPECT_EQ(vc->loginL()->text(), QStringLiteral("退出登录"));
    vc->msgIsOpenSwith()->setOn(false);
    vc->msgIsOpenSwith()->sendActions(ui::ControlEvent::TouchUpInside);
    // Switching off stores "isON" as 1 and sends on="0". A new settings screen then reads the
    // stored value and starts with the switch off.
    EXPECT_EQ(core::UserDefaults::standard().value(QStringLiteral("isON")).toInt(), 1);
    EXPECT_EQ(tipOf(vc), QStringLiteral("关闭消息通知"));
    ASSERT_TRUE(testsupport::waitUntil([] { return !requestsTo(QStringLiteral("/mobile/settings/push.html")).isEmpty(); }));
    EXPECT_EQ(requestsTo(QStringLiteral("/mobile/settings/push.html")).last().value(QStringLiteral("on")).toString(),
              QStringLiteral("0"));

    // A new screen reads the stored choice.
    auto *again = show<SetTableViewController>();
    EXPECT_FALSE(again->msgIsOpenSwith()->isOn());
}

TEST_F(PeerSettings, LogoutAfterConfirmationFollowsTheBroadcast)
{
    auto *vc = show<SetTableViewController>();
    vc->didActionOutLogin();
    ui::AlertView *alert = lastAlert();
    ASSERT_TRUE(alert);
    // In the logout alert, button 0 confirms and button 1 cancels, the reverse of the clear-cache
    // alert's order.
    EXPECT_EQ(alert->buttonTitle(0), QStringLiteral("确定"));
    alert->pressButton(1); // 取消
    EXPECT_TRUE(CurrentUserHelper::shared().isLogin());

    vc->didActionOutLogin();
    lastAlert()->pressButton(0);
    ASSERT_TRUE(testsupport::waitUntil([] { return !CurrentUserHelper::shared().isLogin(); }));
    EXPECT_EQ(vc->loginL()->text(), QStringLiteral("登录"));
    EXPECT_EQ(tipOf(vc), QStringLiteral("退出成功"));
    EXPECT_EQ(requestsTo(QStringLiteral("/mobile/settings/logout.html")).size(), 1);
}

TEST_F(PeerSettings, ALogoutAnsweredAfterTheScreenClosedStillSignsOut)
{
    QPointer<SetTableViewController> vc = show<SetTableViewController>();
    vc->didActionOutLogin();
    lastAlert()->pressButton(0);
    // The viewer leaves Settings before the service answers.
    nav->popViewController(false);
    // Flushes any deleteLater from the pop first. If that already destroyed the screen, the
    // QPointer is null and the delete that follows does nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete vc.data();
    ASSERT_FALSE(vc);
    ASSERT_TRUE(CurrentUserHelper::shared().isLogin()) << "the reply has not come yet";

    ASSERT_TRUE(testsupport::waitUntil([] { return !CurrentUserHelper::shared().isLogin(); }));
    // With the screen gone, the success tip appears on whatever controller is now on top.
    EXPECT_EQ(tipOf(ui::Application::shared().topViewController()), QStringLiteral("退出成功"));
    EXPECT_EQ(requestsTo(QStringLiteral("/mobile/settings/logout.html")).size(), 1);
}

TEST_F(PeerSettings, FailedLogoutSaysSoAndALostSignInEndsThroughTheErrorPolicy)
{
    auto *vc = show<SetTableViewController>();
    core::Bundle::set(QStringLiteral("apiHost"), QStringLiteral("127.0.0.1:9")); // the service is down
    vc->didActionOutLogin();
    lastAlert()->pressButton(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !tipOf(vc).isEmpty(); }));
    EXPECT_EQ(tipOf(vc), QStringLiteral("网络异常"));
    EXPECT_TRUE(CurrentUserHelper::shared().isLogin()) << "still signed in";
    EXPECT_EQ(vc->loginL()->text(), QStringLiteral("退出登录"));

    // The service forgot this sign-in: the error policy asks, then signs out.
    core::Bundle::set(QStringLiteral("apiHost"), service->hostPort());
    // Logs out directly through the API so that the service forgets this sign-in while the app
    // still believes it is signed in.
    bool gone = false;
    AppAPIHelper::shared().getMyAndUserAPI()->logoutWithComplete([&](const QVariant &) { gone = true; },
                                                                [&](const AppError &) {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return gone; }));
    // Moves the scheduler forward two seconds so timed work from the earlier failure has run
    // before the next logout is tried.
    core::Scheduler::shared().advance(2.0);
    vc->didActionOutLogin();
    lastAlert()->pressButton(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return lastAlert() != nullptr; }));
    ui::AlertView *lost = lastAlert();
    EXPECT_EQ(lost->message(), QStringLiteral("账号在另一处设备登录"));
    // Choosing the error policy's cancel button is what ends the local sign-in here; the settings
    // row then reads "登录" again.
    lost->pressButton(lost->cancelButtonIndex());
    EXPECT_FALSE(CurrentUserHelper::shared().isLogin());
    EXPECT_EQ(vc->loginL()->text(), QStringLiteral("登录"));
}

TEST_F(PeerSettings, FeedbackIsSentAsTypedAndTheFormCloses)
{
    auto *vc = show<FeedbackTableViewController>();
    // One blank is content: it goes out (the service refuses it, and says why).
    vc->adviceTV()->setText(QStringLiteral(" "));
    vc->didActionAdviceSubmit();
    EXPECT_EQ(tipOf(vc), QStringLiteral("提交中..."));
    ASSERT_TRUE(testsupport::waitUntil([&] { return tipOf(vc) != QStringLiteral("提交中..."); }));
    EXPECT_EQ(requestsTo(QStringLiteral("/mobile/settings/gamesuggest.html")).last().value(QStringLiteral("note")).toString(),
              QStringLiteral(" "));
    EXPECT_EQ(vc->adviceTV()->text(), QStringLiteral(" "));

    // The form may be deleted once it closes after success, so its identity is kept through a
    // QPointer. One second after the success tip, it must no longer be on top.
    QPointer<FeedbackTableViewController> weak(vc);
    vc->adviceTV()->setText(QStringLiteral("  直播偶尔卡顿 "));
    vc->didActionAdviceSubmit();
    ASSERT_TRUE(testsupport::waitUntil([&] { return tipOf(vc) == QStringLiteral("反馈提交成功"); }));
    EXPECT_EQ(requestsTo(QStringLiteral("/mobile/settings/gamesuggest.html")).last().value(QStringLiteral("note")).toString(),
              QStringLiteral("  直播偶尔卡顿 "));
    EXPECT_EQ(nav->topViewController(), vc);
    core::Scheduler::shared().advance(1.0);
    EXPECT_NE(nav->topViewController(), weak.data());
}
