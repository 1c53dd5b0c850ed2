#pragma once
#include <QString>

// The service's paths, parameter values and texts the API layer uses, in one place.
namespace api {

// Live-room endpoints: room lists, a single room, ranking, gifts, relations and muzzling, plus a
// game-suggestion page under settings.
inline const QString kPathLiveList = QStringLiteral("/mobile/live/list.html");
inline const QString kPathLiveListV2 = QStringLiteral("/mobile/live/listv2.html");
inline const QString kPathLive = QStringLiteral("/mobile/live/live.html");
inline const QString kPathTicketRank = QStringLiteral("/mobile/live/ticketRank.html");
inline const QString kPathGetBi = QStringLiteral("/mobile/live/getBi.html");
// A separate endpoint from kPathUserRelation, which sits under the user path.
inline const QString kPathLiveRelation = QStringLiteral("/mobile/live/relation.html");
inline const QString kPathGift = QStringLiteral("/mobile/live/gift.html");
inline const QString kPathGameSuggest = QStringLiteral("/mobile/settings/gamesuggest.html");
inline const QString kPathMuzzled = QStringLiteral("/mobile/user/muzzled.html");

// Home-screen endpoints, with a device page under settings.
inline const QString kPathIndex = QStringLiteral("/mobile/index/indexV2.html");
inline const QString kPathHotRoom = QStringLiteral("/mobile/index/hotRoom.html");
inline const QString kPathDevice = QStringLiteral("/mobile/settings/device.html");

// Game endpoints.
inline const QString kPathGameList = QStringLiteral("/mobile/game/list.html");
inline const QString kPathGameType = QStringLiteral("/mobile/game/type.html");
inline const QString kPathGameData = QStringLiteral("/mobile/game/data.html");

// Account endpoints under settings: registering, signing in, binding, password recovery, signing
// out and checking a token.
inline const QString kPathRegister = QStringLiteral("/mobile/settings/register.html");
inline const QString kPathLogin = QStringLiteral("/mobile/settings/login.html");
inline const QString kPathUserBand = QStringLiteral("/mobile/settings/userband.html");
inline const QString kPathFindPwd = QStringLiteral("/mobile/settings/findpwd.html");
inline const QString kPathLogout = QStringLiteral("/mobile/settings/logout.html");
inline const QString kPathMt = QStringLiteral("/mobile/settings/mt.html");
inline const QString kPathCheckToken = QStringLiteral("/mobile/settings/checkToken.html");
// User endpoints: profile, avatar, push setting, mobile binding, search, relations, history, the
// anchor application and its status, the delivery address and records.
inline const QString kPathMy = QStringLiteral("/mobile/user/my.html");
inline const QString kPathUserInfo = QStringLiteral("/mobile/user/info.html");
inline const QString kPathInfoSave = QStringLiteral("/mobile/user/infoSave.html");
inline const QString kPathInfoIco = QStringLiteral("/mobile/user/infoIco.html");
inline const QString kPathPush = QStringLiteral("/mobile/settings/push.html");
inline const QString kPathMobileBand = QStringLiteral("/mobile/user/mobileBand.html");
// Both search paths sit under the game path, not the user path.
inline const QString kPathSearch = QStringLiteral("/mobile/game/search.html");
inline const QString kPathDoSearch = QStringLiteral("/mobile/game/dosearch.html");
inline const QString kPathUserRelation = QStringLiteral("/mobile/user/relation.html");
inline const QString kPathHistory = QStringLiteral("/mobile/user/history.html");
inline const QString kPathBecomeAnchor = QStringLiteral("/mobile/user/becomeanchor.html");
inline const QString kPathBecomeAnchorSave = QStringLiteral("/mobile/user/becomeanchorsave.html");
inline const QString kPathAddress = QStringLiteral("/mobile/user/address.html");
inline const QString kPathSaveAddress = QStringLiteral("/mobile/user/saveAddress.html");
inline const QString kPathRecord = QStringLiteral("/mobile/user/record.html");
inline const QString kPathApplicationStatus = QStringLiteral("/mobile/user/applicationStatus.html");

// The share page of a room (link built by urlGetRequestSign).
inline const QString kPathShare = QStringLiteral("/mobile/settings/share.html");

// Texts of the reply envelope and the token rule.
inline const QString kDataFormatError = QStringLiteral("数据格式错误");
// addCurrentUserToken reports this text with AppErrorCodeNotToken when a request needs a token and
// no user is signed in.
inline const QString kNotTokenText = QStringLiteral("not token");

// The operating-system type every request names: "2".
inline const QString kOsType = QStringLiteral("2");

// Configuration key of the 8-character prefix of the gift request's device proof.
inline const QString kDeviceProofPrefixKey = QStringLiteral("deviceProofPrefix");

} // namespace api
