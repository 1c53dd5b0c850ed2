// The in-app web page against the local service: titles, the loader and its 10-second limit,
// back in the page before leaving, the keys it is opened with, and the one rule that adds the
// token to a link (only for the service's own hosts: its API host and its web host).
#include "app/web/WebViewController.h"

#include "app/models/UserModels.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/Hud.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Registry.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "tests/support/PageServer.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// Under AddressSanitizer every allocation goes through its own allocator and quarantine, the
// engine's included (a page's history of long addresses is copied in large blocks): times there
// say nothing of the client's, so the window's bounds are checked in the normal build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTimedBuild = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kTimedBuild = false;
#else
constexpr bool kTimedBuild = true;
#endif
#else
constexpr bool kTimedBuild = true;
#endif

TEST(WebPageToken, OnlyTheServicesOwnHostsGetTheToken)
{
    core::Bundle::set(QStringLiteral("webHost"), QStringLiteral("www.velmora.tv"));
    core::Bundle::set(QStringLiteral("apiHost"), QStringLiteral("127.0.0.1:8123"));
    const struct {
        const char *link, *expected;
    } cases[] = {
        {"http://127.0.0.1:8123/web/activity.html", "http://127.0.0.1:8123/web/activity.html?token=t%2B1"},
        {"https://127.0.0.1:8123/a?x=1", "https://127.0.0.1:8123/a?x=1&token=t%2B1"},
        // The web host's pages (activity pages of the banners) know the user too.
        {"http://www.velmora.tv/web/a.html", "http://www.velmora.tv/web/a.html?token=t%2B1"},
        {"https://WWW.velmora.tv/a?x=1", "https://WWW.velmora.tv/a?x=1&token=t%2B1"},
        {"http://www.velmora.tv:8080/a", "http://www.velmora.tv:8080/a"},
        {"http://www.velmora.tv.evil.com/a", "http://www.velmora.tv.evil.com/a"},
        {"http://evil.com/?www.velmora.tv", "http://evil.com/?www.velmora.tv"},
        {"http://www.velmora.tv@evil.com/a", "http://www.velmora.tv@evil.com/a"},
        {"http://velmora.tv/a", "http://velmora.tv/a"},
        {"http://127.0.0.1:9999/web/activity.html", "http://127.0.0.1:9999/web/activity.html"},
        {"http://127.0.0.1/web/activity.html", "http://127.0.0.1/web/activity.html"},
        {"http://127.0.0.1.evil.com:8123/a", "http://127.0.0.1.evil.com:8123/a"},
        {"http://evil.com/?127.0.0.1:8123", "http://evil.com/?127.0.0.1:8123"},
        {"http://127.0.0.1:8123@evil.com/a", "http://127.0.0.1:8123@evil.com/a"},
        {"ftp://127.0.0.1:8123/a", "ftp://127.0.0.1:8123/a"},
        {"/web/activity.html", "/web/activity.html"},
        // The token goes in the query, never after the fragment (which scripts read and which
        // never reaches the server).
        {"http://127.0.0.1:8123/web/a.html#rules", "http://127.0.0.1:8123/web/a.html?token=t%2B1#rules"},
        {"http://127.0.0.1:8123/a?x=1#s?y=2&z#w", "http://127.0.0.1:8123/a?x=1&token=t%2B1#s?y=2&z#w"},
        {"http://127.0.0.1:8123/a#", "http://127.0.0.1:8123/a?token=t%2B1#"},
        {"http://127.0.0.1:8123#top", "http://127.0.0.1:8123?token=t%2B1#top"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WebViewController::urlByAppendingToken(QString::fromUtf8(c.link), QStringLiteral("t+1")),
                  QString::fromUtf8(c.expected))
            << c.link;
    const QString own = QStringLiteral("http://127.0.0.1:8123/a");
    EXPECT_EQ(WebViewController::urlByAppendingToken(own, QString()), own) << "no token, nothing appended";

    // Other values go with the token in one query, or alone where the token may not go.
    const QVariantMap stamp{{QStringLiteral("timestamp"), QStringLiteral("1768471200")}};
    EXPECT_EQ(WebViewController::urlByAppendingToken(own, QStringLiteral("t"), stamp),
              own + QStringLiteral("?timestamp=1768471200&token=t"));
    EXPECT_EQ(WebViewController::urlByAppendingToken(QStringLiteral("http://cdn.example/p.jpg"), QStringLiteral("t"), stamp),
              QStringLiteral("http://cdn.example/p.jpg?timestamp=1768471200"));
    EXPECT_EQ(WebViewController::urlByAppendingToken(own, QString(), stamp), own + QStringLiteral("?timestamp=1768471200"));
    EXPECT_EQ(WebViewController::urlByAppendingToken(own + QStringLiteral("#f"), QString(), stamp),
              own + QStringLiteral("?timestamp=1768471200#f"));

    // The current user's token, and none while nobody is signed in.
    CurrentUserHelper::resetForTests();
    EXPECT_EQ(WebViewController::urlByAppendingCurrentToken(own), own);
    auto user = QSharedPointer<CurrentUserInfo>::create();
    user->uid = QStringLiteral("7");
    user->token = QStringLiteral("tok/en");
    CurrentUserHelper::shared().login(nullptr, user);
    EXPECT_EQ(WebViewController::urlByAppendingCurrentToken(own), own + QStringLiteral("?token=tok%2Fen"));
    CurrentUserHelper::shared().logout();
    EXPECT_EQ(WebViewController::urlByAppendingCurrentToken(own), own);
}

TEST(WebPageScene, TakesItsAddressAndTitleByKey)
{
    auto *page = qobject_cast<WebViewController *>(ui::Storyboard().instantiate(QStringLiteral("WebViewController")));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->setProperty("url", QStringLiteral("http://127.0.0.1:8123/web/a.html")));
    EXPECT_TRUE(page->setProperty("webTitle", QStringLiteral("活动")));
    EXPECT_EQ(page->url(), QStringLiteral("http://127.0.0.1:8123/web/a.html"));
    EXPECT_EQ(page->webTitle(), QStringLiteral("活动"));
    delete page;
}

// The window with a navigation controller at its root, and web pages pushed on it.
struct PageStack {
    ui::NavigationController *nav = nullptr;

    void start()
    {
        ui::Application::shared().reset();
        nav = new ui::NavigationController(new ui::ViewController);
        ui::Application::shared().setRootViewController(nav);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
    }
    static void stop()
    {
        ui::Application::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    WebViewController *open(const QString &url, const QString &title = QString())
    {
        auto *page = qobject_cast<WebViewController *>(ui::Storyboard().instantiate(QStringLiteral("WebViewController")));
        page->setUrl(url);
        page->setWebTitle(title);
        nav->pushViewController(page, true);
        return page;
    }
};

class PeerWebPage : public testsupport::ServiceSuite<>, protected PageStack {
protected:
    void SetUp() override
    {
        ServiceSuite::SetUp();
        start();
    }
    void TearDown() override { stop(); }
    static bool loaderShowing(WebViewController *page)
    {
        ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(page);
        return hud && hud->isShowing() && hud->mode() == ui::Hud::Indeterminate;
    }
    static QString base() { return service->baseUrl(); }
};

TEST_F(PeerWebPage, OwnTitleOnlyWhenNoneWasGiven)
{
    WebViewController *untitled = open(base() + QStringLiteral("/agreement.html"));
    EXPECT_TRUE(loaderShowing(untitled));
    EXPECT_EQ(QRVUIViewControllerCategory::getProgressHUD(untitled)->labelText(), QStringLiteral("正在加载"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !untitled->webView()->isLoading(); }));
    EXPECT_EQ(untitled->title(), QStringLiteral("注册协议"));
    EXPECT_FALSE(loaderShowing(untitled));

    WebViewController *titled = open(base() + QStringLiteral("/web/activity.html"), QStringLiteral("活动"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !titled->webView()->isLoading(); }));
    EXPECT_EQ(titled->title(), QStringLiteral("活动"));
    EXPECT_EQ(titled->webView()->pageTitle(), QStringLiteral("新春直播季"));
}

TEST_F(PeerWebPage, BackGoesThroughThePageThenCloses)
{
    WebViewController *page = open(base() + QStringLiteral("/agreement.html"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->webView()->isLoading(); }));
    page->webView()->loadRequest(QUrl(base() + QStringLiteral("/web/recruit.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->webView()->isLoading(); }));
    ASSERT_EQ(nav->viewControllers().size(), 2);

    page->viewDidAction(page->webView(), WebViewController::kBackAction, {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->webView()->isLoading(); }));
    EXPECT_EQ(page->webView()->pageTitle(), QStringLiteral("注册协议"));
    EXPECT_EQ(nav->viewControllers().size(), 2);

    page->viewDidAction(page->webView(), WebViewController::kBackAction, {});
    EXPECT_EQ(nav->viewControllers().size(), 1);
}

TEST_F(PeerWebPage, OtherActionsCloseAtOnce)
{
    WebViewController *page = open(base() + QStringLiteral("/agreement.html"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->webView()->isLoading(); }));
    page->webView()->loadRequest(QUrl(base() + QStringLiteral("/web/recruit.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->webView()->isLoading(); }));
    page->viewDidAction(page->webView(), 5, {});
    EXPECT_EQ(nav->viewControllers().size(), 1);
}

TEST_F(PeerWebPage, LoaderGoesAfterTenSecondsAndFailuresShowATip)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    WebViewController *page = open(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    EXPECT_TRUE(loaderShowing(page));
    core::Scheduler::shared().advance(9.9);
    EXPECT_TRUE(loaderShowing(page));
    core::Scheduler::shared().advance(0.1);
    EXPECT_FALSE(loaderShowing(page));

    // An address the page will not open: the tip, and the page stays.
    WebViewController *refused = open(QStringLiteral("velmora://room?id=1"));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(refused);
        return hud && hud->isShowing() && hud->labelText() == QStringLiteral("加载失败");
    }));
    EXPECT_EQ(refused->webView()->request().url, QUrl());
}

// Banner pages of their own server: pages that move themselves, floods of what a script sets.
class UiWebBannerPage : public testing::Test, protected PageStack {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        server.add(QStringLiteral("/landing.html"), "<title>landing</title><p>landed</p>");
        server.add(QStringLiteral("/links.html"), "<title>链接</title><p><a href=\"/landing.html\">活动</a></p>");
        start();
    }
    void TearDown() override { stop(); }
    WebViewController *openPath(const QString &path) { return open(server.url(path)); }
    static bool shows(WebViewController *page, const QString &title)
    {
        return testsupport::waitUntil([&] { return page->webView()->pageTitle() == title && !page->webView()->isLoading(); });
    }
    // A real tap on the page's link to `href`, again while the page has not taken it (a press that
    // came before the page took input).
    static bool tap(WebViewController *page, const QString &href, const QString &title)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            bool done = false, found = false;
            page->webView()->clickLink(QUrl(href), [&](bool f) {
                found = f;
                done = true;
            });
            if (!testsupport::waitUntil([&] { return done; }) || !found)
                return false;
            if (testsupport::waitUntil([&] { return page->webView()->pageTitle() == title && !page->webView()->isLoading(); }, 10000))
                return true;
        }
        return false;
    }

    testsupport::PageServer server;
};

// A banner page that moves on by itself (its script clicks its own link, or sends it elsewhere
// after loading) changes in place; back then leaves the screen, whatever the engine's history
// holds.
TEST_F(UiWebBannerPage, BackLeavesAPageThatMovedItself)
{
    const struct {
        const char *name;
        QByteArray html;
    } pages[] = {
        {"clicks its link after 2 s",
         "<title>banner</title><a id=a href=\"/landing.html\">x</a><script>setTimeout(() => document.getElementById('a').click(), 2000)</script>"},
        {"redirects itself after loading", "<title>banner</title><script>onload = () => setTimeout(() => { location.href = '/landing.html' }, 300)</script>"},
    };
    for (const auto &p : pages) {
        const QString path = QStringLiteral("/banner-%1.html").arg(&p - pages);
        server.add(path, p.html);
        WebViewController *page = openPath(path);
        ASSERT_TRUE(shows(page, QStringLiteral("landing"))) << p.name;
        ASSERT_EQ(nav->viewControllers().size(), 2) << p.name;
        page->viewDidAction(page->webView(), WebViewController::kBackAction, {});
        EXPECT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 1; })) << p.name;
    }
}

// After a real tap, back still returns one page; a page that then shows nothing within the back
// time (its server never answers) is left.
TEST_F(UiWebBannerPage, BackAfterATapReturnsOnePageAndNeverWaitsLong)
{
    WebViewController *page = openPath(QStringLiteral("/links.html"));
    ASSERT_TRUE(shows(page, QStringLiteral("链接")));
    ASSERT_TRUE(tap(page, QStringLiteral("/landing.html"), QStringLiteral("landing")));
    page->viewDidAction(page->webView(), WebViewController::kBackAction, {});
    ASSERT_TRUE(shows(page, QStringLiteral("链接")));
    core::Scheduler::shared().advance(WebViewController::kBackLoadTime);
    EXPECT_EQ(nav->viewControllers().size(), 2);
    page->viewDidAction(page->webView(), WebViewController::kBackAction, {});
    EXPECT_EQ(nav->viewControllers().size(), 1);

    page = openPath(QStringLiteral("/links.html"));
    ASSERT_TRUE(shows(page, QStringLiteral("链接")));
    ASSERT_TRUE(tap(page, QStringLiteral("/landing.html"), QStringLiteral("landing")));
    server.addSilent(QStringLiteral("/links.html"));
    const int hits = server.hits(QStringLiteral("/links.html"));
    page->viewDidAction(page->webView(), WebViewController::kBackAction, {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits(QStringLiteral("/links.html")) > hits; }));
    core::Scheduler::shared().advance(WebViewController::kBackLoadTime - 0.1);
    EXPECT_EQ(nav->viewControllers().size(), 2);
    core::Scheduler::shared().advance(0.1);
    EXPECT_EQ(nav->viewControllers().size(), 1);
}

// Time the calling thread has run, in microseconds.
qint64 threadMicroseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// This process's standard error, caught in a file while it lives.
class CaughtStandardError {
public:
    CaughtStandardError()
    {
        std::fflush(stderr);
        if (m_file.open()) {
            m_saved = ::dup(2);
            ::dup2(m_file.handle(), 2);
        }
    }
    ~CaughtStandardError() { restore(); }
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// What a page's script sets as often as it likes (a title of a megabyte, or of 64 KB ten times a
// millisecond, its address, its icon) and what it writes to its console never hold the window, nor
// reach standard error, then or when the page is left.
TEST_F(UiWebBannerPage, FloodsOfTitlesAndConsoleNeverHoldTheWindow)
{
    const struct {
        const char *name;
        QByteArray html;
    } pages[] = {
        {"1 MB titles every ms", "<script>const big = 'x'.repeat(1 << 20); document.title = big; let n = 0;"
                                 "const t = setInterval(() => { document.title = big + n;"
                                 " if (++n === 300) { clearInterval(t); fetch('/done-0') } }, 1)</script>"},
        {"64 KB titles ten times a ms", "<script>const big = 'y'.repeat(1 << 16); document.title = big; let n = 0;"
                                        "const t = setInterval(() => { for (let k = 0; k < 10; ++k) document.title = big + n + k;"
                                        " if (++n === 300) { clearInterval(t); fetch('/done-1') } }, 1)</script>"},
        {"console.error flood", "<title>console</title><script>let n = 0;"
                                "const t = setInterval(() => { for (let k = 0; k < 100; ++k) console.error('flood-of-errors ' + 'e'.repeat(200) + n);"
                                " if (++n === 300) { clearInterval(t); fetch('/done-2') } }, 1)</script>"},
        {"64 KB addresses ten times a ms", "<title>url</title><script>const big = 'z'.repeat(1 << 16); let n = 0;"
                                           "const t = setInterval(() => { for (let k = 0; k < 10; ++k) location.hash = big + n + k;"
                                           " if (++n === 300) { clearInterval(t); fetch('/done-3') } }, 1)</script>"},
        // The engine copies every entry of the history the page left behind at each later navigation.
        {"a plain page after them", "<title>plain</title><script>onload = () => fetch('/done-4')</script>"},
        {"a new icon every ms", "<title>icon</title><link id=i rel=icon href=\"/icon-0.png\"><script>let n = 0;"
                                "const t = setInterval(() => { document.getElementById('i').href = '/icon-' + n + '.png?' + 'q'.repeat(1 << 15);"
                                " if (++n === 300) { clearInterval(t); fetch('/done-5') } }, 1)</script>"},
    };
    // The engine's own start (with the first page) is not a page's doing.
    WebViewController *page = openPath(QStringLiteral("/links.html"));
    ASSERT_TRUE(shows(page, QStringLiteral("链接")));
    QElapsedTimer clock;
    clock.start();
    for (const auto &p : pages) {
        const int i = int(&p - pages);
        server.add(QStringLiteral("/flood-%1.html").arg(i), p.html);
        const QString done = QStringLiteral("/done-%1").arg(i);
        CaughtStandardError caught;
        // waitUntil looks at least every 10 ms while the loop is free: a late look is a held loop.
        // What the window's thread itself spent between two looks is what held it; on a busy
        // machine the time it waited for a core comes on top.
        qint64 worst = 0, worstWork = 0, last = clock.elapsed(), lastWork = threadMicroseconds();
        const auto turned = [&] {
            const qint64 now = clock.elapsed(), work = threadMicroseconds();
            worst = std::max(worst, now - last);
            worstWork = std::max(worstWork, work - lastWork);
            last = now;
            lastWork = work;
        };
        page->webView()->loadRequest(QUrl(server.url(QStringLiteral("/flood-%1.html").arg(i))));
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                turned();
                return server.hits(done) > 0;
            },
            120000))
            << p.name;
        const QByteArray err = caught.text();
        std::printf("%-32s longest turn of the window's loop %lld ms (its own work %lld ms), %lld bytes on standard error\n",
                    p.name, static_cast<long long>(worst), static_cast<long long>(worstWork / 1000),
                    static_cast<long long>(err.size()));
        if (kTimedBuild) {
            EXPECT_LT(worstWork, 30000) << p.name;
            EXPECT_LT(worst, 1000) << p.name;
        }
        EXPECT_FALSE(err.contains("flood-of-errors")) << p.name;
        EXPECT_LT(err.size(), 4096) << p.name << err.left(2000).toStdString();
        EXPECT_LE(page->title().size(), ui::WebView::kMaxTitleLength) << p.name;
    }
}

// The process's first page starts the browser engine, which holds the window for a while: the
// screen's loader is drawn before that (in a fresh process, the child below).
TEST(UiWebFirstBannerPage, TheLoaderIsDrawnBeforeTheEngineStarts)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("VELMORA_WEB_FIRST_CHILD"), QStringLiteral("1"));
    QByteArray out;
    EXPECT_TRUE(testsupport::runTestChild(QStringLiteral("FirstWebPageChild.*"), env, &out)) << out.toStdString();
}

TEST(FirstWebPageChild, TheLoaderBeforeTheEngine)
{
    if (qEnvironmentVariableIsEmpty("VELMORA_WEB_FIRST_CHILD"))
        GTEST_SKIP() << "runs only as the child of UiWebFirstBannerPage";
    testsupport::PageServer server;
    ASSERT_TRUE(server.isListening());
    server.add(QStringLiteral("/banner.html"), "<title>活动</title><p>新春直播季</p>");
    auto *nav = new ui::NavigationController(new ui::ViewController);
    ui::Application::shared().setRootViewController(nav);
    ui::Application::shared().keyWindow()->makeKeyAndVisible();
    auto *page = qobject_cast<WebViewController *>(ui::Storyboard().instantiate(QStringLiteral("WebViewController")));
    page->setUrl(server.url(QStringLiteral("/banner.html")));
    nav->pushViewController(page, true);
    ASSERT_EQ(ui::WebView::profile(), nullptr);
    ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(page);
    ASSERT_TRUE(hud && hud->isShowing());
    EXPECT_EQ(hud->labelText(), QStringLiteral("正在加载"));
    // Paints of the loader while the engine has not started.
    struct Paints : QObject {
        int before = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !ui::WebView::profile())
                ++before;
            return false;
        }
    } paints;
    hud->installEventFilter(&paints);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->webView()->isLoading(); }));
    EXPECT_EQ(page->title(), QStringLiteral("活动"));
    EXPECT_GT(paints.before, 0);
    ui::Application::shared().reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
