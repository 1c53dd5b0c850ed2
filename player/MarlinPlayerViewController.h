#pragma once
#include "app/frame/BaseViewController.h"
#include "app/models/LiveModels.h"
#include "kit/QRVMovieViewController.h"
#include "liveroom/ChatModels.h"
#include "liveroom/BulletScreenController.h"
#include "liveroom/GiftViews.h"
#include "liveroom/InputBar.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "player/PlayerToolbarBottomLongView.h"
#include "player/PlayerViews.h"

#include <QPointer>
#include <QRecursiveMutex>
#include <QSharedPointer>
#include <memory>

class MarlinPlayerRoom;

// The upper part of the live room: plays the room's stream in the chosen quality under its
// toolbars, hides them after a few seconds, switches between portrait and landscape full screen,
// and in full screen offers the lock, swipes for volume and brightness, the chat bar, the
// treasure-box clock and the bullet comments. It calls the room (its parent controller) through
// MarlinPlayerRoom and the room's MarlinInputBarDelegate.
class MarlinPlayerViewController : public BaseViewController,
                                   public MarlinInputBarDelegate,
                                   public QRVMovieViewControllerPlayStatusDelegate,
                                   public QRVMovieViewControllerLoadStatusDelegate,
                                   public QRVMovieViewControllerStreamDelegate,
                                   public QRVMovieViewControllerSoundOnlyDelegate {
    Q_OBJECT
public:
    explicit MarlinPlayerViewController(QObject *parent = nullptr);
    ~MarlinPlayerViewController() override;

    // What the room calls.
    // Keeps the record, shows its title, balance and subscription, and plays it.
    void updata(const QSharedPointer<LiveRoomModel> &room);
    // Keeps the record only.
    void followParent(const QSharedPointer<LiveRoomModel> &room);
    void bulletScrren(const QSharedPointer<ChatMsg> &msg);
    void changeBi(const QString &text);
    void changePraise();
    void beginGiftTimer();
    void endGiftTimer();
    GiftPlayerView *clockTimeView() const { return m_clockTimeView; }
    // Stops the player and the bullet comments, drops the bullet layer and every pending call.
    void stopMe();
    // Lays `cover` over the picture and under the controls, as large as the screen in either
    // mode, so the controls (back, full screen, replay, quality) stay within reach over it.
    void coverPicture(ui::View *cover);

    // Kit views' actions (toolbars, menus, the clock, the gift bar's treasure box).
    void viewDidAction(ui::View *view, qint64 code, const QVariant &data) override;
    // Back (1000), lock (1001) and "more" (1002).
    void sbButtonAction(ui::Control *sender);
    void doSbActionJob(int tag);
    void screenTapAction();
    bool tapControllerHidden();
    // The swipe recogniser's questions and its action.
    bool gestureRecognizerShouldBegin(ui::PanGestureRecognizer *recognizer);
    void volumeAndLightPanAction(ui::PanGestureRecognizer *recognizer);
    // The change of a swipe in sixteenths of the view's height; 0 for a mostly horizontal one.
    static double calculatePercentTranslation(const QPointF &translation, double height);
    void hiddenLightView();

    // Playing.
    void playTimeShow(const QSharedPointer<LiveRoomModel> &room);
    QString chooseHighClarity(const LiveRoomModel &room) const;
    // A clarity code (a number); nothing for an empty value.
    void replayWithClarity(const QVariant &clarity);
    void replay();

    // Modes and controls.
    void becomeFullScreen(bool full);
    void theToolbarHowHidden(bool full);
    void theHalfScreenToobarHidden(bool hidden);
    void theFullScreenToobarHidden(bool hidden);
    void topToolbarViewHidden(bool hidden);
    void bottomToolBarViewHidden(bool hidden);

    // Delayed calls of the screen, by operation.
    enum class Operation { ToolbarHide, HiddenLightView, StrongGetGift };
    void startTimer(Operation operation, double seconds);
    void stopTimer(Operation operation);
    bool isTimerPending(Operation operation) const;
    void didToolbarTime();
    void strongGetGift();

    void clickBulletScreen();
    void setBulletScreenIsBegin();

    // The full-screen chat bar's keyboard.
    void isKeyboardShowInView(bool shown);
    void inputBarChangeHeight(double height);

    // Forwards to the room.
    void giveMarlinFood();
    void doGetGift();
    void doPraise();
    void shareShow();
    void reportShow();

    // MarlinInputBarDelegate
    void inputBarDidKeyboardShow(BaseInputBar *bar, const QVariantMap &userInfo) override;
    void inputBarDidKeyboardHide(BaseInputBar *bar, const QVariantMap &userInfo) override;
    void inputBarDidSend(BaseInputBar *bar, const QString &text) override;
    void inputBarNotRegister(BaseInputBar *bar) override;

    // The player's states.
    void movieViewControllerDidChangeLoadStatus(QRVMovieViewController *controller, quint64 status) override;
    void movieViewControllerDidChangePlayStatus(QRVMovieViewController *controller, qint64 status) override;
    void movieViewControllerDidShowFirstFrame(QRVMovieViewController *controller) override;
    void movieViewControllerDidEndStream(QRVMovieViewController *controller, qint64 reason,
                                         const QString &error) override;
    void movieViewControllerDidPlaySoundOnly(QRVMovieViewController *controller) override;

    // Outlets and state.
    PlayerToolbarTopLongView *topToolbarView() const { return m_topToolbarView; }
    PlayerToolbarBottomLongView *bottomToolbarView() const { return m_bottomToolbarView; }
    PlayerToolbarBottomShortView *bottomToolbarShortView() const { return m_bottomToolbarShortView; }
    HDView *hdView() const { return m_hdView; }
    ui::Button *backButton() const { return m_backButton; }
    ui::Button *lockButton() const { return m_lockButton; }
    ui::Button *otherMoreButton() const { return m_otherMoreButton; }
    ui::Label *biLabel() const { return m_biLabel; }
    ChangeVolumeView *changeVolumeView() const { return m_changeVolumeView; }
    // Black over the picture, as opaque as the brightness is below the default.
    ui::View *dimmingView() const { return m_dimmingView; }
    void followBrightness(double brightness);
    LoadingStatusView *loading() const { return m_loading; }
    // "只有声音" over the picture while the stream plays sound alone.
    ui::Label *soundOnlyLabel() const { return m_soundOnlyLabel; }
    OtherToolBarView *otherToolBarView() const { return m_otherToolBarView; }
    double bottomToolbarBottom() const { return m_bottomToolbarBottom; }
    ui::PanGestureRecognizer *viewPanGesture() const { return m_viewPanGesture; }
    QRVMovieViewController *player() const { return m_player.get(); }
    BulletScreenController *bulletScreen() const { return m_bulletScreen; }
    QSharedPointer<LiveRoomModel> liveInfo() const { return m_liveInfo; }
    bool isFull() const { return m_isFull; }
    bool isLocked() const { return m_isLocked; }
    bool isBeginBullet() const { return m_isBeginBullet; }
    bool isVolume() const { return m_isVolume; }
    float volumeOrLight() const { return m_volumeOrLight; }
    int chooseHD() const { return m_chooseHD; }
    bool isToolBarHidden() const { return m_isToolBarHidden; }
    bool canReceiveBi = false;
    bool isAnimate = false;

    // The scene draws its controls for the view's current size.
    void layoutControls();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    MarlinPlayerRoom *room() const;
    MarlinInputBarDelegate *roomInputDelegate() const;
    void releasePlayer();
    bool playerPlaysOrStarts() const;
    static QString operationKey(Operation operation);

    QPointer<PlayerToolbarTopLongView> m_topToolbarView;
    QPointer<PlayerToolbarBottomLongView> m_bottomToolbarView;
    QPointer<PlayerToolbarBottomShortView> m_bottomToolbarShortView;
    QPointer<HDView> m_hdView;
    QPointer<ui::Button> m_backButton;
    QPointer<ui::Button> m_lockButton;
    QPointer<ui::Button> m_otherMoreButton;
    QPointer<ui::Label> m_biLabel;
    QPointer<ChangeVolumeView> m_changeVolumeView;
    QPointer<ui::View> m_dimmingView;
    QPointer<ui::View> m_pictureCover;
    QPointer<LoadingStatusView> m_loading;
    QPointer<ui::Label> m_soundOnlyLabel;
    QPointer<OtherToolBarView> m_otherToolBarView;
    QPointer<GiftPlayerView> m_clockTimeView;
    double m_bottomToolbarBottom = 0;
    QPointer<ui::PanGestureRecognizer> m_viewPanGesture;
    std::unique_ptr<QRVMovieViewController> m_player;
    QPointer<BulletScreenController> m_bulletScreen;
    QSharedPointer<LiveRoomModel> m_liveInfo;
    bool m_isFull = false;
    bool m_isLocked = false;
    bool m_isBeginBullet = false;
    bool m_isVolume = false;
    float m_volumeOrLight = 0;
    int m_chooseHD = 0;
    bool m_isToolBarHidden = false;
    bool m_stopped = false;
    QRecursiveMutex m_replayLock;
};
