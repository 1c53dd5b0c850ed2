#include "platform/ui/WebView.h"

#include "platform/core/Paths.h"
#include "platform/core/ProcessMemory.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <csignal>
#include <utility>

namespace ui {

namespace {

// What pages say on their consoles, traced only when asked for.
Q_LOGGING_CATEGORY(lcWeb, "velmora.web", QtInfoMsg)

// The most of one console message traced.
constexpr int kMaxConsoleText = 1000;

// The question the engine asks before it leaves a page with an unload handler (its own text,
// through the same translators).
const QString &unloadQuestion()
{
    static const QString q = QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
    return q;
}

const QString kGoneText = QStringLiteral("页面已停止运行");
const QString kReloadText = QStringLiteral("重新加载");

// Chromium's network error codes that mean nobody took the connection.
constexpr int kErrConnectionRefused = -102;
constexpr int kErrNameNotResolved = -105;
constexpr int kErrAddressUnreachable = -109;
constexpr int kErrTimedOut = -7;
constexpr int kErrConnectionTimedOut = -118;
constexpr int kErrAborted = -3;

// The engine hands its view a page drawn in software (no GPU: --disable-gpu), which Qt Quick's
// software renderer paints as an image with the rest of the window. With its OpenGL renderer instead,
// the first page would make the window anew and compose all of it through OpenGL for good: every
// frame of a playing room through Mesa's software renderer where there is no GPU, and a crash at
// the first frame where no OpenGL context can be made. Set before the first view, after the
// QApplication (whose start sets the engine's OpenGL default).
void drawPagesInSoftware()
{
    static const bool set = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    Q_UNUSED(set);
}

bool isWebScheme(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return (s == QLatin1String("http") || s == QLatin1String("https")) && !url.host().isEmpty();
}

// The profile of every page: a named one (the engine's default profile keeps nothing on disk),
// in the app's own folders. Pages hold it; it goes after the last of them, so the engine writes its
// cookies out and never sees a profile deleted under a page.
struct ProfileHolder {
    QWebEngineProfile *profile = nullptr;
    int pages = 0;
    bool engineStarted = false; // the engine starts once a process, with its first profile
};
ProfileHolder &holder()
{
    static ProfileHolder h;
    return h;
}

QWebEngineProfile *takeProfile()
{
    ProfileHolder &h = holder();
    if (!h.profile) {
        auto *p = new QWebEngineProfile(QStringLiteral("velmora"));
        p->setPersistentStoragePath(core::Paths::documents() + QStringLiteral("/web"));
        p->setCachePath(core::Paths::caches() + QStringLiteral("/web"));
        p->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        p->setHttpAcceptLanguage(net::HttpClient::acceptLanguage());
        h.profile = p;
        h.engineStarted = true;
    }
    ++h.pages;
    return h.profile;
}

// Called once the page using it is destroyed.
void releaseProfile()
{
    ProfileHolder &h = holder();
    if (--h.pages == 0) {
        delete h.profile;
        h.profile = nullptr;
    }
}

} // namespace

// The engine's page: navigations go to the view's rules; script dialogs never open a nested loop.
class WebPage : public QWebEnginePage {
public:
    WebPage(WebView *owner, QObject *parent) : QWebEnginePage(takeProfile(), parent), m_owner(owner)
    {
        // After the engine's page is gone, not with this part of it.
        connect(this, &QObject::destroyed, [] { releaseProfile(); });
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        QPointer<WebView> owner(m_owner);
        if (!owner)
            return false; // the view is gone; this page goes with the next turn of the loop
        ++owner->m_inEngineCall;
        const bool ok = owner->acceptNavigation(url, int(type), isMainFrame);
        if (owner)
            --owner->m_inEngineCall;
        return ok;
    }
    // A modal dialog would run a nested event loop for as long as the page likes. The engine asks
    // the unload question before it leaves a page with an unload handler: a navigation the user
    // made goes on (a tap, our own load), one the page made by itself stays refused.
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &message) override
    {
        return message == unloadQuestion() && m_owner && m_owner->userIsLeaving();
    }
    // A page's console is its own: traced only when asked for, never written out in bulk.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override
    {
        if (lcWeb().isDebugEnabled())
            qCDebug(lcWeb).noquote() << "console" << int(level) << source.left(kMaxConsoleText) << line
                                     << message.left(kMaxConsoleText);
    }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }

private:
    QPointer<WebView> m_owner;
};

WebView::WebView(View *superview) : View(superview) { setBackgroundColor(Qt::white); }

WebView::WebView(const QRectF &frame, View *superview) : View(frame, superview) { setBackgroundColor(Qt::white); }

WebView::~WebView()
{
    drop();
    core::Scheduler::shared().cancelAll(this);
    if (QWebEngineView *view = m_view) {
        // Deleting the page ends its renderer. From inside one of the page's own calls it has to wait
        // for the event loop.
        view->disconnect(this);
        m_page->disconnect(this);
        view->setParent(nullptr);
        if (m_inEngineCall > 0)
            view->deleteLater();
        else
            delete view;
    }
}

void WebView::ensurePage()
{
    if (m_view || m_startPending)
        return;
    if (!holder().engineStarted) {
        // The engine's start holds the window's thread for a while: the screen and its loading
        // state are drawn first, and the engine starts once they are on screen.
        m_startPending = true;
        update();
        return;
    }
    makePage();
}

void WebView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    // Queued: this frame reaches the screen before the engine starts.
    if (m_startPending)
        QMetaObject::invokeMethod(this, [this] { startEngine(); }, Qt::QueuedConnection);
}

void WebView::startEngine()
{
    if (!m_startPending)
        return;
    m_startPending = false;
    makePage();
    // The load follows in a later turn: the engine's start (with the page's profile) and the first
    // load (which launches a renderer) each hold the window's thread, one after the other rather
    // than both at once. A load asked meanwhile replaces this one (stopLoading drops it).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (std::function<void()> call = std::exchange(m_beforeStart, nullptr))
                call();
        },
        Qt::QueuedConnection);
}

void WebView::makePage()
{
    drawPagesInSoftware();
    m_view = new QWebEngineView(this);
    // The engine's input widget comes and goes with the renderer: each one is watched for the user.
    m_view->installEventFilter(this);
    m_viewObject = m_view;
    m_page = new WebPage(this, m_view);
    QWebEngineSettings *s = m_page->settings();
    // A failed load keeps the page shown, not an error page of the engine's.
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    // Other schemes are never handed to the desktop's handlers.
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // Nothing shows a page's icon: none is fetched, however often the page changes it.
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setGeometry(rect());
    m_view->show();
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebView::onLoadingChanged);
    connect(m_page, &QWebEnginePage::visibleChanged, this, &WebView::onVisibleChanged);
    m_checkTimer = core::Scheduler::shared().every(kRendererCheckInterval, [this] { checkRenderer(); }, this);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (m_discarded)
            return; // put aside by us while hidden
        const bool ours = m_ending;
        m_ending = false;
        onRendererGone(ours);
        // What was asked meanwhile goes to a new renderer.
        const std::vector<std::function<void()>> waiting = std::move(m_afterEnd);
        m_afterEnd.clear();
        for (const auto &call : waiting)
            call();
    });
    // Each page is measured at its own size (the engine would keep the last page's scale for its host).
    connect(m_page, &QWebEnginePage::urlChanged, this, [this] {
        if (m_scalesPageToFit && m_load.active && m_page->zoomFactor() != 1.0)
            m_page->setZoomFactor(1.0);
        // Looked at once a turn of the loop, however often the page changes it.
        if (!m_addressCheckPending) {
            m_addressCheckPending = true;
            QMetaObject::invokeMethod(this, [this] { checkAddress(); }, Qt::QueuedConnection);
        }
    });
    // A loaded page that grows wider later is fitted again (while a load runs, the size is the old page's).
    connect(m_page, &QWebEnginePage::contentsSizeChanged, this, [this] {
        if (m_scalesPageToFit && !m_load.active)
            fitToWidth();
    });
    // A link meant for a new window opens here, as on a phone; windows a script opens by itself do not.
    connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        if (request.isUserInitiated())
            openNewWindowLink(request.requestedUrl());
    });
    if (m_gone)
        m_gone->raise();
}

QWebEngineView *WebView::engineView() const { return m_view; }

QWebEngineProfile *WebView::profile() { return holder().profile; }

bool WebView::eventFilter(QObject *watched, QEvent *event)
{
    // Compared as an object: the engine's view may be half destroyed when its children report.
    if (watched == m_viewObject && event->type() == QEvent::ChildAdded) {
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            child->installEventFilter(this);
    } else if (watched != m_viewObject && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyPress ||
                                     event->type() == QEvent::TouchEnd)) {
        // What the user did in the page lets the one navigation it starts count as a tap or a sent form.
        m_userGesture = true;
        core::Scheduler::shared().cancel(m_gestureTimer);
        m_gestureTimer = core::Scheduler::shared().after(kUserGestureTime, [this] { m_userGesture = false; }, this);
    }
    return View::eventFilter(watched, event);
}

bool WebView::takeUserGesture()
{
    const bool had = m_userGesture;
    m_userGesture = false;
    core::Scheduler::shared().cancel(m_gestureTimer);
    m_gestureTimer = 0;
    return had;
}

// The engine copies every entry of the page's history at each later navigation: a page that gave
// itself a huge address (its fragment, pushState) would hold the window each time. Its history goes
// (the page shown stays); back then leaves the screen.
void WebView::checkAddress()
{
    m_addressCheckPending = false;
    if (!m_page || m_page->url().toEncoded().size() <= kMaxAddressLength)
        return;
    m_page->history()->clear();
    m_leftByUser.clear();
}

// A renderer past its bound is ended; the page shows that it is gone, with its reload.
void WebView::checkRenderer()
{
    const qint64 pid = renderProcessPid();
    if (pid <= 0 || m_ending)
        return;
    const qint64 bytes = core::residentBytes(pid);
    if (bytes <= kMaxRendererBytes)
        return;
    qWarning("web page: its renderer holds %lld MB, over %lld MB: ended", static_cast<long long>(bytes >> 20),
             static_cast<long long>(kMaxRendererBytes >> 20));
    endRenderer();
    drop();
    fail(net::Error::http(kPageGone, kGoneText));
}

void WebView::endRenderer()
{
    if (const qint64 pid = m_page->renderProcessPid(); pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0) {
        m_ending = true;
        m_endedAfter = m_nextId;
        showGone(true);
    }
}

// A page not shown runs nothing and holds no renderer; it loads again when it shows.
void WebView::onVisibleChanged(bool visible)
{
    if (!m_page)
        return;
    if (!visible) {
        if (m_pageGone || m_page->url().isEmpty() || m_page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded)
            return;
        drop();
        m_discarded = true;
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
        return;
    }
    if (m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    m_discarded = false;
}

// A load handed to the engine before it has seen the end of a renderer we ended would go to that
// renderer and fail: it waits for the end.
void WebView::toEngine(std::function<void()> call)
{
    if (m_startPending)
        m_beforeStart = std::move(call); // the latest load replaces one the engine has not seen
    else if (m_ending)
        m_afterEnd.push_back(std::move(call));
    else
        call();
}

qint64 WebView::renderProcessPid() const { return m_page && !m_pageGone ? m_page->renderProcessPid() : 0; }

void WebView::layoutSubviews()
{
    const QRect r = QRectF(QPointF(0, 0), frame().size()).toRect();
    if (m_view)
        m_view->setGeometry(r);
    if (m_gone) {
        m_gone->setFrame(QRectF(r));
        m_goneLabel->setFrame(QRectF(0, r.height() / 2.0 - 50, r.width(), 24));
        m_reloadButton->setFrame(QRectF(r.width() / 2.0 - 60, r.height() / 2.0 - 10, 120, 36));
    }
}

void WebView::showGone(bool gone)
{
    m_pageGone = gone;
    if (gone && !m_gone) {
        m_gone = new View(this);
        m_gone->setBackgroundColor(Qt::white);
        m_goneLabel = new Label(m_gone);
        m_goneLabel->setText(kGoneText);
        m_goneLabel->setTextAlignment(Qt::AlignHCenter);
        m_goneLabel->setTextColor(QColor(0x66, 0x66, 0x66));
        m_reloadButton = new Button(m_gone);
        m_reloadButton->setTitle(kReloadText);
        m_reloadButton->setTitleColor(QColor(59, 162, 239));
        m_reloadButton->setBorderColor(QColor(59, 162, 239));
        m_reloadButton->setBorderWidth(1);
        m_reloadButton->setCornerRadius(4);
        m_reloadButton->addTarget(ControlEvent::TouchUpInside, [this](Control *) { reload(); }, this);
        layoutSubviews();
    }
    if (m_gone) {
        m_gone->setHidden(!gone);
        if (gone)
            m_gone->raise();
    }
}

void WebView::loadRequest(const URLRequest &request)
{
    if (auto *d = m_delegate.get(); d && !d->webViewShouldStartLoadWithRequest(this, request, WebViewNavigationType::Other))
        return;
    stopLoading();
    if (!isWebScheme(request.url)) {
        failLater(net::Error::http(kUnsupportedURL, QStringLiteral("不支持的地址：") + request.url.toString()));
        return;
    }
    m_lastRequest = request;
    ensurePage();
    begin(request.url, WebViewNavigationType::Other, request.timeoutInterval, false);
    m_ownNavigation = true;
    toEngine([this, url = request.url] { m_page->load(url); });
}

void WebView::loadHTMLString(const QString &html, const QUrl &baseURL)
{
    stopLoading();
    ensurePage();
    begin(baseURL, WebViewNavigationType::Other, URLRequest().timeoutInterval, true);
    m_ownNavigation = true;
    toEngine([this, html, baseURL] { m_page->setHtml(html, baseURL); });
}

void WebView::begin(const QUrl &url, WebViewNavigationType, double timeout, bool html)
{
    drop();
    if (m_answerTimer) {
        // A new load supersedes the one whose renderer was being asked.
        core::Scheduler::shared().cancel(m_answerTimer);
        m_answerTimer = 0;
        m_ping = 0;
    }
    m_load = Load{++m_nextId, url, html, true};
    showGone(false);

    const quint64 id = m_load.id;
    m_timer = core::Scheduler::shared().after(std::max(0.0, timeout), [this, id] { onTimeout(id); }, this);
    if (auto *d = m_delegate.get())
        d->webViewDidStartLoad(this);
}

// Forgets the load in progress: whatever the engine still says of it is ignored.
void WebView::drop()
{
    m_load.active = false;
    if (m_timer) {
        core::Scheduler::shared().cancel(m_timer);
        m_timer = 0;
    }
}

void WebView::stopLoading()
{
    const bool wasLoading = m_load.active;
    drop();
    m_beforeStart = nullptr;
    if (m_page && wasLoading)
        m_page->triggerAction(QWebEnginePage::Stop);
}

void WebView::reload()
{
    if (!m_page)
        return;
    if (m_page->url().isEmpty() || m_page->url().scheme() == QLatin1String("data")) {
        if (m_lastRequest.url.isValid())
            loadRequest(m_lastRequest);
        return;
    }
    history(m_page->url(), QWebEnginePage::Reload, -1);
}

void WebView::goBack()
{
    const int target = backTarget();
    if (target < 0)
        return;
    history(m_page->history()->itemAt(target).url(), QWebEnginePage::Back, target);
}

void WebView::goForward()
{
    if (canGoForward())
        history(m_page->history()->forwardItem().url(), QWebEnginePage::Forward);
}

// Back, forward and reload of ours: asked and started here, so the load is in progress when the
// call returns. Back goes to history entry `index`.
void WebView::history(const QUrl &url, int action, int index)
{
    const WebViewNavigationType type =
        action == QWebEnginePage::Reload ? WebViewNavigationType::Reload : WebViewNavigationType::BackForward;
    if (auto *d = m_delegate.get(); d && !d->webViewShouldStartLoadWithRequest(this, URLRequest{url}, type))
        return;
    stopLoading();
    begin(url, type, URLRequest().timeoutInterval, url.scheme() == QLatin1String("data"));
    m_ownNavigation = true;
    toEngine([this, action, index, url] {
        QWebEngineHistory *h = m_page->history();
        if (action != QWebEnginePage::Back)
            m_page->triggerAction(QWebEnginePage::WebAction(action));
        else if (index >= 0 && index < h->count() && h->itemAt(index).url() == url)
            h->goToItem(h->itemAt(index));
    });
}

// The page being left is one the user saw: back may return to it. The entries after it are
// replaced by this navigation.
void WebView::leftByUser()
{
    if (!m_page || m_page->url().isEmpty() || m_page->history()->count() == 0)
        return;
    const QWebEngineHistory *h = m_page->history();
    const int at = h->currentItemIndex();
    std::erase_if(m_leftByUser, [at](const std::pair<int, QUrl> &e) { return e.first >= at; });
    m_leftByUser.emplace_back(at, h->currentItem().url());
}

// The latest entry before the one shown that the user left by a navigation of their own; -1: none.
int WebView::backTarget() const
{
    if (!m_page)
        return -1;
    const QWebEngineHistory *h = m_page->history();
    const int current = h->currentItemIndex();
    int target = -1;
    for (const auto &[index, url] : m_leftByUser) {
        if (index < current && index > target && h->itemAt(index).isValid() && h->itemAt(index).url() == url)
            target = index;
    }
    return target;
}

bool WebView::userIsLeaving() const { return m_userGesture || m_ownNavigation; }

bool WebView::canGoBack() const { return backTarget() >= 0; }

bool WebView::canGoForward() const { return m_page && m_page->history()->canGoForward(); }

URLRequest WebView::request() const { return URLRequest{m_page ? m_page->url() : QUrl()}; }

QString WebView::stringByEvaluatingJavaScriptFromString(const QString &script) const
{
    QString s = script.trimmed();
    while (s.endsWith(QLatin1Char(';')))
        s.chop(1);
    s = s.trimmed();
    if (s == QLatin1String("document.title"))
        return pageTitle();
    if (s == QLatin1String("document.URL") || s == QLatin1String("location.href") ||
        s == QLatin1String("window.location.href") || s == QLatin1String("document.location.href"))
        return request().url.toString();
    return {};
}

void WebView::evaluateJavaScript(const QString &script, std::function<void(const QVariant &)> done)
{
    if (!m_page) {
        if (done)
            done(QVariant());
        return;
    }
    QPointer<WebView> self(this);
    m_page->runJavaScript(script, QWebEngineScript::MainWorld, [self, done](const QVariant &v) {
        if (self && done)
            done(v);
    });
}

void WebView::setScalesPageToFit(bool on)
{
    m_scalesPageToFit = on;
    if (m_page)
        fitToWidth();
}

void WebView::fitToWidth()
{
    if (!m_page || width() <= 0)
        return;
    const double zoom = m_page->zoomFactor();
    const double pageWidth = m_page->contentsSize().width() / zoom; // at zoom 1
    double wanted = 1.0;
    if (m_scalesPageToFit && pageWidth > width())
        wanted = std::max(0.25, double(width()) / pageWidth);
    if (std::abs(wanted - zoom) > 0.01)
        m_page->setZoomFactor(wanted);
}

void WebView::clickLink(const QUrl &href, std::function<void(bool)> done)
{
    if (!m_page) {
        if (done)
            done(false);
        return;
    }
    const QUrl target = m_page->url().resolved(href);
    // The link's centre in the viewport, once scrolled into view.
    const QString script = QStringLiteral(
                               "(function(h){for (const a of document.querySelectorAll('a[href]')) {"
                               " if (a.href !== h) continue; a.scrollIntoView({block:'center'});"
                               " const r = a.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; }"
                               " return null; })(%1)")
                               .arg(QString::fromUtf8(QJsonDocument(QJsonArray{target.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact).mid(1).chopped(1)));
    QPointer<WebView> self(this);
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, done](const QVariant &v) {
        const QVariantList at = v.toList();
        if (!self || !self->m_view || at.size() != 2) {
            if (done)
                done(false);
            return;
        }
        QWidget *input = self->m_view->focusProxy();
        if (!input)
            input = self->m_view;
        const double zoom = self->m_page->zoomFactor();
        const QPointF p(at.at(0).toDouble() * zoom, at.at(1).toDouble() * zoom);
        const QPointF global = input->mapToGlobal(p);
        QMouseEvent press(QEvent::MouseButtonPress, p, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &release);
        if (done)
            done(true);
    });
}

bool WebView::acceptNavigation(const QUrl &url, int engineType, bool mainFrame)
{
    // Frames inside the page are part of it.
    if (!mainFrame)
        return true;
    const auto type = QWebEnginePage::NavigationType(engineType);
    // Ours: asked before it was handed to the engine.
    if (m_ownNavigation && (type == QWebEnginePage::NavigationTypeTyped || type == QWebEnginePage::NavigationTypeBackForward ||
                            type == QWebEnginePage::NavigationTypeReload || url.scheme() == QLatin1String("data"))) {
        m_ownNavigation = false;
        if (type != QWebEnginePage::NavigationTypeBackForward && type != QWebEnginePage::NavigationTypeReload)
            leftByUser();
        bindToEngine();
        return true;
    }
    WebViewNavigationType ours = WebViewNavigationType::Other;
    // The engine reports a script's click() as a link and its submit() as a form: only one the user
    // started counts as such.
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        if (takeUserGesture())
            ours = WebViewNavigationType::LinkClicked;
        break;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        if (takeUserGesture())
            ours = WebViewNavigationType::FormSubmitted;
        break;
    case QWebEnginePage::NavigationTypeBackForward: ours = WebViewNavigationType::BackForward; break;
    case QWebEnginePage::NavigationTypeReload: ours = WebViewNavigationType::Reload; break;
    default: break;
    }
    QPointer<WebView> self(this);
    const bool allowed = !m_delegate.get() || m_delegate.get()->webViewShouldStartLoadWithRequest(this, URLRequest{url}, ours);
    if (!self || !allowed)
        return false;
    if (!isWebScheme(url)) {
        failLater(net::Error::http(kUnsupportedURL, QStringLiteral("不支持的地址：") + url.toString()));
        return false;
    }
    // A redirect while the load runs is the same load, somewhere else; one after the engine ended it
    // (a refresh of the loaded page) is a load of its own.
    if (type == QWebEnginePage::NavigationTypeRedirect && m_load.active && m_engineLoading) {
        m_load.url = url;
        return true;
    }
    if (ours == WebViewNavigationType::LinkClicked || ours == WebViewNavigationType::FormSubmitted)
        leftByUser();
    begin(url, ours, URLRequest().timeoutInterval, false);
    bindToEngine();
    return true;
}

// The engine has taken the navigation of the load in progress.
void WebView::bindToEngine()
{
    if (m_engineLoading)
        m_load.engineLoad = m_engineLoads;
}

void WebView::openNewWindowLink(const QUrl &url)
{
    if (auto *d = m_delegate.get();
        d && !d->webViewShouldStartLoadWithRequest(this, URLRequest{url}, WebViewNavigationType::LinkClicked))
        return;
    if (!isWebScheme(url)) {
        failLater(net::Error::http(kUnsupportedURL, QStringLiteral("不支持的地址：") + url.toString()));
        return;
    }
    stopLoading();
    begin(url, WebViewNavigationType::LinkClicked, URLRequest().timeoutInterval, false);
    m_ownNavigation = true;
    toEngine([this, url] { m_page->load(url); });
}

void WebView::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    // The engine reports loading as spans: a start, then one end. A navigation it takes while a span
    // runs continues that span, and the one it replaces ends as aborted (that end is not ours: our
    // own loads are dropped before they are stopped). Ours is the span running when the engine
    // accepted our navigation, or the next one it starts.
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        ++m_engineLoads;
        m_engineLoading = true;
        if (m_load.active)
            m_load.engineLoad = m_engineLoads;
        return;
    }
    m_engineLoading = false;
    if (!m_load.active || m_load.engineLoad == 0 || m_load.engineLoad != m_engineLoads || info.errorCode() == kErrAborted)
        return;
    // An HTTP error page is still a page, shown as the server sent it (as a browser does).
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
        info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        finish(m_load.id);
        return;
    }
    const int code = info.errorCode();
    int ourCode = net::Error::ConnectionLost;
    if (code == kErrConnectionRefused || code == kErrNameNotResolved || code == kErrAddressUnreachable)
        ourCode = net::Error::CannotConnect;
    else if (code == kErrTimedOut || code == kErrConnectionTimedOut)
        ourCode = net::Error::TimedOut;
    else if (code == kErrAborted)
        ourCode = net::Error::Cancelled;
    drop();
    // The engine's texts for some errors are markup for its own error page.
    const QString reason = info.errorString().contains(QLatin1Char('<')) ? QString::number(code) : info.errorString();
    fail(net::Error::http(ourCode, QStringLiteral("网络错误：") + reason));
}

// The page has loaded: its title is read before it counts as finished, so a renderer busy for good
// after the load is still caught by the time-out. Only its head crosses over: a page may set megabytes.
void WebView::finish(quint64 id)
{
    QPointer<WebView> self(this);
    const QString script = QStringLiteral("document.title.substring(0, %1)").arg(kMaxTitleLength);
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, id](const QVariant &v) {
        if (!self || !self->m_load.active || self->m_load.id != id)
            return;
        self->m_title = v.toString().left(kMaxTitleLength);
        self->drop();
        if (self->m_scalesPageToFit)
            self->fitToWidth();
        if (auto *d = self->m_delegate.get())
            d->webViewDidFinishLoad(self);
    });
}

void WebView::onTimeout(quint64 id)
{
    m_timer = 0;
    if (!m_load.active || m_load.id != id)
        return;
    drop();
    const net::Error timedOut = net::Error::http(net::Error::TimedOut, QStringLiteral("请求超时。"));
    // Not handed to the engine yet (it starts, or the page was just made): it never will be.
    const bool reachedEngine = m_page && !m_beforeStart;
    m_beforeStart = nullptr;
    if (!reachedEngine) {
        fail(timedOut);
        return;
    }
    m_page->triggerAction(QWebEnginePage::Stop);
    // Stop ends a load waiting on the network; a renderer stuck in a script does not answer and is
    // ended. Either way the load has failed.
    m_ping = id;
    QPointer<WebView> self(this);
    m_page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld, [self, id, timedOut](const QVariant &) {
        if (!self || self->m_ping != id)
            return;
        self->m_ping = 0;
        core::Scheduler::shared().cancel(self->m_answerTimer);
        self->m_answerTimer = 0;
        self->fail(timedOut);
    });
    m_answerTimer = core::Scheduler::shared().after(
        kRendererAnswerTime,
        [this, id, timedOut] {
            m_answerTimer = 0;
            if (m_ping != id)
                return;
            m_ping = 0;
            endRenderer();
            fail(timedOut);
        },
        this);
}

void WebView::onRendererGone(bool endedByUs)
{
    if (endedByUs) {
        // Reported with its time-out. A load begun since then has a renderer of its own.
        if (m_nextId == m_endedAfter)
            showGone(true);
        return;
    }
    showGone(true);
    drop();
    fail(net::Error::http(kPageGone, kGoneText));
}

void WebView::fail(const net::Error &error)
{
    if (auto *d = m_delegate.get())
        d->webViewDidFailLoadWithError(this, error);
}

// A refusal is reported after the call that caused it returns, as a load's failure would be.
void WebView::failLater(const net::Error &error)
{
    QMetaObject::invokeMethod(this, [this, error] { fail(error); }, Qt::QueuedConnection);
}

} // namespace ui
