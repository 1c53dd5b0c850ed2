// Leaving a room whose stream host never resolves: the name lookup inside FFmpeg's opening sees
// no interrupt, so the window must never join the thread that sits in it. The test runs itself
// again with a preloaded resolver that blocks for one host name.
#include "tests/player/PlayerTestRoom.h"

#include "platform/media/Reaper.h"
#include "platform/ui/Registry.h"
#include "player/MarlinPlayerViewController.h"
#include "player/PlayerScenes.h"
#include "player/PlayerTexts.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace player;

namespace {

const char kBlockedHost[] = "stream.never-resolves.test";
// The lookup hangs far longer than any ceiling below, so a wait on it cannot pass them, however
// busy the machine; the checks end as soon as what they wait for happens.
constexpr int kBlockedSeconds = 60;
// A call on the window's thread that joined the lookup would take kBlockedSeconds.
constexpr qint64 kFreeWithinMs = 15000;

} // namespace

// The child run: plays the unresolvable stream, switches quality, then leaves.
TEST(UiPlayerLookupChild, LeavingWhileTheLookupHangs)
{
    const QString mark = qEnvironmentVariable("VELMORA_BLOCKED_MARK");
    if (mark.isEmpty())
        GTEST_SKIP() << "runs only as the child of PlayerLookup.LeavingARoomWhoseHostNeverResolvesKeepsTheWindowFree";
    QPointer<MarlinPlayerViewController> screen = openPlayerScreenInTestRoom();
    ASSERT_TRUE(screen);

    auto record = QSharedPointer<LiveRoomModel>::create();
    record->roomid = QStringLiteral("r1");
    record->rtmpHd = QStringLiteral("rtmp://%1/live/hd").arg(QLatin1String(kBlockedHost));
    record->rtmpSd = QStringLiteral("rtmp://%1/live/sd").arg(QLatin1String(kBlockedHost));
    screen->updata(record);
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(mark); }, 10000));

    // A quality switch drops the player that sits in the lookup.
    QElapsedTimer t;
    t.start();
    screen->viewDidAction(nullptr, kActionQuality, kClaritySuper);
    const qint64 switchMs = t.elapsed();
    EXPECT_LT(switchMs, kFreeWithinMs);

    // Leaving the room: the screen stops and goes, as the room's teardown does it.
    t.restart();
    screen->stopMe();
    screen->removeFromParentViewController();
    delete screen.data();
    ui::Application::shared().reset();
    const qint64 leaveMs = t.elapsed();
    EXPECT_LT(leaveMs, kFreeWithinMs);
    std::printf("quality switch %lld ms, leaving %lld ms, engines still finishing %d\n", switchMs, leaveMs,
                media::Reaper::shared().pending());
    // The old engines finish in the background once their lookups give up.
    EXPECT_GE(media::Reaper::shared().pending(), 1);
}

TEST(PlayerLookup, LeavingARoomWhoseHostNeverResolvesKeepsTheWindowFree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMORA_LOOKUP_SHIM));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
    env.insert(QStringLiteral("VELMORA_BLOCKED_HOST"), QLatin1String(kBlockedHost));
    env.insert(QStringLiteral("VELMORA_BLOCKED_SECONDS"), QString::number(kBlockedSeconds));
    env.insert(QStringLiteral("VELMORA_BLOCKED_MARK"), dir.filePath(QStringLiteral("lookup-started")));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=UiPlayerLookupChild.*")});
    ASSERT_TRUE(child.waitForFinished((kBlockedSeconds + 30) * 1000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    // The exit waits a bounded time for engines still in their lookup, not for the lookup.
    EXPECT_LT(t.elapsed(), (kBlockedSeconds - 20) * 1000) << out.toStdString();
}
