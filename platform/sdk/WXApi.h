#pragma once
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace sdk {

// Error codes of WeChat's answers.
enum WXErrCode {
    WXSuccess = 0,
    WXErrCodeCommon = -1,
    WXErrCodeUserCancel = -2,
    WXErrCodeSentFail = -3,
    WXErrCodeAuthDeny = -4,
    WXErrCodeUnsupport = -5,
};

// Where a message goes: a chat or the timeline.
enum WXScene { WXSceneSession = 0, WXSceneTimeline = 1 };

// Requests to the WeChat app.
struct BaseReq {
    virtual ~BaseReq() = default;
    QString openID;
};

// Sign-in: the app answers with an authorisation code and the request's state.
struct SendAuthReq : BaseReq {
    QString scope;
    QString state;
};

// A web page to share.
struct WXWebpageObject {
    QString webpageUrl;
};

struct WXMediaMessage {
    QString title;
    QString description;
    QImage thumbImage;
    QString mediaTagName;
    std::optional<WXWebpageObject> mediaObject;
    void setThumbImage(const QImage &image) { thumbImage = image; }
};

// A text or a media message to a chat or the timeline.
struct SendMessageToWXReq : BaseReq {
    bool bText = false;
    QString text;
    WXMediaMessage message;
    int scene = WXSceneSession;
};

// Answers of the WeChat app.
struct BaseResp {
    virtual ~BaseResp() = default;
    int errCode = WXSuccess;
    QString errStr;
};

struct SendAuthResp : BaseResp {
    QString code;
    QString state;
    QString lang;
    QString country;
};

struct SendMessageToWXResp : BaseResp {
    QString lang;
    QString country;
};

// Who receives what the WeChat app sends back through a callback URL.
class WXApiDelegate {
public:
    virtual ~WXApiDelegate() = default;
    virtual void onReq(const BaseReq &req) = 0;
    virtual void onResp(const BaseResp &resp) = 0;
};

// The WeChat app on this device, as the SDK reaches it. None on a desktop; tests install a fake.
class WXApp {
public:
    virtual ~WXApp() = default;
    // The app received a request of the application registered as `appId`.
    virtual void receive(const QString &appId, const BaseReq &req) = 0;
};

// The WeChat SDK's entry: registration, the installed-app test, sending requests and reading the
// app's callback URLs ("<appid>://oauth?..." and "<appid>://sendmessage?...").
class WXApi {
public:
    static bool registerApp(const QString &appid);
    static QString registeredAppId();
    static bool isWXAppInstalled();
    // False when no app is installed or no application identifier is registered.
    static bool sendReq(const BaseReq &req);
    // Reads a callback URL of the registered application and hands the answer to `delegate`;
    // false for any other URL (another scheme, an unknown kind, a malformed answer).
    static bool handleOpenURL(const QUrl &url, WXApiDelegate *delegate);

    // The app on this device (null: none, as on every desktop).
    static void setInstalledApp(std::shared_ptr<WXApp> app);
    static std::shared_ptr<WXApp> installedApp();

    // The callback URLs as the app forms them.
    static QUrl authResponseURL(const QString &appId, int errCode, const QString &code, const QString &state);
    static QUrl messageResponseURL(const QString &appId, int errCode);
};

// A WeChat app for tests: records the requests it receives and answers each one by opening the
// application with a callback URL (sdk::AppSwitch), as the user's choice in the app says.
class FakeWeChatApp : public WXApp {
public:
    void receive(const QString &appId, const BaseReq &req) override;

    // The user's choice on an authorisation request: 0 grants it (with `authCode`), -2 cancels,
    // -4 refuses, anything else is passed on as it is.
    int authErrCode = WXSuccess;
    QString authCode = QStringLiteral("wx-auth-code-1");
    // The answer to a share request.
    int messageErrCode = WXSuccess;
    // False: the user stays in the app and never comes back.
    bool answers = true;

    QList<SendAuthReq> authRequests;
    QList<SendMessageToWXReq> messageRequests;
};

} // namespace sdk
