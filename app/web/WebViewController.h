#pragma once
#include "kit/QRVViewProtocols.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

#include <QPointer>
#include <QVariantMap>

// One web page inside the app's navigation (the registration agreement, banner pages): loads
// `url` when its view loads, shows a loader while the page loads (gone after 10 s at the latest),
// takes the page's own title when none was given, and goes back in the page before it closes: only
// to a page the user left by a navigation of their own, and when going back shows no page within
// kBackLoadTime, the screen closes after all.
// Openers set "url" and "webTitle" by key before it shows, as on every other scene.
class WebViewController : public ui::ViewController, public QRVViewActionProtocol, public ui::WebViewDelegate {
    Q_OBJECT
    Q_PROPERTY(QString url READ url WRITE setUrl)
    Q_PROPERTY(QString webTitle READ webTitle WRITE setWebTitle)
public:
    static constexpr qint64 kBackAction = 100;
    static constexpr double kLoaderTimeout = 10.0;
    static constexpr double kBackLoadTime = 3.0;

    explicit WebViewController(QObject *parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    // Null: the page's own title once it has loaded.
    QString webTitle() const { return m_webTitle; }
    void setWebTitle(const QString &title) { m_webTitle = title; }
    ui::WebView *webView() const { return m_webView; }
    ui::BarButtonItem *leftBarButton2() const { return m_leftBarButton2; }
    void setLeftBarButton2(ui::BarButtonItem *item) { m_leftBarButton2 = item; }

    // The one rule for a link that carries the sign-in: `query` is appended to `link`
    // (urlByAppendingDict), and {"token": token} with it only when the token is not empty and the
    // link is an http(s) address of one of the service's own hosts, its API host or its web host
    // (same host, same port, as core::Bundle names them). Any other link
    // gets `query` alone, so the token never leaves the service. Nothing to append: `link` as it is.
    // A fragment stays last, after the query.
    static QString urlByAppendingToken(const QString &link, const QString &token, const QVariantMap &query = {});
    // The same with the signed-in user's token (none while nobody is signed in).
    static QString urlByAppendingCurrentToken(const QString &link, const QVariantMap &query = {});

    void viewDidAction(ui::View *view, qint64 code, const QVariant &data) override;
    void buttonAction() {}
    int preferredStatusBarStyle() const { return 1; }

    void webViewDidStartLoad(ui::WebView *webView) override;
    void webViewDidFinishLoad(ui::WebView *webView) override;
    void webViewDidFailLoadWithError(ui::WebView *webView, const net::Error &error) override;

protected:
    void viewDidLoad() override;

private:
    void close();

    QString m_url;
    QString m_webTitle;
    QPointer<ui::WebView> m_webView;
    QPointer<ui::BarButtonItem> m_leftBarButton2;
    core::TimerHandle m_backTimer = 0; // going back in the page, not yet shown
};
