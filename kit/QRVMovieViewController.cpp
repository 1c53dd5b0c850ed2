/*
 * Wraps one media::Player in a view controller. Each time the view appears, rePlay drops any old
 * player, builds a new one for the URL, lays its video over the view, hooks its signals and
 * notifications, and starts it. When the view disappears, the player is shut down and its
 * notification observers are removed. Load and playback changes reach the delegate through the
 * shared notification center, while first frame, sound only and end of stream arrive as player
 * signals. Every handler checks that its player is still the current one, so a replaced player's
 * late events are dropped. A controller without a parent follows its view's superview to run its
 * own appearance callbacks.
 */
#include "kit/QRVMovieViewController.h"

#include "platform/core/NotificationCenter.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QWidget>

namespace {
// The movie player's trace; off unless QT_LOGGING_RULES asks for it.
Q_LOGGING_CATEGORY(lcPlayer, "velmora.player", QtInfoMsg)
const QString *const kMovieNotifications[] = {
    &media::kLoadStateDidChangeNotification,
    &media::kPlaybackStateDidChangeNotification,
    &media::kPlaybackDidFinishNotification,
    &media::kIsPreparedToPlayDidChangeNotification,
};
} // namespace

QRVMovieViewController *QRVMovieViewController::movieViewControllerWithContentPath(const QString &path,
                                                                                 const QVariantMap &parameters,
                                                                                 QObject *parent)
{
    // The path alone decides the URL.
    Q_UNUSED(parameters);
    // Text that does not parse as a URL gives no URL: such a controller never plays.
    QUrl url(path.trimmed(), QUrl::StrictMode);
    // Trimmed text that is empty or fails strict parsing leaves an empty QUrl. hasUsableUrl then
    // rejects it, so rePlay builds a player with an empty source and play returns without starting
    // it.
    if (!url.isValid() || url.isEmpty())
        url = QUrl();
    return new QRVMovieViewController(url, parent);
}

QRVMovieViewController::QRVMovieViewController(const QUrl &url, QObject *parent)
    : ui::ViewController(parent), m_url(url)
{
}

QRVMovieViewController::~QRVMovieViewController()
{
    // The trace names the object by its address in hex, and appears only when the category is
    // enabled.
    qCDebug(lcPlayer).noquote() << QStringLiteral("%1 dealloc").arg(
        QStringLiteral("<QRVMovieViewController: 0x%1>").arg(quintptr(this), 0, 16));
    // Observers registered under this object are removed before the player is shut down.
    core::NotificationCenter::shared().removeObserver(this);
    if (m_player)
        m_player->shutdown();
}

bool QRVMovieViewController::hasUsableUrl() const { return m_url.isValid() && !m_url.isEmpty(); }

void QRVMovieViewController::setPlayer(std::unique_ptr<media::Player> player)
{
    // Observers are removed only when they follow the outgoing player. The new player is neither
    // observed nor started until rePlay or installMovieNotificationObservers is called.
    if (m_player && m_observed == m_player->notificationObject())
        removeMovieNotificationObservers();
    m_player = std::move(player);
}

void QRVMovieViewController::rePlay()
{
    ui::View *root = view();
    if (m_player) {
        // The old player was shut down when the view last disappeared; make sure, then drop it.
        removeMovieNotificationObservers();
        m_player->shutdown();
        if (QWidget *old = m_player->view())
            old->setParent(nullptr);
    }
    // The delegate hears a stalled load state before the new player exists, so a loading state can
    // show at once.
    didChangeLoadStatus(media::LoadStateStalled);

    // Without a usable URL the player gets an empty source.
    m_player = std::make_unique<media::Player>(hasUsableUrl() ? m_url.toString() : QString(), playerOptions());
    m_player->setScalingMode(media::ScalingMode::AspectFit);
    QWidget *video = m_player->view();
    // The video fills the view at its current size and is raised above the view's other children;
    // viewDidLayoutSubviews keeps it matched after resizes.
    video->setParent(root);
    video->setGeometry(QRect(QPoint(0, 0), root->size()));
    video->raise();
    video->show();
    installMovieNotificationObservers();
    // Each handler captures this raw pointer and compares it with m_player, so signals from a
    // player that has since been replaced are ignored.
    media::Player *player = m_player.get();
    connect(player, &media::Player::firstFrameShown, this, [this, player] {
        if (m_player.get() != player)
            return;
        if (auto *d = m_delegate.as<QRVMovieViewControllerStreamDelegate>())
            d->movieViewControllerDidShowFirstFrame(this);
    });
    connect(player, &media::Player::soundOnly, this, [this, player] {
        if (m_player.get() != player)
            return;
        if (auto *d = m_delegate.as<QRVMovieViewControllerSoundOnlyDelegate>())
            d->movieViewControllerDidPlaySoundOnly(this);
    });
    connect(player, &media::Player::playbackDidFinish, this, [this, player](int reason) {
        // A finish the user asked for is not passed on; any other reason goes to the stream
        // delegate together with the player's error text.
        if (m_player.get() != player || reason == int(media::FinishReason::UserExited))
            return;
        if (auto *d = m_delegate.as<QRVMovieViewControllerStreamDelegate>())
            d->movieViewControllerDidEndStream(this, reason, player->errorString());
    });

    // The player is prepared first; play itself checks only the URL and the player.
    m_player->prepareToPlay();
    play();
}

void QRVMovieViewController::play()
{
    if (!hasUsableUrl() || !m_player)
        return;
    m_player->play();
}

void QRVMovieViewController::pause()
{
    if (m_player)
        m_player->pause();
}

void QRVMovieViewController::stop()
{
    if (m_player)
        m_player->stop();
}

// Both queries answer false while there is no player.
bool QRVMovieViewController::isPlaying() const { return m_player && m_player->isPlaying(); }

bool QRVMovieViewController::isStarting() const { return m_player && m_player->isStarting(); }

void QRVMovieViewController::didChangePlayStatus(qint64 status)
{
    // The status reaches the delegate only when it implements the matching optional interface;
    // otherwise it is dropped.
    if (auto *d = m_delegate.as<QRVMovieViewControllerPlayStatusDelegate>())
        d->movieViewControllerDidChangePlayStatus(this, status);
}

void QRVMovieViewController::didChangeLoadStatus(quint64 status)
{
    if (auto *d = m_delegate.as<QRVMovieViewControllerLoadStatusDelegate>())
        d->movieViewControllerDidChangeLoadStatus(this, status);
}

void QRVMovieViewController::installMovieNotificationObservers()
{
    if (!m_player)
        return;
    // Earlier registrations go first, so each movie notification has one handler per controller.
    removeMovieNotificationObservers();
    m_observed = m_player->notificationObject();
    auto &center = core::NotificationCenter::shared();
    // Each handler reads the player it was installed for; another player's notices are not ours.
    const QVariant mine = m_observed;
    auto current = [this, mine]() -> media::Player * {
        return (m_player && m_player->notificationObject() == mine) ? m_player.get() : nullptr;
    };
    // The load state is read from the player at delivery time rather than taken from the
    // notification.
    center.addObserver(this, media::kLoadStateDidChangeNotification, [this, mine, current](const core::Notification &n) {
        if (n.object != mine)
            return;
        if (media::Player *p = current())
            didChangeLoadStatus(p->loadState());
    });
    center.addObserver(this, media::kPlaybackStateDidChangeNotification,
                       [this, mine, current](const core::Notification &n) {
                           if (n.object != mine)
                               return;
                           if (media::Player *p = current())
                               didChangePlayStatus(qint64(p->playbackState()));
                       });
    // Finish and prepared notices are only traced; the delegate learns of the end through the
    // playbackDidFinish signal.
    center.addObserver(this, media::kPlaybackDidFinishNotification, [mine](const core::Notification &n) {
        if (n.object != mine)
            return;
        qCDebug(lcPlayer, "moviePlayBackDidFinish %d", n.userInfo.value(media::kPlaybackDidFinishReasonKey).toInt());
    });
    center.addObserver(this, media::kIsPreparedToPlayDidChangeNotification, [mine](const core::Notification &n) {
        if (n.object != mine)
            return;
        qCDebug(lcPlayer, "mediaIsPreparedToPlayDidChange ");
    });
}

void QRVMovieViewController::removeMovieNotificationObservers()
{
    auto &center = core::NotificationCenter::shared();
    // Only the four movie notifications are removed; the application activity observers set in
    // viewDidAppear stay.
    for (const QString *name : kMovieNotifications)
        center.removeObserver(this, *name);
    // Clearing m_observed lets setPlayer see that no player is observed.
    m_observed = QVariant();
}

bool QRVMovieViewController::shouldAutorotateToInterfaceOrientation(ui::Orientation orientation) const
{
    // Every orientation except upside-down portrait is allowed.
    return orientation != ui::Orientation::PortraitUpsideDown;
}

void QRVMovieViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(Qt::black);
    // Superview changes drive followSuperview, which turns inserting and removing the view into
    // appearance callbacks.
    connect(view(), &ui::View::superviewChanged, this, &QRVMovieViewController::followSuperview);
}

void QRVMovieViewController::followSuperview()
{
    // Inside a parent controller the parent drives the appearance callbacks.
    if (parentViewController() || !isViewLoaded())
        return;
    // Either a ui superview or a plain parent widget counts as being inside.
    const bool inside = view()->superview() != nullptr || view()->parentWidget() != nullptr;
    // Callbacks run only on a change of state. Inserting while disappeared runs an unanimated
    // appearing transition, and removing while not disappeared runs the disappearing one.
    if (inside && appearance() == Appearance::Disappeared) {
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    } else if (!inside && appearance() != Appearance::Disappeared) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
}

void QRVMovieViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Each appearance builds a fresh player.
    rePlay();
}

void QRVMovieViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    auto &center = core::NotificationCenter::shared();
    // Removing first keeps a single handler each when the view appears again.
    center.removeObserver(this, kApplicationWillResignActiveNotification);
    center.removeObserver(this, kApplicationDidBecomeActiveNotification);
    center.addObserver(this, kApplicationWillResignActiveNotification,
                       [this](const core::Notification &n) { applicationWillResignActive(n); });
    center.addObserver(this, kApplicationDidBecomeActiveNotification,
                       [this](const core::Notification &n) { applicationDidBecomeActive(n); });
}

void QRVMovieViewController::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    // Shutdown keeps the player object, and rePlay replaces it at the next appearance.
    if (m_player)
        m_player->shutdown();
    removeMovieNotificationObservers();
}

void QRVMovieViewController::viewDidLayoutSubviews()
{
    ui::ViewController::viewDidLayoutSubviews();
    if (m_player && isViewLoaded()) {
        QWidget *video = m_player->view();
        // The video is resized only while it is still this view's child; a video widget placed
        // elsewhere is left alone.
        if (video->parentWidget() == view())
            video->setGeometry(QRect(QPoint(0, 0), view()->size()));
    }
}
