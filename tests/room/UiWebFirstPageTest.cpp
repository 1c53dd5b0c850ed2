// The client's first page on a real X display (a child on a private Xvfb): the main window stays the
// same native window, the notice's screen is drawn before the browser engine starts, and the page
// shows where no OpenGL context can be made (a display with neither GLX nor EGL), and where one
// can, as the user chose OpenGL; started as the client starts, no OpenGL driver is loaded.
#include "platform/ui/NavigationController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "room/MarlinBroadcastRoomController.h"
#include "room/SimpleWebViewController.h"
#include "tests/support/PageServer.h"
#include "tests/support/PrivateDisplay.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Runs the child on a display of its own, with QT_XCB_GL_INTEGRATION as given (none: unset).
void runOnDisplay(const QString &glIntegration)
{
    testsupport::PrivateDisplay display;
    ASSERT_TRUE(display.isValid()) << display.error().toStdString();
    QProcessEnvironment env;
    env.insert(QStringLiteral("VELMORA_TEST_DISPLAY"), display.name());
    if (!glIntegration.isEmpty())
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), glIntegration);
    QByteArray out;
    EXPECT_TRUE(testsupport::runTestChild(QStringLiteral("FirstPageOnXChild.*"), env, &out)) << out.toStdString();
}

TEST(UiWebFirstPage, KeepsTheWindowAndDrawsItsScreenBeforeTheEngineStarts) { runOnDisplay(QString()); }

TEST(UiWebFirstPage, ShowsThePageWhereNoOpenGLContextCanBeMade) { runOnDisplay(QStringLiteral("none")); }

TEST(UiWebFirstPage, KeepsTheWindowWhereTheUserChoseOpenGL) { runOnDisplay(QStringLiteral("xcb_glx")); }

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
    server.add(QStringLiteral("/notice.html"), "<title>公告</title><body style=\"background:#12ab34\"><p>新春直播季</p>");
    const QByteArray glIntegration = qgetenv("QT_XCB_GL_INTEGRATION");
    if (glIntegration == "none") {
        ASSERT_FALSE(QOpenGLContext().create()) << "the display was to have no OpenGL";
    } else if (glIntegration == "xcb_glx") {
        ASSERT_TRUE(QOpenGLContext().create()) << "the display was to have OpenGL";
    }

    // As the client starts.
    ui::Window *window = ui::Application::shared().keyWindow();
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
    // The page is on the screen: the display's own pixels in the middle of its view.
    ui::WebView *web = page->webView();
    const QPoint middle = web->mapTo(window, web->rect().center());
    QRgb seen = 0;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        seen = window->screen()->grabWindow(window->winId()).toImage().pixel(middle * window->devicePixelRatio());
        return seen == qRgb(0x12, 0xab, 0x34);
    })) << "the page's colour never showed, last " << std::hex << seen;
    if (glIntegration.isEmpty()) {
        // As the client starts: no OpenGL driver (Mesa's is large) came in with the engine.
        QFile maps(QStringLiteral("/proc/self/maps"));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        EXPECT_FALSE(mapped.contains("/dri/") || mapped.contains("libGLX_mesa")) << "an OpenGL driver was loaded";
    }
    page->didFinishWebScan();
    ui::Application::shared().reset();
}

} // namespace
