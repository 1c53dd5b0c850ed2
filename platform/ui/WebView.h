#pragma once
#include "platform/core/Scheduler.h"
#include "platform/core/Weak.h"
#include "platform/net/Error.h"
#include "platform/ui/View.h"

#include <QPointer>
#include <QSet>
#include <QUrl>
#include <vector>

#include <QNetworkReply>

class QNetworkAccessManager;
class QTextBrowser;
class QTextFrame;

namespace ui {

class WebView;
class WebPageBrowser;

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
    // Asked before every load, links and back/forward included; false keeps the page as it is.
    virtual bool webViewShouldStartLoadWithRequest(WebView *, const URLRequest &, WebViewNavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView *) {}
    virtual void webViewDidFinishLoad(WebView *) {}
    // The page shown before stays.
    virtual void webViewDidFailLoadWithError(WebView *, const net::Error &) {}
};

// A web page view without a script engine: pages are fetched over HTTP(S), shown through
// QTextBrowser's HTML rendering (their images through net::ImageCache; no local files, no other
// resources), and a tapped link is offered to the delegate as LinkClicked before it loads. Only
// http and https addresses load; any other is refused with kUnsupportedURL. A few scripts are
// answered from the page ("document.title", "document.URL"). What is laid out is bounded so no page
// holds the window: a download stops past kMaxPageBytes (kPageTooLarge, "页面过大"), and a page is
// shown up to kMaxPageCharacters and up to the tag that would nest block containers (lists,
// divisions ...) deeper than kMaxPageNesting. Tables cost far more: each level lays its cells out
// again, so the time doubles per level. Past kMaxTableNesting levels, and once the page's cells or
// the text in them (weighted by their depth) pass kMaxTableCells or kMaxTableText, table tags are
// dropped (the tables left open are closed) and their text flows on.
// The scan that finds the tags reads them as the HTML parser does: quoted and unquoted attribute
// values, comments, and the raw text of script, style and title.
class WebView : public View {
    Q_OBJECT
public:
    static constexpr int kUnsupportedURL = -1002;
    static constexpr int kPageTooLarge = -1103;
    static constexpr qint64 kMaxPageBytes = 4LL * 1024 * 1024;
    static constexpr qsizetype kMaxPageCharacters = 128 * 1024;
    static constexpr int kMaxPageNesting = 32;
    static constexpr int kMaxTableNesting = 4;
    // A cell at table depth d counts 2^(d-1), a table four cells of its depth.
    static constexpr int kMaxTableCells = 512;
    // Characters of text inside tables, each counting 2^(d-1) at table depth d.
    static constexpr int kMaxTableText = 4096;
    // The part of `html` (or plain text) that is laid out.
    static QString fitPage(const QString &html, bool plain);
    // How deep tables nest in a parsed document (iterative: the tree comes from outside).
    static int tableNesting(QTextFrame *root);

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
    bool canGoBack() const { return m_index > 0; }
    bool canGoForward() const { return m_index >= 0 && m_index + 1 < int(m_history.size()); }
    bool isLoading() const { return m_reply != nullptr; }

    // The page shown (empty before the first page).
    URLRequest request() const;
    QString pageTitle() const;
    // Answers the few scripts a page without a script engine can: "document.title",
    // "document.URL", "location.href"; anything else is "".
    QString stringByEvaluatingJavaScriptFromString(const QString &script) const;

    // Pages reflow to the view's width either way; kept for the screens that set it.
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool on) { m_scalesPageToFit = on; }

    // The page's links, resolved against its address, in document order.
    QList<QUrl> links() const;
    // Follows a link of the page as a tap on it would; false when the page has no such link.
    bool clickLink(const QUrl &href);
    QString plainText() const;
    QTextBrowser *browser() const;

    void layoutSubviews() override;

private:
    friend class WebPageBrowser;
    struct Entry {
        QUrl url;
        QString html;     // set for pages given as text
        bool fromString = false;
    };
    void init();
    void begin(const URLRequest &request, WebViewNavigationType type, int targetIndex);
    void onReplyFinished();
    void onLinkActivated(const QUrl &href);
    void fail(const net::Error &error);
    void show(const QString &html, bool plain, const QUrl &url);
    void commit(const Entry &entry);
    void showEntry(int index, WebViewNavigationType type);
    QVariant imageResource(const QUrl &name);
    static QNetworkAccessManager &manager();

    WebPageBrowser *m_browser = nullptr;
    core::Weak<WebViewDelegate> m_delegate;
    std::vector<Entry> m_history;
    int m_index = -1;
    QUrl m_pageUrl;
    bool m_scalesPageToFit = false;

    // The load in progress.
    QPointer<QNetworkReply> m_reply;
    URLRequest m_pending;
    WebViewNavigationType m_pendingType = WebViewNavigationType::Other;
    int m_pendingIndex = -1;
    core::TimerHandle m_timer = 0;
    QSet<QUrl> m_requestedImages;
};

} // namespace ui
