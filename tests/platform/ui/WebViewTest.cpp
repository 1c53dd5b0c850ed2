// The web view: pages of the local service with their titles, links offered to the delegate,
// refused schemes, history, failures and the load time-out on the manual clock.
#include "platform/ui/WebView.h"

#include "platform/core/Scheduler.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextBrowser>
#include <gtest/gtest.h>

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

const QString kLinks = QStringLiteral(
    "<html><head><title>链接</title></head><body>"
    "<p><a href=\"/web/activity.html\">活动</a> <a href=\"velmora://room?id=1\">房间</a>"
    " <a href=\"file:///etc/hostname\">文件</a> <a href=\"#end\">底部</a></p><p><a name=\"end\">end</a></p>"
    "<img src=\"file:///etc/hostname\"></body></html>");

TEST(UiWebView, PageGivenAsTextShowsTitleAndLinks)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    const QUrl base(QStringLiteral("http://127.0.0.1:1/index.html"));
    web.loadHTMLString(kLinks, base);
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title")), QStringLiteral("链接"));
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString(QStringLiteral(" document.title; ")), QStringLiteral("链接"));
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString(QStringLiteral("document.URL")), base.toString());
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString(QStringLiteral("alert(1)")), QString());
    const QList<QUrl> links = web.links();
    ASSERT_GE(links.size(), 3);
    EXPECT_EQ(links.at(0), QUrl(QStringLiteral("http://127.0.0.1:1/web/activity.html")));
    EXPECT_EQ(links.at(1), QUrl(QStringLiteral("velmora://room?id=1")));
    EXPECT_FALSE(web.clickLink(QUrl(QStringLiteral("/not/on/the/page"))));
    EXPECT_TRUE(r.asked.isEmpty());
}

TEST(UiWebView, OtherSchemesAreOfferedThenRefused)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadHTMLString(kLinks, QUrl(QStringLiteral("http://127.0.0.1:1/")));
    const QString before = web.plainText();
    for (const QString &link : {QStringLiteral("velmora://room?id=1"), QStringLiteral("file:///etc/hostname")}) {
        SCOPED_TRACE(link.toStdString());
        r.asked.clear();
        r.failed = 0;
        // The delegate sees the tap (a screen may handle its own scheme) ...
        ASSERT_TRUE(web.clickLink(QUrl(link)));
        ASSERT_EQ(r.asked.size(), 1);
        EXPECT_EQ(r.asked.at(0).first, QUrl(link));
        EXPECT_EQ(r.asked.at(0).second, WebViewNavigationType::LinkClicked);
        // ... but nothing outside http(s) loads.
        QCoreApplication::processEvents();
        EXPECT_EQ(r.failed, 1);
        EXPECT_EQ(r.lastError.code, WebView::kUnsupportedURL);
        EXPECT_EQ(r.started, 0);
        EXPECT_EQ(web.plainText(), before);
        EXPECT_FALSE(web.canGoBack());
    }
    // Nor when loaded directly; a refusing delegate stops it before anything happens.
    web.loadRequest(QUrl(QStringLiteral("javascript:alert(1)")));
    QCoreApplication::processEvents();
    EXPECT_EQ(r.failed, 2);
    r.allow = false;
    web.loadRequest(QUrl(QStringLiteral("ftp://127.0.0.1/x")));
    QCoreApplication::processEvents();
    EXPECT_EQ(r.failed, 2);
}

TEST(UiWebView, PagesNeverReadLocalFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secret.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    WebView web(QRectF(0, 0, 375, 600));
    web.loadHTMLString(QStringLiteral("<html><body><img src=\"%1\"><link rel=\"stylesheet\" href=\"%1\"></body></html>")
                           .arg(QUrl::fromLocalFile(path).toString()),
                       QUrl::fromLocalFile(dir.path() + QStringLiteral("/")));
    const QUrl file = QUrl::fromLocalFile(path);
    EXPECT_FALSE(web.browser()->loadResource(QTextDocument::ImageResource, file).isValid());
    EXPECT_FALSE(web.browser()->loadResource(QTextDocument::StyleSheetResource, file).isValid());
    EXPECT_FALSE(web.browser()->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("secret.png"))).isValid());
}

TEST(UiWebView, AnchorWithinThePageScrollsWithoutLoading)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadHTMLString(kLinks, QUrl(QStringLiteral("http://127.0.0.1:1/")));
    ASSERT_TRUE(web.clickLink(QUrl(QStringLiteral("#end"))));
    ASSERT_EQ(r.asked.size(), 1);
    EXPECT_EQ(r.asked.at(0).second, WebViewNavigationType::LinkClicked);
    EXPECT_EQ(r.started, 0);
    EXPECT_FALSE(web.isLoading());
}

// The deepest nesting of frames (tables included) in the laid-out page.
int frameDepth(QTextFrame *root)
{
    int deepest = 0;
    QList<std::pair<QTextFrame *, int>> todo{{root, 0}};
    while (!todo.isEmpty()) {
        const auto [frame, depth] = todo.takeLast();
        deepest = std::max(deepest, depth);
        for (QTextFrame *child : frame->childFrames())
            todo.append({child, depth + 1});
    }
    return deepest;
}

// Thousands of nested tables held the window for minutes and a huge page for seconds: what is laid
// out stops at the nesting and size limits, and what came before shows.
TEST(UiWebView, DeepOrHugePagesShowWhatFits)
{
    WebView web(QRectF(0, 0, 375, 600));
    const QUrl base(QStringLiteral("http://127.0.0.1:1/deep.html"));
    const QString open = QStringLiteral("<table><tr><td>");
    const QString close = QStringLiteral("</td></tr></table>");
    web.loadHTMLString(QStringLiteral("<html><body><p>开头</p>") + open.repeated(3000) + QStringLiteral("深处") +
                           close.repeated(3000) + QStringLiteral("<p>结尾</p></body></html>"),
                       base);
    EXPECT_TRUE(web.plainText().contains(QStringLiteral("开头")));
    EXPECT_LE(frameDepth(web.browser()->document()->rootFrame()), WebView::kMaxPageNesting);
    EXPECT_FALSE(web.plainText().contains(QStringLiteral("深处")));

    // Within the limits nothing is cut.
    web.loadHTMLString(open.repeated(5) + QStringLiteral("深处") + close.repeated(5) + QStringLiteral("<p>结尾</p>"), base);
    EXPECT_TRUE(web.plainText().contains(QStringLiteral("深处")));
    EXPECT_TRUE(web.plainText().contains(QStringLiteral("结尾")));

    const QString words = QStringLiteral("<b>字</b> ").repeated(WebView::kMaxPageCharacters / 9 + 10);
    web.loadHTMLString(QStringLiteral("<p>开头</p>") + words + QStringLiteral("<p>结尾</p>"), base);
    EXPECT_TRUE(web.plainText().contains(QStringLiteral("开头")));
    EXPECT_FALSE(web.plainText().contains(QStringLiteral("结尾")));
    EXPECT_FALSE(web.plainText().contains(QLatin1Char('<'))); // no tag cut in half
}

class PeerWebView : public testsupport::ServiceSuite<> {
protected:
    static QUrl url(const QString &path) { return QUrl(service->baseUrl() + path); }
};

TEST_F(PeerWebView, LoadsAPageWithItsTitle)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadRequest(url(QStringLiteral("/agreement.html")));
    ASSERT_EQ(r.asked.size(), 1);
    EXPECT_EQ(r.asked.at(0).second, WebViewNavigationType::Other);
    EXPECT_EQ(r.started, 1);
    EXPECT_TRUE(web.isLoading());
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 1; }));
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(web.isLoading());
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title")), QStringLiteral("注册协议"));
    EXPECT_TRUE(web.plainText().contains(QStringLiteral("注册即表示您同意遵守本协议")));
    EXPECT_EQ(web.request().url, url(QStringLiteral("/agreement.html")));
    EXPECT_FALSE(web.canGoBack());
}

TEST_F(PeerWebView, LinkClickLoadsTheLinkAndBackReturns)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadHTMLString(kLinks, url(QStringLiteral("/index.html")));
    ASSERT_TRUE(web.clickLink(QUrl(QStringLiteral("/web/activity.html"))));
    ASSERT_EQ(r.asked.size(), 1);
    EXPECT_EQ(r.asked.at(0).first, url(QStringLiteral("/web/activity.html")));
    EXPECT_EQ(r.asked.at(0).second, WebViewNavigationType::LinkClicked);
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 1; }));
    EXPECT_EQ(web.pageTitle(), QStringLiteral("新春直播季"));
    ASSERT_TRUE(web.canGoBack());

    web.goBack();
    EXPECT_EQ(r.asked.last().second, WebViewNavigationType::BackForward);
    EXPECT_EQ(web.pageTitle(), QStringLiteral("链接"));
    EXPECT_FALSE(web.canGoBack());
    ASSERT_TRUE(web.canGoForward());
    web.goForward();
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 3; }));
    EXPECT_EQ(web.pageTitle(), QStringLiteral("新春直播季"));

    // A refused link leaves the page and history alone.
    web.loadRequest(url(QStringLiteral("/web/recruit.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 4; }));
    r.allow = false;
    web.goBack();
    web.reload();
    EXPECT_EQ(r.started, 4);
    EXPECT_EQ(web.pageTitle(), QStringLiteral("主播招募"));
    r.allow = true;
    web.reload();
    EXPECT_EQ(r.asked.last().second, WebViewNavigationType::Reload);
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 5; }));
    web.goBack();
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 6; }));
    EXPECT_EQ(web.pageTitle(), QStringLiteral("新春直播季"));
}

TEST_F(PeerWebView, EndlessPageIsCutOffAndThePageKept)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadRequest(url(QStringLiteral("/agreement.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 1; }));
    testsupport::EndlessHttpServer endless("text/html");
    ASSERT_TRUE(endless.isListening());
    web.loadRequest(QUrl(endless.url()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.failed == 1; }, 30000));
    EXPECT_EQ(r.lastError.code, WebView::kPageTooLarge);
    EXPECT_LT(endless.sent(), 64 << 20); // far below what the server would send (256 MB)
    EXPECT_FALSE(web.isLoading());
    EXPECT_EQ(web.pageTitle(), QStringLiteral("注册协议"));
}

TEST_F(PeerWebView, FailuresKeepThePage)
{
    WebView web(QRectF(0, 0, 375, 600));
    Recorder r;
    web.setDelegate(&r);
    web.loadRequest(url(QStringLiteral("/agreement.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 1; }));

    // Nobody listens on the port the silent server had.
    quint16 freePort = 0;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost));
        freePort = s.serverPort();
    }
    web.loadRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(freePort)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.failed == 1; }));
    EXPECT_EQ(r.lastError.code, net::Error::CannotConnect);
    EXPECT_EQ(web.pageTitle(), QStringLiteral("注册协议"));
    EXPECT_FALSE(web.canGoBack());

    // A server that never answers: the load times out on the manual clock.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    URLRequest slow{QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())), 10};
    web.loadRequest(slow);
    ASSERT_TRUE(testsupport::waitUntil([&] { return silent.hasPendingConnections(); }));
    core::Scheduler::shared().advance(9.9);
    EXPECT_EQ(r.failed, 1);
    core::Scheduler::shared().advance(0.1);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.lastError.code, net::Error::TimedOut);
    EXPECT_FALSE(web.isLoading());
    EXPECT_EQ(web.pageTitle(), QStringLiteral("注册协议"));

    // A missing page is shown as the server sent it, as a browser would.
    web.loadRequest(url(QStringLiteral("/web/none.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.finished == 2; }));
    EXPECT_EQ(r.failed, 2);
}

} // namespace
