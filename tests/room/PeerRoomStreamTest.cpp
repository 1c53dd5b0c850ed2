// The room over streams that fail, from a private nginx-rtmp fed by ffmpeg: the stop view over a
// dead stream leaves the player's controls within reach, and a replay or another quality takes
// it away and tries again.
#include "player/PlayerTexts.h"
#include "player/PlayerViews.h"
#include "tests/room/RoomFixture.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestSupport.h"

using namespace roomtest;
using testsupport::waitUntil;

namespace {

class PeerRoomStream : public RoomFixture {
protected:
    static bool playing(MarlinPlayerViewController *screen)
    {
        return screen->player() && screen->player()->isPlay() && screen->player()->player() &&
               screen->player()->player()->framesShown() > 0;
    }
    // The stop view of a dead stream: the failure form, over the picture, under the controls.
    static bool coversTheDeadStream(MarlinBroadcastRoomController *room)
    {
        StopPlayingView *stop = room->stopingView();
        return stop && stop->isRetry() && stop->superview() == room->marlinPlayControl()->view();
    }
};

} // namespace

TEST_F(PeerRoomStream, ADefaultQualityWithoutAddressIsLeftByAnotherQuality)
{
    testsupport::StreamServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.publish(QStringLiteral("sd"), QStringLiteral("320x180"))) << server.error().toStdString();

    auto m = record();
    m->rtmpHd = QString(); // the default quality has no address
    m->rtmp = QString();
    m->rtmpSd = server.url(QStringLiteral("sd"));
    MarlinBroadcastRoomController *room = open(m);
    ASSERT_TRUE(room);
    MarlinPlayerViewController *screen = room->marlinPlayControl();
    ASSERT_TRUE(waitUntil([room] { return coversTheDeadStream(room); }));
    StopPlayingView *stop = room->stopingView();
    EXPECT_EQ(stop->button()->currentTitle(), u("离开直播间"));
    EXPECT_EQ(stop->retryButton()->currentTitle(), u("重新播放"));
    // The controls lie over it: back, full screen and, in full screen, replay and quality.
    const QList<ui::View *> layers = screen->view()->subviews();
    EXPECT_LT(layers.indexOf(stop), layers.indexOf(screen->backButton()));
    EXPECT_LT(layers.indexOf(stop), layers.indexOf(screen->topToolbarView()));
    EXPECT_LT(layers.indexOf(stop), layers.indexOf(screen->bottomToolbarView()));

    // Another quality without an address: the stop view goes at once and comes back.
    screen->viewDidAction(nullptr, player::kActionFullScreen, {});
    screen->hdView()->lowButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(room->stopingView());
    ASSERT_TRUE(waitUntil([room] { return coversTheDeadStream(room); }));

    // The replay of the same quality, from the stop view's own button: the same.
    room->stopingView()->retryButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(room->stopingView());
    ASSERT_TRUE(waitUntil([room] { return coversTheDeadStream(room); }));

    // A quality that has a stream plays it, with nothing over the picture.
    screen->hdView()->HDButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(room->stopingView());
    ASSERT_TRUE(waitUntil([screen] { return playing(screen); }, 20000));
    EXPECT_EQ(screen->player()->player()->naturalSize(), QSize(320, 180));
    EXPECT_FALSE(room->stopingView());
    EXPECT_TRUE(screen->loading()->isHidden());
}
