// The test programs' entry: offscreen widgets, private XDG folders, manual time in every test.
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/Keychain.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Scheduler.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebEngineSetup.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class ManualTimeListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override
    {
        // gtest reports the tests of a suite whose set-up failed as skipped, which ctest counts as
        // neither passed nor failed: the program ends as failed instead (the failure is printed).
        const testing::TestSuite *suite = testing::UnitTest::GetInstance()->current_test_suite();
        if (suite && suite->ad_hoc_test_result().Failed()) {
            std::fprintf(stderr, "the set-up of %s failed (above): its tests cannot run\n", suite->name());
            std::fflush(nullptr);
            std::_Exit(1);
        }
        core::Scheduler::shared().reset();
        core::Scheduler::shared().setManual(true);
        core::Clock::setManual(testsupport::kManualEpoch);
        core::Bundle::resetOverrides();
        core::UserDefaults::standard().resetForTests();
        // Never a developer's real keyring: peer suites switch to the Secret Service themselves.
        core::Keychain::useInMemoryStore(true);
        core::Keychain::resetForTests();
    }
    void OnTestEnd(const testing::TestInfo &) override { core::Scheduler::shared().reset(); }
};

} // namespace

int main(int argc, char **argv)
{
    // Before the QApplication exists: gtest_discover_tests runs the programs without a display. A
    // child run for what only a real display shows is given one (runTestChild, PrivateDisplay).
    const QByteArray display = qgetenv("VELMORA_TEST_DISPLAY");
    if (display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display);
    }
    // Named for the client: before the QApplication exists Qt would call it "qt_temp-*".
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX"));
    // Children that stand for one client run after another share their parent's folders.
    const QString sharedHome = qEnvironmentVariable("VELMORA_TEST_HOME");
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = (sharedHome.isEmpty() ? home.path() : sharedHome) + QLatin1Char('/') + QString::fromLatin1(var);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, dir.toUtf8());
    }
    testsupport::setScratchFolder(home.path());
    // Web page tests run the engine offscreen, as root in CI and containers.
    ui::webengine::prepare();
    std::vector<char *> engineArgv = ui::webengine::arguments(argc, argv);
    int engineArgc = int(engineArgv.size()) - 1;
    QApplication app(engineArgc, engineArgv.data());
    ui::webengine::applicationMade();
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    core::Scheduler::shared().setManual(true);
    core::Clock::setManual(testsupport::kManualEpoch);

    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ManualTimeListener);
    const int result = RUN_ALL_TESTS();
    // Settings written back at exit, after the temporary home is gone, would create it again: drop
    // them while it still exists.
    core::UserDefaults::standard().resetForTests();
    return result;
}
