// The player screen of the kit: lifecycle, replay and delegate callbacks against a local nginx-rtmp
// fed by ffmpeg.
#include "kit/QRVMovieViewController.h"
#include "platform/media/PlayerView.h"
#include "platform/media/Reaper.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

using testsupport::waitUntil;

namespace {

// Hears both callbacks, as "load:N" and "play:N", and the stream's first picture and end apart.
class FullDelegate : public QObject, public QRVMovieViewControllerLoadStatusDelegate,
                     public QRVMovieViewControllerPlayStatusDelegate, public QRVMovieViewControllerStreamDelegate {
public:
    void movieViewControllerDidShowFirstFrame(QRVMovieViewController *) override { stream << QStringLiteral("first"); }
    void movieViewControllerDidEndStream(QRVMovieViewController *, qint64 reason, const QString &error) override
    {
        stream << QStringLiteral("end:%1").arg(reason);
        lastError = error;
    }
    QStringList stream;
    QString lastError;
    void movieViewControllerDidChangeLoadStatus(QRVMovieViewController *c, quint64 s) override
    {
        from = c;
        events << QStringLiteral("load:%1").arg(s);
    }
    void movieViewControllerDidChangePlayStatus(QRVMovieViewController *c, qint64 s) override
    {
        from = c;
        events << QStringLiteral("play:%1").arg(s);
    }
    bool has(const QString &e) const { return events.contains(e); }
    QStringList events;
    QRVMovieViewController *from = nullptr;
};

// Answers only the load-state callback.
class LoadOnlyDelegate : public QObject, public QRVMovieViewControllerLoadStatusDelegate {
public:
    void movieViewControllerDidChangeLoadStatus(QRVMovieViewController *, quint64 s) override
    {
        events << QStringLiteral("load:%1").arg(s);
    }
    QStringList events;
};

int videoChildren(ui::View *root)
{
    return int(root->findChildren<media::PlayerView *>(QString(), Qt::FindDirectChildrenOnly).size());
}

TEST(MovieViewController, FactoryIgnoresParametersAndRefusesBadText)
{
    std::unique_ptr<QRVMovieViewController> plain(QRVMovieViewController::movieViewControllerWithContentPath(
        QStringLiteral("rtmp://127.0.0.1:1935/live/room"), {}));
    std::unique_ptr<QRVMovieViewController> withParams(QRVMovieViewController::movieViewControllerWithContentPath(
        QStringLiteral("rtmp://127.0.0.1:1935/live/room"), {{QStringLiteral("timeout"), 1}, {QStringLiteral("x"), "y"}}));
    EXPECT_EQ(plain->url(), QUrl(QStringLiteral("rtmp://127.0.0.1:1935/live/room")));
    EXPECT_EQ(withParams->url(), plain->url());
    EXPECT_EQ(plain->player(), nullptr);

    for (const QString &bad : {QString(), QStringLiteral("rtmp://127.0.0.1/live/a room"), QStringLiteral("%%%")}) {
        std::unique_ptr<QRVMovieViewController> c(QRVMovieViewController::movieViewControllerWithContentPath(bad, {}));
        EXPECT_TRUE(c->url().isEmpty()) << bad.toStdString();
    }

    EXPECT_TRUE(plain->prefersStatusBarHidden());
    EXPECT_TRUE(plain->shouldAutorotateToInterfaceOrientation(ui::Orientation::Portrait));
    EXPECT_TRUE(plain->shouldAutorotateToInterfaceOrientation(ui::Orientation::LandscapeLeft));
    EXPECT_TRUE(plain->shouldAutorotateToInterfaceOrientation(ui::Orientation::LandscapeRight));
    EXPECT_FALSE(plain->shouldAutorotateToInterfaceOrientation(ui::Orientation::PortraitUpsideDown));
    // The component's defaults, unchanged.
    const media::PlayerOptions o = QRVMovieViewController::playerOptions();
    EXPECT_EQ(o.maxFps, 30);
    EXPECT_EQ(o.pictureQueueSize, 3);
    EXPECT_TRUE(o.reconnect);
    EXPECT_EQ(o.timeout, 30.0);
    EXPECT_EQ(o.skipLoopFilter, 48);
    EXPECT_EQ(o.skipFrame, 8);
}

class PeerMovieViewController : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        ASSERT_TRUE(server.publish(QStringLiteral("room"), QStringLiteral("640x360"))) << server.error().toStdString();
        host = std::make_unique<ui::View>(QRectF(0, 0, 375, 211));
    }
    void TearDown() override
    {
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QRVMovieViewController *make(QObject *parent = nullptr)
    {
        return QRVMovieViewController::movieViewControllerWithContentPath(server.url(QStringLiteral("room")), {},
                                                                          parent);
    }
    static bool playingWithFrames(QRVMovieViewController *c, int frames = 3)
    {
        return waitUntil([&] { return c->isPlaying() && c->player()->framesShown() >= frames; }, 15000);
    }

    testsupport::StreamServer server;
    std::unique_ptr<ui::View> host;
};

TEST_F(PeerMovieViewController, PlayBeforeAppearingDoesNothingThenAppearingPlays)
{
    std::unique_ptr<QRVMovieViewController> c(make());
    FullDelegate d;
    c->setDelegate(&d);
    c->play();
    c->pause();
    c->stop();
    EXPECT_EQ(c->player(), nullptr);
    EXPECT_FALSE(c->isPlay());
    EXPECT_TRUE(d.events.isEmpty());

    c->view()->setFrame(host->bounds());
    EXPECT_EQ(c->player(), nullptr); // loading the view starts nothing
    host->addSubview(c->view());
    EXPECT_TRUE(c->isVisible());
    ASSERT_NE(c->player(), nullptr);
    // The stall comes from the controller at once, before the component says anything.
    EXPECT_EQ(d.events, QStringList{"load:4"});
    EXPECT_EQ(d.from, c.get());
    EXPECT_EQ(c->player()->url(), server.url(QStringLiteral("room")));

    ASSERT_TRUE(playingWithFrames(c.get())) << d.events.join(' ').toStdString();
    EXPECT_EQ(d.events, (QStringList{"load:4", "load:3", "play:1"}));
    EXPECT_EQ(d.stream, QStringList{"first"});
    EXPECT_TRUE(c->isPlay());

    // The video covers the view, on top, letterboxed; it follows the view's size.
    QWidget *video = c->player()->view();
    EXPECT_EQ(video->parentWidget(), c->view());
    EXPECT_EQ(video->geometry(), QRect(0, 0, 375, 211));
    EXPECT_EQ(c->view()->children().last(), video);
    EXPECT_EQ(c->player()->scalingMode(), media::ScalingMode::AspectFit);
    c->view()->setFrame(QRectF(0, 0, 667, 375));
    EXPECT_EQ(video->geometry(), QRect(0, 0, 667, 375));

    // Pause, play and stop act on the player and come back as playback states.
    c->pause();
    c->play();
    c->stop();
    EXPECT_EQ(d.events.mid(3), (QStringList{"play:2", "play:1", "play:0"}));
    EXPECT_FALSE(c->isPlaying());
}

TEST_F(PeerMovieViewController, DisappearingShutsDownAndAppearingAgainStartsANewPlayer)
{
    // As a child screen: the parent drives the appearance callbacks.
    ui::ViewController parent;
    parent.view()->setFrame(host->bounds());
    QRVMovieViewController *c = make();
    parent.addChildViewController(c);
    FullDelegate d;
    c->setDelegate(&d);
    c->view()->setFrame(parent.view()->bounds());
    parent.view()->addSubview(c->view());
    EXPECT_EQ(c->player(), nullptr); // the parent is not shown yet

    parent.beginAppearanceTransition(true, false);
    parent.endAppearanceTransition();
    ASSERT_TRUE(playingWithFrames(c)) << d.events.join(' ').toStdString();
    media::Player *first = c->player();
    EXPECT_EQ(server.log().count(QStringLiteral("play: name='room'")), 1);

    parent.beginAppearanceTransition(false, false);
    parent.endAppearanceTransition();
    EXPECT_FALSE(c->isPlaying());
    EXPECT_EQ(c->player(), first); // kept until the next appearance
    const QStringList before = d.events;
    // Shut down for good: nothing more is reported, the picture stops. Its engine is finished
    // (nothing of it can post any more) and what it posted has landed.
    const qint64 frames = first->framesShown();
    ASSERT_TRUE(media::Reaper::shared().waitIdle(30));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(d.events, before);
    EXPECT_EQ(first->framesShown(), frames);

    d.events.clear();
    parent.beginAppearanceTransition(true, false);
    parent.endAppearanceTransition();
    ASSERT_NE(c->player(), first);
    EXPECT_EQ(d.events, QStringList{"load:4"});
    EXPECT_EQ(videoChildren(c->view()), 1); // the old picture left the view
    ASSERT_TRUE(playingWithFrames(c)) << d.events.join(' ').toStdString();
    EXPECT_EQ(d.events, (QStringList{"load:4", "load:3", "play:1"}));
    EXPECT_EQ(c->player()->url(), server.url(QStringLiteral("room")));
    EXPECT_TRUE(waitUntil([&] { return server.log().count(QStringLiteral("play: name='room'")) == 2; }));
}

TEST_F(PeerMovieViewController, RePlayReplacesThePlayerAndTakingTheViewOutStopsIt)
{
    std::unique_ptr<QRVMovieViewController> c(make());
    FullDelegate d;
    c->setDelegate(&d);
    c->view()->setFrame(host->bounds());
    host->addSubview(c->view());
    ASSERT_TRUE(playingWithFrames(c.get()));
    QPointer<QWidget> oldVideo = c->player()->view();

    d.events.clear();
    c->rePlay();
    EXPECT_TRUE(oldVideo.isNull()); // went with the old player
    EXPECT_EQ(videoChildren(c->view()), 1);
    EXPECT_EQ(d.events, QStringList{"load:4"});
    ASSERT_TRUE(playingWithFrames(c.get())) << d.events.join(' ').toStdString();
    EXPECT_EQ(d.events, (QStringList{"load:4", "load:3", "play:1"}));

    // A screen that shows the view alone stops it by taking the view out.
    c->view()->removeFromSuperview();
    EXPECT_FALSE(c->isVisible());
    EXPECT_FALSE(c->isPlaying());
}

TEST_F(PeerMovieViewController, DelegateHearsOnlyWhatItAnswersAndMayGoAway)
{
    std::unique_ptr<QRVMovieViewController> c(make());
    auto loadOnly = std::make_unique<LoadOnlyDelegate>();
    c->setDelegate(loadOnly.get());
    c->view()->setFrame(host->bounds());
    host->addSubview(c->view());
    ASSERT_TRUE(playingWithFrames(c.get()));
    c->pause();
    c->play();
    EXPECT_EQ(loadOnly->events, (QStringList{"load:4", "load:3"}));

    // A delegate that is gone is not called (and not cleared by anyone).
    loadOnly.reset();
    EXPECT_FALSE(c->delegate());
    c->pause();
    c->rePlay();
    ASSERT_TRUE(playingWithFrames(c.get()));
}

TEST_F(PeerMovieViewController, ControllerWithoutUrlNeverPlays)
{
    std::unique_ptr<QRVMovieViewController> c(
        QRVMovieViewController::movieViewControllerWithContentPath(QStringLiteral("rtmp://bad host/live"), {}));
    FullDelegate d;
    c->setDelegate(&d);
    host->addSubview(c->view());
    ASSERT_NE(c->player(), nullptr);
    EXPECT_EQ(d.events, QStringList{"load:4"});
    c->play();
    // It never plays, and it says so: the stream ends with an error instead of loading for ever.
    ASSERT_TRUE(waitUntil([&] { return !d.stream.isEmpty(); }));
    EXPECT_EQ(d.stream, QStringList{"end:1"});
    EXPECT_FALSE(d.lastError.isEmpty());
    EXPECT_FALSE(c->isPlaying());
    EXPECT_FALSE(d.has(QStringLiteral("play:1")));
    EXPECT_FALSE(d.has(QStringLiteral("load:3")));
    // A stop its owner asks for is no end of the stream.
    d.stream.clear();
    c->rePlay();
    c->stop();
    EXPECT_FALSE(d.stream.contains(QStringLiteral("end:2")));
}

TEST_F(PeerMovieViewController, DestroyingWhilePlayingStopsTheStream)
{
    QRVMovieViewController *c = make();
    c->view()->setFrame(host->bounds());
    host->addSubview(c->view());
    ASSERT_TRUE(playingWithFrames(c));
    // The host owns the view, the test owns the controller: the controller goes first, and the
    // player's connection with it.
    const auto disconnects = [&] { return server.log().count(QStringLiteral("disconnect")); };
    const qsizetype before = disconnects();
    delete c;
    EXPECT_EQ(videoChildren(host.get()), 0);
    EXPECT_TRUE(waitUntil([&] { return disconnects() > before; })) << server.log().toStdString();
}

} // namespace
