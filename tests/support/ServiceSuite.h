// The local service as a test peer: one start-up for every fixture that talks to it.
#pragma once
#include "platform/core/Bundle.h"
#include "tests/support/Prosody.h"
#include "tests/support/TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

// Starts the local service into `service` (a fatal test failure when it does not start) and points
// the bundle's API host at it.
inline void startService(std::unique_ptr<DevService> &service, const QStringList &args = {})
{
    service = std::make_unique<DevService>();
    ASSERT_TRUE(service->start(args)) << service->error().toStdString();
    core::Bundle::set(QStringLiteral("apiHost"), service->hostPort());
}

// The service's arguments for chatting through `prosody` as its service account.
inline QStringList chatArgs(const Prosody &prosody, const QString &passwordFile = {})
{
    return {QStringLiteral("--chat-host"), prosody.host(),
            QStringLiteral("--chat-port"), QString::number(prosody.port()),
            QStringLiteral("--chat-muc"), prosody.mucHost(),
            QStringLiteral("--chat-service-jid"), prosody.serviceJid(),
            QStringLiteral("--chat-service-password-file"),
            passwordFile.isEmpty() ? prosody.folder() + QStringLiteral("/service-password") : passwordFile};
}

// A fixture whose tests share one local service, started before the suite's first test and stopped
// after its last. Each test finds the bundle's API host pointing at it (the test main resets the
// bundle before every test). A suite that needs other arguments calls startService itself from its
// own SetUpTestSuite.
template <class Base = testing::Test>
class ServiceSuite : public Base {
protected:
    static void SetUpTestSuite() { startService(service); }
    static void TearDownTestSuite() { service.reset(); }
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(service && service->isRunning()) << "the local service is not running";
        core::Bundle::set(QStringLiteral("apiHost"), service->hostPort());
    }

    static inline std::unique_ptr<DevService> service;
};

} // namespace testsupport
