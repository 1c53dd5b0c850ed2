/*
 * Runs the player screen of a live room: a video scene with a portrait control set, a full-screen
 * control set, overlays for loading, sound-only and swipe levels, and a bullet-comment layer. The
 * room feeds it through updata, which starts a stream in playTimeShow. From then on the movie
 * controller's delegate callbacks drive the loading overlay, the sound-only label and the play
 * button, and a dead stream is reported to the room through MarlinPlayerRoomStreamEnd. Toolbar and
 * button actions arrive through viewDidAction and sbButtonAction and are either handled here or
 * forwarded to the room, which is found by dynamic_cast of the parent. Every delayed hide or fade
 * is scheduled on the shared Scheduler under this object and one key per Operation, so starting
 * one again replaces the pending call, and the destructor and stopMe cancel them all.
 */
#include "player/MarlinPlayerViewController.h"

#include "kit/QRVUIViewControllerCategory.h"
#include "liveroom/BulletScreenController.h"
#include "liveroom/GiftIds.h"
#include "liveroom/GiftViews.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/ScreenBrightness.h"
#include "platform/ui/Style.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "player/MarlinPlayerRoom.h"
#include "player/PlayerToolbarBottomLongView.h"
#include "player/PlayerTexts.h"
#include "player/PlayerViews.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

using namespace player;

namespace {

// The scene's root view: lays the controls out whenever its size changes or a layout is asked for.
class PlayerSceneView : public ui::View {
public:
    // Starts at the screen's width with a 16:9 height. It is black and clipped, so nothing drawn
    // past its bounds shows.
    explicit PlayerSceneView(MarlinPlayerViewController *owner)
        : ui::View(QRectF(0, 0, ui::Screen::kWidth, ui::Screen::kWidth * 9 / 16)), m_owner(owner)
    {
        setBackgroundColor(Qt::black);
        setClipsToBounds(true);
    }
    // All layout is handed to the owner, so each pass recomputes every frame from the root's
    // current size.
    void layoutSubviews() override
    {
        if (m_owner)
            m_owner->layoutControls();
    }

private:
    // A QPointer, so a layout pass after the controller is gone does nothing.
    QPointer<MarlinPlayerViewController> m_owner;
};

// Builds a 44x44 button at the origin inside the superview; layoutControls places it later.
// doSbActionJob tells the buttons apart by their tag.
ui::Button *imageButton(int tag, const QString &image, ui::View *superview)
{
    auto *button = new ui::Button(QRectF(0, 0, 44, 44), superview);
    button->setTag(tag);
    button->setImage(ui::Image::named(image));
    return button;
}

} // namespace

MarlinPlayerViewController::MarlinPlayerViewController(QObject *parent) : BaseViewController(parent) {}

// Pending scheduled calls are cancelled first, so none of them reaches an object being destroyed.
// releasePlayer then stops and detaches the movie controller.
MarlinPlayerViewController::~MarlinPlayerViewController()
{
    core::Scheduler::shared().cancelAll(this);
    releasePlayer();
}

// Null when there is no parent or the parent is not a MarlinPlayerRoom. Every forward below checks
// for that.
MarlinPlayerRoom *MarlinPlayerViewController::room() const
{
    return dynamic_cast<MarlinPlayerRoom *>(parentViewController());
}

MarlinInputBarDelegate *MarlinPlayerViewController::roomInputDelegate() const
{
    // Asked separately from room(), because the parent may implement one of the two interfaces
    // without the other.
    return dynamic_cast<MarlinInputBarDelegate *>(parentViewController());
}

// ---------------------------------------------------------------------------------------------
// The scene

void MarlinPlayerViewController::loadView()
{
    registerPlayerNibs();
    auto *root = new PlayerSceneView(this);

    // The desktop's backlight is not ours: the picture follows the brightness through a
    // dimming layer over it (the video goes under it at index 0).
    m_dimmingView = new ui::View(root->bounds(), root);
    m_dimmingView->setBackgroundColor(Qt::black);
    // Not interactive, so taps and swipes pass through the layer to the root's recognisers.
    m_dimmingView->setUserInteractionEnabled(false);
    // Sets the layer for the brightness as it stands now; the connection that follows only reports
    // later changes.
    followBrightness(ui::ScreenBrightness::shared().brightness());
    connect(&ui::ScreenBrightness::shared(), &ui::ScreenBrightness::brightnessChanged, this,
            &MarlinPlayerViewController::followBrightness);

    // Portrait set.
    m_bottomToolbarShortView = QRVNibOwnerView::loadFromNib<PlayerToolbarBottomShortView>();
    root->addSubview(m_bottomToolbarShortView);
    m_backButton = imageButton(kTagBack, kBackImage, root);
    m_otherMoreButton = imageButton(kTagMore, kMoreImage, root);
    m_otherToolBarView = QRVNibOwnerView::loadFromNib<OtherToolBarView>();
    root->addSubview(m_otherToolBarView);

    // Full-screen set.
    m_topToolbarView = QRVNibOwnerView::loadFromNib<PlayerToolbarTopLongView>();
    root->addSubview(m_topToolbarView);
    m_hdView = QRVNibOwnerView::loadFromNib<HDView>();
    root->addSubview(m_hdView);
    m_bottomToolbarView = QRVNibOwnerView::loadFromNib<PlayerToolbarBottomLongView>();
    root->addSubview(m_bottomToolbarView);
    m_biLabel = new ui::Label(QRectF(0, 0, 200, 20), root);
    m_biLabel->setFont(ui::Font::system(13));
    m_biLabel->setTextColor(Qt::white);
    m_biLabel->setTextAlignment(Qt::AlignRight);
    m_lockButton = imageButton(kTagLock, kNoLockImage, root);
    m_clockTimeView = QRVNibOwnerView::loadFromNib<GiftPlayerView>();
    root->addSubview(m_clockTimeView);

    // Overlays.
    m_soundOnlyLabel = new ui::Label(QRectF(0, 0, 120, 24), root);
    m_soundOnlyLabel->setFont(ui::Font::system(14));
    m_soundOnlyLabel->setTextColor(Qt::white);
    m_soundOnlyLabel->setTextAlignment(Qt::AlignCenter);
    m_soundOnlyLabel->setText(kSoundOnlyText);
    m_soundOnlyLabel->setUserInteractionEnabled(false);
    m_loading = QRVNibOwnerView::loadFromNib<LoadingStatusView>();
    root->addSubview(m_loading);
    m_changeVolumeView = QRVNibOwnerView::loadFromNib<ChangeVolumeView>();
    root->addSubview(m_changeVolumeView);
    m_changeVolumeView->setAlpha(kLightViewAlpha);

    // Only the portrait toolbar and the back and more buttons start visible. Each mode change and
    // each tap chooses from here on.
    for (ui::View *v : std::initializer_list<ui::View *>{m_otherToolBarView, m_topToolbarView, m_hdView,
                                                         m_bottomToolbarView, m_biLabel, m_lockButton,
                                                         m_clockTimeView, m_loading, m_changeVolumeView,
                                                         m_soundOnlyLabel})
        v->setHidden(true);

    // Each callback below checks this weak pointer first, so a call that comes after the
    // controller is gone does nothing.
    QPointer<MarlinPlayerViewController> weak(this);
    // The three buttons share one handler; the sender's tag picks the job.
    for (ui::Button *b : {m_backButton.data(), m_lockButton.data(), m_otherMoreButton.data()})
        b->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *sender) {
            if (weak)
                weak->sbButtonAction(sender);
        }, this);

    // The recognisers: taps on the picture, swipes for volume and brightness. A touch that moves
    // is never a tap, so the tap only fires once the swipe has failed.
    root->addTapGesture([weak] {
        if (weak)
            weak->screenTapAction();
    });
    // Its shouldBegin decides which swipes count. A refused touch is left to the tap recogniser.
    m_viewPanGesture = new ui::PanGestureRecognizer(root);
    m_viewPanGesture->setShouldBegin([weak](ui::PanGestureRecognizer *r) {
        return weak && weak->gestureRecognizerShouldBegin(r);
    });
    m_viewPanGesture->setAction([weak](ui::PanGestureRecognizer *r) {
        if (weak)
            weak->volumeAndLightPanAction(r);
    });
    setView(root);
}

void MarlinPlayerViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    m_topToolbarView->setDelegate(this);
    m_bottomToolbarView->setDelegate(this);
    m_bottomToolbarShortView->setDelegate(this);
    m_clockTimeView->setDelegate(this);
    m_otherToolBarView->setDelegate(this);
    // The quality menu reports to the top toolbar, not to this controller directly.
    m_hdView->setDelegate(core::Weak<QRVViewActionProtocol>(m_topToolbarView.data()));

    // The controls shown on load hide on their own after kHideAfterLoad.
    startTimer(Operation::ToolbarHide, kHideAfterLoad);
    // The stream is high clarity until the viewer picks another through kActionQuality.
    m_chooseHD = kClarityHigh;

    // The layer is shown and bullets are switched on, but they only move once
    // setBulletScreenIsBegin sees full screen.
    m_bulletScreen = new BulletScreenController(view());
    m_bulletScreen->setSpeedFactor(1.0);
    m_bulletScreen->setGeometry(QRect(QPoint(0, 0), view()->size()));
    m_bulletScreen->show();
    m_isBeginBullet = true;
    // Gives the bullet layer and every control their frames from the current size.
    layoutControls();
}

void MarlinPlayerViewController::layoutControls()
{
    // Does nothing until the view is loaded and the full-screen set exists, because layoutSubviews
    // can ask for a layout earlier than that.
    if (!isViewLoaded() || !m_topToolbarView)
        return;
    ui::View *root = view();
    const double w = root->bounds().width();
    const double h = root->bounds().height();

    if (m_player && m_player->isViewLoaded())
        m_player->view()->setFrame(QRectF(0, 0, w, h));
    // The bullet layer takes an integer rect. Rounding up keeps a fractional size from leaving a
    // strip uncovered: 667.5 becomes 668.
    if (m_bulletScreen)
        m_bulletScreen->setGeometry(QRect(0, 0, int(std::ceil(w)), int(std::ceil(h))));
    m_dimmingView->setFrame(QRectF(0, 0, w, h));
    if (m_pictureCover)
        m_pictureCover->setFrame(QRectF(0, 0, w, h));

    // Portrait set.
    m_backButton->setFrame(QRectF(0, 0, 44, 44));
    m_otherMoreButton->setFrame(QRectF(w - 44, 0, 44, 44));
    // The more menu is 109 wide, sits 6 in from the right edge, and hangs below the 44-high top
    // buttons.
    m_otherToolBarView->setFrame(QRectF(w - 109 - 6, 44, 109, 102.5));
    m_bottomToolbarShortView->setFrame(QRectF(0, h - kShortBarHeight, w, kShortBarHeight));

    // Full-screen set.
    m_topToolbarView->setFrame(QRectF(0, 0, w, kTopBarHeight));
    m_hdView->setFrame(QRectF(w - 125, kTopBarHeight, 70, 120));
    // m_bottomToolbarBottom is the keyboard height taken from inputBarChangeHeight. With a
    // 300-high keyboard, the bar rises 300 above its resting top of h - kBottomBarHeight.
    const double barTop = h - kBottomBarHeight - m_bottomToolbarBottom;
    m_bottomToolbarView->setFrame(QRectF(0, barTop, w, kBottomBarHeight));
    // The bi label rides 24 above the bottom bar, right-aligned and 10 in from the right edge, so
    // it moves with the keyboard.
    m_biLabel->setFrame(QRectF(w - 210, barTop - 24, 200, 20));
    m_lockButton->setFrame(QRectF(15, (h - 44) / 2, 44, 44));
    // The clock keeps its nib size, sits 10 in from the right edge, and is centred vertically.
    const QSizeF clock = m_clockTimeView->frame().size();
    m_clockTimeView->setFrame(QRectF(QPointF(w - clock.width() - 10, (h - clock.height()) / 2), clock));

    // Overlays in the middle.
    const QSizeF load = m_loading->frame().size();
    m_loading->setFrame(QRectF(QPointF((w - load.width()) / 2, (h - load.height()) / 2), load));
    const QSizeF sound = m_soundOnlyLabel->frame().size();
    m_soundOnlyLabel->setFrame(QRectF(QPointF((w - sound.width()) / 2, (h - sound.height()) / 2), sound));
    const QSizeF light = m_changeVolumeView->frame().size();
    m_changeVolumeView->setFrame(QRectF(QPointF((w - light.width()) / 2, (h - light.height()) / 2), light));
}

// ---------------------------------------------------------------------------------------------
// What the room calls

void MarlinPlayerViewController::updata(const QSharedPointer<LiveRoomModel> &room)
{
    // The model is stored even when it is null. view() forces the load so the controls exist
    // before they are used.
    m_liveInfo = room;
    view();
    // A null room leaves the current player and the controls as they are.
    if (!room)
        return;
    m_topToolbarView->update(core::wrap(room));
    // Replaces any player with a new one on this room's stream.
    playTimeShow(room);
    changeBi(room->bi);
}

// Only swaps the model, without replaying; the next replay or forward uses it.
void MarlinPlayerViewController::followParent(const QSharedPointer<LiveRoomModel> &room) { m_liveInfo = room; }

void MarlinPlayerViewController::bulletScrren(const QSharedPointer<ChatMsg> &msg)
{
    // A null message, or a bullet layer that stopMe has removed, drops the message.
    if (m_bulletScreen && msg)
        m_bulletScreen->didReceiveMessage(msg);
}

void MarlinPlayerViewController::changeBi(const QString &text)
{
    // Forces the load so the label exists when the room calls this early.
    view();
    m_biLabel->setText(kBiFormat.arg(text));
}

void MarlinPlayerViewController::changePraise()
{
    view();
    // Takes the stored model, not one passed in.
    m_topToolbarView->changePraise(m_liveInfo);
}

void MarlinPlayerViewController::beginGiftTimer()
{
    // Works only in full screen and only while the clock is hidden. It shows the clock now, and
    // strongGetGift later makes the clock follow the bottom toolbar.
    if (!m_isFull || !m_clockTimeView || !m_clockTimeView->isHidden())
        return;
    m_clockTimeView->setHidden(false);
    startTimer(Operation::StrongGetGift, kGiftClockDelay);
}

void MarlinPlayerViewController::strongGetGift()
{
    // The clock is hidden exactly when the bottom toolbar is hidden.
    if (m_clockTimeView && m_bottomToolbarView)
        m_clockTimeView->setHidden(m_bottomToolbarView->isHidden());
}

void MarlinPlayerViewController::endGiftTimer()
{
    if (!m_isFull)
        return;
    // Applies the pending follow at once, then cancels it.
    strongGetGift();
    stopTimer(Operation::StrongGetGift);
}

void MarlinPlayerViewController::stopMe()
{
    // The player is stopped but kept; releasePlayer detaches it at destruction.
    if (m_player)
        m_player->stop();
    if (m_bulletScreen) {
        m_bulletScreen->stop();
        delete m_bulletScreen.data();
    }
    core::Scheduler::shared().cancelAll(this);
    // Read by viewDidAction and doSbActionJob, which then schedule no new hide.
    m_stopped = true;
}

// ---------------------------------------------------------------------------------------------
// Actions

void MarlinPlayerViewController::viewDidAction(ui::View *, qint64 code, const QVariant &data)
{
    // Stopped here and restarted at the end, so the controls stay up for kHideAfterAction after
    // every action.
    stopTimer(Operation::ToolbarHide);
    // Checked after the switch, because a forwarded action can tear this screen down.
    QPointer<MarlinPlayerViewController> self(this);
    switch (code) {
    case kActionOpenBox:
        doGetGift();
        break;
    case kActionShare:
        shareShow();
        break;
    case kActionReport:
        reportShow();
        break;
    case kActionHalfScreen:
        becomeFullScreen(false);
        break;
    case kActionQuality:
        // Toggles the quality menu. replayWithClarity then replays only when the data holds an
        // integer clarity.
        m_hdView->setHidden(!m_hdView->isHidden());
        replayWithClarity(data);
        break;
    case kActionPraise:
        doPraise();
        break;
    case kActionPlayPause:
        // A stream still opening is as good as playing: a pause now is kept when it is ready.
        if (m_player) {
            if (m_player->isPlay() || m_player->isStarting())
                m_player->pause();
            else
                m_player->play();
        }
        // The button shows playing while the stream plays or is still opening.
        m_bottomToolbarView->changePlayButton(playerPlaysOrStarts());
        break;
    case kActionReplay:
        replay();
        break;
    case kActionBullet:
        clickBulletScreen();
        break;
    case kActionMarlinFood:
        giveMarlinFood();
        break;
    case kActionFullScreen:
        becomeFullScreen(true);
        break;
    default:
        break;
    }
    if (self && !m_stopped)
        startTimer(Operation::ToolbarHide, kHideAfterAction);
}

void MarlinPlayerViewController::sbButtonAction(ui::Control *sender)
{
    // A null sender still stops the pending hide, but starts no job.
    stopTimer(Operation::ToolbarHide);
    if (sender)
        doSbActionJob(sender->tag());
}

void MarlinPlayerViewController::doSbActionJob(int tag)
{
    QPointer<MarlinPlayerViewController> self(this);
    // Each known button sets its own delay before the hide. An unknown tag returns without
    // scheduling one.
    double delay = 0;
    switch (tag) {
    case kTagBack:
        // Leaving is always sent: a host that is no room still closes through the platform.
        if (MarlinPlayerRoom *r = room())
            r->dismissViewControllerAnimated(true, {});
        else if (ui::ViewController *parent = parentViewController())
            parent->dismissViewController(true);
        delay = kHideAfterBackOrLock;
        break;
    case kTagLock:
        // After the toggle, theFullScreenToobarHidden(false) shows the whole set when unlocking.
        // When locking it shows only the lock button, because its locked branch keeps the rest
        // hidden.
        m_isLocked = !m_isLocked;
        theFullScreenToobarHidden(false);
        m_hdView->setHidden(true);
        m_lockButton->setImage(ui::Image::named(m_isLocked ? kLockedImage : kNoLockImage));
        delay = kHideAfterBackOrLock;
        break;
    case kTagMore:
        m_otherToolBarView->setHidden(!m_otherToolBarView->isHidden());
        delay = kHideAfterMore;
        break;
    default:
        return;
    }
    // Leaving the room tears the screen down: nothing is left to hide then.
    if (self && !m_stopped)
        startTimer(Operation::ToolbarHide, delay);
}

void MarlinPlayerViewController::screenTapAction()
{
    // In portrait, on screens whose application frame is at most 480 high, any tap on the picture
    // hides the keyboard.
    if (!m_isFull && ui::Screen::main().applicationFrame().height() <= 480)
        hideKeyboard();
    // While the chat keyboard is up, a tap only dismisses it and restarts the hide. It does not
    // toggle the controls.
    if (m_bottomToolbarView && m_bottomToolbarView->isKeyboardShow()) {
        hideKeyboard();
        startTimer(Operation::ToolbarHide, kHideAfterTap);
        return;
    }
    // When the tap hid the controls, the pending hide and the quality menu go as well. When it
    // showed them, they hide again after kHideAfterTap.
    if (tapControllerHidden()) {
        stopTimer(Operation::ToolbarHide);
        m_hdView->setHidden(true);
    } else {
        startTimer(Operation::ToolbarHide, kHideAfterTap);
    }
}

// The lock button in full screen, or the back button in portrait, stands for its whole set.
// Returns true when this tap hid the set.
bool MarlinPlayerViewController::tapControllerHidden()
{
    if (m_isFull) {
        const bool hide = !m_lockButton->isHidden();
        theFullScreenToobarHidden(hide);
        return hide;
    }
    const bool hide = !m_backButton->isHidden();
    theHalfScreenToobarHidden(hide);
    return hide;
}

// ---------------------------------------------------------------------------------------------
// Swipes

bool MarlinPlayerViewController::gestureRecognizerShouldBegin(ui::PanGestureRecognizer *recognizer)
{
    // The overlay is hidden on every attempt, refused ones included. Only an unlocked full screen
    // takes swipes.
    m_changeVolumeView->setHidden(true);
    if (!m_isFull || m_isLocked || !recognizer)
        return false;
    const QPointF p = recognizer->startLocationInView();
    const double w = view()->bounds().width();
    const double h = view()->bounds().height();
    // The start must be more than kSwipeEdgeMargin from both the top and bottom edges.
    if (!(p.y() > kSwipeEdgeMargin && p.y() < h - kSwipeEdgeMargin))
        return false;
    // The right side beyond the middle band means volume, and the left side before it means
    // brightness. With width 600, a start between 300 - kSwipeMiddleMargin and 300 +
    // kSwipeMiddleMargin is refused.
    const bool volume = p.x() > w / 2 + kSwipeMiddleMargin;
    if (!volume && !(p.x() < w / 2 - kSwipeMiddleMargin))
        return false;
    m_isVolume = volume;
    // Both swipes show their level in the overlay, from where the value stands now.
    stopTimer(Operation::HiddenLightView);
    // An earlier fade may be half done: the overlay starts over at its full opacity.
    core::Scheduler::shared().cancel(this, QStringLiteral("hiddenLightViewDone"));
    m_changeVolumeView->setTitle(volume ? kVolumeTitle : kBrightnessTitle);
    m_changeVolumeView->setAlpha(kLightViewAlpha);
    m_changeVolumeView->setHidden(false);
    // The starting value is stored. Each later pan step is measured against it, not added up.
    m_volumeOrLight = volume ? media::AudioSession::shared().outputVolume()
                             : float(ui::ScreenBrightness::shared().brightness());
    m_changeVolumeView->lightPercent(m_volumeOrLight);
    return true;
}

double MarlinPlayerViewController::calculatePercentTranslation(const QPointF &translation, double height)
{
    // Only a mostly vertical drag counts, and only over a positive height; anything else gives 0,
    // which keeps the starting value. The result is the fraction of the height, cut toward zero to
    // sixteenths: 100 on 400 gives trunc(4) / 16 = 0.25, and -30 on 400 gives trunc(-1.2) / 16 =
    // -0.0625.
    if (!(std::fabs(translation.y()) > std::fabs(translation.x())) || !(height > 0))
        return 0;
    return std::trunc(translation.y() * 16 / height) / 16;
}

void MarlinPlayerViewController::volumeAndLightPanAction(ui::PanGestureRecognizer *recognizer)
{
    using State = ui::PanGestureRecognizer::State;
    // Cancelled, failed and other states are ignored, so the last value set stays.
    if (!recognizer || (recognizer->state() != State::Began && recognizer->state() != State::Changed &&
                        recognizer->state() != State::Ended))
        return;
    // The translation is from the start of the pan. With a start of 0.5, a drag up by a quarter of
    // the height gives step -0.25 and value 0.75.
    const double step = calculatePercentTranslation(recognizer->translationInView(), view()->bounds().height());
    // Up raises the value.
    const double value = double(m_volumeOrLight) - step;
    // The overlay shows what the session or the screen took (both keep their value within 0...1).
    if (m_isVolume) {
        media::AudioSession::shared().setOutputVolume(float(value));
        m_changeVolumeView->lightPercent(media::AudioSession::shared().outputVolume());
    } else {
        ui::ScreenBrightness::shared().setBrightness(value);
        m_changeVolumeView->lightPercent(ui::ScreenBrightness::shared().brightness());
    }
    // Each change pushes the fade back, so the overlay fades kLightFadeDelay after the last move.
    startTimer(Operation::HiddenLightView, kLightFadeDelay);
}

void MarlinPlayerViewController::hiddenLightView()
{
    // Two steps: it dims now and hides after kLightFadeDuration, restoring full alpha so the next
    // show starts opaque. The named key lets a new swipe cancel the second step.
    m_changeVolumeView->setAlpha(kLightFadedAlpha);
    QPointer<MarlinPlayerViewController> weak(this);
    core::Scheduler::shared().after(kLightFadeDuration, [weak] {
        if (!weak || !weak->m_changeVolumeView)
            return;
        weak->m_changeVolumeView->setHidden(true);
        weak->m_changeVolumeView->setAlpha(kLightViewAlpha);
    }, this, QStringLiteral("hiddenLightViewDone"));
}

// ---------------------------------------------------------------------------------------------
// Playing

QString MarlinPlayerViewController::chooseHighClarity(const LiveRoomModel &room) const
{
    // The stream address is taken from the room model for the clarity code in m_chooseHD.
    return PlayerClarity::streamUrl(room, m_chooseHD);
}

void MarlinPlayerViewController::releasePlayer()
{
    // Hidden even when there is no player, so the label never outlives the stream it described.
    if (m_soundOnlyLabel)
        m_soundOnlyLabel->setHidden(true);
    if (!m_player)
        return;
    // Stops the stream, takes its view out, detaches the controller and clears its delegate before
    // dropping it.
    m_player->stop();
    if (m_player->isViewLoaded())
        m_player->view()->removeFromSuperview();
    m_player->removeFromParentViewController();
    m_player->setDelegate(nullptr);
    m_player.reset();
}

void MarlinPlayerViewController::playTimeShow(const QSharedPointer<LiveRoomModel> &room)
{
    if (!room)
        return;
    view();
    // One stream at a time: a player already here goes first.
    releasePlayer();
    // m_player owns the new controller; the previous one was released just above.
    m_player.reset(QRVMovieViewController::movieViewControllerWithContentPath(chooseHighClarity(*room), {}));
    // The delegate first: the view's appearance starts the stream and reports the stall at once.
    m_player->setDelegate(core::Weak<QRVMovieViewControllerDelegate>(
        static_cast<QRVMovieViewControllerDelegate *>(static_cast<QRVMovieViewControllerLoadStatusDelegate *>(this)),
        this));
    ui::View *video = m_player->view();
    video->setFrame(view()->bounds());
    // Index 0 puts the video under the dimming layer and every control.
    view()->insertSubview(video, 0);
    m_player->play();
    // The loading overlay runs until a first frame, sound only, the end, a pause, or the end of a
    // stall stops it.
    m_loading->setTitleTextAndStart();
}

void MarlinPlayerViewController::replayWithClarity(const QVariant &clarity)
{
    // Invalid, null or non-integer data leaves both the clarity and the stream as they are.
    if (!clarity.isValid() || clarity.isNull())
        return;
    bool ok = false;
    const int code = clarity.toInt(&ok);
    if (!ok)
        return;
    m_chooseHD = code;
    // The loading title names the clarity just chosen, before the replay starts it.
    m_loading->setTitleTextWithActionStart(code);
    replay();
}

void MarlinPlayerViewController::coverPicture(ui::View *cover)
{
    if (!cover)
        return;
    ui::View *root = view();
    // Just under the dimming view, which lies over the picture and under every control.
    const int index = int(root->subviews().indexOf(m_dimmingView.data()));
    // Inserting at the dimming layer's index puts the cover right under it. If the layer is not
    // found, index 1 puts the cover just over the video at 0.
    root->insertSubview(cover, index < 0 ? 1 : index);
    cover->setFrame(root->bounds());
    m_pictureCover = cover;
}

void MarlinPlayerViewController::replay()
{
    // One swap of the player finishes before another starts.
    QMutexLocker lock(&m_replayLock);
    // The room takes away what it laid over a dead stream; a new end brings it back.
    if (auto *r = dynamic_cast<MarlinPlayerRoomStreamEnd *>(parentViewController()))
        r->playerStreamWillRetry();
    // With a null m_liveInfo, playTimeShow returns at once: the old player is gone and nothing
    // plays.
    releasePlayer();
    playTimeShow(m_liveInfo);
    if (m_bottomToolbarView)
        m_bottomToolbarView->changePlayButton(playerPlaysOrStarts());
    if (m_hdView)
        m_hdView->setHidden(true);
}

void MarlinPlayerViewController::movieViewControllerDidChangeLoadStatus(QRVMovieViewController *controller, quint64 status)
{
    if (!m_loading)
        return;
    // A stall is matched as a whole status value; playable below is tested as a bit.
    if (status == media::LoadStateStalled) {
        // The sound waits as well: it is no longer sound alone, it is loading.
        if (m_soundOnlyLabel)
            m_soundOnlyLabel->setHidden(true);
        m_loading->setTitleTextAndStart();
        return;
    }
    // The end of a stall: the player plays on throughout, so no change of playing comes to end
    // the overlay; pictures on screen again do.
    const media::Player *player = controller ? controller->player() : nullptr;
    // The overlay stops only when the status carries the playable bit and the player plays with at
    // least one frame shown. Otherwise it stays.
    if ((status & media::LoadStatePlayable) && player && player->isPlaying() && player->framesShown() > 0)
        m_loading->stop();
}

void MarlinPlayerViewController::movieViewControllerDidChangePlayStatus(QRVMovieViewController *controller, qint64 status)
{
    // Playing is reported once the stream is prepared, before its first picture: the overlay
    // stays until that picture is shown (movieViewControllerDidShowFirstFrame).
    const bool pictureShown = controller && controller->player() && controller->player()->framesShown() > 0;
    // A pause ends the overlay at once. Playing ends it only after a frame has been shown.
    if (m_loading && (status == qint64(media::PlaybackState::Paused) ||
                      (status == qint64(media::PlaybackState::Playing) && pictureShown)))
        m_loading->stop();
    if (m_bottomToolbarView)
        m_bottomToolbarView->changePlayButton(playerPlaysOrStarts());
}

void MarlinPlayerViewController::movieViewControllerDidShowFirstFrame(QRVMovieViewController *)
{
    if (m_loading)
        m_loading->stop();
    // Pictures are showing, so the sound-only label no longer applies.
    if (m_soundOnlyLabel)
        m_soundOnlyLabel->setHidden(true);
}

void MarlinPlayerViewController::movieViewControllerDidPlaySoundOnly(QRVMovieViewController *)
{
    // The stream plays: its sound is what there is, from the start or since its pictures stopped;
    // no picture will end the loading.
    if (m_loading)
        m_loading->stop();
    if (m_soundOnlyLabel)
        m_soundOnlyLabel->setHidden(false);
}

void MarlinPlayerViewController::movieViewControllerDidEndStream(QRVMovieViewController *, qint64, const QString &)
{
    // A dead stream is said to be dead: no endless loading, the room shows its stop view.
    if (m_loading)
        m_loading->stop();
    if (m_soundOnlyLabel)
        m_soundOnlyLabel->setHidden(true);
    // The button shows stopped whatever the player reports.
    if (m_bottomToolbarView)
        m_bottomToolbarView->changePlayButton(false);
    // Only a room that implements the optional interface hears of the end.
    if (auto *r = dynamic_cast<MarlinPlayerRoomStreamEnd *>(parentViewController()))
        r->playerStreamDidEnd();
}

void MarlinPlayerViewController::followBrightness(double brightness)
{
    if (!m_dimmingView)
        return;
    // below is the share of the default brightness that is missing, clamped to 0...1. At half the
    // default the layer gets half of kDimmingAtDarkest; at zero it gets all of it; at or above the
    // default it is hidden.
    const double below = std::clamp((ui::ScreenBrightness::kDefault - brightness) / ui::ScreenBrightness::kDefault, 0.0, 1.0);
    m_dimmingView->setAlpha(kDimmingAtDarkest * below);
    m_dimmingView->setHidden(below <= 0);
}

bool MarlinPlayerViewController::playerPlaysOrStarts() const
{
    // False with no player at all.
    return m_player && (m_player->isPlay() || m_player->isStarting());
}

// ---------------------------------------------------------------------------------------------
// Modes and controls

void MarlinPlayerViewController::becomeFullScreen(bool full)
{
    // Set first, because the hide helpers and setBulletScreenIsBegin read it.
    m_isFull = full;
    ui::ViewController *parent = parentViewController();
    if (parent && parent->isViewLoaded())
        parent->view()->endEditing(full);
    if (parent)
        parent->setProperty("fullScreen", full);
    auto &app = ui::Application::shared();
    app.setDeviceOrientation(full ? ui::Orientation::LandscapeRight : ui::Orientation::Portrait);
    app.attemptRotationToDeviceOrientation();
    // Shows the set for the new mode and hides the other one.
    theToolbarHowHidden(full);
    // Bullets move only in full screen, so each switch starts or stops them.
    setBulletScreenIsBegin();
    if (parent)
        app.setStatusBarHidden(parent->prefersStatusBarHidden());
}

void MarlinPlayerViewController::theToolbarHowHidden(bool full)
{
    // Each mode shows its set and hides the other, then schedules the hide.
    theFullScreenToobarHidden(!full);
    theHalfScreenToobarHidden(full);
    startTimer(Operation::ToolbarHide, kHideAfterModeChange);
}

void MarlinPlayerViewController::theHalfScreenToobarHidden(bool hidden)
{
    view();
    m_bottomToolbarShortView->setHidden(hidden);
    m_backButton->setHidden(hidden);
    m_otherMoreButton->setHidden(hidden);
    // The more menu closes whether the set is shown or hidden.
    m_otherToolBarView->setHidden(true);
}

void MarlinPlayerViewController::theFullScreenToobarHidden(bool hidden)
{
    view();
    // While locked, only the lock button follows the request; the rest stays hidden and
    // m_isToolBarHidden stays true.
    if (m_isLocked) {
        topToolbarViewHidden(true);
        bottomToolBarViewHidden(true);
        m_clockTimeView->setHidden(true);
        m_isToolBarHidden = true;
        m_lockButton->setHidden(hidden);
        return;
    }
    topToolbarViewHidden(hidden);
    bottomToolBarViewHidden(hidden);
    m_lockButton->setHidden(hidden);
    m_clockTimeView->setHidden(hidden);
    m_isToolBarHidden = hidden;
}

void MarlinPlayerViewController::topToolbarViewHidden(bool hidden)
{
    m_topToolbarView->setHidden(hidden);
    // The quality menu closes with the top bar, but does not open with it.
    if (hidden)
        m_hdView->setHidden(true);
}

void MarlinPlayerViewController::bottomToolBarViewHidden(bool hidden)
{
    m_bottomToolbarView->setHidden(hidden);
    m_biLabel->setHidden(hidden);
}

QString MarlinPlayerViewController::operationKey(Operation operation)
{
    // These keys name the pending calls on the Scheduler. hiddenLightViewDone is a separate key
    // for the second step of the fade.
    switch (operation) {
    case Operation::ToolbarHide:
        return QStringLiteral("didToolbarTime");
    case Operation::HiddenLightView:
        return QStringLiteral("hiddenLightView");
    case Operation::StrongGetGift:
        return QStringLiteral("strongGetGift");
    }
    return {};
}

void MarlinPlayerViewController::startTimer(Operation operation, double seconds)
{
    QPointer<MarlinPlayerViewController> weak(this);
    // Same owner and key: the pending call of this operation is replaced.
    core::Scheduler::shared().after(seconds, [weak, operation] {
        if (!weak)
            return;
        switch (operation) {
        case Operation::ToolbarHide:
            weak->didToolbarTime();
            break;
        case Operation::HiddenLightView:
            weak->hiddenLightView();
            break;
        case Operation::StrongGetGift:
            weak->strongGetGift();
            break;
        }
    }, this, operationKey(operation));
}

void MarlinPlayerViewController::stopTimer(Operation operation)
{
    core::Scheduler::shared().cancel(this, operationKey(operation));
}

bool MarlinPlayerViewController::isTimerPending(Operation operation) const
{
    return core::Scheduler::shared().isPending(this, operationKey(operation));
}

void MarlinPlayerViewController::didToolbarTime()
{
    // A finger still down on the screen (on a menu entry, a button, a swipe) keeps the controls:
    // hiding them under it would lose the tap its release makes. The hide waits for the release.
    ui::View *touched = ui::View::touchedView();
    if (touched && isViewLoaded() && touched->isDescendantOfView(view())) {
        // Rechecks every kHideTouchRecheck until no finger rests inside this view.
        startTimer(Operation::ToolbarHide, kHideTouchRecheck);
        return;
    }
    if (m_isFull)
        theFullScreenToobarHidden(true);
    else
        theHalfScreenToobarHidden(true);
}

// ---------------------------------------------------------------------------------------------
// Bullet comments

void MarlinPlayerViewController::clickBulletScreen()
{
    // Toggles the preference. The bullets move only if the screen is also full.
    m_isBeginBullet = !m_isBeginBullet;
    setBulletScreenIsBegin();
    m_bottomToolbarView->changeBulletScreen(m_isBeginBullet);
    // The tip states the new setting.
    QRVUIViewControllerCategory::showTips(this, m_isBeginBullet ? kBulletOnTip : kBulletOffTip);
}

void MarlinPlayerViewController::setBulletScreenIsBegin()
{
    if (!m_bulletScreen)
        return;
    if (m_isFull && m_isBeginBullet)
        m_bulletScreen->start();
    else
        m_bulletScreen->stop();
}

// ---------------------------------------------------------------------------------------------
// The full-screen chat bar

void MarlinPlayerViewController::inputBarDidKeyboardShow(BaseInputBar *, const QVariantMap &userInfo)
{
    // The top controls go first. The bar then rises with the keyboard's own animation; a height of
    // zero or less leaves it where it is.
    isKeyboardShowInView(true);
    const QRectF end = userInfo.value(ui::kKeyboardFrameEndUserInfoKey).toRectF();
    const double height = end.height();
    if (height > 0) {
        QPointer<MarlinPlayerViewController> weak(this);
        ui::View::animate(userInfo.value(ui::kKeyboardAnimationDurationUserInfoKey).toDouble(), [weak, height] {
            if (weak)
                weak->inputBarChangeHeight(height);
        });
    }
}

void MarlinPlayerViewController::inputBarDidKeyboardHide(BaseInputBar *, const QVariantMap &userInfo)
{
    QPointer<MarlinPlayerViewController> weak(this);
    ui::View::animate(userInfo.value(ui::kKeyboardAnimationDurationUserInfoKey).toDouble(), [weak] {
        // -1 is clamped to 0 in inputBarChangeHeight, which puts the bar back at the bottom.
        if (weak)
            weak->inputBarChangeHeight(-1);
    });
    isKeyboardShowInView(false);
}

void MarlinPlayerViewController::isKeyboardShowInView(bool shown)
{
    view();
    // Shown: the top bar, clock and lock hide and the hide timer stops, so the bar stays up while
    // typing. Hidden: they come back and the hide is scheduled again.
    m_topToolbarView->setHidden(shown);
    if (shown)
        m_hdView->setHidden(true);
    m_clockTimeView->setHidden(shown);
    m_lockButton->setHidden(shown);
    if (shown)
        stopTimer(Operation::ToolbarHide);
    else
        startTimer(Operation::ToolbarHide, kHideAfterKeyboard);
}

void MarlinPlayerViewController::inputBarChangeHeight(double height)
{
    // Negative heights count as 0. layoutIfNeeded runs the layout at once, so inside an animation
    // block the move animates.
    m_bottomToolbarBottom = std::max(height, 0.0);
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
}

void MarlinPlayerViewController::inputBarDidSend(BaseInputBar *, const QString &text)
{
    // The bottom toolbar is passed as the bar, not the sender.
    if (MarlinInputBarDelegate *d = roomInputDelegate())
        d->inputBarDidSend(m_bottomToolbarView, text);
}

void MarlinPlayerViewController::inputBarNotRegister(BaseInputBar *)
{
    if (MarlinInputBarDelegate *d = roomInputDelegate())
        d->inputBarNotRegister(m_bottomToolbarView);
}

// ---------------------------------------------------------------------------------------------
// Forwards to the room

void MarlinPlayerViewController::giveMarlinFood()
{
    // A gift needs a room model with a room id.
    if (!m_liveInfo || m_liveInfo->roomid.isEmpty())
        return;
    if (MarlinPlayerRoom *r = room())
        r->giveGift(kMarlinFoodGiftId);
}

void MarlinPlayerViewController::doGetGift()
{
    // The gift id is sent as the key.
    if (MarlinPlayerRoom *r = room())
        r->getMarlinFoodAction(kMarlinFoodGiftId);
}

void MarlinPlayerViewController::doPraise()
{
    if (MarlinPlayerRoom *r = room())
        r->givePraise();
}

void MarlinPlayerViewController::shareShow()
{
    if (MarlinPlayerRoom *r = room())
        r->shareShow();
}

void MarlinPlayerViewController::reportShow()
{
    if (MarlinPlayerRoom *r = room())
        r->reportShow();
}
