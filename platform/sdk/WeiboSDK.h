#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace sdk {

// Status codes of Weibo's answers.
enum WeiboSDKResponseStatusCode {
    WeiboSDKResponseStatusCodeSuccess = 0,
    WeiboSDKResponseStatusCodeUserCancel = -1,
    WeiboSDKResponseStatusCodeSentFail = -2,
    WeiboSDKResponseStatusCodeAuthDeny = -3,
    WeiboSDKResponseStatusCodeUserCancelInstall = -4,
    WeiboSDKResponseStatusCodeShareInSDKFailed = -8,
    WeiboSDKResponseStatusCodeUnsupport = -99,
    WeiboSDKResponseStatusCodeUnknown = -100,
};

// Requests to the Weibo app.
struct WBBaseRequest {
    virtual ~WBBaseRequest() = default;
    QVariantMap userInfo;
};

// Sign-in: the app answers with the user's id and an access token.
struct WBAuthorizeRequest : WBBaseRequest {
    QString redirectURI;
    QString scope;
};

struct WBImageObject {
    QByteArray imageData;
};

struct WBMessageObject {
    QString text;
    std::optional<WBImageObject> imageObject;
};

struct WBSendMessageToWeiboRequest : WBBaseRequest {
    WBMessageObject message;
    static WBSendMessageToWeiboRequest requestWithMessage(const WBMessageObject &message)
    {
        WBSendMessageToWeiboRequest r;
        r.message = message;
        return r;
    }
};

// Answers of the Weibo app.
struct WBBaseResponse {
    virtual ~WBBaseResponse() = default;
    int statusCode = WeiboSDKResponseStatusCodeSuccess;
    QVariantMap userInfo;
};

struct WBAuthorizeResponse : WBBaseResponse {
    QString userID;
    QString accessToken;
    QString refreshToken;
    double expirationDate = 0; // seconds since 1970
};

struct WBSendMessageToWeiboResponse : WBBaseResponse {
};

// Who receives what the Weibo app sends back through a callback URL.
class WeiboSDKDelegate {
public:
    virtual ~WeiboSDKDelegate() = default;
    virtual void didReceiveWeiboRequest(const WBBaseRequest &request) = 0;
    virtual void didReceiveWeiboResponse(const WBBaseResponse &response) = 0;
};

// The Weibo app on this device, as the SDK reaches it. None on a desktop; tests install a fake.
class WeiboApp {
public:
    virtual ~WeiboApp() = default;
    virtual void receive(const QString &appKey, const WBBaseRequest &request) = 0;
};

// The Weibo SDK's entry: registration, the installed-app test, sending requests and reading the
// app's callback URLs ("wb<key>://response?type=authorize|sendmessage&statusCode=...").
class WeiboSDK {
public:
    static bool registerApp(const QString &appKey);
    static QString registeredAppKey();
    static bool isWeiboAppInstalled();
    // Without the app, as on a phone without it: an authorisation fails with AuthDeny (-3) and a
    // share with SentFail (-2), answered through a callback URL like any other answer. False only
    // when no application key is registered.
    static bool sendRequest(const WBBaseRequest &request);
    // Reads a callback URL of the registered application and hands the answer to `delegate`;
    // false for any other URL.
    static bool handleOpenURL(const QUrl &url, WeiboSDKDelegate *delegate);

    static void setInstalledApp(std::shared_ptr<WeiboApp> app);
    static std::shared_ptr<WeiboApp> installedApp();

    // The callback URLs as the app forms them.
    static QUrl authorizeResponseURL(const QString &appKey, int statusCode, const QString &userID = {},
                                     const QString &accessToken = {});
    static QUrl sendMessageResponseURL(const QString &appKey, int statusCode);
    // The scheme of the application's callbacks: "wb" + key.
    static QString callbackScheme(const QString &appKey) { return QStringLiteral("wb") + appKey; }
};

// A Weibo app for tests: records requests and answers each by opening the application with a
// callback URL (sdk::AppSwitch).
class FakeWeiboApp : public WeiboApp {
public:
    void receive(const QString &appKey, const WBBaseRequest &request) override;

    int authStatusCode = WeiboSDKResponseStatusCodeSuccess;
    QString userID = QStringLiteral("5823016147");
    QString accessToken = QStringLiteral("2.00wbTokenFixture");
    int messageStatusCode = WeiboSDKResponseStatusCodeSuccess;
    bool answers = true;

    QList<WBAuthorizeRequest> authRequests;
    QList<WBSendMessageToWeiboRequest> messageRequests;
};

} // namespace sdk
