#include "platform/core/ProcessMemory.h"
#include "platform/media/Engine.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerView.h"
#include "platform/media/Reaper.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/support/EndlessHttpServer.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <gtest/gtest.h>
#include <mutex>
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
    // Plays the clip on a second player until it has shown `frames` pictures: a player told to
    // open or play before it would have been heard from by then.
    static bool playedAlongside(qint64 frames)
    {
        Player other(s_clip, withFiles());
        other.prepareToPlay();
        other.play();
        const bool played = waitUntil([&] { return other.framesShown() >= frames; });
        other.shutdown();
        return played;
    }

    // Writes `text` as the file `name` of the suite's folder.
    static bool write(const QString &name, const QByteArray &text)
    {
        QFile f(s_dir->filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush();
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
    // Its engine is finished (nothing of it can post any more) and what it posted has landed; a
    // player opened after these calls has played.
    ASSERT_TRUE(media::Reaper::shared().waitIdle(30));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(playedAlongside(3));
    EXPECT_EQ(int(rec.events.size()), before) << rec.events.join(' ').toStdString();
    EXPECT_FALSE(player.isPlaying());
}

// Where a pause meets the end of the video: the presenter, holding the picture lock at the end
// marker, waits there until the pause holds the state lock. Locks taken one inside the other in
// opposite orders then deadlock on every run instead of once in a long while.
struct LockMeeting {
    std::mutex mutex;
    std::condition_variable cv;
    bool atVideoEnd = false;
    bool pauseHoldsState = false;
};
LockMeeting g_meeting;

void meetAtLockPoint(media::Engine::LockPoint point)
{
    std::unique_lock lock(g_meeting.mutex);
    if (point == media::Engine::LockPoint::VideoEndHoldsPicture) {
        g_meeting.atVideoEnd = true;
        g_meeting.cv.notify_all();
        // Bounded: a pause that never comes fails the test's own checks, it does not hang here.
        g_meeting.cv.wait_for(lock, std::chrono::milliseconds(testsupport::kWaitCeilingMs), [] { return g_meeting.pauseHoldsState; });
    } else if (g_meeting.atVideoEnd) {
        g_meeting.pauseHoldsState = true;
        g_meeting.cv.notify_all();
    }
}

TEST_F(PlayerFile, PauseAsTheVideoEndsNeverDeadlocks)
{
    ASSERT_TRUE(media::Reaper::shared().waitIdle(30)); // no engine of an earlier test meets the hook
    {
        std::lock_guard lock(g_meeting.mutex);
        g_meeting.atVideoEnd = g_meeting.pauseHoldsState = false;
    }
    media::Engine::lockPointHook = &meetAtLockPoint;
    Player player(s_short, withFiles());
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    const bool atEnd = waitUntil([] {
        std::lock_guard lock(g_meeting.mutex);
        return g_meeting.atVideoEnd;
    });
    EXPECT_TRUE(atEnd) << rec.events.join(' ').toStdString();
    if (atEnd) {
        EXPECT_EQ(player.playbackState(), PlaybackState::Playing);
        std::mutex doneMutex;
        std::condition_variable doneCv;
        bool done = false;
        // A deadlocked main thread never comes back: fail loudly instead of hanging the suite.
        std::thread watchdog([&] {
            std::unique_lock lock(doneMutex);
            if (!doneCv.wait_for(lock, std::chrono::milliseconds(testsupport::kWaitCeilingMs), [&] { return done; })) {
                std::fprintf(stderr, "pause deadlocked with the end of the video\n");
                std::_Exit(3);
            }
        });
        player.pause(); // the presenter holds the picture lock until this pause holds the state lock
        player.play();
        {
            std::lock_guard lock(doneMutex);
            done = true;
        }
        doneCv.notify_all();
        watchdog.join();
        {
            std::lock_guard lock(g_meeting.mutex);
            EXPECT_TRUE(g_meeting.pauseHoldsState);
        }
        // The presenter went on past the end marker too: the clip finishes.
        EXPECT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:0")); })) << rec.events.join(' ').toStdString();
    }
    media::Engine::lockPointHook = nullptr;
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
    ASSERT_TRUE(playedAlongside(3)); // a player that plays has shown pictures by now
    EXPECT_EQ(player.framesShown(), 0);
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

// Raw connections are no stream protocol: refused before anything connects, at the top level
// only (rtmp and http open them inside and still play, see the peer tests).
TEST_F(PlayerFile, RawSocketAddressesAreRefused)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
    for (const QString &url : {QStringLiteral("tcp://") + hostPort, QStringLiteral("tls://") + hostPort,
                               QStringLiteral("crypto:tcp://") + hostPort, QStringLiteral("httpproxy://") + hostPort}) {
        SCOPED_TRACE(url.toStdString());
        media::PlayerOptions o;
        o.timeout = 1.0;
        Player player(url, o);
        Recorder rec(player);
        player.prepareToPlay();
        player.play();
        ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:1")); }, 10000)) << rec.events.join(' ').toStdString();
        EXPECT_EQ(rec.events, QStringList{"finish:1"});
        EXPECT_FALSE(player.errorString().isEmpty());
        // A connection made now is accepted after any the player made: only it comes.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        QList<quint16> ports;
        ASSERT_TRUE(waitUntil([&] {
            while (QTcpSocket *s = listener.nextPendingConnection()) {
                ports << s->peerPort();
                delete s;
            }
            return probe.state() == QAbstractSocket::ConnectedState && ports.contains(probe.localPort());
        }));
        EXPECT_EQ(ports, QList<quint16>{probe.localPort()});
    }
}

namespace {

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(testsupport::programPath(QStringLiteral("ffmpeg")),
            QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                         QStringLiteral("error"), QStringLiteral("-y")} +
                args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Two frames of an H.264 picture of `size`, starting `offset` seconds in.
bool encodePicture(const QString &path, const QString &size, double seconds, double offset = 0)
{
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=c=teal:size=%1:rate=10").arg(size), QStringLiteral("-t"), QString::number(seconds),
                   QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                   QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-output_ts_offset"),
                   QString::number(offset), path});
}

// An FLV stream whose pictures change size as a publisher's new encoder would send them: the tags
// of `second` (its own header first, its metadata left out) after those of `first`.
bool spliceFlv(const QString &first, const QString &second, const QString &out)
{
    testsupport::FlvFile a, b;
    if (!a.read(first) || !b.read(second))
        return false;
    for (const QByteArray &tag : b.tags)
        if (testsupport::FlvFile::type(tag) != testsupport::FlvFile::Script) // the second file's metadata
            a.tags << tag;
    return a.write(out);
}

// A file sent as a live HTTP-FLV stream, at its own pace, by an ffmpeg that waits for one viewer.
class LiveFeed {
public:
    explicit LiveFeed(const QString &file)
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return;
            port = probe.serverPort();
        }
        const QString address = QStringLiteral("http://127.0.0.1:%1/live/feed.flv").arg(port);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(testsupport::programPath(QStringLiteral("ffmpeg")),
                        {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                         QStringLiteral("error"), QStringLiteral("-re"), QStringLiteral("-i"), file, QStringLiteral("-c"),
                         QStringLiteral("copy"), QStringLiteral("-max_interleave_delta"), QStringLiteral("100000"),
                         QStringLiteral("-f"), QStringLiteral("flv"), QStringLiteral("-listen"), QStringLiteral("1"), address});
        // ffmpeg reads and probes the whole input before it listens: slow for the big pictures on a
        // loaded machine, so the guards are long.
        if (m_process.waitForStarted(testsupport::kWaitCeilingMs) &&
            waitUntil([&] { return testsupport::isListening(port) || m_process.state() != QProcess::Running; },
                      2 * testsupport::kWaitCeilingMs) &&
            m_process.state() == QProcess::Running)
            url = address;
    }
    ~LiveFeed()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString url; // empty when it did not listen

private:
    QProcess m_process;
};

// The process's resident memory in MiB (its peak: testsupport::peakMemory()).
qint64 residentMb()
{
    return core::residentBytes(QCoreApplication::applicationPid()) >> 20;
}


// Streams with pictures over the size limit: 8000x8000 from the start, and 640x360 growing to
// 8000x8000 after a second, in MPEG-TS (in-band parameter sets, one after the other) and in FLV (a
// new H.264 header in mid-stream, as a publisher's new encoder sends). One 8000x8000 encoding.
struct OversizedMedia {
    QString bigTs, bigFlv, growsTs, growsFlv;
};
bool makeOversizedMedia(const QTemporaryDir &dir, OversizedMedia &m)
{
    const QString smallTs = dir.filePath(QStringLiteral("small.ts"));
    const QString smallFlv = dir.filePath(QStringLiteral("small.flv"));
    m.bigTs = dir.filePath(QStringLiteral("big.ts"));
    m.bigFlv = dir.filePath(QStringLiteral("big.flv"));
    m.growsTs = dir.filePath(QStringLiteral("grows.ts"));
    m.growsFlv = dir.filePath(QStringLiteral("grows.flv"));
    auto remux = [](const QString &from, const QString &to) {
        return ffmpeg({QStringLiteral("-i"), from, QStringLiteral("-c"), QStringLiteral("copy"), to});
    };
    if (!encodePicture(smallTs, QStringLiteral("640x360"), 1.0) || !encodePicture(m.bigTs, QStringLiteral("8000x8000"), 0.2, 1.0) ||
        !remux(smallTs, smallFlv) || !remux(m.bigTs, m.bigFlv) || !spliceFlv(smallFlv, m.bigFlv, m.growsFlv))
        return false;
    QFile out(m.growsTs), a(smallTs), b(m.bigTs);
    if (!out.open(QIODevice::WriteOnly) || !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    out.write(a.readAll());
    out.write(b.readAll());
    return out.flush();
}

const QStringList kRefusedAtOpen{"finish:1"};
const QStringList kEndedWhilePlaying{"prepared", "load:3", "play:1", "load:0", "play:0", "finish:1"};

// Plays `url` to its end and checks that it ended as a dead stream over the size limit, reporting
// `events`, without a large allocation on the way.
void expectRefusedCheaply(const QString &url, const QStringList &events, qint64 maxMb = 12,
                          const QString &size = QStringLiteral("8000x8000"))
{
    ASSERT_TRUE(testsupport::resetPeakMemory());
    const qint64 before = residentMb();
    Player player(url, withFiles());
    Recorder rec(player);
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:1")); }, 60000)) << rec.events.join(' ').toStdString();
    EXPECT_EQ(rec.events, events);
    EXPECT_TRUE(player.errorString().contains(size)) << player.errorString().toStdString();
    EXPECT_TRUE(player.naturalSize().isEmpty() || player.naturalSize() == QSize(640, 360));
    // Probing one 8000x8000 picture cost FFmpeg about 280 MB, and a decoder that met one about
    // 30 MB before refusing it; played, the stream took 739 MB and grew. Refused from its
    // parameter sets, it costs a few MB.
    EXPECT_LT((testsupport::peakMemory() >> 20) - before, maxMb);
}

// The first player of the process sets up the sound system: not a cost of the pictures.
void warmUpPlayer(const QString &file)
{
    Player warmUp(file, withFiles());
    Recorder rec(warmUp);
    warmUp.prepareToPlay();
    warmUp.play();
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:0")); }));
}

} // namespace

// Pictures larger than the player takes end the stream as a dead one, at the opening or when the
// size grows in mid-stream, before a frame is decoded: the size comes from the parameter sets.
TEST_F(PlayerFile, PicturesOverTheSizeLimitEndTheStream)
{
    OversizedMedia m;
    ASSERT_TRUE(makeOversizedMedia(*s_dir, m));
    struct Case {
        QString file;
        QStringList events;
    };
    const Case cases[] = {
        {m.bigFlv, kRefusedAtOpen},
        {m.bigTs, kRefusedAtOpen},
        {m.growsTs, kEndedWhilePlaying},
        // An FLV file's first seconds are read before it is ready (its streams are found in them).
        {m.growsFlv, kRefusedAtOpen},
    };
    warmUpPlayer(s_short);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        expectRefusedCheaply(c.file, c.events);
    }
}

namespace {

// Pictures of codecs whose size no FFmpeg parser reads (Sorenson H.263, FLV's flv1) or reads only
// into the context (MPEG-4 Part 2), 8000x8000 from the start and after a 640x360 second: one
// picture each, as cheap to make as they come.
struct OtherCodecMedia {
    QString flv1Big, flv1Grows, mpeg4BigTs, mpeg4GrowsTs;
};
bool encodeWith(const QString &path, const QString &codec, const QString &size, double seconds, double offset = 0)
{
    return testsupport::StreamServer::makePictureFile(path, codec, size, seconds, offset);
}
bool concatFiles(const QString &a, const QString &b, const QString &to)
{
    QFile out(to), fa(a), fb(b);
    if (!out.open(QIODevice::WriteOnly) || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    out.write(fa.readAll());
    out.write(fb.readAll());
    return out.flush();
}
bool makeOtherCodecMedia(const QTemporaryDir &dir, OtherCodecMedia &m)
{
    const QString flv1Small = dir.filePath(QStringLiteral("flv1-small.flv"));
    const QString mpeg4SmallTs = dir.filePath(QStringLiteral("mpeg4-small.ts"));
    m.flv1Big = dir.filePath(QStringLiteral("flv1-big.flv"));
    m.flv1Grows = dir.filePath(QStringLiteral("flv1-grows.flv"));
    m.mpeg4BigTs = dir.filePath(QStringLiteral("mpeg4-big.ts"));
    m.mpeg4GrowsTs = dir.filePath(QStringLiteral("mpeg4-grows.ts"));
    if (QFile::exists(m.mpeg4GrowsTs)) // made by an earlier test of the suite
        return true;
    return encodeWith(flv1Small, QStringLiteral("flv"), QStringLiteral("640x360"), 1.0) &&
           encodeWith(m.flv1Big, QStringLiteral("flv"), QStringLiteral("8000x8000"), 0.1, 1.0) &&
           spliceFlv(flv1Small, m.flv1Big, m.flv1Grows) &&
           encodeWith(mpeg4SmallTs, QStringLiteral("mpeg4"), QStringLiteral("640x360"), 1.0) &&
           encodeWith(m.mpeg4BigTs, QStringLiteral("mpeg4"), QStringLiteral("8000x8000"), 0.1, 1.0) &&
           concatFiles(mpeg4SmallTs, m.mpeg4BigTs, m.mpeg4GrowsTs);
}

} // namespace

// Whatever the codec, a picture over the limit ends the stream as a dead one: where no parser
// reads its size, the decoder's refusal of it is that error.
TEST_F(PlayerFile, PicturesOverTheSizeLimitEndTheStreamWhateverTheCodec)
{
    OtherCodecMedia m;
    ASSERT_TRUE(makeOtherCodecMedia(*s_dir, m));
    struct Case {
        QString file;
        QStringList events;
        qint64 maxMb;
    };
    // Probing an MPEG-4 Part 2 stream decodes its first header: that decoder sets up its
    // macroblock tables (about 50 MB at 8000x8000, at most 8191x8191 in its 13-bit fields) before
    // it refuses the picture.
    const Case cases[] = {
        {m.flv1Big, kEndedWhilePlaying, 12},
        {m.flv1Grows, kEndedWhilePlaying, 12},
        {m.mpeg4BigTs, kRefusedAtOpen, 80},
        {m.mpeg4GrowsTs, kEndedWhilePlaying, 12},
    };
    warmUpPlayer(s_short);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        expectRefusedCheaply(c.file, c.events, c.maxMb);
    }
}

// The same streams live over HTTP-FLV, from a local ffmpeg: ready before its first picture comes,
// the stream is ended by that picture, or by the first one over the limit.
class PeerLiveFile : public PlayerFile {};
TEST_F(PeerLiveFile, PicturesOverTheSizeLimitEndTheStream)
{
    OversizedMedia m;
    ASSERT_TRUE(makeOversizedMedia(*s_dir, m));
    warmUpPlayer(s_short);
    for (const QString &file : {m.bigFlv, m.growsTs, m.growsFlv}) {
        SCOPED_TRACE(file.toStdString());
        LiveFeed feed(file);
        ASSERT_FALSE(feed.url.isEmpty());
        expectRefusedCheaply(feed.url, kEndedWhilePlaying);
    }
}

// Sorenson H.263 live, where its size is only in each picture's own header, read by the decoder:
// the stream is ready before its first picture, which ends it. Over HTTP-FLV at 8000x8000; over
// RTMP smaller, as an 8000x8000 key picture (1.6 MB) is over nginx-rtmp's 1 MB message limit.
TEST_F(PeerLiveFile, SorensonPicturesOverTheSizeLimitEndALiveStream)
{
    OtherCodecMedia m;
    ASSERT_TRUE(makeOtherCodecMedia(*s_dir, m));
    const QString rtmpBig = s_dir->filePath(QStringLiteral("flv1-4800.flv"));
    const QString rtmpGrows = s_dir->filePath(QStringLiteral("flv1-4800-grows.flv"));
    const QString small = s_dir->filePath(QStringLiteral("flv1-small.flv"));
    ASSERT_TRUE(encodeWith(rtmpBig, QStringLiteral("flv"), QStringLiteral("4800x2700"), 0.1, 1.0) &&
                spliceFlv(small, rtmpBig, rtmpGrows));
    warmUpPlayer(s_short);
    for (const QString &file : {m.flv1Big, m.flv1Grows}) {
        SCOPED_TRACE(file.toStdString());
        LiveFeed feed(file);
        ASSERT_FALSE(feed.url.isEmpty());
        expectRefusedCheaply(feed.url, kEndedWhilePlaying);
    }
    testsupport::StreamServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    int n = 0;
    for (const QString &file : {rtmpBig, rtmpGrows}) {
        SCOPED_TRACE(file.toStdString());
        const QString name = QStringLiteral("room%1").arg(++n);
        ASSERT_TRUE(server.publishFile(name, file)) << server.error().toStdString();
        expectRefusedCheaply(server.url(name), kEndedWhilePlaying, 12, QStringLiteral("4800x2700"));
    }
}

namespace {

// Sorenson pictures whose header gives a size that FFmpeg's header reader itself calls invalid,
// before any limit on pixels is asked: written by hand over a real 640x360 encoding (no encoder
// makes them), from the first picture on (the second left as it was, for the relays to learn a
// size from) and after a second of 640x360 pictures.
struct InvalidSizeMedia {
    QString fromStart, afterPicture;
};
bool makeInvalidSizeMedia(const QTemporaryDir &dir, QSize size, InvalidSizeMedia &m)
{
    const QString name = QStringLiteral("flv1-%1x%2").arg(size.width()).arg(size.height());
    const QString first = dir.filePath(QStringLiteral("flv1-640-first.flv"));
    const QString second = dir.filePath(QStringLiteral("flv1-640-second.flv"));
    m.fromStart = dir.filePath(name + QStringLiteral(".flv"));
    m.afterPicture = dir.filePath(name + QStringLiteral("-after.flv"));
    if (!QFile::exists(second) && !(encodeWith(first, QStringLiteral("flv"), QStringLiteral("640x360"), 1.0) &&
                                    encodeWith(second, QStringLiteral("flv"), QStringLiteral("640x360"), 1.0, 1.0)))
        return false;
    testsupport::FlvFile a, b;
    if (!a.read(first) || !b.read(second) || !a.resizeSorensonPictures(size, 1) || !a.write(m.fromStart) ||
        !b.resizeSorensonPictures(size) || !b.write(m.afterPicture))
        return false;
    return spliceFlv(first, m.afterPicture, m.afterPicture);
}

} // namespace

// A Sorenson picture of a size that its decoder calls invalid (too large to compute, or zero) ends
// the stream with the size error, as one over the limit does, from the first picture or after
// normal ones.
TEST_F(PlayerFile, SorensonPicturesOfAnInvalidSizeEndTheStream)
{
    warmUpPlayer(s_short);
    for (const QSize size : {QSize(20000, 20000), QSize(0, 0)}) {
        InvalidSizeMedia m;
        ASSERT_TRUE(makeInvalidSizeMedia(*s_dir, size, m));
        const QString text = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        for (const QString &file : {m.fromStart, m.afterPicture}) {
            SCOPED_TRACE(file.toStdString());
            expectRefusedCheaply(file, kEndedWhilePlaying, 12, text);
        }
    }
}

// The same live, over HTTP-FLV and RTMP, at the sizes FFmpeg's Sorenson header reader refuses
// before asking the limit: the size error, never a stream that plays nothing and says nothing.
TEST_F(PeerLiveFile, SorensonPicturesOfAnInvalidSizeEndALiveStream)
{
    warmUpPlayer(s_short);
    testsupport::StreamServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    int n = 0;
    for (const QSize size : {QSize(20000, 20000), QSize(65535, 65535)}) {
        InvalidSizeMedia m;
        ASSERT_TRUE(makeInvalidSizeMedia(*s_dir, size, m));
        const QString text = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        for (const QString &file : {m.fromStart, m.afterPicture}) {
            SCOPED_TRACE(file.toStdString());
            {
                LiveFeed feed(file);
                ASSERT_FALSE(feed.url.isEmpty());
                expectRefusedCheaply(feed.url, kEndedWhilePlaying, 12, text);
            }
            const QString name = QStringLiteral("room%1").arg(++n);
            ASSERT_TRUE(server.publishFile(name, file)) << server.error().toStdString();
            expectRefusedCheaply(server.url(name), kEndedWhilePlaying, 12, text);
            server.stopPublisher(name);
        }
    }
}

// A live stream whose pictures stop after 3 s while its sound goes on, and come back 3 s later:
// the player says that it plays sound alone once the pictures have stopped for the stall time
// (no stall is reported in its place), and the first picture back is reported as a first one.
TEST_F(PeerLiveFile, PicturesThatStopWhileTheSoundPlaysAreSoundOnlyUntilTheyReturn)
{
    const QString whole = s_dir->filePath(QStringLiteral("gap-whole.flv"));
    const QString gap = s_dir->filePath(QStringLiteral("gap.flv"));
    ASSERT_TRUE(testsupport::StreamServer::makeMediaFile(whole, 9.0, QStringLiteral("320x240")));
    testsupport::FlvFile flv;
    ASSERT_TRUE(flv.read(whole));
    flv.dropPictures(3000, 6000);
    ASSERT_TRUE(flv.write(gap));
    LiveFeed feed(gap);
    ASSERT_FALSE(feed.url.isEmpty());

    Player player(feed.url);
    Recorder rec(player);
    QStringList said; // what the player said of its pictures, with the load states between
    QObject::connect(&player, &Player::soundOnly, &rec, [&] { said << QStringLiteral("soundOnly:%1").arg(player.framesShown()); });
    QObject::connect(&player, &Player::firstFrameShown, &rec, [&] { said << QStringLiteral("picture"); });
    QObject::connect(&player, &Player::loadStateChanged, &rec, [&](unsigned s) { said << QStringLiteral("load:%1").arg(s); });
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.isSoundOnly(); }, 30000)) << said.join(' ').toStdString();
    const qint64 before = player.framesShown();
    EXPECT_GE(before, 60); // about 3 s of pictures came first
    ASSERT_TRUE(waitUntil([&] { return player.framesShown() > before + 5; }, 30000)) << said.join(' ').toStdString();
    EXPECT_FALSE(player.isSoundOnly());
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(said, (QStringList{"load:3", "picture", QStringLiteral("soundOnly:%1").arg(before), "picture"}));
}

// Playlists that would make FFmpeg fetch or parse without end end the stream with an error at
// once: one that names itself as its variant, one that names itself through another, and a live
// one of 100,000 segments.
TEST_F(PlayerFile, HostilePlaylistsEndAtOnce)
{
    QByteArray huge = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < 100000; ++i)
        huge += "#EXTINF:1.0,\ns" + QByteArray::number(i) + ".ts\n";
    ASSERT_TRUE(write(QStringLiteral("self.m3u8"), "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nself.m3u8\n"));
    ASSERT_TRUE(write(QStringLiteral("a.m3u8"), "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nb.m3u8\n"));
    ASSERT_TRUE(write(QStringLiteral("b.m3u8"), "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\na.m3u8\n"));
    ASSERT_TRUE(write(QStringLiteral("huge.m3u8"), huge));
    warmUpPlayer(s_short);
    struct Case {
        QString file, error;
    };
    const Case cases[] = {
        {QStringLiteral("self.m3u8"), QStringLiteral("refers to itself")},
        {QStringLiteral("a.m3u8"), QStringLiteral("refers to itself")},
        {QStringLiteral("huge.m3u8"), QStringLiteral("more than 10000 segments")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_TRUE(testsupport::resetPeakMemory());
        const qint64 before = residentMb();
        Player player(s_dir->filePath(c.file), withFiles());
        Recorder rec(player);
        QElapsedTimer t;
        t.start();
        player.prepareToPlay();
        player.play();
        ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("finish:1")); }, 30000)) << rec.events.join(' ').toStdString();
        std::printf("%s: ended in %lld ms: %s\n", qPrintable(c.file), t.elapsed(), qPrintable(player.errorString()));
        EXPECT_EQ(rec.events, kRefusedAtOpen);
        EXPECT_TRUE(player.errorString().contains(c.error)) << player.errorString().toStdString();
        EXPECT_LT((testsupport::peakMemory() >> 20) - before, 20);
    }
}

// Every variant of a master playlist fails, each with its own address in FFmpeg's lines, so none
// repeats another: one failed opening still prints a few lines, whatever the playlist holds (5,000
// variants, or masters nested 70 deep).
TEST_F(PlayerFile, VariantPlaylistsThatFailPrintAFewLines)
{
    QByteArray wide = "#EXTM3U\n";
    for (int i = 0; i < 5000; ++i)
        wide += "#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number(1000 + i) + "\nmissing-" + QByteArray::number(i) + ".m3u8\n";
    ASSERT_TRUE(write(QStringLiteral("wide.m3u8"), wide));
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(write(QStringLiteral("deep-%1.m3u8").arg(i),
                          "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\ndeep-" + QByteArray::number(i + 1) + ".m3u8\n"));
    warmUpPlayer(s_short);
    for (const QString &file : {QStringLiteral("wide.m3u8"), QStringLiteral("deep-0.m3u8")}) {
        SCOPED_TRACE(file.toStdString());
        Player player(s_dir->filePath(file), withFiles());
        Recorder rec(player);
        QStringList lines;
        {
            mediatest::FfmpegConsole console;
            player.prepareToPlay();
            player.play();
            const bool finished = waitUntil([&] { return rec.has(QStringLiteral("finish:1")); }, 30000);
            lines = console.lines();
            ASSERT_TRUE(finished) << rec.events.join(' ').toStdString();
        }
        std::printf("%s: %lld console lines\n", qPrintable(file), qlonglong(lines.size()));
        EXPECT_EQ(rec.events, kRefusedAtOpen);
        EXPECT_LE(lines.size(), 5) << lines.mid(0, 20).join('\n').toStdString();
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
