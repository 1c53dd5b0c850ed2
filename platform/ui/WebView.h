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
    // false keeps the page as it is.
    virtual bool webViewShouldStartLoadWithRequest(WebView *, const URLRequest &, WebViewNavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView *) {}
    virtual void webViewDidFinishLoad(WebView *) {}
    // The page shown before stays (unless its renderer is gone: then the view offers a reload).
    virtual void webViewDidFailLoadWithError(WebView *, const net::Error &) {}
};

// A web page on Qt WebEngine: a browser engine that lays pages out and runs their scripts in a
// process of its own, so no page can hold the window's thread. The engine starts with the first
// page (not with the program); pages keep cookies and storage in the app's data folder.
// Only http and https addresses load in the page; any other is refused with kUnsupportedURL (the
// delegate still sees a tapped link first). A load that does not finish within its request's
// time-out is stopped and reported failed; when the page's renderer does not answer then either (an
// endless script), the renderer is ended. A renderer that crashes or is ended is a failed load
// (kPageGone), and the view shows "重新加载" in place of the page.
class WebView : public View {
    Q_OBJECT
public:
    static constexpr int kUnsupportedURL = -1002;
    static constexpr int kPageGone = -1200;
    // Seconds a renderer has to answer after a time-out before it is ended.
    static constexpr double kRendererAnswerTime = 2.0;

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
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const { return m_load.active; }

    // The page shown (empty before the first page).
    URLRequest request() const;
    // The page's "document.title" when it last finished loading.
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

private:
    friend class WebPage;
    struct Load {
        quint64 id = 0;
        QUrl url;      // as asked, then as redirected
        bool html = false;
        bool active = false;
    };
    void ensurePage();
    void begin(const QUrl &url, WebViewNavigationType type, double timeout, bool html);
    void drop();
    void history(const QUrl &url, int action);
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

    QPointer<QWebEngineView> m_view;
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
};

} // namespace ui
