#pragma once
#include "app/api/BaseHttpAPI.h"

// The home page and the device check.
class HomeAPI {
public:
    virtual ~HomeAPI() = default;
    // HomePageModel
    virtual void homeWithComplete(CompleteBlock complete, ErrorBlock error) = 0;
    // [LiveRoomInfoModel]
    virtual void hotLiveListWithPageIndex(int pageIndex, CompleteBlock complete, ErrorBlock error) = 0;
    // raw (an object with "isRegister"); never carries the token.
    virtual void needAlertBoxWithDeviceId(const QString &deviceId, CompleteBlock complete, ErrorBlock error) = 0;
};
