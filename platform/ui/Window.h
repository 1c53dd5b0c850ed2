#pragma once
#include "platform/ui/View.h"

#include <QLocale>
#include <QPointer>
#include <QUrl>

namespace ui {

class ViewController;

enum class Orientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };
// Masks of orientations: bit (1 << orientation), as the screens give them (portrait 2, landscape 24).
using OrientationMask = unsigned;
constexpr OrientationMask maskOf(Orientation o) { return 1u << unsigned(o); }
constexpr OrientationMask kPortraitMask = maskOf(Orientation::Portrait);
constexpr OrientationMask kLandscapeMask = maskOf(Orientation::LandscapeLeft) | maskOf(Orientation::LandscapeRight);
constexpr OrientationMask kAllButUpsideDownMask = kPortraitMask | kLandscapeMask;
inline bool isLandscape(Orientation o) { return o == Orientation::LandscapeLeft || o == Orientation::LandscapeRight; }

// The phone-sized screen: 375 x 667 points in portrait, turned in landscape.
class Screen : public QObject {
    Q_OBJECT
public:
    static Screen &main();
    static constexpr double kWidth = 375;
    static constexpr double kHeight = 667;
    static constexpr double kStatusBarHeight = 20;
    // Posted through core::NotificationCenter when the orientation changes.
    static inline const QString kOrientationDidChangeNotification = QStringLiteral("ScreenOrientationDidChange");

    QRectF bounds() const;
    // The bounds without the status bar when it shows.
    QRectF applicationFrame() const;
    double scale() const; // display pixels per point
    Orientation orientation() const { return m_orientation; }
    void setOrientation(Orientation o);

signals:
    void orientationChanged(ui::Orientation o);

private:
    Screen() = default;
    Orientation m_orientation = Orientation::Portrait;
};

// The application's key window: hosts the root view controller, presented screens, alerts and
// HUDs; its size follows the screen's orientation.
class Window : public View {
    Q_OBJECT
public:
    Window();
    ~Window() override;
    ViewController *rootViewController() const;
    // The window owns its root view controller (a previous one is deleted).
    void setRootViewController(ViewController *vc);
    void makeKeyAndVisible();
    void layoutSubviews() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<ViewController> m_root;
};

// The running application: key window, outside URLs, icon badge, status bar and orientation.
class Application : public QObject {
    Q_OBJECT
public:
    static Application &shared();
    Window *keyWindow();
    bool hasKeyWindow() const { return m_window != nullptr; }

    ViewController *rootViewController();
    void setRootViewController(ViewController *vc);
    // The controller on top: the root's deepest presented controller.
    ViewController *topViewController();

    // Outside addresses go to the desktop's handler; only http and https are opened.
    bool canOpenURL(const QUrl &url) const;
    bool openURL(const QUrl &url);
    // Tests: catches what would be opened (answer as the desktop would).
    void setURLOpener(std::function<bool(const QUrl &)> opener) { m_opener = std::move(opener); }

    int applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(int n) { m_badge = std::max(0, n); }
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden) { m_statusBarHidden = hidden; }
    int statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(int style) { m_statusBarStyle = style; }

    // The device turned (or set by the program): the screen follows when the top controller
    // allows it.
    Orientation deviceOrientation() const { return m_deviceOrientation; }
    void setDeviceOrientation(Orientation o);
    // Asks the top controller again (after its supported orientations changed).
    void attemptRotationToDeviceOrientation();

    // Ends editing anywhere (hides the keyboard).
    void endEditing();

    // The client's language, Chinese, whatever the desktop's.
    static QLocale clientLocale();
    // Puts Qt's own texts (its dialogs, a text field's menu) in the client's language, once per
    // process: answers whether Qt's translation (package qt6-translations-l10n) is in effect.
    static bool loadQtTranslations();

    // Deletes the window and its controllers, and resets the values: between tests, and at the
    // client's exit (its web pages go before the engine).
    void reset();

private:
    Application() = default;
    std::unique_ptr<Window> m_window;
    std::function<bool(const QUrl &)> m_opener;
    int m_badge = 0;
    bool m_statusBarHidden = false;
    int m_statusBarStyle = 0;
    Orientation m_deviceOrientation = Orientation::Portrait;
};

} // namespace ui
