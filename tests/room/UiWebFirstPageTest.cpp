// The client's first page on a real X display (a child on a private Xvfb): the main window stays the
// same native window, and the notice's screen is drawn before the browser engine starts.
#include "platform/ui/NavigationController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "room/MarlinBroadcastRoomController.h"
#include "room/SimpleWebViewController.h"
#include "tests/support/PageServer.h"
#include "tests/support/PrivateDisplay.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

TEST(UiWebFirstPage, KeepsTheWindowAndDrawsItsScreenBeforeTheEngineStarts)
{
    testsupport::PrivateDisplay display;
    ASSERT_TRUE(display.isValid()) << display.error().toStdString();
    QProcessEnvironment env;
    env.insert(QStringLiteral("VELMORA_TEST_DISPLAY"), display.name());
    QByteArray out;
    EXPECT_TRUE(testsupport::runTestChild(QStringLiteral("FirstPageOnXChild.*"), env, &out)) << out.toStdString();
}

// Counts the paints of a widget made before the engine started.
class PaintsBeforeEngine : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !ui::WebView::profile())
            ++count;
        return false;
    }
};

TEST(FirstPageOnXChild, TheNoticeOverTheRoot)
{
    if (qEnvironmentVariableIsEmpty("VELMORA_TEST_DISPLAY"))
        GTEST_SKIP() << "runs only as the child of UiWebFirstPage, on its display";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    testsupport::PageServer server;
    ASSERT_TRUE(server.isListening());
    server.add(QStringLiteral("/notice.html"), "<title>公告</title><p>新春直播季</p>");

    // As the client starts: the window made ready for the engine, then shown.
    ui::Window *window = ui::Application::shared().keyWindow();
    ui::WebView::prepareWindow(window);
    ui::Application::shared().setRootViewController(new ui::ViewController);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    const WId before = window->winId();
    ASSERT_EQ(ui::WebView::profile(), nullptr);

    MarlinBroadcastRoomController::pushWebViewControllerWithURLString(server.url(QStringLiteral("/notice.html")));
    auto *nav = qobject_cast<ui::NavigationController *>(ui::Application::shared().topViewController());
    ASSERT_NE(nav, nullptr);
    auto *page = qobject_cast<SimpleWebViewController *>(nav->topViewController());
    ASSERT_NE(page, nullptr);
    // The screen is up and its page asked for; the engine has not started yet.
    EXPECT_EQ(ui::WebView::profile(), nullptr);
    EXPECT_TRUE(page->webView()->isLoading());
    PaintsBeforeEngine paints;
    page->webView()->installEventFilter(&paints);
    nav->navigationBar()->installEventFilter(&paints);

    ASSERT_TRUE(testsupport::waitUntil([&] { return page->webView()->pageTitle() == QStringLiteral("公告"); }));
    EXPECT_GE(paints.count, 2) << "the screen and its bar are drawn before the engine starts";
    EXPECT_NE(ui::WebView::profile(), nullptr);
    EXPECT_EQ(window->winId(), before);
    page->didFinishWebScan();
    ui::Application::shared().reset();
}

} // namespace
