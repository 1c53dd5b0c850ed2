/*
 * Binds HomeAPI's three calls to BaseHttpAPI's signed POSTs; it inherits the base constructor and
 * keeps no fields, so each call stands alone.
 */
#pragma once
#include "app/api/HomeAPI.h"

// The home page requests and the device check.
class HttpHome : public BaseHttpAPI, public HomeAPI {
    Q_OBJECT
public:
    using BaseHttpAPI::BaseHttpAPI;

    void homeWithComplete(CompleteBlock complete, ErrorBlock error) override;
    void hotLiveListWithPageIndex(int pageIndex, CompleteBlock complete, ErrorBlock error) override;
    void needAlertBoxWithDeviceId(const QString &deviceId, CompleteBlock complete, ErrorBlock error) override;
};
