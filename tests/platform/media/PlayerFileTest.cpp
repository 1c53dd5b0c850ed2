#include "platform/media/Player.h"
#include "platform/media/PlayerView.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using media::Player;
using media::PlaybackState;
using mediatest::Recorder;
using testsupport::waitUntil;

namespace {

// The player refuses files unless told: these tests open local files on purpose.
media::PlayerOptions withFiles()
{
    media::PlayerOptions o;
    o.protocolWhitelist = media::kLiveProtocols + QStringLiteral(",file");
    return o;
}

class PlayerFile : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_clip = s_dir->filePath(QStringLiteral("clip.mp4"));
        ASSERT_TRUE(testsupport::StreamServer::makeMediaFile(s_clip, 1.0, QStringLiteral("160x120")));
        s_short = s_dir->filePath(QStringLiteral("short.mp4"));
        ASSERT_TRUE(testsupport::StreamServer::makeMediaFile(s_short, 0.3, QStringLiteral("160x120")));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QTemporaryDir *s_dir;
    static QString s_clip;
    static QString s_short;
};
QTemporaryDir *PlayerFile::s_dir = nullptr;
QString PlayerFile::s_clip;
QString PlayerFile::s_short;

TEST_F(PlayerFile, PlaysAShortFileToItsEnd)
{
    Player player(s_clip, withFiles());
    Recorder rec(player);
    EXPECT_EQ(player.loadState(), 0u);
    EXPECT_EQ(player.playbackState(), PlaybackState::Stopped);
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:0")); }, 15000)) << rec.events.join(' ').toStdString();
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1", "play:0", "finish:0"}));
    EXPECT_EQ(rec.notified, rec.events);
    EXPECT_FALSE(rec.offMainThread);
    // Every frame of one second at 30 per second is shown, none dropped.
    EXPECT_EQ(player.framesShown(), 30);
    EXPECT_EQ(player.naturalSize(), QSize(160, 120));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.errorString().isEmpty());
}

TEST_F(PlayerFile, WithoutAutoplayWaitsForPlay)
{
    Player player(s_clip, withFiles());
    Recorder rec(player);
    player.setShouldAutoplay(false);
    player.prepareToPlay();
    ASSERT_TRUE(waitUntil([&] { return player.isPreparedToPlay(); }));
    EXPECT_EQ(player.playbackState(), PlaybackState::Stopped);
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3"}));
    player.play();
    EXPECT_EQ(player.playbackState(), PlaybackState::Playing);
    EXPECT_TRUE(waitUntil([&] { return player.framesShown() > 0; }));
}

TEST_F(PlayerFile, InputThatIsNotMediaFinishesWithAnError)
{
    const QString text = s_dir->filePath(QStringLiteral("notes.mp4"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("this is not a movie\n").repeated(200));
    f.close();
    const QString empty = s_dir->filePath(QStringLiteral("empty.flv"));
    QFile(empty).open(QIODevice::WriteOnly);

    for (const QString &url : {text, empty, s_dir->filePath(QStringLiteral("missing.mp4"))}) {
        SCOPED_TRACE(url.toStdString());
        Player player(url, withFiles());
        Recorder rec(player);
        player.prepareToPlay();
        player.play();
        ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:1")); }, 10000)) << rec.events.join(' ').toStdString();
        EXPECT_EQ(rec.events, QStringList{"finish:1"});
        EXPECT_EQ(player.loadState(), 0u);
        EXPECT_EQ(player.playbackState(), PlaybackState::Stopped);
        EXPECT_FALSE(player.errorString().isEmpty());
        EXPECT_TRUE(player.currentImage().isNull());
    }
}

TEST_F(PlayerFile, ShutdownIsFinalAndQuiet)
{
    Player player(s_clip, withFiles());
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() > 0; }));
    const int before = int(rec.events.size());
    player.shutdown();
    player.play();
    player.prepareToPlay();
    EXPECT_FALSE(waitUntil([&] { return rec.events.size() > before; }, 300));
    EXPECT_FALSE(player.isPlaying());
}

// Pause and play given over and over while the clip ends must never freeze the window (the
// presenter takes its locks at the end of the video in the other order than a pause did).
TEST_F(PlayerFile, PauseAndPlayAsTheClipEndsNeverFreeze)
{
    std::atomic<qint64> beat{0};
    std::atomic<bool> over{false};
    // A stalled main thread stops beating: fail loudly instead of hanging the suite.
    std::thread watchdog([&] {
        qint64 seen = -1;
        while (!over) {
            const qint64 now = beat.load();
            if (now == seen) {
                std::fprintf(stderr, "the main thread froze in pause or play\n");
                std::_Exit(3);
            }
            seen = now;
            for (int i = 0; i < 50 && !over; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the watchdog's period only
        }
    });
    for (int round = 0; round < 10; ++round) {
        Player player(s_short, withFiles());
        Recorder rec(player);
        player.prepareToPlay();
        player.play();
        ASSERT_TRUE(waitUntil([&] {
            // Toggle for most of the time, not only between events, so the end meets a toggle.
            QElapsedTimer slice;
            slice.start();
            while (slice.elapsed() < 20) {
                player.pause();
                player.play();
                ++beat;
            }
            return rec.has(QStringLiteral("finish:0"));
        }, 20000)) << rec.events.join(' ').toStdString();
    }
    over = true;
    watchdog.join();
}

// A pause while the stream opens is kept: no autoplay, the state says paused, and play goes on.
TEST_F(PlayerFile, PauseWhileOpeningIsKept)
{
    Player player(s_clip, withFiles());
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    EXPECT_TRUE(player.isStarting());
    player.pause();
    EXPECT_FALSE(player.isStarting());
    ASSERT_TRUE(waitUntil([&] { return player.isPreparedToPlay(); }));
    EXPECT_EQ(player.playbackState(), PlaybackState::Paused);
    EXPECT_FALSE(waitUntil([&] { return player.framesShown() > 0; }, 500));
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:2"}));
    player.play();
    EXPECT_EQ(player.playbackState(), PlaybackState::Playing);
    EXPECT_TRUE(waitUntil([&] { return player.framesShown() > 0; }));
}

// Only the protocols of live rooms reach FFmpeg: files and the rest finish as a dead stream.
TEST_F(PlayerFile, AddressesOutsideTheLiveProtocolsAreRefused)
{
    const QString urls[] = {
        s_clip,
        QUrl::fromLocalFile(s_clip).toString(),
        QStringLiteral("concat:") + s_clip,
        QStringLiteral("subfile,,start,0,end,0,,:") + s_clip,
        QStringLiteral("data:video/mp4;base64,AAAA"),
        QString(),
        QStringLiteral("   "),
    };
    for (const QString &url : urls) {
        SCOPED_TRACE(url.toStdString());
        Player player(url);
        Recorder rec(player);
        player.prepareToPlay();
        player.play();
        ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:1")); }, 10000)) << rec.events.join(' ').toStdString();
        EXPECT_EQ(rec.events, QStringList{"finish:1"});
        EXPECT_EQ(player.framesShown(), 0);
        EXPECT_FALSE(player.errorString().isEmpty());
    }
}

// Where the picture lands for each scaling mode.
TEST(UiPlayerView, ScalingModes)
{
    struct Case {
        media::ScalingMode mode;
        QSize view;
        QRectF expected;
    };
    const Case cases[] = {
        {media::ScalingMode::AspectFit, {400, 100}, {150, 0, 100, 100}},  // pillarboxed
        {media::ScalingMode::AspectFit, {100, 400}, {0, 150, 100, 100}},
        {media::ScalingMode::AspectFill, {400, 100}, {0, -150, 400, 400}},
        {media::ScalingMode::Fill, {400, 100}, {0, 0, 400, 100}},
        {media::ScalingMode::None, {400, 100}, {175, 25, 50, 50}},
    };
    media::PlayerView view;
    view.setImage(QImage(50, 50, QImage::Format_RGB32), 1.0);
    for (const Case &c : cases) {
        view.setScalingMode(c.mode);
        view.resize(c.view);
        EXPECT_EQ(view.pictureRect(), c.expected) << int(c.mode);
    }
    // A display aspect from the stream (16:9 sample aspect on square pixels) wins over the pixels.
    view.setImage(QImage(100, 100, QImage::Format_RGB32), 16.0 / 9.0);
    view.setScalingMode(media::ScalingMode::AspectFit);
    view.resize(320, 320);
    EXPECT_EQ(view.pictureRect(), QRectF(0, 160 - 90, 320, 180));
}

TEST(UiPlayerView, PlayerOwnsItsViewAndPaintsFrames)
{
    QPointer<QWidget> view;
    {
        Player player(QStringLiteral("/nonexistent.flv"));
        view = player.view();
        EXPECT_EQ(player.view(), view.data());
        EXPECT_EQ(player.scalingMode(), media::ScalingMode::AspectFit);
        EXPECT_EQ(player.playerView()->scalingMode(), media::ScalingMode::AspectFit);
        QWidget parent;
        view->setParent(&parent);
        view->setParent(nullptr);
    }
    EXPECT_TRUE(view.isNull());
}

} // namespace
