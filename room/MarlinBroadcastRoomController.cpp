// The room screen: entry, layout, the record, rotation, panes, keyboard, network and teardown.
#include "room/MarlinBroadcastRoomController.h"

#include "app/api/AppAPIHelper.h"
#include "app/frame/AppNavigationController.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/user/CurrentUserHelper.h"
#include "app/util/NSStringMD5.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "liveroom/GiftViews.h"
#include "platform/core/Variant.h"
#include "platform/net/Reachability.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Registry.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "player/MarlinPlayerViewController.h"
#include "room/AnchorInfoView.h"
#include "room/MarlinSegmentControlView.h"
#include "room/RoomTexts.h"
#include "room/SimpleWebViewController.h"
#include "room/StopPlayingView.h"

#include <QDebug>
#include <QLoggingCategory>

using namespace roomtext;

namespace {
// The room screen's trace (network changes); off unless QT_LOGGING_RULES asks for it.
Q_LOGGING_CATEGORY(lcRoom, "velmora.room", QtInfoMsg)
} // namespace

namespace {

// Holds the one room controller that is on screen for the whole process. viewDidLoad sets it,
// teardown clears it, and the entry functions read it. Because it is a QPointer, it reads null
// once that controller is destroyed.
QPointer<MarlinBroadcastRoomController> &current()
{
    static QPointer<MarlinBroadcastRoomController> room;
    return room;
}

// The lower pane: its tap hides the keyboard, except for touches the room refuses.
class RoomFatherView : public ui::View {
public:
    // The room is held weakly, so once the room is gone every touch is refused.
    RoomFatherView(const QRectF &frame, MarlinBroadcastRoomController *room) : ui::View(frame), m_room(room) {}
    bool touchesBegan(const QPointF &point) override
    {
        // Touches at points the room refuses, which are those over the segment control, are not
        // taken by this pane.
        if (!m_room || !m_room->gestureRecognizerShouldReceiveTouch(point))
            return false;
        return ui::View::touchesBegan(point);
    }

private:
    QPointer<MarlinBroadcastRoomController> m_room;
};

} // namespace

MarlinBroadcastRoomController::MarlinBroadcastRoomController(QObject *parent) : BaseRequestViewController(parent) {}

// The user-action delegate and the notice timer are released on every path. Chat and the time
// factory are released here only when teardown has not already done it.
MarlinBroadcastRoomController::~MarlinBroadcastRoomController()
{
    CurrentUserActionHelper::shared().removeDelegate(this);
    stopSystemNoticeTimer();
    // A room released without its dismissal (the window went away) still leaves its chat cleanly.
    if (!m_tornDown) {
        dropChatHelper();
        stopTimeFactory();
    }
}

MarlinBroadcastRoomController *MarlinBroadcastRoomController::currentRoomController() { return current(); }

// ---- Class-level entries

void MarlinBroadcastRoomController::marlinRoomWithController(ui::ViewController *controller, const QString &roomId)
{
    // Any id shorter than 32 characters is dropped, and no room is presented.
    if (roomId.size() < 32)
        return;
    // Held weakly, so a presenter that is destroyed during the dismissal below reads null and the
    // root controller is used in its place.
    QPointer<ui::ViewController> presenter(controller);
    if (MarlinBroadcastRoomController *shown = current()) {
        // A presenter inside the room that goes away cannot present the next one.
        for (ui::ViewController *c = presenter; c; c = c->parentViewController() ? c->parentViewController()
                                                                                  : c->presentingViewController()) {
            // The given presenter lies inside the shown room and goes away with it, so the
            // controller that presented the room presents the next one instead.
            if (c == shown) {
                presenter = shown->presentingViewController();
                break;
            }
        }
        // The old room is dismissed without animation before the new one is presented. Through the
        // override below, this also runs its teardown.
        shown->dismissViewControllerAnimated(false, {});
    }
    if (!presenter)
        presenter = ui::Application::shared().rootViewController();
    if (!presenter)
        return;
    // The id is set as a property on the new room inside the setup callback.
    UIViewControllerActionCategory::presentViewControllerWithIdentifier(
        presenter, kRoomScene, false, [roomId](ui::ViewController *room) { room->setProperty(kRoomIdKey, roomId); });
}

void MarlinBroadcastRoomController::pushWebViewControllerWithURLString(const QString &address)
{
    // An empty address opens nothing.
    if (address.isEmpty())
        return;
    QString text = address;
    // An address that has no scheme separator gets the default scheme in front before the validity
    // check.
    if (!text.contains(kSchemeSeparator))
        text.prepend(kDefaultScheme);
    if (!NSStringMD5::isURL(text))
        return;
    // The page gets its own navigation controller. It is presented over the current room when
    // there is one, and otherwise over the root controller.
    auto *page = new SimpleWebViewController(QUrl(text));
    auto *nav = new AppNavigationController(page);
    ui::ViewController *presenter = current();
    if (!presenter)
        presenter = ui::Application::shared().rootViewController();
    if (!presenter) {
        // With no presenter, nothing else holds the navigation controller, so it is deleted here.
        delete nav;
        return;
    }
    presenter->presentViewController(nav, true);
}

// ---- Loading

void MarlinBroadcastRoomController::loadView()
{
    // The base class runs first so that view() exists before the two bars are added to it.
    BaseRequestViewController::loadView();
    // The scene's own parts: the chat input bar at the bottom and the gift bar above it.
    m_inputBar = QRVNibOwnerView::loadFromNib<InputBarStyleShort>();
    // Both bars are direct subviews of the room's view. placeInputBar and updateChatCover depend
    // on that.
    view()->addSubview(m_inputBar);
    m_giftView = QRVNibOwnerView::loadFromNib<GiftView>();
    view()->addSubview(m_giftView);
}

void MarlinBroadcastRoomController::viewDidLoad()
{
    BaseRequestViewController::viewDidLoad();
    // The room becomes the current one as soon as its view loads, before its record has arrived.
    current() = this;
    const QRectF app = ui::Screen::main().applicationFrame();
    m_mainScreenWidth = app.width();
    m_mainScreenHeight = app.height();
    m_screenBottom = app.bottom();
    const double w = m_mainScreenWidth;
    // The player keeps a 16:9 ratio. For example, a width of 375 gives a height of 210.9375.
    const double ph = w * 9 / 16;

    m_publicChatControl = new PublicChatViewController;
    m_publicChatControl->delegate = core::Weak<PublicChatViewControllerDelegate>(this, this);
    addChildViewController(m_publicChatControl);

    // The lower pane sits just under the player. It holds the segment control, the chat list, the
    // anchor pane and the tickets strip.
    ui::View *father = makeFatherView();
    m_segmentControl = QRVNibView::loadFromNib<MarlinSegmentControlView>();
    m_segmentControl->setFrame(QRectF(0, 0, w, roomstyle::kSegmentHeight));
    m_segmentControl->setDelegate(core::Weak<QRVViewActionProtocol>(this, this));
    father->addSubview(m_segmentControl);
    view()->addSubview(father);
    // Down to the bottom of the screen, under the status bar's 20 points of the frame.
    m_publicChatControl->view()->setFrame(QRectF(0, roomstyle::kSegmentHeight, w, lowerPaneHeight() - roomstyle::kSegmentHeight));
    father->addSubview(m_publicChatControl->view());
    // The gift bar was added in loadView, before the lower pane, so it is raised to stay in front
    // of the pane.
    if (m_giftView)
        view()->bringSubviewToFront(m_giftView);

    auto *player = qobject_cast<MarlinPlayerViewController *>(
        ui::Storyboard(ui::Storyboard::kMain).instantiate(kPlayerScene));
    // If the storyboard scene is missing or yields another type, a plain player is built instead.
    if (!player)
        player = new MarlinPlayerViewController;
    m_marlinPlayControl = player;
    addChildViewController(player);
    player->view()->setFrame(QRectF(0, 0, w, ph));
    // The player is added after the lower pane. The input bar is raised in front of everything
    // just below.
    view()->addSubview(player->view());

    view()->setBackgroundColor(Qt::black);
    if (m_inputBar) {
        view()->bringSubviewToFront(m_inputBar);
        m_inputBar->setDelegate(core::Weak<QRVViewActionProtocol>(this, this));
    }
    if (m_giftView)
        m_giftView->setDelegate(core::Weak<QRVViewActionProtocol>(this, this));
    // This places the bars once before any keyboard shows, using the stored bottom offset.
    placeInputBar();
    if (ui::NavigationController *nav = navigationController())
        nav->setNavigationBarHidden(true);

    CurrentUserActionHelper::shared().registerDelegate(this);
    // The first record request goes out only after all delegates are set, so its reply finds them
    // in place.
    didRequest();

    if (m_giftView && m_giftView->giftPlayerView())
        m_giftView->giftPlayerView()->setDelegate(core::Weak<QRVViewActionProtocol>(player, player));

    // A reconnect happens only after a loss is actually seen, so the flag starts cleared.
    isLostNet = false;
    QPointer<MarlinBroadcastRoomController> weak(this);
    net::Reachability &reachability = net::Reachability::shared();
    // The reachability monitor is shared by the whole process and can outlive the room. The block
    // therefore holds the room weakly, and teardown replaces it with an empty block.
    reachability.setReachabilityStatusChangeBlock([weak](int status) {
        qCDebug(lcRoom) << "network reachability:" << status;
        if (weak)
            weak->reachabilityStatusChanged(status);
    });
    reachability.startMonitoring();

    m_dayTicketsView = DayTicketsView::loadFromNibWithFrameHeight(roomstyle::kTicketStripY);
    if (m_dayTicketsView) {
        m_dayTicketsView->setDelegate(core::Weak<QRVViewActionProtocol>(this, this));
        father->addSubview(m_dayTicketsView);
        // The first chat lines start below the strip.
        if (ui::TableView *table = m_publicChatControl->tableView()) {
            ui::EdgeInsets inset = table->contentInset();
            // The top inset equals the strip's height, so the first chat lines start below the
            // strip.
            inset.top = m_dayTicketsView->frame().height();
            table->setContentInset(inset);
        }
    }
    getMeHttpWithDayTickets();

    addSystemNoticeButton();
    updateChatCover();
}

void MarlinBroadcastRoomController::viewWillAppear(bool animated)
{
    // The navigation bar is hidden again on every appearance, not only at load.
    BaseRequestViewController::viewWillAppear(animated);
    if (ui::NavigationController *nav = navigationController())
        nav->setNavigationBarHidden(true);
}

// For example, a screen bottom of 667 and a width of 375 give 667 - 210.9375 = 456.0625.
double MarlinBroadcastRoomController::lowerPaneHeight() const
{
    // The room's view reaches under the status bar, so the panes end at the screen's bottom, not
    // at the application frame's height, or a strip of the room's black shows below them.
    return m_screenBottom - m_mainScreenWidth * 9 / 16;
}

ui::View *MarlinBroadcastRoomController::makeFatherView()
{
    // The pane is created once, and later calls return the same view. Its tap only hides the
    // keyboard.
    if (!m_fatherView) {
        const double w = m_mainScreenWidth;
        auto *father = new RoomFatherView(QRectF(0, w * 9 / 16, w, lowerPaneHeight()), this);
        QPointer<MarlinBroadcastRoomController> weak(this);
        father->addTapGesture([weak] {
            if (weak)
                weak->fatherViewAction();
        });
        m_fatherView = father;
    }
    return m_fatherView;
}

AnchorInfoView *MarlinBroadcastRoomController::makeAnchorInfoView()
{
    // The anchor pane is created once, on first need. It returns null while its nib fails to load,
    // so callers must check.
    if (!m_anchorInfoView) {
        const double w = m_mainScreenWidth;
        m_anchorInfoView = QRVNibView::loadFromNib<AnchorInfoView>();
        if (!m_anchorInfoView)
            return nullptr;
        m_anchorInfoView->setDelegate(core::Weak<QRVViewActionProtocol>(this, this));
        // Off screen to the right until the anchor section is chosen.
        m_anchorInfoView->setFrame(QRectF(w, roomstyle::kSegmentHeight, w,
                                          lowerPaneHeight() - roomstyle::kSegmentHeight));
        makeFatherView()->addSubview(m_anchorInfoView);
    }
    return m_anchorInfoView;
}

// ---- The record

void MarlinBroadcastRoomController::didRequest()
{
    // The loader stays up until either the completion path or the error path hides it.
    QRVUIViewControllerCategory::showLoader(this, kLoading);
    AppAPIHelper::shared().getLiveAPI()->getLiveRoomID(m_roomid, _completeBlock, _errorBlock);
}

void MarlinBroadcastRoomController::didRequestComplete(const QVariant &data)
{
    const auto m = core::unwrap<LiveRoomModel>(data);
    // The loader is hidden before the early return, so a late or empty reply never leaves it
    // showing.
    QRVUIViewControllerCategory::hiddenProgress(this);
    // A record that comes after the room closed connects and plays nothing.
    if (!m || m_tornDown)
        return;
    m_liveModel = m;
    // A record that comes at last (a retry, or the one asked after a login) ends the failure.
    if (m_stopingView && m_stopReason == StopReason::RecordFailed) {
        removeStopingView();
        setInputBarHideen();
    }
    const QVariant record = core::wrap(m);
    // The record is wrapped once and passed to every pane that shows it.
    if (AnchorInfoView *anchor = makeAnchorInfoView())
        anchor->update(record);
    m_segmentControl->update(record);
    // connectChat replaces any earlier chat connection before the join data reaches the list.
    connectChat();
    m_publicChatControl->didJoinData(m);
    if (m_giftView)
        m_giftView->update(record);
    // An online value of 1 starts playback and the timer. Any other value shows the not-live view
    // and switches to the anchor section, which also hides the input and gift bars.
    if (BaseModel::integerValue(m->online) == 1) {
        m_marlinPlayControl->updata(m);
        addTimer(m);
    } else {
        showStopingView();
        m_segmentControl->changeSegmentIndex(1);
        publicViewChangeAnchorInfoView(1);
    }
    // The base class completes only after the room's own setup, and the title is set last.
    BaseRequestViewController::didRequestComplete(data);
    setTitle(m->nickName + kTitleSuffix);
}

void MarlinBroadcastRoomController::didRequestError(const AppError &error)
{
    BaseRequestViewController::didRequestError(error);
    // Without a record there is no chat and no picture: the viewer is told so and may try again
    // or leave, instead of facing a black player with a chat input that goes nowhere.
    if (m_tornDown || !isViewLoaded() || m_liveModel)
        return;
    // The bars are hidden directly because the section index is unchanged. setInputBarHideen,
    // called on retry or when a record arrives, shows them again.
    showStopingView(StopReason::RecordFailed);
    if (m_inputBar)
        m_inputBar->setHidden(true);
    if (m_giftView)
        m_giftView->setHidden(true);
    updateChatCover();
}

void MarlinBroadcastRoomController::showStopingView(StopReason reason)
{
    // If the view for this reason is already shown, nothing happens. A view shown for a different
    // reason is replaced.
    if (m_stopingView && m_stopReason == reason)
        return;
    removeStopingView();
    const double w = m_mainScreenWidth;
    m_stopingView = QRVNibView::loadFromNib<StopPlayingView>();
    if (!m_stopingView)
        return;
    // The reason is stored only when the view has loaded. If loading fails, m_stopingView is null
    // and the previous reason remains stored.
    m_stopReason = reason;
    m_stopingView->setDelegate(core::Weak<QRVViewActionProtocol>(this, this));
    switch (reason) {
    case StopReason::NotLive:
        // The not-live and record-failed views cover the player area at the top of the room: full
        // width, and a height of 16:9 of the screen width.
        m_stopingView->setFrame(QRectF(0, 0, ui::Screen::main().applicationFrame().width(), w * 9 / 16));
        view()->addSubview(m_stopingView);
        break;
    case StopReason::RecordFailed:
        m_stopingView->setRetry(kRecordFailedText, kRecordRetry);
        m_stopingView->setFrame(QRectF(0, 0, ui::Screen::main().applicationFrame().width(), w * 9 / 16));
        view()->addSubview(m_stopingView);
        break;
    case StopReason::StreamFailed:
        // Under the player's controls, so a replay or another quality stays within reach.
        m_stopingView->setRetry(kStreamFailedText, kStreamRetry);
        if (m_marlinPlayControl)
            m_marlinPlayControl->coverPicture(m_stopingView);
        else
            view()->addSubview(m_stopingView);
        break;
    }
}

void MarlinBroadcastRoomController::removeStopingView()
{
    if (!m_stopingView)
        return;
    // The pointer is cleared before removal, so any call made during the removal sees no stop
    // view.
    StopPlayingView *stop = m_stopingView;
    m_stopingView = nullptr;
    stop->removeFromSuperview();
    // Its own button may be the one calling us right now.
    stop->deleteLater();
}

void MarlinBroadcastRoomController::retryAfterStop()
{
    // After teardown, or while no stop view is shown, a retry does nothing.
    if (m_tornDown || !m_stopingView)
        return;
    switch (m_stopReason) {
    case StopReason::RecordFailed:
        // If the request fails again, didRequestError shows the record-failed view once more,
        // because m_liveModel is still null.
        removeStopingView();
        setInputBarHideen();
        didRequest();
        break;
    case StopReason::StreamFailed:
        // The player's replay takes the stop view away (playerStreamWillRetry).
        if (m_marlinPlayControl)
            m_marlinPlayControl->replay();
        break;
    // A room that is not live has nothing to retry.
    case StopReason::NotLive:
        break;
    }
}

void MarlinBroadcastRoomController::playerStreamDidEnd()
{
    // A stream that ends after teardown, or before the view has loaded, shows nothing.
    if (!m_tornDown && isViewLoaded())
        showStopingView(StopReason::StreamFailed);
}

void MarlinBroadcastRoomController::playerStreamWillRetry()
{
    // Only a stream-failure view is taken away. A not-live or record-failed view stays.
    if (m_stopReason == StopReason::StreamFailed)
        removeStopingView();
}

void MarlinBroadcastRoomController::connectChat()
{
    // Any earlier helper is dropped first, so the room keeps at most one chat connection.
    dropChatHelper();
    if (!m_liveModel)
        return;
    ChatConfiguration config;
    config.chatServerIP = m_liveModel->imUrl;
    config.chatServerPort = BaseModel::integerValue(m_liveModel->imPort);
    config.roomName = m_liveModel->roomName();
    // The same chat memory is passed into each new configuration, so it carries over reconnects.
    config.memory = m_chatMemory;
    CurrentUserHelper &user = CurrentUserHelper::shared();
    // A guest connects with no user name or ID set.
    if (user.isLogin()) {
        config.userName = user.nickName();
        config.userID = user.uid();
    }
    m_marlinMultiChatHelper = std::make_unique<MarlinMultiChatHelper>();
    m_marlinMultiChatHelper->initChatConfig(config);
    m_marlinMultiChatHelper->setDelegate(core::Weak<ChatHelperMsgDelegate>(this, this));
    m_marlinMultiChatHelper->setMemberDelegate(core::Weak<MarlinMultiChatHelperDelegate>(this, this));
    m_marlinMultiChatHelper->connection();
}

void MarlinBroadcastRoomController::dropChatHelper()
{
    if (!m_marlinMultiChatHelper)
        return;
    // The helper is moved out first, so the member is null during the disconnect. Its delegates
    // are cleared so that no message or member callback reaches the room afterwards.
    std::unique_ptr<MarlinMultiChatHelper> helper = std::move(m_marlinMultiChatHelper);
    helper->setDelegate({});
    helper->setMemberDelegate({});
    helper->disconnect();
    // The helper may be the one calling us right now.
    helper.release()->deleteLater();
}

// ---- Rotation and layout

bool MarlinBroadcastRoomController::shouldAutorotate() const
{
    // Flags the rotation so that the next viewDidLayoutSubviews reframes the player and the lower
    // pane.
    isRotate = true;
    return true;
}

ui::OrientationMask MarlinBroadcastRoomController::supportedInterfaceOrientations() const
{
    // Full screen allows only landscape, and otherwise only portrait.
    return fullScreen ? ui::kLandscapeMask : ui::kPortraitMask;
}

ui::Orientation MarlinBroadcastRoomController::preferredInterfaceOrientationForPresentation() const
{
    return fullScreen ? ui::Orientation::LandscapeRight : ui::Orientation::Portrait;
}

void MarlinBroadcastRoomController::viewDidLayoutSubviews()
{
    BaseRequestViewController::viewDidLayoutSubviews();
    // The bars are placed on every layout. The player and panes are reframed only after a
    // rotation.
    placeInputBar();
    if (!isRotate)
        return;
    isRotate = false;
    const double w = m_mainScreenWidth;
    const double vw = view()->bounds().width();
    // When the view is as wide as the portrait width, the player is 16:9. Otherwise its height is
    // that width. For example, with w = 375 a landscape player is 375 high.
    const double ph = vw == w ? w * 9 / 16 : w;
    if (m_marlinPlayControl)
        m_marlinPlayControl->view()->setFrame(QRectF(0, 0, vw, ph));
    if (m_fatherView) {
        m_fatherView->setFrame(QRectF(0, ph, w, lowerPaneHeight()));
        // The lower pane stays hidden in full screen, and its frame still follows the player.
        m_fatherView->setHidden(fullScreen);
    }
    setInputBarHideen();
    if (!fullScreen) {
        // The chat list reloads only on the way back to portrait, and the reload flag is then
        // cleared.
        m_publicChatControl->reloadDataArray(isReloadData);
        isReloadData = false;
    }
}

void MarlinBroadcastRoomController::setInputBarHideen()
{
    // The bars hide in full screen or while a section other than chat (index 0) is shown.
    const bool hidden = fullScreen || m_inputAction != 0;
    if (m_inputBar)
        m_inputBar->setHidden(hidden);
    if (m_giftView)
        m_giftView->setHidden(hidden);
    updateChatCover();
}

void MarlinBroadcastRoomController::publicViewChangeAnchorInfoView(qint64 index)
{
    // The index is remembered for setInputBarHideen.
    m_inputAction = index;
    if (m_giftView)
        m_giftView->setHidden(index != 0);
    AnchorInfoView *anchor = makeAnchorInfoView();
    ui::View *chat = m_publicChatControl->view();
    if (anchor) {
        // Each call exchanges the two frames, whatever index comes in, so the pane that was off
        // screen takes the visible slot.
        const QRectF anchorFrame = anchor->frame();
        anchor->setFrame(chat->frame());
        chat->setFrame(anchorFrame);
    }
    QRVUIViewControllerCategory::hideKeyboard(this);
    if (m_inputBar)
        m_inputBar->setHidden(index != 0);
    updateChatCover();
}

// ---- Keyboard

void MarlinBroadcastRoomController::inputBarDidKeyboardShow(BaseInputBar *, const QVariantMap &userInfo)
{
    const QRectF end = userInfo.value(ui::kKeyboardFrameEndUserInfoKey).toRectF();
    // A keyboard frame with no height is ignored.
    if (end.height() <= 0)
        return;
    const double duration = userInfo.value(ui::kKeyboardAnimationDurationUserInfoKey).toDouble();
    QPointer<MarlinBroadcastRoomController> weak(this);
    // The bars are moved inside the animation block, so they slide together with the keyboard.
    ui::View::animate(duration, [weak, end] {
        if (weak)
            weak->inputBarChangeHeight(end.height());
    });
}

void MarlinBroadcastRoomController::inputBarDidKeyboardHide(BaseInputBar *, const QVariantMap &userInfo)
{
    const double duration = userInfo.value(ui::kKeyboardAnimationDurationUserInfoKey).toDouble();
    QPointer<MarlinBroadcastRoomController> weak(this);
    ui::View::animate(duration, [weak] {
        // -1 is clamped to 0 in inputBarChangeHeight, which sets the bar back on the bottom.
        if (weak)
            weak->inputBarChangeHeight(-1);
    });
}

void MarlinBroadcastRoomController::inputBarChangeHeight(double height)
{
    m_inputBarBottomHeight = std::max(height, 0.0);
    placeInputBar();
}

void MarlinBroadcastRoomController::placeInputBar()
{
    if (!isViewLoaded())
        return;
    // The bar sits `inputBarBottomHeight` above the bottom; the gift bar rides along above it.
    const double viewHeight = view()->bounds().height();
    // For example, a view 667 high, a keyboard 258 high and a bar 50 high give a bar top of 667 -
    // 258 - 50 = 359.
    double top = viewHeight - m_inputBarBottomHeight;
    if (m_inputBar) {
        const QRectF bar = m_inputBar->frame();
        top -= bar.height();
        m_inputBar->setFrame(QRectF(0, top, view()->bounds().width(), bar.height()));
    }
    if (m_giftView) {
        // Just above the notice bar, so a notice never covers the gifts; it rises with the keyboard.
        const double bottom = m_mainScreenHeight - roomstyle::kNoticeBottom - m_inputBarBottomHeight;
        const QRectF gift = m_giftView->frame();
        m_giftView->setFrame(QRectF(view()->bounds().width() - gift.width(), bottom - gift.height(), gift.width(),
                                    gift.height()));
    }
    updateChatCover();
}

void MarlinBroadcastRoomController::updateChatCover()
{
    if (!isViewLoaded() || !m_publicChatControl || !m_publicChatControl->isViewLoaded())
        return;
    // Whatever lies over the list's lower part, in the room's coordinates: the bottom of the
    // screen, the input bar (which rides on the keyboard), the gift bar and the notice bar.
    ui::View *pane = m_publicChatControl->view();
    // A positive difference is the height of the list that is covered. For example, a list bottom
    // of 667 and an input bar top of 617 give 50.
    const double listBottom = pane->convertRect(m_publicChatControl->uncoveredListFrame(), view()).bottom();
    double coverTop = view()->bounds().height();
    for (ui::View *bar : {static_cast<ui::View *>(m_inputBar.data()), static_cast<ui::View *>(m_giftView.data()),
                          m_systemNoticeView.data()}) {
        // Only visible bars that sit directly in the room's view count. A hidden bar, or one
        // placed elsewhere, covers nothing.
        if (bar && !bar->isHidden() && bar->superview() == view())
            coverTop = std::min(coverTop, bar->frame().top());
    }
    m_publicChatControl->setCoveredBottom(listBottom - coverTop);
}

// A tap on the lower pane only closes the keyboard.
void MarlinBroadcastRoomController::fatherViewAction() { QRVUIViewControllerCategory::hideKeyboard(this); }

bool MarlinBroadcastRoomController::gestureRecognizerShouldReceiveTouch(const QPointF &pointInFatherView) const
{
    // Any point outside the segment control is accepted, and so is every point when there is no
    // segment control.
    return !(m_segmentControl && m_segmentControl->frame().contains(pointInFatherView));
}

// ---- Network

void MarlinBroadcastRoomController::reachabilityStatusChanged(int status)
{
    // The first reachable status after loading does nothing. A reconnect follows only a status
    // that was unreachable.
    if (net::Reachability::isReachable(status)) {
        if (isLostNet) {
            dropChatHelper();
            connectChat();
            isLostNet = false;
        }
        return;
    }
    isLostNet = true;
}

// ---- Teardown

void MarlinBroadcastRoomController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    // Guards against the room being destroyed while the dismissal or its completion runs.
    QPointer<MarlinBroadcastRoomController> self(this);
    if (ui::ViewController *presenter = presentingViewController())
        presenter->dismissViewController(animated, std::move(completion));
    else if (completion)
        completion();
    // Teardown follows every dismissal, whether or not a presenter existed.
    if (self)
        teardown();
}

void MarlinBroadcastRoomController::teardown()
{
    // Teardown runs once. The destructor checks the same flag.
    if (m_tornDown)
        return;
    m_tornDown = true;
    if (m_marlinPlayControl) {
        // The pointer is cleared first. The player is then stopped, detached from the view and
        // from the room, and deleted later rather than at once.
        MarlinPlayerViewController *player = m_marlinPlayControl;
        m_marlinPlayControl = nullptr;
        player->stopMe();
        player->view()->removeFromSuperview();
        player->removeFromParentViewController();
        player->deleteLater();
    }
    // Monitoring is process-wide: a room opened over this one without the entry keeps it.
    if (!current() || current() == this) {
        net::Reachability &reachability = net::Reachability::shared();
        reachability.stopMonitoring();
        reachability.setReachabilityStatusChangeBlock({});
    }
    dropChatHelper();
    stopTimeFactory();
    // The entry is cleared only while it is still this room, so a newer room keeps its place.
    if (current() == this)
        current() = nullptr;
}
