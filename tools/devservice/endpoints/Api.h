#pragma once
// Helpers shared by the endpoint files: the token rule on this side, paging, and common checks.
#include "tools/devservice/core/Envelope.h"
#include "tools/devservice/core/Service.h"
#include "tools/devservice/endpoints/World.h"

#include <QRegularExpression>
#include <optional>

namespace devservice::api {

inline const QString kNotSignedIn = QStringLiteral("请先登录");
inline const QString kSignedInElsewhere = QStringLiteral("您的账号已在其他设备登录，请重新登录");
inline const QString kSignInLost = QStringLiteral("登录已失效，请重新登录");
inline const QString kNoRoom = QStringLiteral("直播间不存在");
inline constexpr int kPageSize = 6;

// The signed-in caller of a token-required endpoint, or the refusal to send: status 0 for a
// missing token; -2 for one that a newer sign-in replaced, and for one this service does not
// know (signed out, dropped or from before a restart): either way the client's sign-in is lost.
inline std::optional<Reply> requireUser(World &world, const Request &r, User **user)
{
    switch (world.tokenState(r.param(QStringLiteral("token")), user)) {
    case World::TokenState::Current:
        return std::nullopt;
    case World::TokenState::Stale:
        return Envelope::failed(kSignedInElsewhere, -2);
    case World::TokenState::Unknown:
        return Envelope::failed(kSignInLost, -2);
    case World::TokenState::Missing:
        break;
    }
    return Envelope::failed(kNotSignedIn);
}

// The caller of a token-optional endpoint; a token that is not current counts as nobody.
inline User *optionalUser(World &world, const Request &r)
{
    User *user = nullptr;
    return world.tokenState(r.param(QStringLiteral("token")), &user) == World::TokenState::Current ? user : nullptr;
}

// "pageIndex" counted from 1; anything else reads as the first page.
inline int pageIndex(const Request &r)
{
    bool ok = false;
    const int p = r.param(QStringLiteral("pageIndex")).toInt(&ok);
    return ok && p >= 1 ? p : 1;
}

template<typename T>
QList<T> page(const QList<T> &all, int index, int size = kPageSize)
{
    const qsizetype from = qsizetype(index - 1) * size;
    if (from >= all.size())
        return {};
    return all.mid(from, size);
}

inline bool isPhone(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^1[3-9][0-9]{9}$"));
    return re.match(s).hasMatch();
}

inline bool isDigest(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return re.match(s).hasMatch();
}

// A phone number in the log with its middle hidden.
inline QString maskedPhone(const QString &phone)
{
    return phone.size() == 11 ? phone.left(3) + QStringLiteral("****") + phone.right(4) : QStringLiteral("(phone)");
}

} // namespace devservice::api
