/*
 * Declares the live-room endpoint group: each LiveAPI call becomes one signed form POST through
 * BaseHttpAPI, whose constructor it inherits. Each call builds its own parameter map and hands its
 * callbacks to the base, which runs the envelope and model steps.
 */
#pragma once
#include "app/api/LiveAPI.h"

// The live-room requests over the signed POSTs of BaseHttpAPI.
class HttpLiveAPI : public BaseHttpAPI, public LiveAPI {
    Q_OBJECT
public:
    using BaseHttpAPI::BaseHttpAPI;

    void liveListWihtPageIndex(int pageIndex, CompleteBlock complete, ErrorBlock error) override;
    void liveListWihtPageIndexType(int pageIndex, const QString &type, CompleteBlock complete,
                                   ErrorBlock error) override;
    void getLiveRoomID(const QString &roomId, CompleteBlock complete, ErrorBlock error) override;
    void getDayTicketLiveRoomID(const QString &roomId, CompleteBlock complete, ErrorBlock error) override;
    // doReceiveBiRoomID, doPraiseLiveRoomID, doGiveGiftRoomID and doNoTalkWithRoomID require a
    // signed-in user: without one they report the token error and send nothing. The list, room,
    // rank and report calls send the token only when present.
    void doReceiveBiRoomID(const QString &roomId, const QString &giftId, CompleteBlock complete,
                           ErrorBlock error) override;
    void doPraiseLiveRoomID(const QString &roomId, const QString &type, CompleteBlock complete,
                            ErrorBlock error) override;
    void doGiveGiftRoomID(const QString &roomId, const QString &giftId, CompleteBlock complete,
                          ErrorBlock error) override;
    void doReportWithNote(const QString &note, CompleteBlock complete, ErrorBlock error) override;
    void doNoTalkWithRoomID(const QString &roomId, const QString &userId, const QString &type,
                            CompleteBlock complete, ErrorBlock error) override;

    // The gift request's proof of origin: lower-case MD5 of the configured 8-character prefix
    // followed by the device identifier.
    static QString deviceProof();
};
