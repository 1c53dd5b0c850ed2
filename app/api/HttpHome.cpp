/*
 * Implements the home endpoint group. The home page and hot list send the token only when present,
 * while the device check sends just deviceId; all three are signed form POSTs through BaseHttpAPI.
 */
#include "app/api/HttpHome.h"

#include "app/api/ApiConstants.h"
#include "app/api/Parameters.h"
#include "app/models/HomeModels.h"
#include "app/models/LiveModels.h"

using namespace api;

void HttpHome::homeWithComplete(CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    addCurrentUserToken(&p, false, error);
    postModelRequest(apiUrl(kPathIndex), p, &ModelClass::of<HomePageModel>(), std::move(complete), std::move(error));
}

void HttpHome::hotLiveListWithPageIndex(int pageIndex, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setInteger(p, QStringLiteral("pageIndex"), pageIndex);
    addCurrentUserToken(&p, false, error);
    postModelArrayRequest(apiUrl(kPathHotRoom), p, &ModelClass::of<LiveRoomInfoModel>(), std::move(complete),
                          std::move(error));
}

void HttpHome::needAlertBoxWithDeviceId(const QString &deviceId, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("deviceId"), deviceId);
    // postRequest hands the envelope's "data" to complete unmapped, so the caller reads its fields
    // itself.
    postRequest(apiUrl(kPathDevice), p, std::move(complete), std::move(error));
}
