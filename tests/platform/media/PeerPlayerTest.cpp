/*
 * Runs Player against a local stream server started for each test and checks what it reports: the
 * events a Recorder collects as "name:value" strings, the frames shown, the load and playback
 * states, and how long endings take. Each test publishes a stream under a name, builds a Player
 * for the server's URL, and calls prepareToPlay then play. It then waits with waitUntil for a
 * frame count or an event, since pictures arrive on their own schedule. Checks that something did
 * not happen use a second player of the same stream as a clock. Failing inputs use short time-outs
 * so they end well inside the waits.
 */
#include "platform/media/Player.h"
#include "platform/media/PlayerView.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using media::Player;
using media::PlaybackState;
using mediatest::Recorder;
using testsupport::waitUntil;

namespace {

// Owns one StreamServer per test. SetUp fails the test with the server's error text if the server
// cannot start, so no test body runs without it.
class PeerPlayer : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error().toStdString(); }
    // Publishes a test stream under `name` at `size`. ASSERT_TRUE here returns from this helper
    // only, after marking the test failed.
    void publish(const QString &name, const QString &size = QStringLiteral("320x240"))
    {
        ASSERT_TRUE(server.publish(name, size)) << server.error().toStdString();
    }
    // A second player of the same stream, showing pictures: once it has shown `frames` more, the
    // stream went on meanwhile (what a check that something did not happen waits for).
    bool streamMovedOn(Player &reference, int frames)
    {
        // Counts from the frames already shown: if the reference has shown 3 and `frames` is 20,
        // this waits until 23, for at most 15 s.
        const qint64 start = reference.framesShown();
        return waitUntil([&] { return reference.framesShown() >= start + frames; }, 15000);
    }
    // Default options with only the time-out changed, in seconds. The tests pass 1.5 to 3 s, so
    // failures end well before their 20 s waits.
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
    // The view is sized before play so the first picture is converted to the shown size.
    view->resize(375, 211);
    view->show();
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 5; }, 15000)) << rec.events.join(' ').toStdString();
    // The exact list is compared, so any extra stall or state report during a healthy start fails
    // the test.
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1"}));
    // Every recorded event must also have been notified, and none may have come off the main
    // thread.
    EXPECT_EQ(rec.notified, rec.events);
    EXPECT_FALSE(rec.offMainThread);
    EXPECT_TRUE(player.isPlaying());
    const QImage image = player.playerView()->image();
    ASSERT_FALSE(image.isNull());
    // Converted once to the size it is shown at (aspect fit in 375 x 211, at an even width), not to
    // the stream's.
    EXPECT_EQ(player.naturalSize(), QSize(640, 360));
    // Aspect fit of 640x360 in 375 x 211 is height-bound: 211 × 16/9 ≈ 375.1, so 375 wide, raised
    // to the even 376.
    EXPECT_EQ(image.size(), QSize(376, 211));
    // testsrc2 is colourful: a real picture, not a blank one.
    EXPECT_GT(image.pixelColor(image.width() / 2, image.height() / 4).saturation() +
                  image.pixelColor(image.width() / 4, image.height() / 2).saturation(),
              50);
    // Saves the view to the test image path for a person to look at; nothing reads the file back.
    view->grab().save(testsupport::imagePath(QStringLiteral("velmora-media-view.png")));
    const QRectF r = player.playerView()->pictureRect();
    // Checked by ratio rather than by size, so rounding of the rect's edges stays within 0.02 of
    // 16/9.
    EXPECT_NEAR(r.width() / r.height(), 16.0 / 9.0, 0.02);
}

TEST_F(PeerPlayer, PauseAndPlay)
{
    publish(QStringLiteral("room"));
    Player player(server.url(QStringLiteral("room")));
    Recorder rec(player);
    // Plays the same stream only as a clock for streamMovedOn.
    Player reference(server.url(QStringLiteral("room")));
    player.prepareToPlay();
    player.play();
    reference.prepareToPlay();
    reference.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 3 && reference.framesShown() >= 3; }, 15000));
    player.pause();
    EXPECT_EQ(player.playbackState(), PlaybackState::Paused);
    EXPECT_FALSE(player.isPlaying());
    // A picture on its way as the pause came may still land; none after it.
    const qint64 paused = player.framesShown();
    ASSERT_TRUE(streamMovedOn(reference, 20));
    // By the time the reference has shown 20 more frames, the paused player has added at most the
    // one picture that was in flight.
    EXPECT_LE(player.framesShown(), paused + 1);
    player.play();
    EXPECT_EQ(player.playbackState(), PlaybackState::Playing);
    EXPECT_TRUE(waitUntil([&] { return player.framesShown() > paused + 5; }, 5000));
    // Pausing adds play:2 and playing again adds play:1, with no load event from either.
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
    // The list is read right after stop() with no wait, so both play:0 and finish:2 must already
    // be reported when stop returns.
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1", "play:0", "finish:2"}));
    EXPECT_FALSE(player.isPlaying());
    // A stopped player plays again from a fresh opening.
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 3; }, 15000));
    EXPECT_TRUE(player.isPlaying());
    // The reference is started before shutdown so that, afterwards, its frames show that time
    // passed.
    Player reference(server.url(QStringLiteral("room")));
    reference.prepareToPlay();
    reference.play();
    const int before = int(rec.events.size());
    QElapsedTimer t;
    t.start();
    player.shutdown();
    // Far below what a wait on the stream would take (its 30 s time-out).
    EXPECT_LT(t.elapsed(), 10000);
    ASSERT_TRUE(streamMovedOn(reference, 10));
    // After the reference has shown 10 more frames, shutdown has added no event at all, not even a
    // finish.
    EXPECT_EQ(rec.events.size(), before);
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
    // With the default 30 s time-out, losing the publisher only stalls the player (load:4); it
    // does not finish.
    ASSERT_TRUE(waitUntil([&] { return player.loadState() == media::LoadStateStalled; }, 10000));
    publish(QStringLiteral("room"));
    // Republishing brings load state 3 back, and the frames after it show that pictures flow
    // again.
    ASSERT_TRUE(waitUntil([&] { return player.loadState() == 3u; }, 15000)) << rec.events.join(' ').toStdString();
    const qint64 shown = player.framesShown();
    EXPECT_TRUE(waitUntil([&] { return player.framesShown() > shown + 5; }, 10000));
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1", "load:4", "load:3"}));
    EXPECT_TRUE(player.isPlaying());
}

// A healthy stream over HTTP-FLV plays without a single stall reported: its pictures never wait.
TEST_F(PeerPlayer, HttpFlvPlaysWithoutFalseStalls)
{
    // An empty URL means the server could not serve the stream over HTTP-FLV.
    const QString url = server.serveHttpFlv(QStringLiteral("room"));
    ASSERT_FALSE(url.isEmpty()) << server.error().toStdString();
    Player player(url);
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    // 90 frames must come with no load:4 in between, because the event list checked next holds
    // only the start.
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
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:0")); }, 20000)) << rec.events.join(' ').toStdString();
    EXPECT_LT(t.elapsed(), 20000); // the 2 s time-out, not the default 30 s
    // The stall is reported first. Once the 2 s time-out runs out, play:0 and finish:0 follow and
    // no reconnection succeeds.
    EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1", "load:4", "play:0", "finish:0"}));
    EXPECT_EQ(player.playbackState(), PlaybackState::Stopped);
}

TEST_F(PeerPlayer, BadInputsFinishWithinTheTimeout)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        // The probe's port was free, and it is closed when the probe leaves this scope, so nothing
        // listens on it afterwards.
        closedPort = probe.serverPort();
    }
    const double timeout = 1.5;
    // Four ways to fail: a refused RTMP connection, a refused HTTP connection, a stream name
    // nobody publishes, and an RTMP URL with no application path.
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
        ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:1")); }, 20000)) << rec.events.join(' ').toStdString();
        EXPECT_LT(t.elapsed(), 20000); // the 1.5 s time-out, not the default 30 s
        // A failed opening reports only finish:1: no prepared, load or play event. The load state
        // stays 0 and an error text is set.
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
    // Waits until the server has logged the play request. Shutdown then comes while the opening is
    // still waiting for a publisher that never comes.
    ASSERT_TRUE(waitUntil([&] { return server.log().contains(QStringLiteral("play: name='nobody'")); }, 10000));
    QElapsedTimer t;
    t.start();
    player.shutdown();
    EXPECT_LT(t.elapsed(), 10000); // far below the 30 s time-out the opening would wait
    // Shutting down during opening reports nothing, not even a finish.
    EXPECT_TRUE(rec.events.isEmpty());
}

} // namespace

// Streams of every shape the service may send are ready and play: pictures and sound without the
// metadata message, sound alone, pictures alone, and HLS (its segments from files here).
TEST_F(PeerPlayer, StreamsOfEveryShapePlay)
{
    // `-re` makes ffmpeg read its generated input at real-time speed, so a published stream keeps
    // going like a live one.
    const QStringList pictures{QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=320x240:rate=30")};
    const QStringList sound{QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=frequency=440:sample_rate=44100")};
    const QStringList encode{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                             QStringLiteral("-tune"), QStringLiteral("zerolatency"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                             QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-c:a"), QStringLiteral("aac")};
    QTemporaryDir hlsDir;
    const QString playlist = hlsDir.filePath(QStringLiteral("index.m3u8"));
    {
        QProcess hls;
        hls.start(testsupport::programPath(QStringLiteral("ffmpeg")),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                               QStringLiteral("error")} +
                      pictures.mid(1) + QStringList{QStringLiteral("-t"), QStringLiteral("3")} + sound.mid(1) +
                      QStringList{QStringLiteral("-t"), QStringLiteral("3")} + encode +
                      QStringList{QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"), QStringLiteral("1"),
                                   playlist});
        // The playlist must be complete before any case runs; a failed or slow ffmpeg (over 60 s)
        // ends the test here.
        ASSERT_TRUE(hls.waitForFinished(60000) && hls.exitCode() == 0);
    }
    struct Case {
        QString name;
        QStringList publisher; // ffmpeg's inputs and output options for live/<name>; none: `url`
        QString url;
        bool hasPictures;
    };
    // `-flvflags no_metadata` makes the published FLV carry no metadata message. The sound and
    // pictures cases each publish one kind of stream only.
    const Case cases[] = {
        {QStringLiteral("nometa"), pictures + sound + encode + QStringList{QStringLiteral("-flvflags"), QStringLiteral("no_metadata")}, {}, true},
        {QStringLiteral("sound"), sound + encode, {}, false},
        {QStringLiteral("pictures"), pictures + encode, {}, true},
        {QStringLiteral("hls"), {}, playlist, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QProcess publisher;
        QString url = c.url;
        media::PlayerOptions options;
        if (c.publisher.isEmpty()) {
            // The HLS case reads segments from local files, so `file` is added to the live
            // protocols the player accepts.
            options.protocolWhitelist = media::kLiveProtocols + QStringLiteral(",file");
        } else {
            url = server.url(c.name);
            const QString published = QStringLiteral("publish: name='%1'").arg(c.name);
            publisher.start(testsupport::programPath(QStringLiteral("ffmpeg")),
                            QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                                         QStringLiteral("error")} +
                                c.publisher + QStringList{QStringLiteral("-f"), QStringLiteral("flv"), url});
            // Playing starts only once the server has logged this name's publish, so the player
            // never opens an unpublished name.
            ASSERT_TRUE(waitUntil([&] { return server.log().contains(published); }, 15000)) << server.log().toStdString();
        }
        Player player(url, options);
        Recorder rec(player);
        player.prepareToPlay();
        player.play();
        if (c.hasPictures) {
            ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 10; }, 15000)) << rec.events.join(' ').toStdString();
            EXPECT_EQ(player.naturalSize(), QSize(320, 240));
        } else {
            // A second of sound read with no video stream: it is sound alone, and no picture came.
            ASSERT_TRUE(waitUntil([&] { return player.isSoundOnly(); }, 15000)) << rec.events.join(' ').toStdString();
            EXPECT_TRUE(player.isPlaying());
            EXPECT_EQ(player.framesShown(), 0);
        }
        // Every stream shape must give the same three-event start as the plain test stream.
        EXPECT_EQ(rec.events, (QStringList{"prepared", "load:3", "play:1"}));
        // The player is shut down before its publisher is killed, so losing the publisher never
        // shows up as a stall.
        player.shutdown();
        publisher.kill(); // by its process id
        publisher.waitForFinished(5000);
    }
}

// The stream server goes away under a playing stream: the player tries it again until its time-out,
// and FFmpeg's refused connections reach the console once, not once per attempt.
TEST_F(PeerPlayer, FailedOpeningsPrintAFewLines)
{
    publish(QStringLiteral("room"));
    Player player(server.url(QStringLiteral("room")), shortTimeout(3.0));
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() >= 3; }, 15000));
    QStringList lines;
    {
        // Collects FFmpeg's console output while it is in scope. Stopping the whole server makes
        // every reconnection attempt be refused until the 3 s time-out.
        mediatest::FfmpegConsole console;
        server.stop();
        const bool finished =
            waitUntil([&] { return rec.has(QStringLiteral("finish:0")) || rec.has(QStringLiteral("finish:1")); }, 20000);
        // The lines are read before the assert, inside the scope where the console collects them.
        lines = console.lines();
        ASSERT_TRUE(finished) << rec.events.join(' ').toStdString();
    }
    // Despite repeated attempts over 3 s, at most 4 console lines are allowed.
    EXPECT_LE(lines.size(), 4) << lines.join('\n').toStdString();
}
