// The room screen's events and actions: chat messages, members and the shown count, system
// messages, the notice bar, sending, subscribe, report, share, login and logout, action codes.
#include "account/ShareControlView.h"
#include "app/api/AppAPIHelper.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVStringCategory.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "liveroom/ChatAttributedHelper.h"
#include "liveroom/EmojiFaceHelper.h"
#include "liveroom/GiftIds.h"
#include "liveroom/GiftViews.h"
#include "platform/core/Clock.h"
#include "platform/core/Variant.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "player/MarlinPlayerViewController.h"
#include "room/AnchorInfoView.h"
#include "room/MarlinBroadcastRoomController.h"
#include "room/MarlinSegmentControlView.h"
#include "room/RoomTexts.h"

#include <QFontMetricsF>
#include <limits>

using namespace roomtext;

namespace {

const QString kNoticeTimerKey = QStringLiteral("systemNoticeTimer");

// A text read as a 32-bit signed integer: leading digits, saturating at the 32-bit limits.
qint32 int32Value(const QString &text)
{
    const qint64 v = BaseModel::integerValue(text.trimmed());
    return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// The member count one up or down: the text's integer value, held at the 64-bit ceiling and
// never below nobody (a leave we never counted the join of, as after a rejoin, takes nothing).
QString stepCount(const QString &text, int step)
{
    const qint64 v = BaseModel::integerValue(text.trimmed());
    if (step < 0)
        return QString::number(v > 0 ? v - 1 : 0);
    return QString::number(v == std::numeric_limits<qint64>::max() ? v : v + 1);
}

} // namespace

// Both checks guard the comparison: a logged-out viewer, or a blank uid, never matches, so an
// empty userId is not taken for the viewer.
bool MarlinBroadcastRoomController::isCurrentUser(const QString &userId) const
{
    CurrentUserHelper &user = CurrentUserHelper::shared();
    return user.isLogin() && !user.uid().isEmpty() && user.uid() == userId;
}

ErrorBlock MarlinBroadcastRoomController::failureBlock()
{
    // The callback holds only a weak pointer, so a request that fails after the room screen is
    // gone shows nothing.
    QPointer<MarlinBroadcastRoomController> weak(this);
    return [weak](const AppError &error) {
        if (weak)
            UIViewControllerCategory::showError(weak, error);
    };
}

void MarlinBroadcastRoomController::showTips(const QString &text) { QRVUIViewControllerCategory::showTips(this, text); }

bool MarlinBroadcastRoomController::isLogin(const QString &title)
{
    if (CurrentUserHelper::shared().isLogin())
        return true;
    // The alert is shown and false is returned at once, without waiting for the choice; callers
    // simply stop what they were doing.
    auto *alert = new ui::AlertView(title, QString(), kCancel, {kLogin});
    QPointer<MarlinBroadcastRoomController> weak(this);
    alert->show([weak](int index) {
        // Index 1 is taken as the Login button; any other choice, or a screen already gone, does
        // nothing.
        if (index == 1 && weak)
            UIViewControllerActionCategory::presentLoginViewController(weak);
    });
    return false;
}

void MarlinBroadcastRoomController::addChatRow(const QVariant &row)
{
    // A line held back in full screen is owed a reload when full screen ends.
    if (fullScreen)
        isReloadData = true;
    // In full screen the row is still added, only with the second argument false; the flag set
    // above is what later triggers the reload.
    if (m_publicChatControl)
        m_publicChatControl->addMsgWithArray(row, !fullScreen);
}

void MarlinBroadcastRoomController::sendBullet(const QString &content, const QString &fromId)
{
    // The bullet goes only to the player's overlay, never to the chat list, and fromid ties it to
    // the sender.
    auto msg = ChatMsg::chatMsgWithType(ChatMsgTypeText, content, QString());
    msg->fromid = fromId;
    if (m_marlinPlayControl)
        m_marlinPlayControl->bulletScrren(msg);
}

// ---- Chat messages and members

void MarlinBroadcastRoomController::chatHelperDidReceiveMessage(ChatHelper *, const QSharedPointer<ChatMsg> &msg)
{
    if (!msg)
        return;
    if (m_publicChatControl)
        m_publicChatControl->addMsgWithArray(core::wrap(msg), !fullScreen);
    // A plain assignment, unlike the one in addChatRow: outside full screen it also clears a
    // reload still owed.
    isReloadData = fullScreen;
    // Every chat message also becomes a bullet, whatever the screen mode.
    if (m_marlinPlayControl)
        m_marlinPlayControl->bulletScrren(msg);
}

void MarlinBroadcastRoomController::chatHelperDidJoinMember(MarlinMultiChatHelper *, const QSharedPointer<ChatUserModel> &user)
{
    if (!user)
        return;
    // The viewer's own joins and robots leave the count alone; a join by anyone else turns "12"
    // into "13".
    if (!isCurrentUser(user->fromID) && !user->isRobot && m_liveModel) {
        m_liveModel->number = stepCount(m_liveModel->number, 1);
        changePeopleNumber();
    }
    // Robots get neither a count nor a line; callPeopleJoin filters the viewer, the system sender
    // and guests.
    if (!user->isRobot)
        callPeopleJoin(user);
}

void MarlinBroadcastRoomController::chatHelperDidLeaveMember(MarlinMultiChatHelper *, const QSharedPointer<ChatUserModel> &user)
{
    // The leave path uses the same filters as the join path, so only joins that were counted are
    // taken back.
    if (!user || isCurrentUser(user->fromID) || user->isRobot || !m_liveModel)
        return;
    m_liveModel->number = stepCount(m_liveModel->number, -1);
    changePeopleNumber();
}

void MarlinBroadcastRoomController::callPeopleJoin(const QSharedPointer<ChatUserModel> &user)
{
    if (user->fromID == kSystemSenderId || user->fromID == kGuestId || isCurrentUser(user->fromID))
        return;
    ui::StyledText line;
    // The line is 14-point grey text of kJoinFormat filled with the member's name, added through
    // addChatRow so full-screen reloads apply.
    line.append(kJoinFormat.arg(user->fromName), roomstyle::grey(), ui::Font::system(14));
    addChatRow(QVariant::fromValue(line));
}

void MarlinBroadcastRoomController::changePeopleNumber()
{
    if (!m_liveModel || !m_segmentControl)
        return;
    // Each field is read as a 32-bit value and the sum is taken in 64 bits: base "100", multiple
    // "3" and number "12" give 136.
    const qint64 shown = qint64(int32Value(m_liveModel->baseNumber)) +
                         qint64(int32Value(m_liveModel->multipleNumber)) * qint64(int32Value(m_liveModel->number));
    // A count is never shown below 0, nor wrapped past the 32-bit ceiling into a negative.
    m_segmentControl->changePeopleNumber(
        QString::number(std::clamp<qint64>(shown, 0, std::numeric_limits<qint32>::max())));
}

// ---- System messages

void MarlinBroadcastRoomController::chatHelperDidRoomStatus(MarlinMultiChatHelper *, qint64 status)
{
    alertViewWithRoomStatus(status);
}

void MarlinBroadcastRoomController::alertViewWithRoomStatus(qint64 status)
{
    // Only a stop closes the guard: a "started" status seen first must not keep the viewer from
    // hearing that the broadcast stopped later.
    if (isStopPlay || (status != SystemMsgTypeRoomStopped && status != SystemMsgTypeRoomStoppedOther))
        return;
    // Set before the alert so that a second stop status does not raise a second alert.
    isStopPlay = true;
    auto *alert = new ui::AlertView(kStoppedTitle, QString(), QString(), {kOk});
    QPointer<MarlinBroadcastRoomController> weak(this);
    // Whatever button is pressed, the room screen is dismissed, if it still exists.
    alert->show([weak](int) {
        if (weak)
            weak->dismissViewControllerAnimated(true, {});
    });
}

void MarlinBroadcastRoomController::chatHelperDidReceiveGift(MarlinMultiChatHelper *, const QSharedPointer<GiftModel> &gift)
{
    if (!gift)
        return;
    // Like a chat message, a gift clears a pending reload outside full screen.
    isReloadData = fullScreen;
    ChatAttributedHelper &lines = ChatAttributedHelper::shared();
    // Only gift ids that ChatAttributedHelper knows get a chat line and, in full screen, a bullet.
    if (lines.hasGiftID(gift->giftId)) {
        addChatRow(QVariant::fromValue(lines.giftWithAttribute(*gift)));
        if (fullScreen)
            sendBullet(kGiftBulletFormat.arg(gift->sendName, lines.giftStringWithID(gift->giftId, gift->giftNumber())),
                       gift->sendUid);
    }
    // Day-ticket gifts refresh the rank strip even when no line was shown; getHttpWithDayTickets
    // throttles the request.
    if (gift->giftId == kDayTicketGiftId)
        getHttpWithDayTickets();
}

void MarlinBroadcastRoomController::chatHelperNoTalkWithModel(MarlinMultiChatHelper *, const QSharedPointer<NoTalkModel> &model)
{
    if (!model)
        return;
    // When the muted member is the viewer, isGag "1" makes inputBarDidSend refuse every line until
    // an unmute sets it back.
    if (isCurrentUser(model->uId) && m_liveModel)
        m_liveModel->isGag = QStringLiteral("1");
    // Everyone in the room sees the system line, not only the muted member.
    const QString text = kMuteFormat.arg(model->execName, model->uName, model->timeDes);
    addChatRow(QVariant::fromValue(
        ChatAttributedHelper::shared().systemMessige(text, ChatAttributedHelper::SystemLineTalk, QString())));
}

void MarlinBroadcastRoomController::chatHelperCanTalkWithModel(MarlinMultiChatHelper *, const QSharedPointer<ResumeTalkModel> &model)
{
    if (!model)
        return;
    // "0" lets inputBarDidSend send again.
    if (isCurrentUser(model->uId) && m_liveModel)
        m_liveModel->isGag = QStringLiteral("0");
    const QString text = kUnmuteFormat.arg(model->execName, model->uName);
    addChatRow(QVariant::fromValue(
        ChatAttributedHelper::shared().systemMessige(text, ChatAttributedHelper::SystemLineTalk, QString())));
}

void MarlinBroadcastRoomController::chatHelperCouldNotConnectSecurely(ChatHelper *)
{
    // A chat connection that could not be secured is reported only as a system line; nothing else
    // is changed.
    addChatRow(QVariant::fromValue(
        ChatAttributedHelper::shared().systemMessige(kChatNotSecure, ChatAttributedHelper::SystemLineTalk, QString())));
}

void MarlinBroadcastRoomController::chatHelperGetPrizeModel(MarlinMultiChatHelper *, const QSharedPointer<GetPrizeModel> &prize)
{
    if (!prize)
        return;
    const QString text = kPrizeFormat.arg(prize->uName, prize->reason, prize->giftDes);
    addChatRow(QVariant::fromValue(
        ChatAttributedHelper::shared().systemMessige(text, ChatAttributedHelper::SystemLinePrize, prize->giftId)));
    // The bullet carries the winner's id as its sender.
    if (fullScreen)
        sendBullet(text, prize->uId);
    // The viewer's own inventory changes only if the prize is theirs; prizeWithRefreshPrizeModel
    // checks that.
    prizeWithRefreshPrizeModel(prize);
}

void MarlinBroadcastRoomController::chatHelperDidReceiveSystemNotice(MarlinMultiChatHelper *,
                                                                     const QSharedPointer<SystemNoticeModel> &notice)
{
    systemNoticeWithModel(notice);
}

// ---- The notice bar

void MarlinBroadcastRoomController::addSystemNoticeButton()
{
    const double w = m_mainScreenWidth;
    const double h = m_mainScreenHeight;
    // The bar sits kNoticeBottom above the bottom of the screen and stays hidden until a notice
    // arrives.
    m_systemNoticeView = new ui::View(QRectF(0, h - roomstyle::kNoticeBottom, w, roomstyle::kNoticeHeight));
    m_systemNoticeView->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.6));
    m_systemNoticeView->setUserInteractionEnabled(true);
    m_systemNoticeView->setHidden(true);
    view()->addSubview(m_systemNoticeView);

    auto *icon = new ui::ImageView(QRectF(10, 6, 17, 17), m_systemNoticeView);
    icon->setImageNamed(kNoticeIcon);
    icon->setBackgroundColor(ui::Color::clear());

    // The scroll area starts to the right of the icon and clips, so long text is cut at the bar's
    // edges.
    m_systemNoticeButtonScroll = new ui::ScrollView(QRectF(32, 2, w - 32, 25), m_systemNoticeView);
    m_systemNoticeButtonScroll->setBackgroundColor(ui::Color::clear());
    m_systemNoticeButtonScroll->setShowsHorizontalScrollIndicator(false);
    m_systemNoticeButtonScroll->setShowsVerticalScrollIndicator(false);
    m_systemNoticeButtonScroll->setUserInteractionEnabled(true);
    m_systemNoticeButtonScroll->setClipsToBounds(true);

    // The 50×25 frame is only a starting size; systemNoticeWithModel resizes the button for each
    // notice.
    m_systemNoticeButton = new ui::Button(QRectF(0, 0, 50, 25), m_systemNoticeButtonScroll);
    m_systemNoticeButton->setBackgroundColor(ui::Color::clear());
    m_systemNoticeButton->setTitleColor(Qt::white);
    m_systemNoticeButton->setTitleFont(ui::Font::system(13));
    m_systemNoticeButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { didClickSystemNoticeButton(); },
                                    this);
}

bool MarlinBroadcastRoomController::isSystemNoticeRunning() const
{
    // A handle alone is not enough: the scheduler must still hold the job as pending.
    return m_systemNoticeTimer && core::Scheduler::shared().isPending(m_systemNoticeTimer);
}

void MarlinBroadcastRoomController::stopSystemNoticeTimer()
{
    if (m_systemNoticeTimer)
        core::Scheduler::shared().cancel(m_systemNoticeTimer);
    // Zeroed after the cancel so that isSystemNoticeRunning and a later stop both see no job.
    m_systemNoticeTimer = 0;
}

void MarlinBroadcastRoomController::systemNoticeWithModel(const QSharedPointer<SystemNoticeModel> &notice)
{
    // Needs addSystemNoticeButton to have run; a notice that arrives before that is dropped, not
    // queued.
    if (!notice || !m_systemNoticeButton)
        return;
    m_systemNoticeButton->setTitle(notice->systemMsg);
    m_systemNoticeView->setHidden(false);
    // The text is measured on one line with the button's own font.
    const QSizeF s = QFontMetricsF(m_systemNoticeButton->titleFont()).size(Qt::TextSingleLine, notice->systemMsg);
    m_systemNoticeButton->setFrame(QRectF(QPointF(0, 0), s));
    m_systemNoticeURLString = notice->urlString;
    ui::ScrollView *scroll = m_systemNoticeButtonScroll;
    // Content the size of the bar means a short notice cannot scroll.
    scroll->setContentSize(scroll->frame().size());
    // A new notice starts from the beginning, whatever the previous one scrolled to.
    scroll->setContentOffset(QPointF(0, 0));
    // The previous marquee is stopped and its tick count reset, so each notice gets the full
    // kMarqueeTicks.
    stopSystemNoticeTimer();
    m_systemNoticeRepeat = 0;
    const double barWidth = scroll->frame().width();
    // Only text wider than the bar scrolls. Its content is the text plus two bar widths: 500 px of
    // text in a 343 px bar gives 1186 px, so the offset can run past the text before it wraps.
    if (s.width() > barWidth) {
        scroll->setContentSize(QSizeF(s.width() + 2 * barWidth, s.height()));
        QPointer<MarlinBroadcastRoomController> weak(this);
        m_systemNoticeTimer = core::Scheduler::shared().every(
            kMarqueeInterval,
            [weak] {
                if (weak)
                    weak->systemNoticeTimerTick();
            },
            this, kNoticeTimerKey);
    }
    // The button spans the whole content width and the bar's height, so a tap anywhere on the
    // strip reaches it.
    m_systemNoticeButton->setFrame(QRectF(0, 0, scroll->contentSize().width(), scroll->frame().height()));
    updateChatCover();
}

void MarlinBroadcastRoomController::systemNoticeTimerTick()
{
    ++m_systemNoticeRepeat;
    // After kMarqueeTicks ticks the bar hides wherever the text has got to.
    if (m_systemNoticeRepeat >= kMarqueeTicks) {
        m_systemNoticeRepeat = 0;
        stopSystemNoticeTimer();
        m_systemNoticeView->setHidden(true);
        updateChatCover();
        return;
    }
    ui::ScrollView *scroll = m_systemNoticeButtonScroll;
    const double x = scroll->contentOffset().x() + kMarqueeStep;
    // The offset moves kMarqueeStep to the right and goes back to 0 once it reaches the content
    // width; y is kept.
    scroll->setContentOffset(QPointF(x < scroll->contentSize().width() ? x : 0, scroll->contentOffset().y()));
}

void MarlinBroadcastRoomController::didClickSystemNoticeButton()
{
    m_systemNoticeView->setHidden(true);
    stopSystemNoticeTimer();
    m_systemNoticeRepeat = 0;
    updateChatCover();
    // The web page opened is the URL of the latest notice, since each notice overwrites
    // m_systemNoticeURLString.
    pushWebViewControllerWithURLString(m_systemNoticeURLString);
}

// ---- Sending

bool MarlinBroadcastRoomController::calculateTalkInterval()
{
    const double now = core::Clock::now();
    // The comparison is strict, and the time is stored only on success. With an interval of 3 and
    // a last send at 100.0, tries at 102 and 103 are refused and 103.5 goes through.
    if (now - m_talkTime > kTalkInterval) {
        m_talkTime = now;
        return true;
    }
    showTips(kTooFast);
    return false;
}

void MarlinBroadcastRoomController::inputBarDidSend(BaseInputBar *, const QString &text)
{
    if (m_liveModel && BaseModel::boolValue(m_liveModel->isGag)) {
        showTips(kGagged);
        return;
    }
    // The interval is checked before the text, so a blank line still uses up the interval.
    if (!calculateTalkInterval())
        return;
    if (QRVStringCategory::trim(text).isEmpty())
        return;
    // The bar escapes already; escaping again leaves the text as it is.
    const QString content = EmojiFaceHelper::shared().faceReplaceHex(text);
    // Outside the room (no chat, still joining, reconnecting) the server would drop the line:
    // it is kept on the list as not sent instead of looking sent.
    xmpp::Room *chatRoom = m_marlinMultiChatHelper ? m_marlinMultiChatHelper->room() : nullptr;
    if (!chatRoom || !chatRoom->isJoined()) {
        // The line is added locally as failed and is never sent.
        showUnsentLine(content);
        return;
    }
    m_marlinMultiChatHelper->sendChatMsg(ChatMsg::chatMsgWithType(ChatMsgTypeText, content, QString()), false);
}

void MarlinBroadcastRoomController::showUnsentLine(const QString &content)
{
    auto msg = ChatMsg::chatMsgWithType(ChatMsgTypeText, content, QString());
    CurrentUserHelper &user = CurrentUserHelper::shared();
    // The line is credited to the viewer, so it reads as their own.
    msg->fromid = user.uid();
    msg->name = user.nickName();
    // The failed status tells the list to show the line as not sent; addChatRow gives it the usual
    // full-screen handling.
    msg->status = ChatMsgStatusSendFailed;
    addChatRow(core::wrap(msg));
}

void MarlinBroadcastRoomController::chatHelperDidSendForUUIDStatus(ChatHelper *, const QString &uuid, qint64 status)
{
    // Only failures are acted on; a success changes nothing here.
    if (status != ChatMsgStatusSendFailed || !m_publicChatControl)
        return;
    // The line itself says so; in full screen it shows so when the list comes back.
    if (m_publicChatControl->msgStatusChanged(uuid, status) && fullScreen)
        isReloadData = true;
}

void MarlinBroadcastRoomController::inputBarNotRegister(BaseInputBar *) { isLogin(kNotLoggedIn); }

// ---- Subscribe, report, share

void MarlinBroadcastRoomController::givePraise()
{
    if (!isLogin(kLoginToSubscribe))
        return;
    if (!m_liveModel || m_liveModel->roomid.isEmpty())
        return;
    // Already subscribed gives type "0" (unsubscribe); otherwise "1" (subscribe).
    const QString type = QString::number(BaseModel::boolValue(m_liveModel->isRelation) ? 0 : 1);
    const QString roomId = m_liveModel->roomid;
    QPointer<MarlinBroadcastRoomController> weak(this);
    // The request captures a weak pointer, so it is skipped if the room closes while the confirm
    // alert is still up.
    auto send = [weak, roomId, type] {
        if (!weak)
            return;
        AppAPIHelper::shared().getLiveAPI()->doPraiseLiveRoomID(
            roomId, type,
            [weak, type](const QVariant &) {
                if (weak)
                    weak->relationChange(type);
            },
            weak->failureBlock());
    };
    // Subscribing is sent at once; unsubscribing waits for the confirm alert.
    if (type == QLatin1String("1")) {
        send();
        return;
    }
    auto *alert = new ui::AlertView(kUnsubscribeTitle, kUnsubscribeMessage, QString(), {kYes, kNo});
    alert->show([send](int index) {
        // Index 0 is Yes.
        if (index == 0)
            send();
    });
}

void MarlinBroadcastRoomController::relationChange(const QString &type)
{
    if (!m_liveModel)
        return;
    const bool subscribe = type == QLatin1String("1");
    m_liveModel->isRelation = type;
    // The follower count moves by one from its integer value: "41" becomes "42" on subscribe and
    // "40" on unsubscribe.
    m_liveModel->relation = QString::number(BaseModel::integerValue(m_liveModel->relation) + (subscribe ? 1 : -1));
    if (m_segmentControl)
        m_segmentControl->changeFocusPeopleCount(m_liveModel);
    if (m_marlinPlayControl)
        m_marlinPlayControl->changePraise();
    showTips(subscribe ? kSubscribed : kUnsubscribed);
}

void MarlinBroadcastRoomController::reportShow()
{
    if (m_liveModel && !m_liveModel->roomid.isEmpty())
        reportWithControllerData(m_liveModel->roomid);
}

void MarlinBroadcastRoomController::reportWithControllerData(const QString &roomId)
{
    if (!isLogin(kNotLoggedIn))
        return;
    auto *alert = new ui::AlertView(kReportTitle, QString(), kCancel, {kReportConfirm});
    alert->setAlertStyle(ui::AlertStyle::PlainTextInput);
    // The alert is held weakly, so its text field is read only while the alert still exists.
    QPointer<ui::AlertView> field(alert);
    QPointer<MarlinBroadcastRoomController> weak(this);
    // The cancel index is read before showing and compared inside the callback.
    const int cancelIndex = alert->cancelButtonIndex();
    alert->show([weak, field, roomId, cancelIndex](int index) {
        const QString text = field && field->textField() ? field->textField()->text() : QString();
        if (!weak)
            return;
        QRVUIViewControllerCategory::hideKeyboard(weak);
        // A report goes out only on the confirm button with non-blank text; the note joins the
        // room id and that text.
        if (index != cancelIndex && !QRVStringCategory::trim(text).isEmpty())
            weak->userReportWithNote(kReportNoteFormat.arg(roomId, text));
    });
}

void MarlinBroadcastRoomController::userReportWithNote(const QString &note)
{
    QPointer<MarlinBroadcastRoomController> weak(this);
    // A report that did not arrive is told as an error, so the viewer can send it again.
    AppAPIHelper::shared().getLiveAPI()->doReportWithNote(
        note,
        [weak](const QVariant &) {
            if (weak)
                weak->showTips(kReported);
        },
        failureBlock());
}

void MarlinBroadcastRoomController::shareShow()
{
    // The share sheet covers the full view and gets the current record, which may be null.
    ShareControlView::loadFromNibWtihFrame(view()->bounds(), this, m_liveModel);
}

void MarlinBroadcastRoomController::reportUser(const QSharedPointer<ChatMsg> &) {}

// ---- Login and logout in the room

void MarlinBroadcastRoomController::senderDidLogin(QObject *, const QSharedPointer<CurrentUserInfo> &)
{
    // The old chat is dropped before the new record is fetched, so nothing goes out under the
    // previous user.
    dropChatHelper();
    // The prize countdown belongs to whoever was logged in before.
    canGetQBi = false;
    QPointer<MarlinBroadcastRoomController> weak(this);
    AppAPIHelper::shared().getLiveAPI()->getLiveRoomID(
        m_roomid,
        [weak](const QVariant &data) {
            const auto m = core::unwrap<LiveRoomModel>(data);
            // The reply is ignored if the screen is gone or torn down, or if the data is not a
            // room record.
            if (!weak || !m || weak->m_tornDown)
                return;
            // The record is replaced and passed to both child controls before connectChat, so the
            // chat starts from the new user's record.
            weak->m_liveModel = m;
            if (weak->m_publicChatControl)
                weak->m_publicChatControl->followParent(m);
            if (weak->m_marlinPlayControl)
                weak->m_marlinPlayControl->followParent(m);
            weak->connectChat();
            const QVariant record = core::wrap(m);
            if (weak->m_giftView)
                weak->m_giftView->update(record);
            if (weak->m_marlinPlayControl)
                weak->m_marlinPlayControl->changeBi(m->bi);
            if (weak->m_segmentControl)
                weak->m_segmentControl->update(record);
            // addTimer stops the old countdowns and builds new ones from this record.
            weak->addTimer(m);
        },
        [weak](const AppError &error) {
            if (!weak || weak->m_tornDown)
                return;
            UIViewControllerCategory::showError(weak, error);
            // Without the new record the room keeps the one it has: the chat comes back under
            // the new user's name, so the room is never left without it.
            if (!weak->m_marlinMultiChatHelper)
                weak->connectChat();
        });
}

void MarlinBroadcastRoomController::didLogoutSender(QObject *)
{
    // Every countdown is stopped and destroyed; addTimer is what starts them again.
    stopTimeFactory();
    // A prize earned by the user who left is not the next user's.
    canGetQBi = false;
    if (m_marlinPlayControl) {
        // The balance shown falls back to kLoggedOutBalance.
        m_marlinPlayControl->changeBi(kLoggedOutBalance);
        if (GiftPlayerView *clock = m_marlinPlayControl->clockTimeView())
            clock->unloginGift();
    }
    if (m_giftView) {
        m_giftView->didLogoutGift();
        if (GiftPlayerView *box = m_giftView->giftPlayerView())
            box->unloginGift();
    }
}

// ---- Action codes

void MarlinBroadcastRoomController::viewDidAction(ui::View *view, qint64 code, const QVariant &data)
{
    switch (code) {
    case kActionChat:
    case kActionAnchor:
        // Both codes go to the same handler, which is told which one it was.
        publicViewChangeAnchorInfoView(code);
        break;
    case kActionSubscribe:
        givePraise();
        break;
    case kActionTicketsClosed:
        // Acts only when the sender is the strip the room still holds; a stale or foreign view is
        // ignored.
        if (m_dayTicketsView && view == m_dayTicketsView) {
            // The strip took itself out; the room lets it go for good.
            DayTicketsView *strip = m_dayTicketsView;
            // Nulled before the delete, so the day-ticket refresh functions skip it from now on.
            m_dayTicketsView = nullptr;
            strip->deleteLater();
            if (ui::TableView *table = m_publicChatControl ? m_publicChatControl->tableView() : nullptr) {
                ui::EdgeInsets inset = table->contentInset();
                // Zeroing the top inset takes back the space the strip used above the chat.
                inset.top = 0;
                table->setContentInset(inset);
            }
        }
        break;
    case kActionLeave:
        dismissViewControllerAnimated(true, {});
        break;
    case kActionRetry:
        retryAfterStop();
        break;
    case kActionShare:
        shareShow();
        break;
    case kActionGift:
        // For this code, data carries the gift id as text.
        giveGift(data.toString());
        break;
    case kActionReport:
        reportShow();
        break;
    default:
        break;
    }
}
