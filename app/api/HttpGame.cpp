/*
 * Implements the game endpoint group. Each call fills its parameters, adds the token only when
 * someone is signed in, and sends one signed form POST through BaseHttpAPI, naming the model class
 * its reply maps to.
 */
#include "app/api/HttpGame.h"

#include "app/api/ApiConstants.h"
#include "app/api/Parameters.h"
#include "app/models/LiveModels.h"

using namespace api;

void HttpGame::gameWihtPageIndex(int pageIndex, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setInteger(p, QStringLiteral("pageIndex"), pageIndex);
    // The result is ignored, so a signed-out user still gets the list; the request then simply
    // goes without "token".
    addCurrentUserToken(&p, false, error);
    postModelArrayRequest(apiUrl(kPathGameList), p, &ModelClass::of<GameListModel>(), std::move(complete),
                          std::move(error));
}

void HttpGame::getGamesWithType(const QString &type, const QString &show, CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("type"), type);
    setText(p, QStringLiteral("show"), show);
    addCurrentUserToken(&p, false, error);
    postModelRequest(apiUrl(kPathGameType), p, &ModelClass::of<LiveGameHomeModel>(), std::move(complete),
                     std::move(error));
}

void HttpGame::getGameLiveRoomsWithGameId(const QString &gameId, const QString &banner, int pageIndex,
                                          CompleteBlock complete, ErrorBlock error)
{
    QVariantMap p;
    setText(p, QStringLiteral("gameId"), gameId);
    setText(p, QStringLiteral("banner"), banner);
    setInteger(p, QStringLiteral("pageIndex"), pageIndex);
    addCurrentUserToken(&p, false, error);
    // The reply maps to one LiveGameRoomsModel per page, unlike gameWihtPageIndex, whose success
    // callback gets a QVariantList of GameListModel.
    postModelRequest(apiUrl(kPathGameData), p, &ModelClass::of<LiveGameRoomsModel>(), std::move(complete),
                     std::move(error));
}
