#pragma once
#include "platform/core/Scheduler.h"
#include "platform/core/Weak.h"
#include "platform/net/Error.h"
#include "platform/ui/View.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <vector>

class QWebEngineView;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

namespace ui {

class WebView;
class WebPage;
class Button;
class Label;

// Why a page load starts, by the values the screens compare with.
enum class WebViewNavigationType { LinkClicked = 0, FormSubmitted = 1, BackForward = 2, Reload = 3, FormResubmitted = 4, Other = 5 };

// What a web view is asked to load.
struct URLRequest {
    QUrl url;
    double timeoutInterval = 60; // seconds
};

// What a web view tells its delegate; every method is optional.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked before every load of the page: ours, links, forms, back/forward, reloads and redirects;
    // false keeps the page as it is. LinkClicked and FormSubmitted only for what the user did (a
    // press or a key in the page just before); a page's script clicking, submitting, setting its
    // location or refreshing itself is Other.
    virtual bool webViewShouldStartLoadWithRequest(WebView *, const URLRequest &, WebViewNavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView *) {}
    virtual void webViewDidFinishLoad(WebView *) {}
    // The page shown before stays (unless its renderer is gone: then the view offers a reload).
    virtual void webViewDidFailLoadWithError(WebView *, const net::Error &) {}
};

// A web page on Qt WebEngine: a browser engine that lays pages out and runs their scripts in a
// process of its own, so no page can hold the window's thread. The engine starts with the process's
// first page once that view has been drawn (its screen and loading state show first; a view never
// shown loads nothing until it is); pages keep cookies and storage in one disk profile under the
// app's data folder ("web"), deleted after its last page.
// Only http and https addresses load in the page; any other is refused with kUnsupportedURL (the
// delegate still sees a tapped link first). A load that does not finish within its request's
// time-out is stopped and reported failed (TimedOut); when the page's renderer does not answer then
// either (an endless script), the renderer is ended as well. A renderer that crashes, or grows past
// kMaxRendererBytes and is ended for it, is a failed load (kPageGone). Whenever the renderer is
// gone the view shows "重新加载" in place of the page.
// A page that is not shown (a screen beneath another) is discarded: its renderer ends, and the page
// loads again when it shows.
// Script dialogs never open; the engine's question before leaving a page with an unload handler is
// answered yes for the user's own navigations (a tap, our loads), no for the page's. What a page
// writes to its console is traced in "velmora.web" at debug only; its icons are never fetched.
class WebView : public View {
    Q_OBJECT
public:
    static constexpr int kUnsupportedURL = -1002;
    static constexpr int kPageGone = -1200;
    // Seconds a renderer has to answer after a time-out before it is ended.
    static constexpr double kRendererAnswerTime = 2.0;
    // A renderer's resident memory past this is ended (checked every kRendererCheckInterval).
    static constexpr qint64 kMaxRendererBytes = qint64(384) << 20;
    static constexpr double kRendererCheckInterval = 0.5;
    // A press or key in the page lets one link or form navigation within this time count as the user's.
    static constexpr double kUserGestureTime = 1.0;
    // The longest title taken from a page (a page may set megabytes).
    static constexpr int kMaxTitleLength = 256;
    // A page whose address grows past this (in bytes, encoded) loses its history.
    static constexpr int kMaxAddressLength = 8 * 1024;

    // The profile every page uses while any exists (created with the first page).
    static QWebEngineProfile *profile();

    explicit WebView(View *superview = nullptr);
    explicit WebView(const QRectF &frame, View *superview = nullptr);
    ~WebView() override;

    core::Weak<WebViewDelegate> delegate() const { return m_delegate; }
    void setDelegate(core::Weak<WebViewDelegate> delegate) { m_delegate = delegate; }

    void loadRequest(const URLRequest &request);
    void loadRequest(const QUrl &url) { loadRequest(URLRequest{url}); }
    // Shows `html` as the page at `baseURL` (links and images resolve against it).
    void loadHTMLString(const QString &html, const QUrl &baseURL = {});
    // Drops the load in progress silently; the page shown stays.
    void stopLoading();
    void reload();
    // Back goes only to a page the user left by a navigation of their own (ours, a tapped link, a
    // sent form): the latest such page before the one shown. A page that moved itself (a script's
    // click, a redirect) is never gone back to, as it would only move on again.
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const { return m_load.active; }

    // The page shown (empty before the first page).
    URLRequest request() const;
    // The page's "document.title" when it last finished loading, at most kMaxTitleLength characters.
    QString pageTitle() const { return m_title; }
    // Answers "document.title" (as of the last finished load), "document.URL" and "location.href";
    // anything else is "" (scripts run in the engine's process: see evaluateJavaScript).
    QString stringByEvaluatingJavaScriptFromString(const QString &script) const;
    // Runs `script` in the page; `done` gets its result (invalid when the page went away or the
    // script failed). Never called once this view is gone.
    void evaluateJavaScript(const QString &script, std::function<void(const QVariant &)> done = {});

    // Shrinks a page wider than the view to the view's width.
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool on);

    // Taps the page's first link to `href` (resolved against the page) where it shows, with a real
    // press and release on the page; `done` answers whether the page had such a link.
    void clickLink(const QUrl &href, std::function<void(bool)> done = {});

    // The engine's view (null until the first page) and its renderer's process id (0 when none).
    QWebEngineView *engineView() const;
    qint64 renderProcessPid() const;
    // The renderer crashed or was ended: the view offers a reload in place of the page.
    bool isPageGone() const { return m_pageGone; }

    void layoutSubviews() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class WebPage;
    struct Load {
        quint64 id = 0;
        QUrl url;      // as asked, then as redirected
        bool html = false;
        bool active = false;
        quint64 engineLoad = 0; // the engine's load that is this one (0: not started yet)
    };
    void ensurePage();
    void startEngine();
    void makePage();
    void begin(const QUrl &url, WebViewNavigationType type, double timeout, bool html);
    void drop();
    void history(const QUrl &url, int action, int index = -1);
    void toEngine(std::function<void()> call);
    bool acceptNavigation(const QUrl &url, int engineType, bool mainFrame);
    void openNewWindowLink(const QUrl &url);
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onRendererGone(bool killedByUs);
    void onTimeout(quint64 id);
    void finish(quint64 id);
    void fail(const net::Error &error);
    void failLater(const net::Error &error);
    void fitToWidth();
    void showGone(bool gone);
    void endRenderer();
    void checkRenderer();
    void onVisibleChanged(bool visible);
    bool takeUserGesture();
    void bindToEngine();
    bool userIsLeaving() const;
    void leftByUser();
    int backTarget() const;
    void checkAddress();

    QPointer<QWebEngineView> m_view;
    QObject *m_viewObject = nullptr; // m_view, for comparisons only
    WebPage *m_page = nullptr; // owned by m_view
    View *m_gone = nullptr;    // shown in place of a page whose renderer is gone
    Label *m_goneLabel = nullptr;
    Button *m_reloadButton = nullptr;
    core::Weak<WebViewDelegate> m_delegate;
    bool m_scalesPageToFit = false;
    bool m_pageGone = false;
    bool m_ownNavigation = false; // the next typed or data: navigation is ours (already asked)
    bool m_ending = false;        // we ended the renderer; its end is reported already
    int m_inEngineCall = 0;       // depth of calls from the engine's page into this view
    QString m_title;
    URLRequest m_lastRequest;

    Load m_load;
    quint64 m_nextId = 0;
    core::TimerHandle m_timer = 0;
    core::TimerHandle m_answerTimer = 0;
    quint64 m_ping = 0; // the load whose renderer is asked to answer after its time-out
    quint64 m_endedAfter = 0; // m_nextId when we ended the renderer
    std::vector<std::function<void()>> m_afterEnd; // engine calls waiting for that end
    quint64 m_engineLoads = 0;  // loading spans the engine has started in this page
    bool m_engineLoading = false;
    bool m_userGesture = false;     // a press or key in the page, not yet taken by a navigation
    core::TimerHandle m_gestureTimer = 0;
    core::TimerHandle m_checkTimer = 0;
    bool m_discarded = false;       // put aside while hidden; loads again when shown
    bool m_startPending = false;    // the engine starts once this view is drawn
    std::function<void()> m_beforeStart; // the load asked meanwhile
    // History entries (index, the engine's address of it) the user left by a navigation of theirs.
    std::vector<std::pair<int, QUrl>> m_leftByUser;
    bool m_addressCheckPending = false;
};

} // namespace ui
