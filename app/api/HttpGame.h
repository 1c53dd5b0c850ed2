/*
 * Binds GameAPI's three calls to BaseHttpAPI's signed POSTs; it inherits the base constructor, so
 * it can be parented like any QObject and used through the GameAPI interface.
 */
#pragma once
#include "app/api/GameAPI.h"

// The game category requests.
class HttpGame : public BaseHttpAPI, public GameAPI {
    Q_OBJECT
public:
    using BaseHttpAPI::BaseHttpAPI;

    void gameWihtPageIndex(int pageIndex, CompleteBlock complete, ErrorBlock error) override;
    void getGamesWithType(const QString &type, const QString &show, CompleteBlock complete, ErrorBlock error) override;
    void getGameLiveRoomsWithGameId(const QString &gameId, const QString &banner, int pageIndex,
                                    CompleteBlock complete, ErrorBlock error) override;
};
