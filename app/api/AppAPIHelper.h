#pragma once
#include "app/api/GameAPI.h"
#include "app/api/HomeAPI.h"
#include "app/api/LiveAPI.h"
#include "app/api/MyAndUserAPI.h"

#include <memory>

class HttpMyAndUser;
class HttpGame;
class HttpHome;
class HttpLiveAPI;

// The one entry to the service's API: holds the four endpoint groups for the whole run.
class AppAPIHelper {
public:
    static AppAPIHelper &shared();

    MyAndUserAPI *getMyAndUserAPI() const;
    GameAPI *getGameAPI() const;
    HomeAPI *getHomeAPI() const;
    LiveAPI *getLiveAPI() const;

private:
    AppAPIHelper();
    ~AppAPIHelper();
    AppAPIHelper(const AppAPIHelper &) = delete;
    AppAPIHelper &operator=(const AppAPIHelper &) = delete;

    std::unique_ptr<HttpMyAndUser> m_myAndUser;
    std::unique_ptr<HttpGame> m_game;
    std::unique_ptr<HttpHome> m_home;
    std::unique_ptr<HttpLiveAPI> m_live;
};
