#include "room/SimpleWebViewController.h"

#include "platform/ui/NavigationController.h"
#include "room/RoomTexts.h"

using namespace roomtext;

namespace {
bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

SimpleWebViewController::SimpleWebViewController(const QUrl &url, QObject *parent)
    : ui::ViewController(parent), m_url(url)
{
}

void SimpleWebViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    m_webView = new ui::WebView(view()->bounds(), view());
    m_webView->setDelegate(core::Weak<ui::WebViewDelegate>(this, this));
    if (!m_url.isEmpty())
        m_webView->loadRequest(ui::URLRequest{m_url});
    view()->setBackgroundColor(Qt::white);
    setTitle(kWebTitle);
    navigationItem()->setTitle(kWebTitle);
    navigationItem()->setRightBarButtonItem(new ui::BarButtonItem(kWebClose, [this] { didFinishWebScan(); }));
    // The page follows its screen's size (the navigation controller lays the screen out later).
    connect(view(), &ui::View::frameChanged, this, [this] {
        if (m_webView)
            m_webView->setFrame(view()->bounds());
    });
}

void SimpleWebViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (ui::NavigationController *nav = navigationController())
        nav->setNavigationBarHidden(false);
}

void SimpleWebViewController::didFinishWebScan()
{
    // The whole stack goes: dismissing the navigation controller closes every page in it.
    ui::ViewController *shown = navigationController();
    if (!shown)
        shown = this;
    shown->dismissViewController(true);
}

bool SimpleWebViewController::webViewShouldStartLoadWithRequest(ui::WebView *, const ui::URLRequest &request,
                                                                ui::WebViewNavigationType type)
{
    // Only what the user tapped or sent opens a page (the web view reports a page's own navigations
    // as Other), and only web addresses (the web view would refuse any other anyway).
    const bool followed = type == ui::WebViewNavigationType::LinkClicked || type == ui::WebViewNavigationType::FormSubmitted;
    if (followed && isWebAddress(request.url)) {
        if (ui::NavigationController *nav = navigationController()) {
            nav->pushViewController(new SimpleWebViewController(request.url), true);
            // The pushed page shows it; this one stays as it was, so back returns to it.
            return false;
        }
    }
    return true;
}
