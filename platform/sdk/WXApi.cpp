/*
 * Keeps a registered app id and an optional installed WeChat app in one static state. sendReq
 * hands each request straight to that app. The test app records it and answers by opening a
 * callback URL through AppSwitch. That URL's scheme is the app id and its host names the kind of
 * answer. handleOpenURL parses such a URL back into a response for the delegate.
 */
#include "platform/sdk/WXApi.h"

#include "platform/sdk/AppSwitch.h"

#include <QUrlQuery>

namespace sdk {
namespace {

struct State {
    QString appId;
    std::shared_ptr<WXApp> app;
};

State &state()
{
    static State s;
    return s;
}

const QString kAuthHost = QStringLiteral("oauth");
const QString kMessageHost = QStringLiteral("sendmessage");

QUrl callbackURL(const QString &appId, const QString &host, const QList<QPair<QString, QString>> &items)
{
    QUrl url;
    // The app id is the scheme; handleOpenURL compares schemes against the lower-cased id, so ids
    // differing only in case match.
    url.setScheme(appId);
    url.setHost(host);
    QUrlQuery query;
    for (const auto &item : items)
        query.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    url.setQuery(query);
    return url;
}

std::optional<int> intItem(const QUrlQuery &query, const QString &key)
{
    if (!query.hasQueryItem(key))
        return std::nullopt;
    bool ok = false;
    // An item that is present but not numeric, e.g. errCode=abc, counts as absent.
    const int v = query.queryItemValue(key, QUrl::FullyDecoded).toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

} // namespace

bool WXApi::registerApp(const QString &appid)
{
    // An empty id is refused and leaves any earlier registration in place.
    if (appid.isEmpty())
        return false;
    state().appId = appid;
    return true;
}

QString WXApi::registeredAppId() { return state().appId; }

bool WXApi::isWXAppInstalled() { return state().app != nullptr; }

bool WXApi::sendReq(const BaseReq &req)
{
    if (!state().app || state().appId.isEmpty())
        return false;
    state().app->receive(state().appId, req);
    return true;
}

bool WXApi::handleOpenURL(const QUrl &url, WXApiDelegate *delegate)
{
    const QString appId = state().appId;
    // Only URLs whose scheme is the registered id are read; any other URL is left for other
    // handlers.
    if (!delegate || appId.isEmpty() || !url.isValid() || url.scheme() != appId.toLower())
        return false;
    const QUrlQuery query(url);
    const std::optional<int> errCode = intItem(query, QStringLiteral("errCode"));
    // Every answer must carry a numeric errCode; other missing fields read as empty strings.
    if (!errCode)
        return false;
    const auto text = [&](const char *key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    if (url.host() == kAuthHost) {
        SendAuthResp resp;
        resp.errCode = *errCode;
        resp.errStr = text("errStr");
        resp.code = text("code");
        resp.state = text("state");
        resp.lang = text("lang");
        resp.country = text("country");
        delegate->onResp(resp);
        return true;
    }
    if (url.host() == kMessageHost) {
        SendMessageToWXResp resp;
        resp.errCode = *errCode;
        resp.errStr = text("errStr");
        delegate->onResp(resp);
        return true;
    }
    return false;
}

void WXApi::setInstalledApp(std::shared_ptr<WXApp> app) { state().app = std::move(app); }

std::shared_ptr<WXApp> WXApi::installedApp() { return state().app; }

QUrl WXApi::authResponseURL(const QString &appId, int errCode, const QString &code, const QString &state)
{
    QList<QPair<QString, QString>> items{{QStringLiteral("errCode"), QString::number(errCode)}};
    // With no code the item is left out rather than sent empty; the state is always echoed.
    if (!code.isEmpty())
        items.append({QStringLiteral("code"), code});
    items.append({QStringLiteral("state"), state});
    return callbackURL(appId, kAuthHost, items);
}

QUrl WXApi::messageResponseURL(const QString &appId, int errCode)
{
    return callbackURL(appId, kMessageHost, {{QStringLiteral("errCode"), QString::number(errCode)}});
}

void FakeWeChatApp::receive(const QString &appId, const BaseReq &req)
{
    if (const auto *auth = dynamic_cast<const SendAuthReq *>(&req)) {
        authRequests.append(*auth);
        // Only a success carries the code; the request's state goes back in every answer.
        if (answers)
            AppSwitch::open(WXApi::authResponseURL(appId, authErrCode, authErrCode == WXSuccess ? authCode : QString(),
                                                   auth->state));
        return;
    }
    if (const auto *message = dynamic_cast<const SendMessageToWXReq *>(&req)) {
        messageRequests.append(*message);
        if (answers)
            AppSwitch::open(WXApi::messageResponseURL(appId, messageErrCode));
    }
}

} // namespace sdk
