#pragma once
#include "app/api/BaseHttpAPI.h"

// The live-room requests.
class LiveAPI {
public:
    virtual ~LiveAPI() = default;
    // [LiveRoomInfoModel]
    virtual void liveListWihtPageIndex(int pageIndex, CompleteBlock complete, ErrorBlock error) = 0;
    // LiveAllModel; "type" goes out only when `type` is not null.
    virtual void liveListWihtPageIndexType(int pageIndex, const QString &type, CompleteBlock complete,
                                           ErrorBlock error) = 0;
    // LiveRoomModel
    virtual void getLiveRoomID(const QString &roomId, CompleteBlock complete, ErrorBlock error) = 0;
    // DayTacketsModel
    virtual void getDayTicketLiveRoomID(const QString &roomId, CompleteBlock complete, ErrorBlock error) = 0;
    // GiftSuccessModel; signed-in users only.
    virtual void doReceiveBiRoomID(const QString &roomId, const QString &giftId, CompleteBlock complete,
                                   ErrorBlock error) = 0;
    // raw; `type` "1" subscribe, "0" cancel; signed-in users only.
    virtual void doPraiseLiveRoomID(const QString &roomId, const QString &type, CompleteBlock complete,
                                    ErrorBlock error) = 0;
    // GiftSuccessModel, with the device proof; signed-in users only.
    virtual void doGiveGiftRoomID(const QString &roomId, const QString &giftId, CompleteBlock complete,
                                  ErrorBlock error) = 0;
    // raw
    virtual void doReportWithNote(const QString &note, CompleteBlock complete, ErrorBlock error) = 0;
    // raw; signed-in users only.
    virtual void doNoTalkWithRoomID(const QString &roomId, const QString &userId, const QString &type,
                                    CompleteBlock complete, ErrorBlock error) = 0;
};
