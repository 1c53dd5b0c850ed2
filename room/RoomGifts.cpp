// The room screen's gifts, currency and countdowns: the treasure box, flower refills, giving,
// day-ticket ranks and the Q-coin prize.
#include "app/api/AppAPIHelper.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/user/CurrentUserActionHelper.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "liveroom/ChatAttributedHelper.h"
#include "liveroom/ChatTexts.h"
#include "liveroom/GiftIds.h"
#include "liveroom/GiftViews.h"
#include "platform/core/Clock.h"
#include "platform/core/Variant.h"
#include "platform/ui/AlertView.h"
#include "player/MarlinPlayerViewController.h"
#include "room/MarlinBroadcastRoomController.h"
#include "room/RoomTexts.h"

using namespace roomtext;

namespace {
// Text is trimmed before the parse, and the 64-bit value is used as it is, with no clamp, for
// stock, limit and balance comparisons.
qint64 intOf(const QString &text) { return BaseModel::integerValue(text.trimmed()); }
} // namespace

TimerFactory *MarlinBroadcastRoomController::makeTimeFactory()
{
    // One factory at a time, made on first use; setting the delegate is what routes timeEnd and
    // timeEndWithSeconds here.
    if (!m_timeFactory) {
        m_timeFactory = std::make_unique<TimerFactory>();
        m_timeFactory->delegate = this;
    }
    return m_timeFactory.get();
}

void MarlinBroadcastRoomController::stopTimeFactory()
{
    if (!m_timeFactory)
        return;
    m_timeFactory->stop();
    // After the reset, the next makeTimeFactory returns a new factory with no countdowns.
    m_timeFactory.reset();
}

// ---- Starting the countdowns

void MarlinBroadcastRoomController::addTimer(const QSharedPointer<LiveRoomModel> &model)
{
    if (!model)
        return;
    // When logged out, both gift boxes show their logged-out state and every countdown stops, with
    // none started.
    if (!CurrentUserHelper::shared().isLogin()) {
        if (m_marlinPlayControl && m_marlinPlayControl->clockTimeView())
            m_marlinPlayControl->clockTimeView()->unloginGift();
        if (m_giftView) {
            if (GiftPlayerView *box = m_giftView->giftPlayerView())
                box->unloginGift();
            m_giftView->didLogoutGift();
        }
        stopTimeFactory();
        return;
    }
    // isGet "1" means the box was already claimed: it stays disabled and its countdown runs from
    // model->time. Otherwise the box can be claimed at once.
    const bool isGet = BaseModel::boolValue(model->isGet);
    canGift(!isGet);
    // Countdowns of an earlier record (another user) do not carry over.
    stopTimeFactory();
    TimerFactory *factory = makeTimeFactory();
    if (isGet)
        factory->joinTimeQueue(model->time, kMarlinFoodGiftId);
    // The refill runs only below the ceiling: stock 3 of 5 starts it, 5 of 5 does not.
    if (intOf(model->flowerStock) < intOf(model->maxNumber))
        factory->joinTimeQueue(model->flowerTime, kFlowerGiftId);
    if (BaseModel::boolValue(model->isQBi))
        factory->joinTimeQueue(kQBiSeconds, kQBiTimerKey);
    // Started only after every countdown has been queued.
    factory->beginTime();
}

// ---- Countdown ends and ticks

void MarlinBroadcastRoomController::timeEnd(const QString &key) { getGiftAction(key); }

void MarlinBroadcastRoomController::getGiftAction(const QString &key)
{
    if (key == kFlowerGiftId) {
        // When a refill ends, a logged-in user claims it; when logged out, only that countdown is
        // stopped.
        if (CurrentUserHelper::shared().isLogin())
            receiveBiWithGiftId(kFlowerGiftId);
        else if (m_timeFactory)
            m_timeFactory->stopTime(key);
    } else if (key == kMarlinFoodGiftId) {
        canGift(true);
    } else if (key == kQBiTimerKey) {
        // The Q-coin prize becomes claimable once its countdown ends.
        canGetQBi = true;
    }
}

void MarlinBroadcastRoomController::timeEndWithSeconds(const QString &seconds) { changeTime(seconds); }

void MarlinBroadcastRoomController::changeTime(const QString &seconds)
{
    // The player's clock is updated only in full screen; the gift view's box always is.
    if (fullScreen && m_marlinPlayControl && m_marlinPlayControl->clockTimeView())
        m_marlinPlayControl->clockTimeView()->itIsTimeClock(seconds);
    if (m_giftView && m_giftView->giftPlayerView())
        m_giftView->giftPlayerView()->itIsTimeClock(seconds);
}

void MarlinBroadcastRoomController::canGift(bool can)
{
    if (m_marlinPlayControl) {
        if (GiftPlayerView *clock = m_marlinPlayControl->clockTimeView())
            clock->canGift(can);
        // The player's gift timer begins whether can is true or false.
        m_marlinPlayControl->beginGiftTimer();
    }
    if (m_giftView && m_giftView->giftPlayerView())
        m_giftView->giftPlayerView()->canGift(can);
}

// ---- The treasure box and flower refills

void MarlinBroadcastRoomController::getMarlinFoodAction(const QString &key)
{
    if (!isLogin(kLoginForShrimp))
        return;
    // isGetGift blocks another box claim until the first one is answered, whether it succeeds or
    // fails.
    if (isGetGift)
        return;
    isGetGift = true;
    receiveBiWithGiftId(key);
}

void MarlinBroadcastRoomController::receiveBiWithGiftId(const QString &giftId)
{
    // Only the box claim's own reply ends the claim: a flower refill answered meanwhile must not
    // let a second claim start.
    const bool isClaim = giftId == kMarlinFoodGiftId;
    if (!m_liveModel) {
        // With no record there is no request, so the claim flag is cleared here or it would block
        // every later claim.
        if (isClaim)
            isGetGift = false;
        return;
    }
    QPointer<MarlinBroadcastRoomController> weak(this);
    AppAPIHelper::shared().getLiveAPI()->doReceiveBiRoomID(
        m_liveModel->roomid, giftId,
        [weak, isClaim](const QVariant &data) {
            if (!weak)
                return;
            // A reply that is not a gift reply changes nothing, but still ends the claim.
            if (const auto reply = core::unwrap<GiftSuccessModel>(data)) {
                weak->changeModelBi(reply);
                weak->changeGift(reply);
            }
            if (isClaim)
                weak->isGetGift = false;
        },
        [weak, isClaim](const AppError &error) {
            if (!weak)
                return;
            UIViewControllerCategory::showError(weak, error);
            if (isClaim)
                weak->isGetGift = false;
        });
}

void MarlinBroadcastRoomController::changeGift(const QSharedPointer<GiftSuccessModel> &reply)
{
    // A reply that arrives after a logout starts no clock: the logout stopped them all.
    if (!reply || !m_liveModel || m_tornDown || !CurrentUserHelper::shared().isLogin())
        return;
    if (reply->giftId == kMarlinFoodGiftId) {
        // A successful box claim restarts its countdown from the record's time and disables the
        // box until the countdown ends.
        makeTimeFactory()->reuseTime(kMarlinFoodGiftId, m_liveModel->time);
        if (m_marlinPlayControl)
            m_marlinPlayControl->endGiftTimer();
        canGift(false);
    } else if (reply->giftId == kFlowerGiftId) {
        // At the ceiling the refill stays stopped.
        if (intOf(reply->biSum) < intOf(m_liveModel->maxNumber))
            makeTimeFactory()->reuseTime(kFlowerGiftId, m_liveModel->flowerTime);
    }
}

// ---- Applying a gift reply

void MarlinBroadcastRoomController::changeModelBi(const QSharedPointer<GiftSuccessModel> &reply)
{
    // A reply that arrives after a logout leaves the logged-out gift bar and balance as they are.
    if (!reply || !m_liveModel || !CurrentUserHelper::shared().isLogin())
        return;
    // The three gift ids update separate fields; any other id leaves the record as it is.
    if (reply->giftId == kMarlinFoodGiftId) {
        showTips(reply->msg);
        shrimpChangeBi(reply->biSum);
        m_liveModel->isGet = QStringLiteral("1");
    } else if (reply->giftId == kFlowerGiftId) {
        // The tip appears only when giveGift set isDoFlower, and it is then cleared; refill
        // replies update the stock without a tip.
        if (isDoFlower) {
            showTips(reply->msg);
            isDoFlower = false;
        }
        m_liveModel->flowerStock = reply->biSum;
    } else if (reply->giftId == kDayTicketGiftId) {
        m_liveModel->ticketNum = reply->biSum;
        // A ticket reply forces a rank refresh, skipping the throttle.
        getMeHttpWithDayTickets();
        showTips(reply->msg);
    }
    // The gift view is refreshed for every reply that gets this far, whatever the gift id.
    if (m_giftView)
        m_giftView->update(core::wrap(m_liveModel));
}

void MarlinBroadcastRoomController::shrimpChangeBi(const QString &balance)
{
    // The new balance goes to the app-wide money helper, the room record and the player.
    CurrentUserActionHelper::shared().senderDidChangeMoney(this, BaseModel::integerValue(balance));
    if (m_liveModel)
        m_liveModel->bi = balance;
    if (m_marlinPlayControl)
        m_marlinPlayControl->changeBi(balance);
}

// ---- Giving

void MarlinBroadcastRoomController::giveGift(const QString &giftId)
{
    // The checks run in order: room record, login, then stock.
    if (!m_liveModel || m_liveModel->roomid.isEmpty())
        return;
    if (!isLogin(kLoginForGift))
        return;
    if (!testingGiftStock(giftId))
        return;
    QPointer<MarlinBroadcastRoomController> weak(this);
    AppAPIHelper::shared().getLiveAPI()->doGiveGiftRoomID(
        m_liveModel->roomid, giftId,
        [weak, giftId](const QVariant &data) {
            const auto reply = core::unwrap<GiftSuccessModel>(data);
            if (!weak || !reply || !weak->m_liveModel)
                return;
            // Any status other than "1" shows the server's message and leaves the record
            // unchanged.
            if (reply->status != QLatin1String("1")) {
                auto *alert = new ui::AlertView(QString(), reply->msg, QString(), {kOk});
                alert->show();
                return;
            }
            if (giftId == kFlowerGiftId) {
                // The stock leaves the ceiling: the refill starts again.
                if (intOf(weak->m_liveModel->flowerStock) == intOf(weak->m_liveModel->maxNumber) && !weak->m_tornDown &&
                    CurrentUserHelper::shared().isLogin())
                    weak->makeTimeFactory()->reuseTime(kFlowerGiftId, weak->m_liveModel->flowerTime);
                weak->isDoFlower = true;
            }
            weak->changeModelBi(reply);
        },
        failureBlock());
}

bool MarlinBroadcastRoomController::testingGiftStock(const QString &giftId)
{
    if (giftId == kDayTicketGiftId) {
        // Relies on the caller having checked m_liveModel. Running out of tickets shows a tip; the
        // flower and box checks below refuse without one.
        if (intOf(m_liveModel->ticketNum) <= 0) {
            showTips(kTicketsUsedUp);
            return false;
        }
        return true;
    }
    if (giftId == kFlowerGiftId)
        return intOf(m_liveModel->flowerStock) > 0;
    // The box gift is checked against the balance, not against a stock field.
    if (giftId == kMarlinFoodGiftId)
        return intOf(m_liveModel->bi) > 0;
    return true;
}

// ---- Day-ticket rank

void MarlinBroadcastRoomController::getMeHttpWithDayTickets()
{
    if (!m_dayTicketsView)
        return;
    // Resets the throttle time, so the next gift-driven refresh waits a full interval.
    m_ticketTopTime = core::Clock::now();
    requestDayTickets();
}

void MarlinBroadcastRoomController::getHttpWithDayTickets()
{
    if (!m_dayTicketsView)
        return;
    const double now = core::Clock::now();
    // Throttled: with an interval of 60 and a last request at 100, a gift at 150 is skipped and
    // one at 161 requests again.
    if (m_ticketTopTime < now - kTicketRefreshInterval) {
        m_ticketTopTime = now;
        requestDayTickets();
    }
}

void MarlinBroadcastRoomController::requestDayTickets()
{
    QPointer<MarlinBroadcastRoomController> weak(this);
    AppAPIHelper::shared().getLiveAPI()->getDayTicketLiveRoomID(
        m_roomid,
        [weak](const QVariant &data) {
            // A strip closed meanwhile stays closed.
            if (weak && weak->m_dayTicketsView)
                weak->m_dayTicketsView->update(data);
        },
        failureBlock());
}

// ---- Prizes

void MarlinBroadcastRoomController::prizeWithRefreshPrizeModel(const QSharedPointer<GetPrizeModel> &prize)
{
    // Only the viewer's own prize changes their inventory.
    if (!prize || !m_liveModel || !isCurrentUser(prize->uId))
        return;
    const auto entry = ChatAttributedHelper::shared().giftId(prize->giftId);
    if (!entry)
        return;
    const QString inventory = QString::number(prize->uInventory);
    // The entry's kGiftEnum picks which field uInventory replaces; values not listed change
    // nothing.
    switch (entry->value(chattext::kGiftEnum).toLongLong()) {
    case 4:
        m_liveModel->ticketNum = inventory;
        break;
    case 2:
        m_liveModel->flowerStock = inventory;
        break;
    case 1:
        // This case goes through shrimpChangeBi, so the app-wide money helper and the player are
        // told as well.
        shrimpChangeBi(inventory);
        break;
    default:
        break;
    }
}
