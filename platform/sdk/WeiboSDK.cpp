/*
 * Keeps the registered app key and an optional installed Weibo app in one static state.
 * sendRequest passes requests to that app. Without one, it answers straight away by opening a
 * failure callback URL through AppSwitch. Every callback has scheme "wb" + key and host
 * "response". Its query's type and statusCode decide which response handleOpenURL builds for the
 * delegate.
 */
#include "platform/sdk/WeiboSDK.h"

#include "platform/sdk/AppSwitch.h"

#include <QUrlQuery>

namespace sdk {
namespace {

struct State {
    QString appKey;
    std::shared_ptr<WeiboApp> app;
};

State &state()
{
    static State s;
    return s;
}

const QString kResponseHost = QStringLiteral("response");
const QString kAuthorize = QStringLiteral("authorize");
const QString kSendMessage = QStringLiteral("sendmessage");

QUrl callbackURL(const QString &appKey, const QList<QPair<QString, QString>> &items)
{
    QUrl url;
    url.setScheme(WeiboSDK::callbackScheme(appKey));
    url.setHost(kResponseHost);
    QUrlQuery query;
    for (const auto &item : items)
        query.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    url.setQuery(query);
    return url;
}

} // namespace

bool WeiboSDK::registerApp(const QString &appKey)
{
    // An empty key is refused and keeps any earlier registration.
    if (appKey.isEmpty())
        return false;
    state().appKey = appKey;
    return true;
}

QString WeiboSDK::registeredAppKey() { return state().appKey; }

bool WeiboSDK::isWeiboAppInstalled() { return state().app != nullptr; }

bool WeiboSDK::sendRequest(const WBBaseRequest &request)
{
    const QString key = state().appKey;
    if (key.isEmpty())
        return false;
    // An installed app takes the request and chooses the answer itself.
    if (state().app) {
        state().app->receive(key, request);
        return true;
    }
    // With no app, a sign-in gets AuthDeny (-3) and a share SentFail (-2); any other request type
    // gets no answer but still returns true.
    if (dynamic_cast<const WBAuthorizeRequest *>(&request))
        AppSwitch::open(authorizeResponseURL(key, WeiboSDKResponseStatusCodeAuthDeny));
    else if (dynamic_cast<const WBSendMessageToWeiboRequest *>(&request))
        AppSwitch::open(sendMessageResponseURL(key, WeiboSDKResponseStatusCodeSentFail));
    return true;
}

bool WeiboSDK::handleOpenURL(const QUrl &url, WeiboSDKDelegate *delegate)
{
    const QString key = state().appKey;
    // The host must be "response", and the scheme must equal the lower-cased "wb" + key.
    if (!delegate || key.isEmpty() || !url.isValid() || url.scheme() != callbackScheme(key).toLower() ||
        url.host() != kResponseHost)
        return false;
    const QUrlQuery query(url);
    bool ok = false;
    // A missing or non-numeric statusCode rejects the URL, since toInt fails on an empty value.
    const int status = query.queryItemValue(QStringLiteral("statusCode"), QUrl::FullyDecoded).toInt(&ok);
    if (!ok)
        return false;
    const QString type = query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded);
    if (type == kAuthorize) {
        WBAuthorizeResponse resp;
        resp.statusCode = status;
        resp.userID = query.queryItemValue(QStringLiteral("userID"), QUrl::FullyDecoded);
        resp.accessToken = query.queryItemValue(QStringLiteral("accessToken"), QUrl::FullyDecoded);
        resp.refreshToken = query.queryItemValue(QStringLiteral("refreshToken"), QUrl::FullyDecoded);
        // A missing or malformed expiration date reads as 0.
        resp.expirationDate = query.queryItemValue(QStringLiteral("expirationDate"), QUrl::FullyDecoded).toDouble();
        delegate->didReceiveWeiboResponse(resp);
        return true;
    }
    if (type == kSendMessage) {
        WBSendMessageToWeiboResponse resp;
        resp.statusCode = status;
        delegate->didReceiveWeiboResponse(resp);
        return true;
    }
    // A missing or unknown type is rejected without calling the delegate.
    return false;
}

void WeiboSDK::setInstalledApp(std::shared_ptr<WeiboApp> app) { state().app = std::move(app); }

std::shared_ptr<WeiboApp> WeiboSDK::installedApp() { return state().app; }

QUrl WeiboSDK::authorizeResponseURL(const QString &appKey, int statusCode, const QString &userID,
                                    const QString &accessToken)
{
    QList<QPair<QString, QString>> items{{QStringLiteral("type"), kAuthorize},
                                         {QStringLiteral("statusCode"), QString::number(statusCode)}};
    // userID and accessToken are left out when empty, so a refused sign-in carries only type and
    // statusCode.
    if (!userID.isEmpty())
        items.append({QStringLiteral("userID"), userID});
    if (!accessToken.isEmpty())
        items.append({QStringLiteral("accessToken"), accessToken});
    return callbackURL(appKey, items);
}

QUrl WeiboSDK::sendMessageResponseURL(const QString &appKey, int statusCode)
{
    return callbackURL(appKey, {{QStringLiteral("type"), kSendMessage},
                                {QStringLiteral("statusCode"), QString::number(statusCode)}});
}

void FakeWeiboApp::receive(const QString &appKey, const WBBaseRequest &request)
{
    if (const auto *auth = dynamic_cast<const WBAuthorizeRequest *>(&request)) {
        authRequests.append(*auth);
        if (answers) {
            // Only a success carries the user id and the token; any other status sends neither.
            const bool granted = authStatusCode == WeiboSDKResponseStatusCodeSuccess;
            AppSwitch::open(WeiboSDK::authorizeResponseURL(appKey, authStatusCode, granted ? userID : QString(),
                                                           granted ? accessToken : QString()));
        }
        return;
    }
    if (const auto *message = dynamic_cast<const WBSendMessageToWeiboRequest *>(&request)) {
        messageRequests.append(*message);
        if (answers)
            AppSwitch::open(WeiboSDK::sendMessageResponseURL(appKey, messageStatusCode));
    }
}

} // namespace sdk
