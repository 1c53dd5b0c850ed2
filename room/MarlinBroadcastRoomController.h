#pragma once
#include "app/frame/BaseViewController.h"
#include "app/models/AccountModels.h"
#include "app/models/LiveModels.h"
#include "app/user/CurrentUserActionHelper.h"
#include "chatpane/PublicChatViewController.h"
#include "liveroom/ChatHelper.h"
#include "liveroom/GiftViews.h"
#include "liveroom/InputBar.h"
#include "liveroom/TimerFactory.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/ScrollView.h"
#include "player/MarlinPlayerRoom.h"
#include "player/MarlinPlayerViewController.h"
#include "room/AnchorInfoView.h"
#include "room/MarlinSegmentControlView.h"
#include "room/StopPlayingView.h"

#include <QPointer>
#include <QSharedPointer>
#include <memory>


// The live room screen: the player on top, below it the segment bar over the chat pane or the
// anchor pane, the day-ticket strip, the gift bar and the chat input bar, and the notice bar near
// the bottom. It loads the room record, connects the room's chat, runs the gift countdowns and
// answers chat events, system messages, logins and the viewer's actions. At most one room is
// current; its own dismissal tears it down.
class MarlinBroadcastRoomController : public BaseRequestViewController,
                                      public MarlinInputBarDelegate,
                                      public MarlinMultiChatHelperDelegate,
                                      public ChatJoinMemberDelegate,
                                      public ChatLeaveMemberDelegate,
                                      public ChatRoomStatusDelegate,
                                      public ChatGiftDelegate,
                                      public ChatNoTalkDelegate,
                                      public ChatCanTalkDelegate,
                                      public ChatPrizeDelegate,
                                      public ChatSystemNoticeDelegate,
                                      public ChatSendStatusDelegate,
                                      public ChatSecurityDelegate,
                                      public CurrentUserLoginListener,
                                      public CurrentUserLogoutListener,
                                      public PublicChatViewControllerDelegate,
                                      public PublicChatParent,
                                      public TimerFactoryDelegate,
                                      public TimerFactorySecondsDelegate,
                                      public MarlinPlayerRoom,
                                      public MarlinPlayerRoomStreamEnd {
    Q_OBJECT
    Q_PROPERTY(QString roomid READ roomid WRITE setRoomid)
    Q_PROPERTY(bool fullScreen READ isFullScreen WRITE setFullScreen)
public:
    explicit MarlinBroadcastRoomController(QObject *parent = nullptr);
    ~MarlinBroadcastRoomController() override;

    // ---- Class-level entries.
    // Opens the room: ids of 31 characters or fewer are ignored; the current room is dismissed
    // first; the room scene is presented by `controller` with its "roomid".
    static void marlinRoomWithController(ui::ViewController *controller, const QString &roomId);
    // A web page ("http://" put in front when the address has no "://") over the current room
    // or the root screen; addresses that are not URLs open nothing.
    static void pushWebViewControllerWithURLString(const QString &address);
    // The room on display, or null.
    static MarlinBroadcastRoomController *currentRoomController();

    // ---- Keys.
    QString roomid() const { return m_roomid; }
    void setRoomid(const QString &roomid) { m_roomid = roomid; }
    bool isFullScreen() const { return fullScreen; }
    void setFullScreen(bool full) { fullScreen = full; }

    // ---- Screen (record, rotation, panes, keyboard, network, teardown).
    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;
    bool shouldAutorotate() const override;
    ui::OrientationMask supportedInterfaceOrientations() const override;
    ui::Orientation preferredInterfaceOrientationForPresentation() const override;
    bool prefersStatusBarHidden() const override { return fullScreen; }
    int preferredStatusBarStyle() const { return 1; }
    void publicViewChangeAnchorInfoView(qint64 index);
    void setInputBarHideen();
    void inputBarChangeHeight(double height);
    void fatherViewAction();
    // The tap recogniser's delegate: no touch inside the segment bar (point in the lower pane).
    bool gestureRecognizerShouldReceiveTouch(const QPointF &pointInFatherView) const;
    void reachabilityStatusChanged(int status);
    // The room's own dismissal: closes the room, then tears it down.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion) override;
    // The record request failed: the error policy's tip, then the stop view with a retry.
    void didRequestError(const AppError &error) override;
    // The stream is dead (no address, cannot be opened, ended): the stop view covers the picture
    // under the player's controls, with a replay beside the way out.
    void playerStreamDidEnd() override;
    // A replay or a quality switch takes the dead stream's stop view away.
    void playerStreamWillRetry() override;

    // ---- Events and actions.
    bool isLogin(const QString &title);
    void callPeopleJoin(const QSharedPointer<ChatUserModel> &user);
    void changePeopleNumber();
    void alertViewWithRoomStatus(qint64 status);
    void systemNoticeWithModel(const QSharedPointer<SystemNoticeModel> &notice);
    void systemNoticeTimerTick();
    void didClickSystemNoticeButton();
    bool calculateTalkInterval();
    void givePraise() override;
    void relationChange(const QString &type);
    void reportShow() override;
    void reportWithControllerData(const QString &roomId);
    void userReportWithNote(const QString &note);
    void shareShow() override;
    void viewDidAction(ui::View *view, qint64 code, const QVariant &data) override;

    // ---- Gifts, currency and countdowns.
    void addTimer(const QSharedPointer<LiveRoomModel> &model);
    void timeEnd(const QString &key) override;
    void timeEndWithSeconds(const QString &seconds) override;
    void getGiftAction(const QString &key);
    void changeTime(const QString &seconds);
    void canGift(bool can);
    void getMarlinFoodAction(const QString &key) override;
    void receiveBiWithGiftId(const QString &giftId);
    void changeGift(const QSharedPointer<GiftSuccessModel> &reply);
    void changeModelBi(const QSharedPointer<GiftSuccessModel> &reply);
    void shrimpChangeBi(const QString &balance);
    void giveGift(const QString &giftId) override;
    bool testingGiftStock(const QString &giftId);
    void getMeHttpWithDayTickets();
    void getHttpWithDayTickets();
    void prizeWithRefreshPrizeModel(const QSharedPointer<GetPrizeModel> &prize);
    bool isQBi() const override { return canGetQBi; }
    void showTips(const QString &text) override;

    // ---- Chat helper callbacks.
    void chatHelperDidReceiveMessage(ChatHelper *helper, const QSharedPointer<ChatMsg> &msg) override;
    void chatHelperDidJoinMember(MarlinMultiChatHelper *, const QSharedPointer<ChatUserModel> &user) override;
    void chatHelperDidLeaveMember(MarlinMultiChatHelper *, const QSharedPointer<ChatUserModel> &user) override;
    void chatHelperDidRoomStatus(MarlinMultiChatHelper *, qint64 status) override;
    void chatHelperDidReceiveGift(MarlinMultiChatHelper *, const QSharedPointer<GiftModel> &gift) override;
    void chatHelperNoTalkWithModel(MarlinMultiChatHelper *, const QSharedPointer<NoTalkModel> &model) override;
    void chatHelperCanTalkWithModel(MarlinMultiChatHelper *, const QSharedPointer<ResumeTalkModel> &model) override;
    void chatHelperGetPrizeModel(MarlinMultiChatHelper *, const QSharedPointer<GetPrizeModel> &prize) override;
    void chatHelperDidReceiveSystemNotice(MarlinMultiChatHelper *, const QSharedPointer<SystemNoticeModel> &notice) override;
    void chatHelperCouldNotConnectSecurely(ChatHelper *) override;
    // A sent line that did not go out is marked so on the list.
    void chatHelperDidSendForUUIDStatus(ChatHelper *helper, const QString &uuid, qint64 status) override;

    // ---- Input bar, login broadcast, chat pane.
    void inputBarDidKeyboardShow(BaseInputBar *bar, const QVariantMap &userInfo) override;
    void inputBarDidKeyboardHide(BaseInputBar *bar, const QVariantMap &userInfo) override;
    void inputBarDidSend(BaseInputBar *bar, const QString &text) override;
    void inputBarNotRegister(BaseInputBar *bar) override;
    void senderDidLogin(QObject *sender, const QSharedPointer<CurrentUserInfo> &user) override;
    void didLogoutSender(QObject *sender) override;
    void reportUser(const QSharedPointer<ChatMsg> &msg) override;

    // ---- Parts (for the screens that work with the room, and tests).
    QSharedPointer<LiveRoomModel> liveModel() const { return m_liveModel; }
    MarlinPlayerViewController *marlinPlayControl() const { return m_marlinPlayControl; }
    PublicChatViewController *publicChatControl() const { return m_publicChatControl; }
    MarlinSegmentControlView *segmentControl() const { return m_segmentControl; }
    AnchorInfoView *anchorInfoView() const { return m_anchorInfoView; }
    StopPlayingView *stopingView() const { return m_stopingView; }
    DayTicketsView *dayTicketsView() const { return m_dayTicketsView; }
    GiftView *giftView() const { return m_giftView; }
    InputBarStyleShort *inputBar() const { return m_inputBar; }
    ui::View *fatherView() const { return m_fatherView; }
    MarlinMultiChatHelper *marlinMultiChatHelper() const { return m_marlinMultiChatHelper.get(); }
    TimerFactory *timeFactory() const { return m_timeFactory.get(); }
    ui::View *systemNoticeView() const { return m_systemNoticeView; }
    ui::ScrollView *systemNoticeButtonScroll() const { return m_systemNoticeButtonScroll; }
    ui::Button *systemNoticeButton() const { return m_systemNoticeButton; }
    QString systemNoticeURLString() const { return m_systemNoticeURLString; }
    bool isSystemNoticeRunning() const;
    unsigned systemNoticeRepeat() const { return m_systemNoticeRepeat; }
    double inputBarBottomHeight() const { return m_inputBarBottomHeight; }
    qint64 inputAction() const { return m_inputAction; }
    double mainScreenWidth() const { return m_mainScreenWidth; }
    double mainScreenHeight() const { return m_mainScreenHeight; }
    double talkTime() const { return m_talkTime; }
    double ticketTopTime() const { return m_ticketTopTime; }

    // Flags of the screen.
    bool fullScreen = false;
    bool isReloadData = false;
    bool isGetGift = false;
    mutable bool isRotate = false;
    bool isStopPlay = false;
    bool isLostNet = false;
    bool isDoFlower = false;
    bool canGetQBi = false;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    ui::View *makeFatherView();
    // Height of the lower pane: from under the player to the bottom of the screen.
    double lowerPaneHeight() const;
    AnchorInfoView *makeAnchorInfoView();
    TimerFactory *makeTimeFactory();
    void addSystemNoticeButton();
    void stopSystemNoticeTimer();
    void connectChat();
    // What the stop view stands for.
    enum class StopReason { NotLive, RecordFailed, StreamFailed };
    void showStopingView(StopReason reason = StopReason::NotLive);
    void removeStopingView();
    void retryAfterStop();
    void dropChatHelper();
    void stopTimeFactory();
    void teardown();
    void placeInputBar();
    // Tells the chat pane how much of its list the bars and the keyboard cover.
    void updateChatCover();
    // A line the viewer typed that cannot go out: shown as his own line marked as not sent.
    void showUnsentLine(const QString &content);
    void addChatRow(const QVariant &row);
    void sendBullet(const QString &content, const QString &fromId);
    void requestDayTickets();
    ErrorBlock failureBlock();
    bool isCurrentUser(const QString &userId) const;

    QString m_roomid;
    QPointer<MarlinSegmentControlView> m_segmentControl;
    QPointer<MarlinPlayerViewController> m_marlinPlayControl;
    QPointer<PublicChatViewController> m_publicChatControl;
    QPointer<AnchorInfoView> m_anchorInfoView;
    double m_mainScreenWidth = 0;
    double m_mainScreenHeight = 0;
    double m_screenBottom = 0;
    QPointer<ui::View> m_fatherView;
    QPointer<InputBarStyleShort> m_inputBar;
    double m_inputBarBottomHeight = 0;
    qint64 m_inputAction = 0;
    QSharedPointer<LiveRoomModel> m_liveModel;
    std::unique_ptr<MarlinMultiChatHelper> m_marlinMultiChatHelper;
    // What the screen's successive chat connections share, so none shows a line or a join twice.
    QSharedPointer<ChatRoomMemory> m_chatMemory = QSharedPointer<ChatRoomMemory>::create();
    QPointer<GiftView> m_giftView;
    std::unique_ptr<TimerFactory> m_timeFactory;
    double m_talkTime = 0;
    double m_ticketTopTime = 0;
    QPointer<DayTicketsView> m_dayTicketsView;
    QPointer<StopPlayingView> m_stopingView;
    StopReason m_stopReason = StopReason::NotLive;

    // The notice bar.
    QPointer<ui::Button> m_systemNoticeButton;
    QPointer<ui::View> m_systemNoticeView;
    QPointer<ui::ScrollView> m_systemNoticeButtonScroll;
    QString m_systemNoticeURLString;
    core::TimerHandle m_systemNoticeTimer = 0;
    unsigned m_systemNoticeRepeat = 0;

    bool m_tornDown = false;
};
