/*
 * Builds the single AppAPIHelper on first use. It creates one concrete HTTP object for each of the
 * four API groups and hands each one out as its interface type. Only the constructor sets these
 * members.
 */
#include "app/api/AppAPIHelper.h"

#include "app/api/HttpGame.h"
#include "app/api/HttpHome.h"
#include "app/api/HttpLiveAPI.h"
#include "app/api/HttpMyAndUser.h"

AppAPIHelper &AppAPIHelper::shared()
{
    static AppAPIHelper *instance = new AppAPIHelper; // lives for the whole run
    return *instance;
}

AppAPIHelper::AppAPIHelper()
    : m_myAndUser(std::make_unique<HttpMyAndUser>()),
      m_game(std::make_unique<HttpGame>()),
      m_home(std::make_unique<HttpHome>()),
      m_live(std::make_unique<HttpLiveAPI>())
{
}

AppAPIHelper::~AppAPIHelper() = default;

MyAndUserAPI *AppAPIHelper::getMyAndUserAPI() const { return m_myAndUser.get(); }
GameAPI *AppAPIHelper::getGameAPI() const { return m_game.get(); }
HomeAPI *AppAPIHelper::getHomeAPI() const { return m_home.get(); }
LiveAPI *AppAPIHelper::getLiveAPI() const { return m_live.get(); }
