#pragma once
#include "app/api/BaseHttpAPI.h"

// The game categories and their rooms.
class GameAPI {
public:
    virtual ~GameAPI() = default;
    // [GameListModel]
    virtual void gameWihtPageIndex(int pageIndex, CompleteBlock complete, ErrorBlock error) = 0;
    // LiveGameHomeModel; `type` a category id or "", `show` "1" or "0".
    virtual void getGamesWithType(const QString &type, const QString &show, CompleteBlock complete,
                                  ErrorBlock error) = 0;
    // LiveGameRoomsModel
    virtual void getGameLiveRoomsWithGameId(const QString &gameId, const QString &banner, int pageIndex,
                                            CompleteBlock complete, ErrorBlock error) = 0;
};
