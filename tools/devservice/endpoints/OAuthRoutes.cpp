// The outside sign-in services' public APIs as the client reaches them (WeChat's OAuth token and
// user-info requests, Weibo's user-info request), answered from fixture data, so the WeChat and
// Weibo sign-in flows run end to end on loopback. Plain GETs, no envelope, no signature.
//
// WeChat: an authorisation code "wx-auth-code-<suffix>" (what the test app hands out) is good once
// and stands for the user "微信用户<suffix>"; the token it buys is good for that user's info.
// Weibo: the token "2.00wbTokenFixture" belongs to the user 5823016147; any other token is refused.
#include "tools/devservice/core/Service.h"
#include "tools/devservice/endpoints/Endpoints.h"
#include "tools/devservice/endpoints/World.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonObject>
#include <QSet>

namespace devservice {
namespace {

// The client's registration values with WeChat (its configuration "wechatAppId" and
// "wechatAppSecret") and its Weibo key ("weiboAppKey").
const QString kWXAppId = QStringLiteral("wx5e3a91c07d42b8f6");
const QString kWXSecret = QStringLiteral("7c1e9a40d5b2f3867e0a4c19d2b58f63");
const QString kWXCodePrefix = QStringLiteral("wx-auth-code-");
const QString kWBAppKey = QStringLiteral("574016283");
const QString kWBUid = QStringLiteral("5823016147");
const QString kWBToken = QStringLiteral("2.00wbTokenFixture");

struct WXSession {
    QString openId;
    QString suffix;
};

struct OAuthState {
    QSet<QString> usedCodes;
    QHash<QString, WXSession> tokens; // access token -> session
};

Reply wxError(int code, const QString &message)
{
    // WeChat answers its JSON as text/plain.
    return Reply::json(QJsonObject{{QStringLiteral("errcode"), code}, {QStringLiteral("errmsg"), message}}, 200,
                       "text/plain");
}

QString hex(const QString &text, int length)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex())
        .left(length);
}

QString sampleAvatar(World &w, const Request &r, int index)
{
    const QList<Room> &rooms = w.rooms();
    if (rooms.isEmpty())
        return {};
    const Room &room = rooms.at(index % rooms.size());
    return baseUrlOf(r) + QStringLiteral("/static/avatars/") + room.anchor + QStringLiteral(".png");
}

} // namespace

void registerOAuthRoutes(Service &service, const std::shared_ptr<World> &world)
{
    Router &router = service.router();
    auto state = std::make_shared<OAuthState>();
    World &w = *world;

    router.route(QStringLiteral("/sns/oauth2/access_token"), [state, &service](const Request &r) {
        if (r.queryValue(QStringLiteral("appid")) != kWXAppId)
            return wxError(40013, QStringLiteral("invalid appid"));
        if (r.queryValue(QStringLiteral("secret")) != kWXSecret)
            return wxError(40125, QStringLiteral("invalid appsecret"));
        if (r.queryValue(QStringLiteral("grant_type")) != QLatin1String("authorization_code"))
            return wxError(40002, QStringLiteral("invalid grant_type"));
        const QString code = r.queryValue(QStringLiteral("code"));
        if (!code.startsWith(kWXCodePrefix) || code.size() == kWXCodePrefix.size())
            return wxError(40029, QStringLiteral("invalid code"));
        if (state->usedCodes.contains(code))
            return wxError(40163, QStringLiteral("code been used"));
        state->usedCodes.insert(code);
        const QString suffix = code.mid(kWXCodePrefix.size()).left(16);
        WXSession session{QStringLiteral("oWx") + hex(suffix, 25), suffix};
        const QString token = QStringLiteral("wxat_") + hex(code + QString::number(state->tokens.size()), 40);
        state->tokens.insert(token, session);
        service.log().line(QStringLiteral("wechat token issued"));
        return Reply::json(QJsonObject{{QStringLiteral("access_token"), token},
                                       {QStringLiteral("expires_in"), 7200},
                                       {QStringLiteral("refresh_token"), QStringLiteral("wxrt_") + hex(token, 40)},
                                       {QStringLiteral("openid"), session.openId},
                                       {QStringLiteral("scope"), QStringLiteral("snsapi_userinfo")}},
                           200, "text/plain");
    });

    router.route(QStringLiteral("/sns/userinfo"), [state, &w](const Request &r) {
        const auto it = state->tokens.constFind(r.queryValue(QStringLiteral("access_token")));
        if (it == state->tokens.constEnd())
            return wxError(40001, QStringLiteral("invalid credential, access_token is invalid or not latest"));
        if (r.queryValue(QStringLiteral("openid")) != it->openId)
            return wxError(40003, QStringLiteral("invalid openid"));
        return Reply::json(QJsonObject{{QStringLiteral("openid"), it->openId},
                                       {QStringLiteral("nickname"), QStringLiteral("微信用户") + it->suffix},
                                       {QStringLiteral("sex"), 1},
                                       {QStringLiteral("province"), QStringLiteral("Guangdong")},
                                       {QStringLiteral("city"), QStringLiteral("Shenzhen")},
                                       {QStringLiteral("country"), QStringLiteral("CN")},
                                       {QStringLiteral("headimgurl"), sampleAvatar(w, r, 0)},
                                       {QStringLiteral("unionid"), QStringLiteral("u") + it->openId}},
                           200, "text/plain");
    });

    router.route(QStringLiteral("/2/users/show.json"), [&w](const Request &r) {
        // Refusals come as a JSON "error" with status 200, so the client reads them as such.
        const auto error = [](int code, const QString &message) {
            return Reply::json(QJsonObject{{QStringLiteral("error"), message},
                                           {QStringLiteral("error_code"), code},
                                           {QStringLiteral("request"), QStringLiteral("/2/users/show.json")}});
        };
        if (r.queryValue(QStringLiteral("source")) != kWBAppKey)
            return error(21321, QStringLiteral("applications over the unaudited use restrictions!"));
        if (r.queryValue(QStringLiteral("access_token")) != kWBToken)
            return error(21332, QStringLiteral("invalid_access_token"));
        if (r.queryValue(QStringLiteral("uid")) != kWBUid)
            return error(20003, QStringLiteral("User does not exists!"));
        return Reply::json(QJsonObject{{QStringLiteral("id"), kWBUid.toLongLong()},
                                       {QStringLiteral("idstr"), kWBUid},
                                       {QStringLiteral("screen_name"), QStringLiteral("微博小鲸")},
                                       {QStringLiteral("gender"), QStringLiteral("f")},
                                       {QStringLiteral("avatar_large"), sampleAvatar(w, r, 1)},
                                       {QStringLiteral("location"), QStringLiteral("上海")}});
    });
}

} // namespace devservice
