#pragma once
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

#include <QPointer>
#include <QUrl>

// A plain web page titled "系统公告" with a "关闭" button that closes its navigation stack; a
// link tapped or a form sent in the page opens as a new page pushed on that stack, and this page
// stays as it was beneath it. What the page does by itself loads in place.
class SimpleWebViewController : public ui::ViewController, public ui::WebViewDelegate {
    Q_OBJECT
public:
    explicit SimpleWebViewController(const QUrl &url = {}, QObject *parent = nullptr);

    QUrl url() const { return m_url; }
    ui::WebView *webView() const { return m_webView; }
    void didFinishWebScan();

    bool webViewShouldStartLoadWithRequest(ui::WebView *webView, const ui::URLRequest &request,
                                           ui::WebViewNavigationType type) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    QUrl m_url;
    QPointer<ui::WebView> m_webView;
};
