// The web view on the browser engine, with real pages from a loopback server: titles, links offered
// to the delegate, refused schemes, history, failures that keep the page, the load time-out on the
// manual clock, hostile pages and an endless script that never hold the window, and renderers that
// crash, hang or close.
#include "platform/ui/WebView.h"

#include "platform/core/Paths.h"
#include "platform/core/ProcessMemory.h"
#include "platform/core/Scheduler.h"
#include "tests/support/PageServer.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

namespace {

using ui::URLRequest;
using ui::WebView;
using ui::WebViewNavigationType;

// Records every callback; answers `allow` to the should-start question.
class Recorder : public QObject, public ui::WebViewDelegate {
public:
    bool allow = true;
    QList<std::pair<QUrl, WebViewNavigationType>> asked;
    int started = 0, finished = 0, failed = 0;
    net::Error lastError;

    bool webViewShouldStartLoadWithRequest(WebView *, const URLRequest &r, WebViewNavigationType t) override
    {
        asked << std::make_pair(r.url, t);
        return allow;
    }
    void webViewDidStartLoad(WebView *) override { ++started; }
    void webViewDidFinishLoad(WebView *) override { ++finished; }
    void webViewDidFailLoadWithError(WebView *, const net::Error &e) override
    {
        ++failed;
        lastError = e;
    }
};

// A process that is gone or only waits to be reaped.
bool processGone(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = status.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

class UiWebView : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        server.add(QStringLiteral("/links.html"),
                   "<html><head><title>链接</title></head><body>"
                   "<p><a href=\"/activity.html\">活动</a></p>"
                   "<p><a href=\"file:///etc/hostname\">文件</a></p>"
                   "<p><a href=\"javascript:void(document.body.dataset.ran='1')\">脚本</a></p>"
                   "<p><a href=\"velmora://room?id=1\">房间</a></p></body></html>");
        server.add(QStringLiteral("/activity.html"), "<html><head><title>活动</title></head><body>新春直播季</body></html>");
        server.add(QStringLiteral("/untitled.html"), "<p>no title</p>");
        server.addSilent(QStringLiteral("/silent.html"));
        web = std::make_unique<WebView>(QRectF(0, 0, 375, 600));
        web->setDelegate(&r);
        web->show();
    }
    void TearDown() override { web.reset(); }
    QUrl url(const QString &path) const { return QUrl(server.url(path)); }
    bool loadAndWait(const QString &path)
    {
        const int before = r.finished;
        web->loadRequest(url(path));
        return testsupport::waitUntil([&] { return r.finished > before; }, 30000);
    }
    // Whether the page ran the script link (read from the page itself).
    QString pageValue(const QString &script)
    {
        QString value;
        bool done = false;
        web->evaluateJavaScript(script, [&](const QVariant &v) {
            value = v.toString();
            done = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }));
        return value;
    }
    bool click(const QString &href)
    {
        bool found = false, done = false;
        web->clickLink(QUrl(href), [&](bool f) {
            found = f;
            done = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }));
        return found;
    }

    // Taps a link until the page asks to navigate. On a loaded machine a press has once reached the
    // page before it took input and was dropped; a user taps again, and so does the test (a press
    // the page did take is never repeated).
    bool tap(const QString &href)
    {
        const qsizetype before = r.asked.size();
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!click(href))
                return false;
            if (testsupport::waitUntil([&] { return r.asked.size() > before; }, 10000))
                return true;
        }
        return false;
    }

    testsupport::PageServer server;
    Recorder r;
    std::unique_ptr<WebView> web;
};

TEST_F(UiWebView, LoadsAPageWithItsTitleAndFollowsTappedLinks)
{
    // The engine starts with the first page, not before.
    EXPECT_EQ(web->engineView(), nullptr);
    web->loadRequest(url(QStringLiteral("/links.html")));
    ASSERT_EQ(r.asked.size(), 1);
    EXPECT_EQ(r.asked.at(0).second, WebViewNavigationType::Other);
    EXPECT_EQ(r.started, 1);
    EXPECT_TRUE(web->isLoading());
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 1; }, 30000));
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(QStringLiteral(" document.title; ")), QStringLiteral("链接"));
    EXPECT_EQ(web->request().url, url(QStringLiteral("/links.html")));
    EXPECT_GT(web->renderProcessPid(), 0);

    // A real tap on a link: offered as LinkClicked, then loaded; back returns.
    ASSERT_TRUE(tap(QStringLiteral("/activity.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 2; }, 30000));
    ASSERT_EQ(r.asked.size(), 2);
    EXPECT_EQ(r.asked.at(1).first, url(QStringLiteral("/activity.html")));
    EXPECT_EQ(r.asked.at(1).second, WebViewNavigationType::LinkClicked);
    EXPECT_EQ(web->pageTitle(), QStringLiteral("活动"));
    ASSERT_TRUE(web->canGoBack());
    web->goBack();
    EXPECT_EQ(r.asked.last().second, WebViewNavigationType::BackForward);
    EXPECT_TRUE(web->isLoading());
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 3; }, 30000));
    EXPECT_EQ(web->pageTitle(), QStringLiteral("链接"));
    ASSERT_TRUE(web->canGoForward());

    // A page without a title has an empty one (not its address).
    ASSERT_TRUE(loadAndWait(QStringLiteral("/untitled.html")));
    EXPECT_EQ(web->pageTitle(), QString());
}

// A page wider than the phone is shrunk to the view's width; a page that fits stays at its size.
TEST_F(UiWebView, AWidePageIsScaledToFitTheView)
{
    server.add(QStringLiteral("/wide.html"), "<body style=\"margin:0\"><div style=\"width:1500px\">wide</div></body>");
    web->setScalesPageToFit(true);
    ASSERT_TRUE(loadAndWait(QStringLiteral("/wide.html")));
    QWebEnginePage *page = web->engineView()->page();
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->zoomFactor() < 0.3; }));
    EXPECT_NEAR(page->zoomFactor(), 375.0 / 1500, 0.02);
    // Settled: the page's own answer comes after any further change of size.
    EXPECT_EQ(pageValue(QStringLiteral("document.body.scrollWidth")), QStringLiteral("1500"));
    EXPECT_NEAR(page->zoomFactor(), 375.0 / 1500, 0.02);
    ASSERT_TRUE(loadAndWait(QStringLiteral("/activity.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->zoomFactor() == 1.0; }));
}

TEST_F(UiWebView, OtherSchemesNeverLoad)
{
    ASSERT_TRUE(loadAndWait(QStringLiteral("/links.html")));
    const int started = r.started;
    // The engine blocks a file: link in a web page before it is a navigation.
    r.asked.clear();
    ASSERT_TRUE(click(QStringLiteral("file:///etc/hostname")));
    // A javascript: link runs inside the page, as in a browser: no load at all.
    ASSERT_TRUE(click(QStringLiteral("javascript:void(document.body.dataset.ran='1')")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return pageValue(QStringLiteral("document.body.dataset.ran || ''")) == "1"; }));
    EXPECT_TRUE(r.asked.isEmpty());
    // Nor an address of another scheme given to the view; a refusing delegate stops it first.
    web->loadRequest(QUrl(QStringLiteral("velmora://room?id=1")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.failed == 1; }));
    EXPECT_EQ(r.lastError.code, WebView::kUnsupportedURL);
    r.allow = false;
    web->loadRequest(QUrl(QStringLiteral("ftp://127.0.0.1/x")));
    web->loadRequest(url(QStringLiteral("/activity.html")));
    // The page asks the engine once more; its answer proves nothing else came in between.
    EXPECT_EQ(pageValue(QStringLiteral("document.title")), QStringLiteral("链接"));
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.started, started);
    EXPECT_EQ(web->pageTitle(), QStringLiteral("链接"));
    EXPECT_EQ(web->request().url, url(QStringLiteral("/links.html")));
    EXPECT_FALSE(web->canGoBack());
}

TEST_F(UiWebView, FailuresKeepThePageAndSlowLoadsTimeOut)
{
    ASSERT_TRUE(loadAndWait(QStringLiteral("/links.html")));

    // Nobody listens on the port.
    quint16 freePort = 0;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost));
        freePort = s.serverPort();
    }
    web->loadRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(freePort)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.failed == 1; }, 30000));
    EXPECT_EQ(r.lastError.code, net::Error::CannotConnect);
    EXPECT_EQ(web->pageTitle(), QStringLiteral("链接"));
    EXPECT_EQ(pageValue(QStringLiteral("document.title")), QStringLiteral("链接"));

    // A server that never answers: the load times out on the manual clock, the page stays.
    web->loadRequest(URLRequest{url(QStringLiteral("/silent.html")), 10});
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits(QStringLiteral("/silent.html")) == 1; }));
    core::Scheduler::shared().advance(9.9);
    EXPECT_TRUE(web->isLoading());
    core::Scheduler::shared().advance(0.1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.failed == 2; }));
    EXPECT_EQ(r.lastError.code, net::Error::TimedOut);
    EXPECT_FALSE(web->isLoading());
    EXPECT_FALSE(web->isPageGone());
    EXPECT_EQ(pageValue(QStringLiteral("document.title")), QStringLiteral("链接"));

    // A load left for another: only the second one's end is reported.
    web->loadRequest(url(QStringLiteral("/silent.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits(QStringLiteral("/silent.html")) == 2; }));
    ASSERT_TRUE(loadAndWait(QStringLiteral("/activity.html")));
    EXPECT_EQ(web->pageTitle(), QStringLiteral("活动"));
    ASSERT_TRUE(loadAndWait(QStringLiteral("/links.html")));
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.finished, 3);

    // A missing page is shown as the server sent it, as a browser does.
    ASSERT_TRUE(loadAndWait(QStringLiteral("/none.html")));
    EXPECT_EQ(web->pageTitle(), QStringLiteral("404"));
}

// Pages that held the window's thread for tens of seconds when laid out in our own process: in the
// engine they load, or are stopped at their time-out, while the window keeps turning.
TEST_F(UiWebView, HostilePagesNeverHoldTheWindow)
{
    const auto repeat = [](const char *open, const char *close, int n) {
        return QByteArray(open).repeated(n) + "x" + QByteArray(close).repeated(n);
    };
    const struct {
        const char *name;
        QByteArray html;
    } pages[] = {
        {"<b> 40000 deep", repeat("<b>", "</b>", 40000)},
        {"<h1> x30000", repeat("<h1>", "</h1>", 30000)},
        {"160 huge images", QByteArray("<img width=100000 height=100000>").repeated(160)},
        {"margin-top 1e9px", "<div style=\"margin-top:1e9px\">x</div><p>after</p>"},
        {"cell of 100000 <br>", "<table><tr><td>" + QByteArray("<br>").repeated(100000) + "</td></tr></table>"},
    };
    // The engine's own start (once, with the first page) is not a page's doing.
    ASSERT_TRUE(loadAndWait(QStringLiteral("/activity.html")));
    qint64 worstGap = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    // waitUntil checks at least every 10 ms while the loop is free: a late check is a held loop.
    const auto turned = [&] {
        const qint64 now = clock.elapsed();
        worstGap = std::max(worstGap, now - last);
        last = now;
    };
    for (const auto &p : pages) {
        const QString path = QStringLiteral("/hostile-%1.html").arg(&p - pages);
        server.add(path, p.html);
        const int ended = r.finished + r.failed, failedBefore = r.failed;
        last = clock.elapsed();
        web->loadRequest(url(path));
        turned();
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                turned();
                return r.finished + r.failed > ended;
            },
            60000))
            << p.name;
        std::printf("%-22s %s, worst gap so far %lld ms\n", p.name, r.failed > failedBefore ? "failed" : "finished",
                    static_cast<long long>(worstGap));
        if (web->isPageGone()) {
            EXPECT_EQ(r.lastError.code, WebView::kPageGone) << p.name;
        }
    }

    // A script that never ends: stopped at the time-out, and its renderer ended when it does not
    // answer either; the view then offers a reload.
    server.add(QStringLiteral("/endless.html"), "<title>endless</title><p>before</p><script>for (;;) {}</script>");
    web->loadRequest(URLRequest{url(QStringLiteral("/endless.html")), 5});
    last = clock.elapsed();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        turned();
        return server.hits(QStringLiteral("/endless.html")) == 1 && web->renderProcessPid() > 0;
    }));
    const qint64 pid = web->renderProcessPid();
    const int failed = r.failed;
    core::Scheduler::shared().advance(5);
    EXPECT_EQ(r.failed, failed);
    core::Scheduler::shared().advance(WebView::kRendererAnswerTime);
    EXPECT_EQ(r.failed, failed + 1);
    EXPECT_EQ(r.lastError.code, net::Error::TimedOut);
    EXPECT_TRUE(web->isPageGone());
    ASSERT_TRUE(testsupport::waitUntil([&] {
        turned();
        return processGone(pid);
    }));
    EXPECT_LT(worstGap, 1000) << "the window's loop was held";
    std::printf("worst gap of the window's loop: %lld ms\n", static_cast<long long>(worstGap));

    // A later page loads in a new renderer.
    ASSERT_TRUE(loadAndWait(QStringLiteral("/activity.html")));
    EXPECT_FALSE(web->isPageGone());
    EXPECT_EQ(web->pageTitle(), QStringLiteral("活动"));
}

TEST_F(UiWebView, ACrashedRendererIsAFailedLoadWithAReload)
{
    ASSERT_TRUE(loadAndWait(QStringLiteral("/activity.html")));
    const qint64 pid = web->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.failed == 1; }));
    EXPECT_EQ(r.lastError.code, WebView::kPageGone);
    EXPECT_TRUE(web->isPageGone());
    web->reload();
    EXPECT_EQ(r.asked.last().second, WebViewNavigationType::Reload);
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 2; }, 30000));
    EXPECT_FALSE(web->isPageGone());
    EXPECT_EQ(web->pageTitle(), QStringLiteral("活动"));
    EXPECT_NE(web->renderProcessPid(), pid);
}

TEST_F(UiWebView, ClosingThePageEndsItsRenderer)
{
    ASSERT_TRUE(loadAndWait(QStringLiteral("/activity.html")));
    const qint64 pid = web->renderProcessPid();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processGone(pid));
    web.reset();
    EXPECT_TRUE(testsupport::waitUntil([&] { return processGone(pid); }));
}

// A page's own script clicking a link, submitting a form, setting its location or refreshing itself
// is not the user's doing: the delegate hears Other, never a tapped link or a sent form.
TEST_F(UiWebView, ScriptNavigationsAreNeverTapsOrSentForms)
{
    server.add(QStringLiteral("/landing.html"), "<title>landing</title><p>landed</p>");
    const auto &pages = testsupport::selfNavigatingPages();
    for (const auto &p : pages) {
        const QString path = QStringLiteral("/script-%1.html").arg(&p - pages.data());
        server.add(path, p.html);
        r.asked.clear();
        web->loadRequest(url(path));
        ASSERT_TRUE(testsupport::waitUntil([&] { return web->pageTitle() == QStringLiteral("landing") && !web->isLoading(); }, 30000))
            << p.name;
        ASSERT_GE(r.asked.size(), 2) << p.name;
        for (const auto &asked : r.asked)
            EXPECT_EQ(asked.second, WebViewNavigationType::Other) << p.name << " " << asked.first.toString().toStdString();
    }
    // A real tap after all that is still a tap, and only one navigation takes it.
    ASSERT_TRUE(loadAndWait(QStringLiteral("/links.html")));
    r.asked.clear();
    ASSERT_TRUE(tap(QStringLiteral("/activity.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return web->pageTitle() == QStringLiteral("活动") && !web->isLoading(); }, 30000));
    ASSERT_EQ(r.asked.size(), 1);
    EXPECT_EQ(r.asked.at(0).second, WebViewNavigationType::LinkClicked);
}

// A page that asks before it is left (an unload handler) is left at the user's tap, as any other
// page: no dialog, no silent refusal, one navigation.
TEST_F(UiWebView, ATapLeavesAPageWithAnUnloadHandler)
{
    server.add(QStringLiteral("/unload.html"),
               "<title>unload</title><script>onbeforeunload = e => { e.preventDefault(); e.returnValue = 'stay'; return 'stay' }</script>"
               "<p><a href=\"/activity.html\">活动</a></p>");
    ASSERT_TRUE(loadAndWait(QStringLiteral("/unload.html")));
    r.asked.clear();
    ASSERT_TRUE(tap(QStringLiteral("/activity.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return web->pageTitle() == QStringLiteral("活动") && !web->isLoading(); }, 30000));
    ASSERT_EQ(r.asked.size(), 1);
    EXPECT_EQ(r.asked.at(0).second, WebViewNavigationType::LinkClicked);
    EXPECT_EQ(server.hits(QStringLiteral("/activity.html")), 1);
    // Our own load leaves such a page too, once the user has tapped in it (the engine asks only then).
    server.add(QStringLiteral("/stay.html"),
               "<title>stay</title><script>onbeforeunload = e => { e.preventDefault(); e.returnValue = 'stay'; return 'stay' }</script>"
               "<p><a href=\"javascript:void(document.body.dataset.tapped='1')\">x</a></p>");
    ASSERT_TRUE(loadAndWait(QStringLiteral("/stay.html")));
    // Again while the page has not taken the press (as tap does).
    bool tapped = false;
    for (int attempt = 0; attempt < 3 && !tapped; ++attempt) {
        ASSERT_TRUE(click(QStringLiteral("javascript:void(document.body.dataset.tapped='1')")));
        tapped = testsupport::waitUntil([&] { return pageValue(QStringLiteral("document.body.dataset.tapped || ''")) == "1"; }, 10000);
    }
    ASSERT_TRUE(tapped);
    core::Scheduler::shared().advance(WebView::kUserGestureTime);
    ASSERT_TRUE(loadAndWait(QStringLiteral("/links.html")));
    EXPECT_EQ(web->pageTitle(), QStringLiteral("链接"));
}

// Back goes only to a page the user left by a navigation of their own: never to a page that moved
// on by itself (it would only move on again).
TEST_F(UiWebView, BackSkipsPagesThatMovedThemselves)
{
    server.add(QStringLiteral("/landing.html"), "<title>landing</title><p><a href=\"/activity.html\">活动</a></p>");
    server.add(QStringLiteral("/moves.html"),
               "<title>moves</title><a id=a href=\"/landing.html\">x</a><script>onload = () => setTimeout(() => "
               "document.getElementById('a').click(), 300)</script>");
    ASSERT_TRUE(loadAndWait(QStringLiteral("/moves.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return web->pageTitle() == QStringLiteral("landing") && !web->isLoading(); }, 30000));
    EXPECT_FALSE(web->canGoBack());
    // A tap from there: back returns to the page tapped in, and no further.
    ASSERT_TRUE(tap(QStringLiteral("/activity.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return web->pageTitle() == QStringLiteral("活动") && !web->isLoading(); }, 30000));
    ASSERT_TRUE(web->canGoBack());
    web->goBack();
    ASSERT_TRUE(testsupport::waitUntil([&] { return web->pageTitle() == QStringLiteral("landing") && !web->isLoading(); }, 30000));
    EXPECT_FALSE(web->canGoBack());
}

// The engine writes an address its own way ('%27' for a quote): the load still ends as itself.
TEST_F(UiWebView, AnAddressTheEngineRewritesFinishesWithItsTitle)
{
    server.add(QStringLiteral("/query.html"), "<title>查询</title><p>q</p>");
    QUrl u = url(QStringLiteral("/query.html"));
    u.setQuery(QStringLiteral("name=it's a 测试&x='1'"));
    web->setScalesPageToFit(true);
    web->loadRequest(u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished + r.failed == 1; }, 30000));
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(web->pageTitle(), QStringLiteral("查询"));
}

// Cookies and storage live in the disk profile: a cookie with Max-Age is sent again by a profile
// made anew, as after a restart.
TEST_F(UiWebView, CookiesAreKeptOnDiskAcrossProfiles)
{
    server.add(QStringLiteral("/set.html"), "<title>set</title><script>localStorage.setItem('k', 'kept')</script>",
               "text/html; charset=utf-8", "Set-Cookie: visit=42; Max-Age=3600; Path=/\r\n");
    server.add(QStringLiteral("/echo.html"), "<title>echo</title>");
    ASSERT_TRUE(loadAndWait(QStringLiteral("/set.html")));
    QPointer<QWebEngineProfile> first = WebView::profile();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isOffTheRecord());
    EXPECT_TRUE(first->persistentStoragePath().startsWith(core::Paths::documents()));
    const QString folder = first->persistentStoragePath();
    web.reset();
    // The profile went with its last page, and its cookie reaches the disk (the engine writes it
    // from a thread of its own).
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(WebView::profile(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QFile cookies(folder + QStringLiteral("/Cookies"));
        return cookies.open(QIODevice::ReadOnly) && cookies.readAll().contains("visit");
    }));

    web = std::make_unique<WebView>(QRectF(0, 0, 375, 600));
    web->setDelegate(&r);
    web->show();
    ASSERT_TRUE(loadAndWait(QStringLiteral("/echo.html")));
    EXPECT_EQ(server.lastHeader(QStringLiteral("/echo.html"), "Cookie"), QByteArray("visit=42"));
    EXPECT_EQ(pageValue(QStringLiteral("localStorage.getItem('k')")), QStringLiteral("kept"));
}

// A cookie with Max-Age outlives the client: one process loads the page that sets it and ends as
// the client does, the next sends it again.
TEST(UiWebRestart, ACookieIsSentAgainByTheNextProcess)
{
    testsupport::PageServer server;
    ASSERT_TRUE(server.isListening());
    server.add(QStringLiteral("/set.html"), "<title>set</title>", "text/html; charset=utf-8",
               "Set-Cookie: visit=42; Max-Age=3600; Path=/\r\n");
    server.add(QStringLiteral("/echo.html"), "<title>echo</title>");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velmora-restart-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    for (const char *path : {"/set.html", "/echo.html"}) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("VELMORA_TEST_HOME"), home.path());
        env.insert(QStringLiteral("VELMORA_WEB_CHILD_PAGE"), server.url(QString::fromLatin1(path)));
        QByteArray out;
        ASSERT_TRUE(testsupport::runTestChild(QStringLiteral("WebPageChild.*"), env, &out)) << path << out.toStdString();
    }
    EXPECT_TRUE(server.lastHeader(QStringLiteral("/set.html"), "Cookie").isEmpty());
    EXPECT_EQ(server.lastHeader(QStringLiteral("/echo.html"), "Cookie"), QByteArray("visit=42"));
}

// The engine's start-up lines stay off the console unless asked for (as root the engine also says
// that its sandbox is off, which the program says itself).
TEST(UiWebStart, TheEnginesStartUpLinesShowOnlyWhenAskedFor)
{
    testsupport::PageServer server;
    ASSERT_TRUE(server.isListening());
    server.add(QStringLiteral("/plain.html"), "<title>plain</title>");
    for (const bool asked : {false, true}) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("VELMORA_WEB_CHILD_PAGE"), server.url(QStringLiteral("/plain.html")));
        if (asked)
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.debug=true"));
        QByteArray out;
        ASSERT_TRUE(testsupport::runTestChild(QStringLiteral("WebPageChild.*"), env, &out)) << out.toStdString();
        EXPECT_EQ(out.contains("Init Parameters"), asked) << out.toStdString();
        if (::geteuid() == 0) {
            EXPECT_EQ(out.contains("Sandboxing disabled"), asked) << out.toStdString();
        }
    }
}

// Loads one page, then ends as the client does (its pages first, then the engine with the program).
TEST(WebPageChild, LoadsOnePage)
{
    const QUrl page(qEnvironmentVariable("VELMORA_WEB_CHILD_PAGE"));
    if (page.isEmpty())
        GTEST_SKIP() << "runs only as the child of UiWebRestart or UiWebStart";
    auto web = std::make_unique<WebView>(QRectF(0, 0, 375, 600));
    Recorder r;
    web->setDelegate(&r);
    web->show();
    web->loadRequest(page);
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished + r.failed > 0; }));
    EXPECT_EQ(r.failed, 0);
    web.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A page that grows its memory without end: its renderer is ended at the bound, a failed page
// with its reload; the window's process stays as it was.
TEST_F(UiWebView, ARendererPastItsMemoryBoundIsEnded)
{
    server.add(QStringLiteral("/grow.html"),
               "<title>grow</title><script>const kept = []; setInterval(() => {"
               " const a = new Uint8Array(32 << 20); a.fill(1); kept.push(a); }, 50)</script>");
    ASSERT_TRUE(loadAndWait(QStringLiteral("/grow.html")));
    const qint64 pid = web->renderProcessPid();
    ASSERT_GT(pid, 0);
    const qint64 ownBefore = core::residentBytes(QCoreApplication::applicationPid());
    // The check runs on the scheduler: time moves on while the page grows.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            core::Scheduler::shared().advance(WebView::kRendererCheckInterval);
            return r.failed == 1;
        },
        60000));
    EXPECT_EQ(r.lastError.code, WebView::kPageGone);
    EXPECT_TRUE(web->isPageGone());
    EXPECT_TRUE(testsupport::waitUntil([&] { return processGone(pid); }));
    // What the page grew stayed in its renderer.
    const qint64 ownAfter = core::residentBytes(QCoreApplication::applicationPid());
    EXPECT_LT(ownAfter - ownBefore, qint64(64) << 20) << ownBefore << " -> " << ownAfter;
    web->reload();
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 2; }, 30000));
    EXPECT_FALSE(web->isPageGone());
    EXPECT_NE(web->renderProcessPid(), pid);
}

// A page not shown runs nothing: a script spinning after load ends with its renderer when the view
// hides, and the page loads again when it shows.
TEST_F(UiWebView, AHiddenPageHoldsNoRendererAndLoadsAgainWhenShown)
{
    server.add(QStringLiteral("/spin.html"), "<title>spin</title><script>onload = () => setTimeout(() => { for (;;) {} }, 200)</script>");
    ASSERT_TRUE(loadAndWait(QStringLiteral("/spin.html")));
    const qint64 pid = web->renderProcessPid();
    ASSERT_GT(pid, 0);
    web->hide();
    ASSERT_TRUE(testsupport::waitUntil([&] { return processGone(pid); }, 30000));
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(web->isPageGone());
    const int hits = server.hits(QStringLiteral("/spin.html"));
    web->show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits(QStringLiteral("/spin.html")) > hits && web->renderProcessPid() > 0; }, 30000));
    EXPECT_NE(web->renderProcessPid(), pid);
    EXPECT_FALSE(web->isPageGone());
    // The new renderer's end is reported again.
    ::kill(pid_t(web->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.failed == 1; }));
    EXPECT_EQ(r.lastError.code, WebView::kPageGone);
    EXPECT_TRUE(web->isPageGone());
}

// The local service's own pages.
class PeerWebView : public testsupport::ServiceSuite<> {
protected:
    static QUrl url(const QString &path) { return QUrl(service->baseUrl() + path); }
};

TEST_F(PeerWebView, LoadsTheAgreementWithItsTitle)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.show();
    web.loadRequest(url(QStringLiteral("/agreement.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 1; }, 30000));
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(web.pageTitle(), QStringLiteral("注册协议"));
    QString text;
    web.evaluateJavaScript(QStringLiteral("document.body.innerText"), [&](const QVariant &v) { text = v.toString(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !text.isEmpty(); }));
    EXPECT_TRUE(text.contains(QStringLiteral("注册即表示您同意遵守本协议")));
}

} // namespace
