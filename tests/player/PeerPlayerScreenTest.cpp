// The player screen playing real streams from a private nginx-rtmp fed by ffmpeg.
#include "tests/player/PlayerTestRoom.h"

#include "platform/ui/Label.h"
#include "platform/ui/Registry.h"
#include "player/MarlinPlayerViewController.h"
#include "player/PlayerScenes.h"
#include "player/PlayerTexts.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace player;

namespace {

// The test room's record with only its HD stream, the server's "hd".
QSharedPointer<LiveRoomModel> hdOnly(const testsupport::StreamServer &server)
{
    auto record = QSharedPointer<LiveRoomModel>::create();
    record->roomid = QStringLiteral("r1");
    record->rtmpHd = server.url(QStringLiteral("hd"));
    return record;
}

} // namespace

TEST(PeerPlayerScreen, PlaysTheChosenQualityAndSwitches)
{
    testsupport::StreamServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.publish(QStringLiteral("hd"), QStringLiteral("640x360"))) << server.error().toStdString();
    ASSERT_TRUE(server.publish(QStringLiteral("sd"), QStringLiteral("320x180"))) << server.error().toStdString();

    MarlinPlayerViewController *screen = openPlayerScreenInTestRoom();
    ASSERT_TRUE(screen);

    auto record = QSharedPointer<LiveRoomModel>::create();
    record->roomid = QStringLiteral("r1");
    record->rtmpHd = server.url(QStringLiteral("hd"));
    record->rtmpSd = server.url(QStringLiteral("sd"));
    record->rtmp = server.url(QStringLiteral("missing"));
    screen->updata(record);
    EXPECT_FALSE(screen->loading()->isHidden());
    auto playing = [&] {
        return screen->player() && screen->player()->isPlay() && screen->player()->player()->framesShown() > 0;
    };
    ASSERT_TRUE(testsupport::waitUntil(playing, 20000));
    EXPECT_TRUE(screen->loading()->isHidden());
    EXPECT_EQ(screen->player()->player()->naturalSize(), QSize(640, 360));

    screen->viewDidAction(nullptr, kActionQuality, kClaritySuper);
    EXPECT_EQ(screen->loading()->titleLable()->text(), QStringLiteral("正在为您切换至超清画质"));
    ASSERT_TRUE(testsupport::waitUntil(playing, 20000));
    EXPECT_EQ(screen->player()->player()->naturalSize(), QSize(320, 180));
    EXPECT_TRUE(screen->loading()->isHidden());

    screen->stopMe();
    EXPECT_FALSE(screen->player()->isPlay());
    ui::Application::shared().reset();
}

// The streams' server restarted under a playing room: the loading overlay shows while the picture
// waits and ends when pictures come back, although the player never stopped playing.
TEST(PeerPlayerScreen, LoadingEndsWhenPicturesReturnAfterTheServerRestarts)
{
    testsupport::StreamServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.publish(QStringLiteral("hd"), QStringLiteral("320x180"))) << server.error().toStdString();

    MarlinPlayerViewController *screen = openPlayerScreenInTestRoom();
    ASSERT_TRUE(screen);
    screen->updata(hdOnly(server));
    auto frames = [&] { return screen->player()->player()->framesShown(); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->player()->isPlay() && frames() > 5; }, 20000));
    ASSERT_TRUE(screen->loading()->isHidden());

    ASSERT_TRUE(server.restart()) << server.error().toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->loading()->isHidden(); }, 10000));
    EXPECT_EQ(screen->loading()->titleLable()->text(), QStringLiteral("正在加载"));
    ASSERT_TRUE(server.publish(QStringLiteral("hd"), QStringLiteral("320x180"))) << server.error().toStdString();
    const qint64 before = frames();
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames() > before + 5; }, 20000));
    EXPECT_TRUE(screen->player()->isPlay());
    EXPECT_TRUE(testsupport::waitUntil([&] { return screen->loading()->isHidden(); }));

    screen->stopMe();
    ui::Application::shared().reset();
}

// A room whose stream has sound and no pictures plays: the loading overlay ends once the sound
// plays, and the screen says that there is sound only.
TEST(PeerPlayerScreen, SoundOnlyEndsTheLoadingAndSaysSo)
{
    testsupport::StreamServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.publishSound(QStringLiteral("hd"))) << server.error().toStdString();

    MarlinPlayerViewController *screen = openPlayerScreenInTestRoom();
    ASSERT_TRUE(screen);
    screen->updata(hdOnly(server));
    EXPECT_FALSE(screen->loading()->isHidden());
    EXPECT_TRUE(screen->soundOnlyLabel()->isHidden());
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->loading()->isHidden(); }, 20000));
    EXPECT_TRUE(screen->player()->isPlay());
    EXPECT_FALSE(screen->soundOnlyLabel()->isHidden());
    EXPECT_EQ(screen->soundOnlyLabel()->text(), kSoundOnlyText);
    EXPECT_EQ(screen->player()->player()->framesShown(), 0);

    // A replay starts over: loading until the sound plays again.
    screen->viewDidAction(nullptr, kActionReplay, {});
    EXPECT_FALSE(screen->loading()->isHidden());
    EXPECT_TRUE(screen->soundOnlyLabel()->isHidden());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->soundOnlyLabel()->isHidden(); }, 20000));
    EXPECT_TRUE(screen->loading()->isHidden());

    screen->stopMe();
    ui::Application::shared().reset();
}

// A room whose pictures stop after 3 s while the sound goes on, and come back 3 s later: the
// screen says that there is sound only (no loading overlay, no frozen picture said nothing of),
// then shows the pictures again without the label.
TEST(PeerPlayerScreen, PicturesThatStopWhileTheSoundPlaysAreSaidAndComeBack)
{
    QTemporaryDir dir;
    const QString whole = dir.filePath(QStringLiteral("whole.flv"));
    const QString gap = dir.filePath(QStringLiteral("gap.flv"));
    ASSERT_TRUE(testsupport::StreamServer::makeMediaFile(whole, 9.0, QStringLiteral("320x180")));
    testsupport::FlvFile flv;
    ASSERT_TRUE(flv.read(whole));
    flv.dropPictures(3000, 6000);
    ASSERT_TRUE(flv.write(gap));
    testsupport::StreamServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.publishFile(QStringLiteral("hd"), gap)) << server.error().toStdString();

    MarlinPlayerViewController *screen = openPlayerScreenInTestRoom();
    ASSERT_TRUE(screen);
    screen->updata(hdOnly(server));
    auto frames = [&] { return screen->player()->player()->framesShown(); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames() > 0; }, 20000));
    // The pictures stop (wherever the loop of the file is): the label, and no overlay.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->soundOnlyLabel()->isHidden(); }, 30000));
    EXPECT_TRUE(screen->loading()->isHidden());
    EXPECT_TRUE(screen->player()->isPlay());
    const qint64 before = frames();
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames() > before + 5; }, 30000));
    EXPECT_TRUE(screen->soundOnlyLabel()->isHidden());
    EXPECT_TRUE(screen->loading()->isHidden());

    screen->stopMe();
    ui::Application::shared().reset();
}

// A stream whose pictures are over the size limit, in a codec whose size only its decoder reads
// (Sorenson H.263 over RTMP): the stream ends as a dead one, the room hears it and shows its stop
// view, and no loading is left on screen.
TEST(PeerPlayerScreen, PicturesOverTheSizeLimitEndTheStreamWithTheStopView)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.flv"));
    ASSERT_TRUE(testsupport::StreamServer::makePictureFile(big, QStringLiteral("flv"), QStringLiteral("4800x2700"), 0.1));
    testsupport::StreamServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.publishFile(QStringLiteral("hd"), big)) << server.error().toStdString();

    PlayerTestRoom *room = nullptr;
    MarlinPlayerViewController *screen = openPlayerScreenInTestRoom(&room);
    ASSERT_TRUE(screen && room);
    screen->updata(hdOnly(server));
    ASSERT_TRUE(testsupport::waitUntil([&] { return room->calls.contains(QStringLiteral("playerStreamDidEnd")); }, 30000));
    EXPECT_TRUE(screen->loading()->isHidden());
    EXPECT_TRUE(screen->player()->player()->errorString().contains(QStringLiteral("4800x2700")))
        << screen->player()->player()->errorString().toStdString();
    EXPECT_FALSE(screen->player()->isPlay());

    screen->stopMe();
    ui::Application::shared().reset();
}
