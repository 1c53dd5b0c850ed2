// Signing an account in through the local service a test runs against, as the login screen does.
// For tests that link the API and user layers.
#pragma once
#include "app/api/AppAPIHelper.h"
#include "app/models/UserModels.h"
#include "app/user/CurrentUserHelper.h"
#include "platform/core/Variant.h"
#include "tests/support/TestSupport.h"

#include <QSharedPointer>
#include <gtest/gtest.h>

namespace testsupport {

// The account's record from the service's sign-in reply; null (and a test failure) when none came.
inline QSharedPointer<CurrentUserInfo> accountRecord(const QString &phone, const QString &password)
{
    QSharedPointer<CurrentUserInfo> user;
    bool done = false;
    AppAPIHelper::shared().getMyAndUserAPI()->loginUserName(
        phone, password, QString(),
        [&](const QVariant &data) {
            user = core::unwrap<CurrentUserInfo>(data);
            done = true;
        },
        [&](const AppError &e) {
            ADD_FAILURE() << "sign-in refused: " << e.message.toStdString();
            done = true;
        });
    EXPECT_TRUE(waitUntil([&] { return done; }, 15000)) << "no sign-in reply";
    return user;
}

// Signs the account in as the login screen does; whether it took.
inline bool signIn(const QString &phone, const QString &password)
{
    if (const QSharedPointer<CurrentUserInfo> user = accountRecord(phone, password))
        CurrentUserHelper::shared().login(nullptr, user);
    return CurrentUserHelper::shared().isLogin();
}

// The seed accounts of the local service.
inline bool signInFirst() { return signIn(QStringLiteral("13800000001"), QStringLiteral("velmora123")); }
inline bool signInSecond() { return signIn(QStringLiteral("13800000002"), QStringLiteral("tide2026")); }

} // namespace testsupport
