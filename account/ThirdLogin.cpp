/*
 * Runs third-party sign-in through WeChat and Weibo on top of BaseLogin. Each provider registers
 * its app with the SDK when built and starts in login() by handing off to the provider's app. The
 * answer comes back through handleOpenURL and the SDK callback, and the provider's profile is then
 * fetched over HTTP into the shared m_userInfo. BaseThirdLogin::login() then sends that info to
 * the app's own thirdLogin API. didOk, didError and the fall-through branches of the SDK callbacks
 * call finish, which removes the object from the open-URL helper, and HTTP replies are delivered
 * only while the object still exists.
 */
#include "account/ThirdLogin.h"

#include "account/AccountTexts.h"
#include "app/api/AppAPIHelper.h"
#include "platform/core/Bundle.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QVariantList>

using namespace account;

// --- BaseThirdLogin --------------------------------------------------------------------------------

BaseThirdLogin::BaseThirdLogin() : m_userInfo(QSharedPointer<ThirdLoginInfo>::create()), m_http(new BaseHttpAPI) {}

BaseThirdLogin::~BaseThirdLogin() = default;

void BaseThirdLogin::login()
{
    // This is the last step for both providers and runs only after m_userInfo is filled. The base
    // login step runs first, then the third-party info goes to the sign-in API with the base
    // class's completion and error blocks.
    BaseLogin::login();
    AppAPIHelper::shared().getMyAndUserAPI()->thirdLogin(m_userInfo, completeBlock(), errorBlock());
}

void BaseThirdLogin::didOk(const QSharedPointer<CurrentUserInfo> &user)
{
    // Holds a strong reference for the length of the call, so the base handlers and finish cannot
    // free this object partway through if they drop the last other reference.
    const auto self = weak_from_this().lock();
    BaseLogin::didOk(user);
    finish();
}

void BaseThirdLogin::didError(const AppError &error)
{
    const auto self = weak_from_this().lock();
    BaseLogin::didError(error);
    finish();
}

void BaseThirdLogin::finish() { HandleOpenURLHelper::shared().removeHandleDelegate(this); }

void BaseThirdLogin::httpReqeustWithUrl(const QString &url, const QVariantMap &parameters,
                                        std::function<void(const QVariant &)> complete)
{
    // Wraps a GET on m_http: complete is called only while this object still exists and only if it
    // is set, and failures go to the shared error block.
    QPointer<BaseThirdLogin> weak(this);
    // The request belongs to m_http: it is dropped unanswered if this attempt is freed first.
    m_http->getReqeust(
        url, parameters,
        [weak, complete = std::move(complete)](const QVariant &reply) {
            if (weak && complete)
                complete(reply);
        },
        errorBlock());
}

QString BaseThirdLogin::apiBase(const QString &configKey)
{
    QString base = core::Bundle::value(configKey).trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (!base.contains(QLatin1String("://")))
        base.prepend(QStringLiteral("https://"));
    return base;
}

// --- WXLogin ---------------------------------------------------------------------------------------

WXLogin::WXLogin()
{
    // Type 1 marks the info as WeChat's for the sign-in API; Weibo sets 2.
    m_userInfo->type = 1;
    sdk::WXApi::registerApp(appId());
}

QString WXLogin::appId() { return core::Bundle::value(kWXAppIdKey); }

QString WXLogin::getKey() const { return appId(); }

void WXLogin::login()
{
    // Fails at once when WeChat is not installed.
    if (!sdk::WXApi::isWXAppInstalled()) {
        didStrError(kWXNotInstalled);
        return;
    }
    // A fresh random state per attempt: only the app's answer to this request carries it.
    quint64 words[2];
    // Two 64-bit words from the system generator give 16 bytes, which hex-encode to a 32-character
    // state.
    QRandomGenerator::system()->fillRange(words);
    m_state = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
    sdk::SendAuthReq req;
    req.scope = kWXScope;
    req.state = m_state;
    if (!sdk::WXApi::sendReq(req)) {
        // A request that could not be sent clears the state, so no later answer can match it, and
        // is reported like a missing app.
        m_state.clear();
        didStrError(kWXNotInstalled);
    }
}

bool WXLogin::handleOpenURL(const QUrl &url)
{
    // Keeps this object alive while the SDK dispatches the answer, since that dispatch can end in
    // finish.
    const auto self = weak_from_this().lock();
    return sdk::WXApi::handleOpenURL(url, this);
}

void WXLogin::onReq(const sdk::BaseReq &) {}

void WXLogin::onResp(const sdk::BaseResp &resp)
{
    const auto *auth = dynamic_cast<const sdk::SendAuthResp *>(&resp);
    if (!auth)
        return;
    if (m_state.isEmpty() || auth->state != m_state) {
        // Not the answer to our request (forged, replayed or of an older attempt): keep waiting.
        qWarning("WeChat sign-in: ignored an answer that does not carry this attempt's state");
        return;
    }
    m_state.clear(); // one answer per request
    // Only success goes on: it reports the start and trades the code for a token. Cancel and deny
    // are each reported with their own text.
    switch (auth->errCode) {
    case sdk::WXSuccess:
        didStart();
        getAccess_token(auth->code);
        break;
    case sdk::WXErrCodeUserCancel:
        didStrError(kWXCancelled);
        break;
    case sdk::WXErrCodeAuthDeny:
        didStrError(kWXDenied);
        break;
    default:
        // No report for other codes, but the attempt is over: leave the dispatcher.
        finish();
        break;
    }
}

void WXLogin::getAccess_token(const QString &code)
{
    // Trades the authorization code for an access token, using the app id, the bundle value under
    // kWXAppSecretKey and the grant type. The reply reaches getWXUserInfo only while this object
    // exists.
    const QVariantMap parameters{{QStringLiteral("appid"), appId()},
                                 {QStringLiteral("secret"), core::Bundle::value(kWXAppSecretKey)},
                                 {QStringLiteral("code"), code},
                                 {QStringLiteral("grant_type"), kWXGrantType}};
    QPointer<WXLogin> weak(this);
    httpReqeustWithUrl(apiBase(kWXApiHostKey) + kWXAccessTokenPath, parameters, [weak](const QVariant &reply) {
        if (weak)
            weak->getWXUserInfo(reply);
    });
}

void WXLogin::getWXUserInfo(const QVariant &reply)
{
    // The token reply must pass checkWXData; its access_token and openid are then used to request
    // the profile.
    if (!checkWXData(reply))
        return;
    const QVariantMap token = reply.toMap();
    const QVariantMap parameters{{QStringLiteral("access_token"), token.value(QStringLiteral("access_token")).toString()},
                                 {QStringLiteral("openid"), token.value(QStringLiteral("openid")).toString()}};
    QPointer<WXLogin> weak(this);
    httpReqeustWithUrl(apiBase(kWXApiHostKey) + kWXUserInfoPath, parameters, [weak](const QVariant &reply) {
        if (weak)
            weak->didWXUserInfo(reply);
    });
}

void WXLogin::didWXUserInfo(const QVariant &reply)
{
    if (!checkWXData(reply))
        return;
    const QVariantMap info = reply.toMap();
    m_userInfo->openId = info.value(QStringLiteral("openid")).toString();
    m_userInfo->nickname = info.value(QStringLiteral("nickname")).toString();
    m_userInfo->icon = info.value(QStringLiteral("headimgurl")).toString();
    // WeChat gives the sex as a number (1 male, 2 female, 0 unknown); it goes on as its text.
    m_userInfo->sex = info.value(QStringLiteral("sex")).toString();
    // All four profile fields are set before the shared sign-in call sends m_userInfo.
    BaseThirdLogin::login();
}

bool WXLogin::checkWXData(const QVariant &reply)
{
    // A reply that is not a map counts as a parse failure, and a map that carries errmsg is
    // reported with that message. Anything else passes, even without the expected fields.
    if (reply.metaType().id() != QMetaType::QVariantMap) {
        didError(AppError::parseFailed());
        return false;
    }
    const QVariantMap map = reply.toMap();
    if (map.contains(QStringLiteral("errmsg"))) {
        didStrError(map.value(QStringLiteral("errmsg")).toString());
        return false;
    }
    return true;
}

// --- WBLogin ---------------------------------------------------------------------------------------

WBLogin::WBLogin()
{
    // Type 2 marks the info as Weibo's for the sign-in API.
    m_userInfo->type = 2;
    sdk::WeiboSDK::registerApp(appKey());
}

QString WBLogin::appKey() { return core::Bundle::value(kWBAppKeyKey); }

// The helper key here is the callback scheme the SDK derives from the app key, not the raw key.
QString WBLogin::getKey() const { return sdk::WeiboSDK::callbackScheme(appKey()); }

QVariantMap WBLogin::authorizeUserInfo()
{
    return {{QStringLiteral("SSO_From"), QStringLiteral("LoginTableViewController")},
            {QStringLiteral("Other_Info_1"), 123},
            {QStringLiteral("Other_Info_2"), QVariantList{QStringLiteral("obj1"), QStringLiteral("obj2")}},
            {QStringLiteral("Other_Info_3"),
             QVariantMap{{QStringLiteral("key1"), QStringLiteral("obj1")}, {QStringLiteral("key2"), QStringLiteral("obj2")}}}};
}

void WBLogin::login()
{
    // The request carries the redirect URI from the bundle, the scope and the extra userInfo map.
    // If the SDK cannot send it, the failure is reported at once.
    sdk::WBAuthorizeRequest request;
    request.redirectURI = core::Bundle::value(kWBRedirectKey);
    request.scope = kWBScope;
    request.userInfo = authorizeUserInfo();
    if (!sdk::WeiboSDK::sendRequest(request))
        didStrError(kWBSendFailed);
}

bool WBLogin::handleOpenURL(const QUrl &url)
{
    const auto self = weak_from_this().lock();
    return sdk::WeiboSDK::handleOpenURL(url, this);
}

void WBLogin::didReceiveWeiboRequest(const sdk::WBBaseRequest &) {}

void WBLogin::didReceiveWeiboResponse(const sdk::WBBaseResponse &response)
{
    const auto *auth = dynamic_cast<const sdk::WBAuthorizeResponse *>(&response);
    if (!auth)
        return;
    // Success keeps the whole response for its token and user id, then fetches the profile. Each
    // failure code has its own message, and any unlisted code only leaves the helper.
    switch (auth->statusCode) {
    case sdk::WeiboSDKResponseStatusCodeSuccess:
        m_authorizeResponse = *auth;
        m_userInfo->openId = auth->userID;
        getUserInfo();
        break;
    case sdk::WeiboSDKResponseStatusCodeUserCancel:
        didStrError(kWBCancelled);
        break;
    case sdk::WeiboSDKResponseStatusCodeSentFail:
        didStrError(kWBSendFailed);
        break;
    case sdk::WeiboSDKResponseStatusCodeAuthDeny:
        didStrError(kWBAuthFailed);
        break;
    case sdk::WeiboSDKResponseStatusCodeUserCancelInstall:
        didStrError(kWBInstallCancelled);
        break;
    case sdk::WeiboSDKResponseStatusCodeUnsupport:
        didStrError(kWBUnsupported);
        break;
    default:
        finish();
        break;
    }
}

void WBLogin::getUserInfo()
{
    // The start is reported only once the profile request begins. m_authorizeResponse must already
    // be set, which the success branch does before calling here.
    didStart();
    const QVariantMap parameters{{QStringLiteral("source"), appKey()},
                                 {QStringLiteral("access_token"), m_authorizeResponse->accessToken},
                                 {QStringLiteral("uid"), m_authorizeResponse->userID}};
    QPointer<WBLogin> weak(this);
    httpReqeustWithUrl(apiBase(kWBApiHostKey) + kWBUserShowPath, parameters, [weak](const QVariant &reply) {
        if (weak)
            weak->didWBUserInfo(reply);
    });
}

void WBLogin::didWBUserInfo(const QVariant &reply)
{
    // The same checks as checkWXData, except that Weibo reports its failures under an error key.
    if (reply.metaType().id() != QMetaType::QVariantMap) {
        didError(AppError::parseFailed());
        return;
    }
    const QVariantMap info = reply.toMap();
    if (info.contains(QStringLiteral("error"))) {
        didStrError(info.value(QStringLiteral("error")).toString());
        return;
    }
    m_userInfo->icon = info.value(QStringLiteral("avatar_large")).toString();
    m_userInfo->nickname = info.value(QStringLiteral("screen_name")).toString();
    const QString gender = info.value(QStringLiteral("gender")).toString();
    // Weibo's gender letter becomes the same numeric text that WeChat's sex gives: "m" becomes
    // "1", "f" becomes "2" and anything else becomes "0".
    m_userInfo->sex = gender == QLatin1String("m") ? QStringLiteral("1")
                      : gender == QLatin1String("f") ? QStringLiteral("2")
                                                     : QStringLiteral("0");
    BaseThirdLogin::login();
}
