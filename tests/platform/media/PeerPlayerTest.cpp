#include "platform/media/Player.h"
#include "platform/media/PlayerView.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

using media::Player;
using media::PlaybackState;
using mediatest::Recorder;
using testsupport::waitUntil;

namespace {

class PeerPlayer : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error().toStdString(); }
    void publish(const QString &name, const QString &size = QStringLiteral("320x240"))
    {
        ASSERT_TRUE(server.publish(name, size)) << server.error().toStdString();
    }
    static media::PlayerOptions shortTimeout(double seconds)
    {
        media::PlayerOptions o;
        o.timeout = seconds;
        return o;
    }
    testsupport::StreamServer server;
};

TEST_F(PeerPlayer, NormalStartShowsTheStream)
{
    publish(QStringLiteral("room"), QStringLiteral("640x360"));
    Player player(server.url(QStringLiteral("room")));
    Recorder rec(player);
    QWidget *view = player.view();
    view->resize(375, 211);
    view->show();
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 5; }, 15000)) << rec.events.join(' ').toStdString();
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1"}));
    EXPECT_EQ(rec.notified, rec.events);
    EXPECT_FALSE(rec.offMainThread);
    EXPECT_TRUE(player.isPlaying());
    const QImage image = player.playerView()->image();
    ASSERT_FALSE(image.isNull());
    // Converted once to the size it is shown at (aspect fit in 375 x 211, at an even width), not to
    // the stream's.
    EXPECT_EQ(player.naturalSize(), QSize(640, 360));
    EXPECT_EQ(image.size(), QSize(376, 211));
    // testsrc2 is colourful: a real picture, not a blank one.
    EXPECT_GT(image.pixelColor(image.width() / 2, image.height() / 4).saturation() +
                  image.pixelColor(image.width() / 4, image.height() / 2).saturation(),
              50);
    view->grab().save(testsupport::imagePath(QStringLiteral("velmora-media-view.png")));
    const QRectF r = player.playerView()->pictureRect();
    EXPECT_NEAR(r.width() / r.height(), 16.0 / 9.0, 0.02);
}

TEST_F(PeerPlayer, PauseAndPlay)
{
    publish(QStringLiteral("room"));
    Player player(server.url(QStringLiteral("room")));
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 3; }, 15000));
    player.pause();
    EXPECT_EQ(player.playbackState(), PlaybackState::Paused);
    EXPECT_FALSE(player.isPlaying());
    waitUntil([] { return false; }, 100); // frames already posted still land
    const qint64 paused = player.framesShown();
    EXPECT_FALSE(waitUntil([&] { return player.framesShown() > paused; }, 600));
    player.play();
    EXPECT_EQ(player.playbackState(), PlaybackState::Playing);
    EXPECT_TRUE(waitUntil([&] { return player.framesShown() > paused + 5; }, 5000));
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1", "play:2", "play:1"}));
}

TEST_F(PeerPlayer, StopThenPlayAgainThenShutdown)
{
    publish(QStringLiteral("room"));
    Player player(server.url(QStringLiteral("room")));
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 3; }, 15000));
    player.stop();
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1", "play:0", "finish:2"}));
    EXPECT_FALSE(player.isPlaying());
    // A stopped player plays again from a fresh opening.
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 3; }, 15000));
    EXPECT_TRUE(player.isPlaying());
    const int before = int(rec.events.size());
    QElapsedTimer t;
    t.start();
    player.shutdown();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_FALSE(waitUntil([&] { return rec.events.size() > before; }, 300));
}

TEST_F(PeerPlayer, PublisherStopsAndComesBack)
{
    publish(QStringLiteral("room"));
    Player player(server.url(QStringLiteral("room")));
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 3; }, 15000));
    server.stopPublisher(QStringLiteral("room"));
    ASSERT_TRUE(waitUntil([&] { return player.loadState() == media::LoadStateStalled; }, 10000));
    publish(QStringLiteral("room"));
    ASSERT_TRUE(waitUntil([&] { return player.loadState() == 3u; }, 15000)) << rec.events.join(' ').toStdString();
    const qint64 shown = player.framesShown();
    EXPECT_TRUE(waitUntil([&] { return player.framesShown() > shown + 5; }, 10000));
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1", "load:4", "load:3"}));
    EXPECT_TRUE(player.isPlaying());
}

// A healthy stream over HTTP-FLV plays without a single stall reported: its pictures never wait.
TEST_F(PeerPlayer, HttpFlvPlaysWithoutFalseStalls)
{
    const QString url = server.serveHttpFlv(QStringLiteral("room"));
    ASSERT_FALSE(url.isEmpty()) << server.error().toStdString();
    Player player(url);
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 90; }, 20000)) << rec.events.join(' ').toStdString();
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1"}));
    EXPECT_EQ(player.naturalSize(), QSize(320, 240));
}

TEST_F(PeerPlayer, PublisherStopsForGood)
{
    publish(QStringLiteral("room"));
    Player player(server.url(QStringLiteral("room")), shortTimeout(2.0));
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 3; }, 15000));
    QElapsedTimer t;
    t.start();
    server.stopPublisher(QStringLiteral("room"));
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:0")); }, 10000)) << rec.events.join(' ').toStdString();
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1", "load:4", "play:0", "finish:0"}));
    EXPECT_EQ(player.playbackState(), PlaybackState::Stopped);
}

TEST_F(PeerPlayer, BadInputsFinishWithinTheTimeout)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const double timeout = 1.5;
    const QString urls[] = {
        QStringLiteral("rtmp://127.0.0.1:%1/live/room").arg(closedPort), // nothing listens
        QStringLiteral("http://127.0.0.1:%1/live/room.flv").arg(closedPort),
        server.url(QStringLiteral("nobody")),                            // nobody publishes
        QStringLiteral("rtmp://127.0.0.1:%1").arg(server.port()),        // no application
    };
    for (const QString &url : urls) {
        SCOPED_TRACE(url.toStdString());
        Player player(url, shortTimeout(timeout));
        Recorder rec(player);
        QElapsedTimer t;
        t.start();
        player.prepareToPlay();
        player.play();
        ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:1")); }, 10000)) << rec.events.join(' ').toStdString();
        EXPECT_LT(t.elapsed(), qint64(timeout * 1000) + 1500);
        EXPECT_EQ(rec.events, QStringList{"finish:1"});
        EXPECT_EQ(player.loadState(), 0u);
        EXPECT_EQ(player.playbackState(), PlaybackState::Stopped);
        EXPECT_FALSE(player.errorString().isEmpty());
    }
}

TEST_F(PeerPlayer, ShutdownWhileOpeningDoesNotWaitForTheTimeout)
{
    Player player(server.url(QStringLiteral("nobody"))); // the default 30 s time-out
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return server.log().contains(QStringLiteral("play: name='nobody'")); }, 10000));
    QElapsedTimer t;
    t.start();
    player.shutdown();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(rec.events.isEmpty());
}

} // namespace
