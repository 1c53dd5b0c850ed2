/*
 * A web screen registered as a storyboard scene. It loads m_url into a web view that fills its
 * view and titles itself with m_webTitle or, when that is null, the page's document.title. The
 * back control steps back through page history. m_backTimer closes the screen if a back load has
 * not finished within kBackLoadTime; finishing a load or closing cancels it. A loader shows while
 * pages load and hides after kLoaderTimeout at the latest. The static helpers add the user's token
 * to links for the configured hosts.
 */
#include "app/web/WebViewController.h"

#include "app/user/CurrentUserHelper.h"
#include "kit/QRVStringCategory.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Registry.h"
#include "platform/ui/Style.h"

#include <QUrl>

namespace {

const QString kScene = QStringLiteral("WebViewController");
const QString kLoading = QStringLiteral("正在加载");
const QString kLoadFailed = QStringLiteral("加载失败");
const QString kTokenKey = QStringLiteral("token");
const QString kHideLoaderKey = QStringLiteral("hideLoader");

// Runs during static initialisation, so the scene is registered before any storyboard lookup. The
// constructor mentions it so the variable counts as used.
const bool registered = [] {
    ui::Storyboard::registerScene<WebViewController>(ui::Storyboard::kMain, kScene);
    return true;
}();

// "host" or "host:port" of a configured host, compared with the link's own (a port left out is
// the default port of the link's scheme).
bool sameHost(const QUrl &link, const QString &configured)
{
    if (configured.trimmed().isEmpty())
        return false;
    const QUrl c(QStringLiteral("http://") + configured.trimmed());
    if (!c.isValid() || c.host().isEmpty())
        return false;
    const int defaultPort = link.scheme().toLower() == QLatin1String("https") ? 443 : 80;
    return link.host().compare(c.host(), Qt::CaseInsensitive) == 0 &&
           link.port(defaultPort) == c.port(defaultPort);
}

} // namespace

WebViewController::WebViewController(QObject *parent) : ui::ViewController(parent) { Q_UNUSED(registered); }

QString WebViewController::urlByAppendingToken(const QString &link, const QString &token, const QVariantMap &query)
{
    QVariantMap appended = query;
    const QUrl u(link);
    const QString scheme = u.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    // The token goes only to http or https links on the API or web host; other links get only the
    // caller's pairs.
    if (!token.isEmpty() && u.isValid() && web &&
        (sameHost(u, core::Bundle::apiHost()) || sameHost(u, core::Bundle::webHost())))
        appended.insert(kTokenKey, token);
    if (appended.isEmpty())
        return link;
    // The pairs go in the query, before any fragment: after it they never reach the server and
    // the page's scripts could read them. The first '#' of an address always starts its fragment.
    const qsizetype hash = link.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return QRVStringCategory::urlByAppendingDict(link, appended);
    // "a?x=1#f" has the pairs added to "a?x=1", then "#f" is put back.
    return QRVStringCategory::urlByAppendingDict(link.left(hash), appended) + link.mid(hash);
}

QString WebViewController::urlByAppendingCurrentToken(const QString &link, const QVariantMap &query)
{
    CurrentUserHelper &user = CurrentUserHelper::shared();
    return urlByAppendingToken(link, user.isLogin() ? user.token() : QString(), query);
}

void WebViewController::viewDidLoad()
{
    setTitle(m_webTitle);
    view()->setBackgroundColor(Qt::white);
    // Sized to the view's frame at load time.
    m_webView = new ui::WebView(QRectF(QPointF(0, 0), view()->frame().size()), view());
    m_webView->setDelegate(this);
    // The back control of the scene: back in the page first, then out of the screen.
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(
        ui::Image::named(QStringLiteral("back_icon")), [this] { viewDidAction(m_webView, kBackAction, {}); }));
    // Loaded as given; the token helpers are not applied here.
    m_webView->loadRequest(QUrl(m_url));
    m_webView->setScalesPageToFit(true);
}

void WebViewController::viewDidAction(ui::View *, qint64 code, const QVariant &)
{
    // A second back while the first shows nothing yet leaves.
    if (code == kBackAction && m_webView && m_webView->canGoBack() && !m_backTimer) {
        m_webView->goBack();
        if (m_webView->isLoading()) {
            m_backTimer = core::Scheduler::shared().after(kBackLoadTime, [this] {
                m_backTimer = 0;
                close();
            }, this);
            return;
        }
    }
    close();
}

void WebViewController::close()
{
    // Cancelling here keeps a pending back timer from closing again after the pop.
    core::Scheduler::shared().cancel(m_backTimer);
    m_backTimer = 0;
    if (ui::NavigationController *nav = navigationController())
        nav->popViewController(true);
}

void WebViewController::webViewDidStartLoad(ui::WebView *)
{
    QRVUIViewControllerCategory::showLoader(this, kLoading);
    QPointer<WebViewController> self(this);
    // The loader goes away after kLoaderTimeout even if no finish arrives. This timer is not
    // stored, so nothing cancels it. The guard skips the call when the controller is gone.
    core::Scheduler::shared().after(
        kLoaderTimeout,
        [self] {
            if (self)
                QRVUIViewControllerCategory::hiddenProgress(self);
        },
        this);
}

void WebViewController::webViewDidFinishLoad(ui::WebView *webView)
{
    // The back load finished in time, so the screen stays.
    core::Scheduler::shared().cancel(m_backTimer);
    m_backTimer = 0;
    QRVUIViewControllerCategory::hiddenProgress(this);
    // isNull, not isEmpty: an empty title that was set on purpose is kept, and only an unset one
    // is taken from the page.
    if (m_webTitle.isNull())
        setTitle(webView->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title")));
}

void WebViewController::webViewDidFailLoadWithError(ui::WebView *, const net::Error &)
{
    // Shows the failure tip only; the loader is left for the start-of-load timeout to hide.
    QRVUIViewControllerCategory::showTips(this, kLoadFailed);
}
