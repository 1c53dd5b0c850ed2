/*
 * Holds the shared state of the phone-sized display and the running app. Screen keeps the
 * orientation and derives bounds from it, Window is sized to those bounds and hosts the root view
 * controller, and Application owns the one key window and routes outside addresses. Rotation flows
 * in one direction: Application::setDeviceOrientation asks the top presented controller, then
 * Screen::setOrientation resizes the key window and announces the change through a signal and a
 * notification. Application::reset tears the window down before it resets the orientation, so that
 * step never builds a new window.
 */
#include "platform/ui/Window.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/Style.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QScreen>

namespace ui {

Screen &Screen::main()
{
    // Created on first use and never deleted, so the reference stays valid until the process ends.
    static Screen *screen = new Screen;
    return *screen;
}

QRectF Screen::bounds() const
{
    // Landscape swaps the two sides: LandscapeLeft gives 667 x 375.
    return isLandscape(m_orientation) ? QRectF(0, 0, kHeight, kWidth) : QRectF(0, 0, kWidth, kHeight);
}

QRectF Screen::applicationFrame() const
{
    QRectF r = bounds();
    // In portrait with the status bar showing, this gives (0, 20, 375, 647).
    if (!Application::shared().isStatusBarHidden())
        r.adjust(0, kStatusBarHeight, 0, 0);
    return r;
}

double Screen::scale() const
{
    const QScreen *s = QGuiApplication::primaryScreen();
    // With no primary screen, points map one to one to pixels.
    return s ? s->devicePixelRatio() : 1.0;
}

void Screen::setOrientation(Orientation o)
{
    // An unchanged orientation sends no signal and posts no notification.
    if (o == m_orientation)
        return;
    m_orientation = o;
    // Checked with hasKeyWindow, because keyWindow() would create a window just to resize it.
    if (Application::shared().hasKeyWindow()) {
        Window *w = Application::shared().keyWindow();
        w->setFrame(bounds());
        // The fixed size follows the new bounds, so the window cannot be resized by hand.
        w->setFixedSize(bounds().size().toSize());
    }
    emit orientationChanged(o);
    core::NotificationCenter::shared().post(kOrientationDidChangeNotification, int(o));
}

Window::Window()
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setBackgroundColor(Qt::black);
    setFrame(Screen::main().bounds());
    setFixedSize(Screen::main().bounds().size().toSize());
}

Window::~Window()
{
    // The root controller goes first, while its view is still in the window.
    delete m_root.data();
}

void Window::setRootViewController(ViewController *vc)
{
    // Setting the current controller again must not delete it as the old one.
    if (vc == m_root)
        return;
    ViewController *old = m_root;
    if (old) {
        // Appearance callbacks run only while the window is shown, and they bracket the removal of
        // the view.
        if (isVisible())
            old->beginAppearanceTransition(false, false);
        old->view()->removeFromSuperview();
        if (isVisible())
            old->endAppearanceTransition();
        // Deletion waits for the event loop, so the old controller outlives the current call
        // stack.
        old->deleteLater();
    }
    m_root = vc;
    if (!vc)
        return;
    // With no Qt parent left, only this window (through m_root) deletes the controller.
    vc->setParent(nullptr);
    View *v = vc->view();
    v->setFrame(bounds());
    // Index 0 puts the root view beneath any presented screens, alerts or HUDs already in the
    // window.
    insertSubview(v, 0);
    if (isVisible()) {
        vc->beginAppearanceTransition(true, false);
        vc->endAppearanceTransition();
    }
}

ViewController *Window::rootViewController() const { return m_root.data(); }

void Window::makeKeyAndVisible()
{
    // A second call does nothing, so the root's appearance transition runs only once.
    if (isVisible())
        return;
    show();
    if (m_root) {
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
}

void Window::layoutSubviews()
{
    // Screens, presented screens, alerts and HUDs all cover the window.
    for (View *v : subviews())
        v->setFrame(bounds());
}

void Window::closeEvent(QCloseEvent *event) { event->accept(); }

QLocale Application::clientLocale() { return QLocale(QLocale::Chinese, QLocale::China); }

bool Application::loadQtTranslations()
{
    // The QPointer clears itself if the translator is destroyed along with the application, and
    // the next call then loads again.
    static QPointer<QTranslator> loaded;
    if (loaded)
        return true;
    // Without an application object nothing is cached, so a later call can still succeed.
    if (!QCoreApplication::instance())
        return false;
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(clientLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        // Each failing call still tries again, but the warning is printed once per process.
        static bool told = false;
        if (!told)
            qWarning().noquote() << "no Chinese translation of Qt in" << folder
                                 << "(package qt6-translations-l10n): Qt's own dialogs show in English";
        told = true;
        return false;
    }
    loaded = translator;
    return true;
}

Application &Application::shared()
{
    static Application *app = new Application;
    return *app;
}

Window *Application::keyWindow()
{
    // Created lazily; hasKeyWindow() answers without creating one.
    if (!m_window)
        m_window = std::make_unique<Window>();
    return m_window.get();
}

ViewController *Application::rootViewController() { return m_window ? m_window->rootViewController() : nullptr; }

void Application::setRootViewController(ViewController *vc) { keyWindow()->setRootViewController(vc); }

ViewController *Application::topViewController()
{
    ViewController *top = rootViewController();
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

bool Application::canOpenURL(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    // Example: a file: URL has no host, and a mailto: URL has neither a host nor an allowed
    // scheme, so both are refused.
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool Application::openURL(const QUrl &url)
{
    if (!canOpenURL(url))
        return false;
    // A test opener replaces the desktop's handler, and its answer is returned.
    if (m_opener)
        return m_opener(url);
    return QDesktopServices::openUrl(url);
}

void Application::setDeviceOrientation(Orientation o)
{
    m_deviceOrientation = o;
    attemptRotationToDeviceOrientation();
}

void Application::attemptRotationToDeviceOrientation()
{
    ViewController *top = topViewController();
    if (!top)
        return;
    const OrientationMask mask = top->supportedInterfaceOrientations();
    // The screen turns to the device only if the orientation differs, the top controller agrees to
    // rotate, and its mask includes the device orientation.
    if (Screen::main().orientation() != m_deviceOrientation && top->shouldAutorotate() &&
        (mask & maskOf(m_deviceOrientation))) {
        Screen::main().setOrientation(m_deviceOrientation);
        return;
    }
    // A screen that cannot show the current orientation turns the screen to its own.
    if (!(mask & maskOf(Screen::main().orientation())))
        Screen::main().setOrientation(top->preferredInterfaceOrientationForPresentation());
}

void Application::endEditing()
{
    if (TextInput *t = TextInput::firstResponder())
        t->resignFirstResponder();
}

void Application::reset()
{
    endEditing();
    // Destroying the window deletes the root controller first (see ~Window).
    m_window.reset();
    m_badge = 0;
    m_statusBarHidden = false;
    m_statusBarStyle = 0;
    m_deviceOrientation = Orientation::Portrait;
    // The window is already gone at this point, so setOrientation resizes nothing and does not
    // create one.
    Screen::main().setOrientation(Orientation::Portrait);
}

} // namespace ui
