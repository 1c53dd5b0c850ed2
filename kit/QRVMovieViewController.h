#pragma once
#include "platform/core/NotificationCenter.h"
#include "platform/core/Weak.h"
#include "platform/media/Player.h"
#include "platform/ui/ViewController.h"

#include <QUrl>
#include <QVariantMap>
#include <memory>

class QRVMovieViewController;

// Names of the application's activity notifications (posted through core::NotificationCenter,
// object: the application). The movie controller observes them while shown.
inline const QString kApplicationWillResignActiveNotification = QStringLiteral("ApplicationWillResignActiveNotification");
inline const QString kApplicationDidBecomeActiveNotification = QStringLiteral("ApplicationDidBecomeActiveNotification");

// What a movie controller's delegate may hear. Both callbacks are optional: each is its own
// interface below, asked for with dynamic_cast before it is called.
class QRVMovieViewControllerDelegate {
public:
    virtual ~QRVMovieViewControllerDelegate() = default;
};

// Optional: the player's playback state changed (media::PlaybackState as an integer).
class QRVMovieViewControllerPlayStatusDelegate : public virtual QRVMovieViewControllerDelegate {
public:
    virtual void movieViewControllerDidChangePlayStatus(QRVMovieViewController *controller, qint64 status) = 0;
};

// Optional: the player's load state changed (media::LoadState bits; 4 alone while buffering).
class QRVMovieViewControllerLoadStatusDelegate : public virtual QRVMovieViewControllerDelegate {
public:
    virtual void movieViewControllerDidChangeLoadStatus(QRVMovieViewController *controller, quint64 status) = 0;
};

// Optional: what the screen shows of the stream itself. The first picture is on screen (a loading
// state may end now, not when playing is reported before any picture), or the stream is over:
// it could not be opened, it ended, or it failed (media::FinishReason as an integer; a stop asked
// by the controller's owner is not reported here).
class QRVMovieViewControllerStreamDelegate : public virtual QRVMovieViewControllerDelegate {
public:
    virtual void movieViewControllerDidShowFirstFrame(QRVMovieViewController *controller) = 0;
    virtual void movieViewControllerDidEndStream(QRVMovieViewController *controller, qint64 reason,
                                                 const QString &error) = 0;
};

// Optional: the stream plays and has sound only, from its start or since its pictures stopped
// for the stall time while its sound went on, so no picture is coming (a loading state ends now,
// and the screen may say that there is sound alone; a picture shown later is reported as the
// first frame).
class QRVMovieViewControllerSoundOnlyDelegate : public virtual QRVMovieViewControllerDelegate {
public:
    virtual void movieViewControllerDidPlaySoundOnly(QRVMovieViewController *controller) = 0;
};

// The kit's screen around one stream: owns one media::Player for `url`, lays its video over the
// whole view (aspect fit), starts a fresh player each time the view appears, shuts it down when the
// view disappears, and passes the player's load and playback states to its delegate.
// A controller without a parent controller appears when its view is put into a superview and
// disappears when the view is taken out, so a screen may show it by inserting its view alone.
class QRVMovieViewController : public ui::ViewController {
    Q_OBJECT
public:
    // A controller for the URL made from `path`; the parameters are accepted and not used.
    static QRVMovieViewController *movieViewControllerWithContentPath(const QString &path,
                                                                     const QVariantMap &parameters,
                                                                     QObject *parent = nullptr);
    explicit QRVMovieViewController(const QUrl &url, QObject *parent = nullptr);
    ~QRVMovieViewController() override;

    // Replaces the player with a new one for `url` and starts it.
    void rePlay();
    // Plays when a URL is set; otherwise nothing.
    void play();
    void pause();
    void stop();
    bool isPlaying() const;
    bool isPlay() const { return isPlaying(); }
    // The stream opens and will play once prepared (no pause given since).
    bool isStarting() const;

    void didChangePlayStatus(qint64 status);
    void didChangeLoadStatus(quint64 status);

    void installMovieNotificationObservers();
    void removeMovieNotificationObservers();

    bool prefersStatusBarHidden() const override { return true; }
    bool shouldAutorotateToInterfaceOrientation(ui::Orientation orientation) const;
    void applicationWillResignActive(const core::Notification &) {}
    void applicationDidBecomeActive(const core::Notification &) {}

    core::Weak<QRVMovieViewControllerDelegate> delegate() const { return m_delegate; }
    void setDelegate(core::Weak<QRVMovieViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    // Null until the first rePlay; the controller owns it.
    media::Player *player() const { return m_player.get(); }
    void setPlayer(std::unique_ptr<media::Player> player);
    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }

    // The options every new player gets: the component's defaults.
    static media::PlayerOptions playerOptions() { return {}; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void followSuperview();
    bool hasUsableUrl() const;

    core::Weak<QRVMovieViewControllerDelegate> m_delegate;
    std::unique_ptr<media::Player> m_player;
    QUrl m_url;
    // The player whose notifications are observed (its notification object), or none.
    QVariant m_observed;
};
