/*
 * Implements the live-room endpoint group: room lists, room details, the daily ticket rank,
 * collecting and giving gifts, praise, reports and muting. Each call builds a fresh parameter map,
 * applies the token rule and passes the map to one of BaseHttpAPI's signed form POSTs, together
 * with the model class its reply maps to. Gift giving also adds a device-derived proof from
 * deviceProof.
 */
#include "app/api/HttpLiveAPI.h"

#include "app/api/ApiConstants.h"
#include "app/api/Parameters.h"
#include "app/models/AccountModels.h"
#include "app/models/LiveModels.h"
#include "app/user/GuidTool.h"
#include "kit/QRVStringCategory.h"
#include "platform/core/Bundle.h"

using namespace api;

void HttpLiveAPI::liveListWihtPageIndex(int pageIndex, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setInteger(p, QStringLiteral("pageIndex"), pageIndex);
    // Optional token: the return value is ignored, so the list loads signed out and only gains
    // "token" when someone is signed in.
    addCurrentUserToken(&p, false, error);
    postModelArrayRequest(apiUrl(kPathLiveList), p, &ModelClass::of<LiveRoomInfoModel>(), std::move(complete),
                          std::move(error));
}

void HttpLiveAPI::liveListWihtPageIndexType(int pageIndex, const QString &type, CompleteBlock complete,
                                            ErrorBlock error)
{
    QVariantMap p;
    setInteger(p, QStringLiteral("pageIndex"), pageIndex);
    setGiven(p, QStringLiteral("type"), type);
    addCurrentUserToken(&p, false, error);
    // Unlike the plain list, the typed list comes back as one LiveAllModel rather than a list of
    // rooms.
    postModelRequest(apiUrl(kPathLiveListV2), p, &ModelClass::of<LiveAllModel>(), std::move(complete),
                     std::move(error));
}

void HttpLiveAPI::getLiveRoomID(const QString &roomId, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("id"), roomId);
    addCurrentUserToken(&p, false, error);
    postModelRequest(apiUrl(kPathLive), p, &ModelClass::of<LiveRoomModel>(), std::move(complete), std::move(error));
}

void HttpLiveAPI::getDayTicketLiveRoomID(const QString &roomId, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("roomId"), roomId);
    addCurrentUserToken(&p, false, error);
    postModelRequest(apiUrl(kPathTicketRank), p, &ModelClass::of<DayTacketsModel>(), std::move(complete),
                     std::move(error));
}

void HttpLiveAPI::doReceiveBiRoomID(const QString &roomId, const QString &giftId, CompleteBlock complete,
                                    ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("id"), roomId);
    setText(p, QStringLiteral("giftId"), giftId);
    // Collecting needs a signed-in user. If nobody is signed in, the error callback gets 1001 and
    // nothing is sent. The check runs before error is moved into the request, so the callback is
    // still there to call.
    if (!addCurrentUserToken(&p, true, error))
        return;
    postModelRequest(apiUrl(kPathGetBi), p, &ModelClass::of<GiftSuccessModel>(), std::move(complete),
                     std::move(error));
}

void HttpLiveAPI::doPraiseLiveRoomID(const QString &roomId, const QString &type, CompleteBlock complete,
                                     ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("id"), roomId);
    setText(p, QStringLiteral("type"), type);
    if (!addCurrentUserToken(&p, true, error))
        return;
    postRequest(apiUrl(kPathLiveRelation), p, std::move(complete), std::move(error));
}

void HttpLiveAPI::doGiveGiftRoomID(const QString &roomId, const QString &giftId, CompleteBlock complete,
                                   ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("id"), roomId);
    setText(p, QStringLiteral("giftId"), giftId);
    if (!addCurrentUserToken(&p, true, error))
        return;
    // The proof is added only after the token check passes, so it is never computed for a request
    // that is not sent. It enters the map before the POST signs it, so "sign" covers it too.
    setText(p, QStringLiteral("info"), deviceProof());
    postModelRequest(apiUrl(kPathGift), p, &ModelClass::of<GiftSuccessModel>(), std::move(complete),
                     std::move(error));
}

void HttpLiveAPI::doReportWithNote(const QString &note, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("note"), note);
    addCurrentUserToken(&p, false, error);
    // Same endpoint and fields as HttpMyAndUser::suggestWithNote.
    postRequest(apiUrl(kPathGameSuggest), p, std::move(complete), std::move(error));
}

void HttpLiveAPI::doNoTalkWithRoomID(const QString &roomId, const QString &userId, const QString &type,
                                     CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("roomId"), roomId);
    setText(p, QStringLiteral("userId"), userId);
    setText(p, QStringLiteral("type"), type);
    if (!addCurrentUserToken(&p, true, error))
        return;
    postRequest(apiUrl(kPathMuzzled), p, std::move(complete), std::move(error));
}

QString HttpLiveAPI::deviceProof()
{
    // Computed on every call and not cached, so a changed configuration value or device identifier
    // gives a new proof on the next gift.
    return QRVStringEncryptionCategory::MD5Hex(core::Bundle::value(kDeviceProofPrefixKey) + GuidTool::Guid());
}
