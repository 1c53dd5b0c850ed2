// The endpoint groups against the local service, which recomputes every signature with its own
// code: what each operation sends (path, parameter names and values, files), the token rule on
// the wire, and the kind of result the screens receive.
#include "app/api/AppAPIHelper.h"
#include "app/api/HttpLiveAPI.h"
#include "app/api/ThirdLoginInfo.h"
#include "app/models/AccountModels.h"
#include "app/models/HomeModels.h"
#include "app/models/LiveModels.h"
#include "app/user/CurrentUserHelper.h"
#include "app/user/GuidTool.h"
#include "kit/QRVStringCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Keychain.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Decodes a UTF-8 literal, so the Chinese test texts compare as the intended characters.
QString u(const char *s) { return QString::fromUtf8(s); }

// A room id the local service knows: signed out, `getLiveRoomID` on it succeeds and returns this
// id.
const QString kRoom1 = QStringLiteral("4f9a1c2e7b3d4e5f8a9b0c1d2e3f4a5b");
// Used as the `giftId` in the gift rows.
const QString kShrimp = QStringLiteral("00000000000000000000000000000001");

// `done` is set by either callback and is what `call` waits on. `error` is left empty when the
// success callback ran.
struct Outcome {
    bool done = false;
    int completes = 0;
    QVariant value;
    std::optional<AppError> error;
};

// An 8×8 red image encoded as JPEG in memory. It is the file content for the uploads, which the
// service records with media type image/jpeg.
QByteArray jpeg()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

class PeerApi : public testsupport::ServiceSuite<> {
protected:
    // The key store is switched to memory and cleared, together with the current user and the
    // device guid. Every test therefore starts signed out with a fresh guid.
    void SetUp() override
    {
        ServiceSuite::SetUp();
        core::Keychain::useInMemoryStore(true);
        core::Keychain::resetForTests();
        CurrentUserHelper::resetForTests();
        GuidTool::resetForTests();
    }
    void TearDown() override { CurrentUserHelper::shared().logout(); }

    // The outcome lives in a `shared_ptr` captured by value. A callback that arrives after the
    // wait has given up still writes to a live object. `call` blocks until `done` or the 15000
    // limit.
    static Outcome call(const std::function<void(CompleteBlock, ErrorBlock)> &fn)
    {
        auto o = std::make_shared<Outcome>();
        fn(
            [o](const QVariant &v) {
                ++o->completes;
                o->value = v;
                o->done = true;
            },
            [o](const AppError &e) {
                o->error = e;
                o->done = true;
            });
        EXPECT_TRUE(testsupport::waitUntil([o] { return o->done; }, 15000));
        return *o;
    }

    // `resetRecord` empties the service's request log, and `recorded` returns every request logged
    // since then.
    static QJsonObject hook(const QString &path) { return service->testRoute(path); }
    static void resetRecord() { hook(QStringLiteral("/test/reset")); }
    static QJsonArray recorded() { return hook(QStringLiteral("/test/requests")).value(QStringLiteral("requests")).toArray(); }

    // Signs in through the service and keeps the user as the current one.
    static void signIn()
    {
        // The password is given as plain text and the third argument is "2". The reply must be a
        // user with a token.
        const Outcome o = call([](auto c, auto e) {
            AppAPIHelper::shared().getMyAndUserAPI()->loginUserName(u("13800000001"), u("velmora123"), u("2"), c, e);
        });
        ASSERT_FALSE(o.error) << o.error->message.toStdString();
        const auto user = core::unwrap<CurrentUserInfo>(o.value);
        ASSERT_TRUE(user);
        ASSERT_FALSE(user->token.isEmpty());
        // The user becomes the current one, so later calls that add a token take it from here.
        CurrentUserHelper::shared().login(nullptr, user);
    }

};

TEST_F(PeerApi, ServiceAcceptsTheSignatureOfOneIdAndOfChineseText)
{
    signIn();
    const QString token = CurrentUserHelper::shared().token();
    LiveAPI *live = AppAPIHelper::shared().getLiveAPI();

    // "id" = 42 as a number: the signature passes, the room does not exist.
    resetRecord();
    // The parameters are built by hand and signed through `postRequest` directly. A bare number is
    // then part of the signed text.
    Outcome o = call([](auto c, auto e) {
        QVariantMap p{{QStringLiteral("id"), 42}};
        ASSERT_TRUE(BaseHttpAPI::addCurrentUserToken(&p, true, e));
        static_cast<HttpLiveAPI *>(AppAPIHelper::shared().getLiveAPI())
            ->postRequest(BaseHttpAPI::apiUrl(QStringLiteral("/mobile/live/live.html")), p, c, e);
    });
    ASSERT_TRUE(o.error);
    // Code 0 with the room-not-found text. A signature refusal would carry a different text, so
    // the signature passed.
    EXPECT_EQ(*o.error, AppError(0, u("直播间不存在")));
    QJsonArray reqs = recorded();
    ASSERT_EQ(reqs.size(), 1);
    QJsonObject r = reqs.at(0).toObject();
    // The service records the names in the order they arrived, which is sorted. The signing step
    // adds appver, ostype, sign, timestamp, version and the token.
    EXPECT_EQ(r.value(QStringLiteral("paramOrder")).toArray(),
              QJsonArray({"appver", "id", "ostype", "sign", "timestamp", "token", "version"}));
    QJsonObject params = r.value(QStringLiteral("params")).toObject();
    // The number 42 reaches the service as the text "42".
    EXPECT_EQ(params.value(QStringLiteral("id")).toString(), QStringLiteral("42"));
    EXPECT_EQ(params.value(QStringLiteral("token")).toString(), token);
    EXPECT_EQ(params.value(QStringLiteral("timestamp")).toString(), QStringLiteral("1768471200"));

    // A value with a space and Chinese characters.
    resetRecord();
    // The note holds a space, Chinese characters and "&x=1". It must arrive as one decoded value,
    // with no stray `x` parameter split off.
    o = call([&](auto c, auto e) { live->doReportWithNote(u("画面 卡顿 lag&x=1"), c, e); });
    EXPECT_FALSE(o.error) << o.error->message.toStdString();
    reqs = recorded();
    ASSERT_EQ(reqs.size(), 1);
    params = reqs.at(0).toObject().value(QStringLiteral("params")).toObject();
    EXPECT_EQ(params.value(QStringLiteral("note")).toString(), u("画面 卡顿 lag&x=1"));
    EXPECT_FALSE(params.contains(QStringLiteral("x")));

    // A forged signature is refused, so the two above were really checked.
    o = call([](auto c, auto e) {
        // The post bypasses the signing step: a made-up sign "00", timestamp 1 and no token. The
        // service must answer with its signature refusal.
        net::HttpClient::shared().post(
            BaseHttpAPI::apiUrl(QStringLiteral("/mobile/live/live.html")),
            {{QStringLiteral("id"), kRoom1}, {QStringLiteral("timestamp"), 1}, {QStringLiteral("sign"), QStringLiteral("00")}},
            8.0, {QStringLiteral("text/html")}, nullptr, [c, e](const net::HttpResponse &r) { BaseHttpAPI::success(r, c, e); },
            [e](const net::Error &err) { e(AppError(err.code, err.message, err.domain)); });
    });
    ASSERT_TRUE(o.error);
    EXPECT_EQ(*o.error, AppError(0, u("签名错误")));
}

TEST_F(PeerApi, EveryOperationSendsItsPathAndParameters)
{
    AppAPIHelper &h = AppAPIHelper::shared();
    LiveAPI *live = h.getLiveAPI();
    HomeAPI *home = h.getHomeAPI();
    GameAPI *game = h.getGameAPI();
    MyAndUserAPI *my = h.getMyAndUserAPI();
    // The API pointers are taken before sign-in. The token is read per request, so the rows still
    // carry it.
    signIn();
    const QString guid = GuidTool::Guid();
    // Password fields are sent as the MD5 hex of the plain password, never as the plain text
    // itself.
    const QString md5Pass = QRVStringEncryptionCategory::MD5Hex(u("newpass1"));
    const QByteArray picture = jpeg();

    // Both `Must` and `Optional` expect the token on the wire, since the user is signed in here.
    // `Never` expects no token even then.
    enum class Token { Must, Optional, Never };
    enum class Result { Raw, Model, Models };
    struct Row {
        const char *name;
        std::function<void(CompleteBlock, ErrorBlock)> call;
        QString path;
        QVariantMap params; // expected values; a null QVariant accepts any value
        Token token;
        Result result;
        const QMetaObject *model = nullptr;
        bool mayRefuse = false; // the service refuses the made-up input (codes); the request still counts
        // Expected uploads, each written as "field:fileName", in the order sent. Rows without
        // uploads must send no files.
        QStringList files = {};
    };
    auto v = [](const char *s) { return QVariant(QString::fromUtf8(s)); };
    // Some rows send values that differ from the arguments: the sex argument "男" goes out as "1",
    // the third-login `openId` goes out as `id`, and the gift row expects
    // `HttpLiveAPI::deviceProof()` as `info`.
    const QList<Row> rows = {
        {"liveListWihtPageIndex", [&](auto c, auto e) { live->liveListWihtPageIndex(1, c, e); }, "/mobile/live/list.html",
         {{"pageIndex", v("1")}}, Token::Optional, Result::Models, &LiveRoomInfoModel::staticMetaObject},
        {"liveListWihtPageIndexType", [&](auto c, auto e) { live->liveListWihtPageIndexType(2, {}, c, e); },
         "/mobile/live/listv2.html", {{"pageIndex", v("2")}}, Token::Optional, Result::Model,
         &LiveAllModel::staticMetaObject},
        {"liveListWihtPageIndexType with type", [&](auto c, auto e) { live->liveListWihtPageIndexType(1, u("1"), c, e); },
         "/mobile/live/listv2.html", {{"pageIndex", v("1")}, {"type", v("1")}}, Token::Optional, Result::Model,
         &LiveAllModel::staticMetaObject},
        {"getLiveRoomID", [&](auto c, auto e) { live->getLiveRoomID(kRoom1, c, e); }, "/mobile/live/live.html",
         {{"id", kRoom1}}, Token::Optional, Result::Model, &LiveRoomModel::staticMetaObject},
        {"getDayTicketLiveRoomID", [&](auto c, auto e) { live->getDayTicketLiveRoomID(kRoom1, c, e); },
         "/mobile/live/ticketRank.html", {{"roomId", kRoom1}}, Token::Optional, Result::Model,
         &DayTacketsModel::staticMetaObject},
        {"doReceiveBiRoomID", [&](auto c, auto e) { live->doReceiveBiRoomID(kRoom1, kShrimp, c, e); },
         "/mobile/live/getBi.html", {{"id", kRoom1}, {"giftId", kShrimp}}, Token::Must, Result::Model,
         &GiftSuccessModel::staticMetaObject},
        {"doPraiseLiveRoomID", [&](auto c, auto e) { live->doPraiseLiveRoomID(kRoom1, u("0"), c, e); },
         "/mobile/live/relation.html", {{"id", kRoom1}, {"type", v("0")}}, Token::Must, Result::Raw},
        {"doGiveGiftRoomID", [&](auto c, auto e) { live->doGiveGiftRoomID(kRoom1, kShrimp, c, e); },
         "/mobile/live/gift.html", {{"id", kRoom1}, {"giftId", kShrimp}, {"info", HttpLiveAPI::deviceProof()}},
         Token::Must, Result::Model, &GiftSuccessModel::staticMetaObject},
        {"doReportWithNote", [&](auto c, auto e) { live->doReportWithNote(u("举报"), c, e); },
         "/mobile/settings/gamesuggest.html", {{"note", v("举报")}}, Token::Optional, Result::Raw},
        {"doNoTalkWithRoomID", [&](auto c, auto e) { live->doNoTalkWithRoomID(kRoom1, u("10002"), u("3"), c, e); },
         "/mobile/user/muzzled.html", {{"roomId", kRoom1}, {"userId", v("10002")}, {"type", v("3")}}, Token::Must,
         Result::Raw, nullptr, true},
        {"homeWithComplete", [&](auto c, auto e) { home->homeWithComplete(c, e); }, "/mobile/index/indexV2.html", {},
         Token::Optional, Result::Model, &HomePageModel::staticMetaObject},
        {"hotLiveListWithPageIndex", [&](auto c, auto e) { home->hotLiveListWithPageIndex(1, c, e); },
         "/mobile/index/hotRoom.html", {{"pageIndex", v("1")}}, Token::Optional, Result::Models,
         &LiveRoomInfoModel::staticMetaObject},
        {"needAlertBoxWithDeviceId", [&](auto c, auto e) { home->needAlertBoxWithDeviceId(guid, c, e); },
         "/mobile/settings/device.html", {{"deviceId", guid}}, Token::Never, Result::Raw},
        {"gameWihtPageIndex", [&](auto c, auto e) { game->gameWihtPageIndex(1, c, e); }, "/mobile/game/list.html",
         {{"pageIndex", v("1")}}, Token::Optional, Result::Models, &GameListModel::staticMetaObject},
        {"getGamesWithType", [&](auto c, auto e) { game->getGamesWithType(u(""), u("1"), c, e); },
         "/mobile/game/type.html", {{"type", v("")}, {"show", v("1")}}, Token::Optional, Result::Model,
         &LiveGameHomeModel::staticMetaObject},
        {"getGameLiveRoomsWithGameId", [&](auto c, auto e) { game->getGameLiveRoomsWithGameId(u("1"), u("1"), 1, c, e); },
         "/mobile/game/data.html", {{"gameId", v("1")}, {"banner", v("1")}, {"pageIndex", v("1")}}, Token::Optional,
         Result::Model, &LiveGameRoomsModel::staticMetaObject},
        {"registerUserName",
         [&](auto c, auto e) { my->registerUserName(u("13900000009"), u("newpass1"), u("000000"), c, e); },
         "/mobile/settings/register.html",
         {{"username", v("13900000009")}, {"pwd", md5Pass}, {"code", v("000000")}, {"deviceId", guid}, {"tokenId", v("")}},
         Token::Never, Result::Model, &CurrentUserInfo::staticMetaObject, true},
        {"thirdLogin",
         [&](auto c, auto e) {
             // The third-login row also expects `deviceId` as the guid and an empty `tokenId`,
             // sent alongside the profile fields.
             auto info = QSharedPointer<ThirdLoginInfo>::create();
             info->openId = u("wx-open-1");
             info->type = 1;
             info->nickname = u("微信用户");
             info->sex = u("1");
             info->icon = u("http://127.0.0.1/icon.png");
             my->thirdLogin(info, c, e);
         },
         "/mobile/settings/userband.html",
         {{"id", v("wx-open-1")}, {"type", v("1")}, {"nickname", v("微信用户")}, {"sex", v("1")}, {"deviceId", guid},
          {"tokenId", v("")}, {"icon", v("http://127.0.0.1/icon.png")}},
         Token::Never, Result::Model, &CurrentUserInfo::staticMetaObject},
        {"findPwdWithTelphone", [&](auto c, auto e) { my->findPwdWithTelphone(u("13800000002"), u("000000"), u("newpass1"), c, e); },
         "/mobile/settings/findpwd.html", {{"telphone", v("13800000002")}, {"code", v("000000")}, {"pwd", md5Pass}},
         Token::Never, Result::Raw, nullptr, true},
        {"sendPhoneVerifyCode", [&](auto c, auto e) { my->sendPhoneVerifyCode(u("13900000009"), 0, c, e); },
         "/mobile/settings/mt.html", {{"telphone", v("13900000009")}, {"type", v("0")}}, Token::Never, Result::Raw},
        {"checkTokenWithComplete", [&](auto c, auto e) { my->checkTokenWithComplete(c, e); },
         "/mobile/settings/checkToken.html", {{"tokenId", v("")}}, Token::Must, Result::Raw},
        {"suggestWithNote", [&](auto c, auto e) { my->suggestWithNote(u("建议"), c, e); },
         "/mobile/settings/gamesuggest.html", {{"note", v("建议")}}, Token::Optional, Result::Raw},
        {"getMyMain", [&](auto c, auto e) { my->getMyMain(c, e); }, "/mobile/user/my.html", {}, Token::Must,
         Result::Model, &MyPageUserInfoModel::staticMetaObject},
        {"modifyUser", [&](auto c, auto e) { my->modifyUser(c, e); }, "/mobile/user/info.html", {}, Token::Must,
         Result::Model, &ModifyInfoModel::staticMetaObject},
        {"saveInfoWithNickName", [&](auto c, auto e) { my->saveInfoWithNickName(QString(), QString(), u("男"), c, e); },
         "/mobile/user/infoSave.html", {{"nickName", v("")}, {"telphone", v("")}, {"sex", v("1")}}, Token::Must,
         Result::Raw, nullptr, true},
        {"uploadLogoWithImageData", [&](auto c, auto e) { my->uploadLogoWithImageData(picture, c, e); },
         "/mobile/user/infoIco.html", {}, Token::Must, Result::Raw, nullptr, false, {"filename:filename1.jpg"}},
        {"msgPustIsOpen", [&](auto c, auto e) { my->msgPustIsOpen(false, c, e); }, "/mobile/settings/push.html",
         {{"on", v("0")}}, Token::Must, Result::Raw},
        {"mobileBandWithTelphone", [&](auto c, auto e) { my->mobileBandWithTelphone(u("13900000008"), u("000000"), c, e); },
         "/mobile/user/mobileBand.html", {{"telphone", v("13900000008")}, {"code", v("000000")}}, Token::Must,
         Result::Raw, nullptr, true},
        {"searchByAll", [&](auto c, auto e) { my->searchByAll(c, e); }, "/mobile/game/search.html", {},
         Token::Optional, Result::Model, &SearchHotListModel::staticMetaObject},
        {"searchResultWithName", [&](auto c, auto e) { my->searchResultWithName(u("王者"), c, e); },
         "/mobile/game/dosearch.html", {{"name", v("王者")}}, Token::Optional, Result::Models,
         &LiveRoomInfoModel::staticMetaObject},
        {"relationWithComplete", [&](auto c, auto e) { my->relationWithComplete(c, e); }, "/mobile/user/relation.html",
         {}, Token::Must, Result::Models, &LiveRoomInfoModel::staticMetaObject},
        {"historyWithComplete", [&](auto c, auto e) { my->historyWithComplete(c, e); }, "/mobile/user/history.html",
         {}, Token::Must, Result::Models, &LiveRoomInfoModel::staticMetaObject},
        {"becomeanchorWithComplete", [&](auto c, auto e) { my->becomeanchorWithComplete(c, e); },
         "/mobile/user/becomeanchor.html", {}, Token::Must, Result::Model, &AnchorListModel::staticMetaObject},
        {"becomeanchorsaveWithRealname",
         [&](auto c, auto e) {
             // The three pictures go as files pic1–pic3 named "picN.jpg". The empty trailing
             // string adds no parameter, while the saveAddress row does send an empty `qq`.
             my->becomeanchorsaveWithRealname(u("张三"), u("11010519491231002X"), u("2030-01-01"),
                                              {{u("pic1"), picture}, {u("pic2"), picture}, {u("pic3"), picture}},
                                              u("夜间上分"), u("1"), QString(), c, e);
         },
         "/mobile/user/becomeanchorsave.html",
         {{"realname", v("张三")}, {"identitycard", v("11010519491231002X")}, {"expirationTime", v("2030-01-01")},
          {"roomName", v("夜间上分")}, {"gameId", v("1")}},
         Token::Must, Result::Raw, nullptr, true, {"pic1:pic1.jpg", "pic2:pic2.jpg", "pic3:pic3.jpg"}},
        {"addressWithComplete", [&](auto c, auto e) { my->addressWithComplete(c, e); }, "/mobile/user/address.html",
         {}, Token::Must, Result::Model, &AddressModel::staticMetaObject},
        {"saveAddressWithRealname",
         [&](auto c, auto e) { my->saveAddressWithRealname(u("李四"), u("北京市 1 号"), u("13800000001"), QString(), c, e); },
         "/mobile/user/saveAddress.html",
         {{"realname", v("李四")}, {"address", v("北京市 1 号")}, {"telphone", v("13800000001")}, {"qq", v("")}},
         Token::Must, Result::Raw, nullptr, true},
        {"winningRecordWithIndex", [&](auto c, auto e) { my->winningRecordWithIndex(1, c, e); },
         "/mobile/user/record.html", {{"pageIndex", v("1")}}, Token::Must, Result::Models,
         &WinningRecordModel::staticMetaObject},
        {"applicationStatusWithComplete", [&](auto c, auto e) { my->applicationStatusWithComplete(c, e); },
         "/mobile/user/applicationStatus.html", {}, Token::Must, Result::Model,
         &ApplicationStatusModel::staticMetaObject},
        // Last: it ends the sign-in on the service.
        {"logoutWithComplete", [&](auto c, auto e) { my->logoutWithComplete(c, e); }, "/mobile/settings/logout.html", {},
         Token::Must, Result::Raw},
    };
    const QString token = CurrentUserHelper::shared().token();
    // The names the signing step adds to every request, whatever the operation.
    const QStringList common{"appver", "ostype", "sign", "timestamp", "version"};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The log is cleared before each row, so exactly one logged request means the operation
        // sent one POST and no more.
        resetRecord();
        const Outcome o = call(row.call);
        const QJsonArray reqs = recorded();
        ASSERT_EQ(reqs.size(), 1);
        const QJsonObject r = reqs.at(0).toObject();
        EXPECT_EQ(r.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        EXPECT_EQ(r.value(QStringLiteral("path")).toString(), row.path);

        const QJsonObject params = r.value(QStringLiteral("params")).toObject();
        // The names must match exactly: a missing or extra parameter fails the row, not only a
        // wrong value.
        QStringList expectedNames = row.params.keys() + common;
        if (row.token != Token::Never)
            expectedNames << QStringLiteral("token");
        expectedNames.sort();
        QStringList names = params.keys();
        names.sort();
        EXPECT_EQ(names, expectedNames);
        for (auto it = row.params.cbegin(); it != row.params.cend(); ++it) {
            // A null expected value accepts whatever was sent, but the name must still be present.
            if (it.value().isValid()) {
                EXPECT_EQ(params.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
            }
        }
        if (row.token != Token::Never) {
            EXPECT_EQ(params.value(QStringLiteral("token")).toString(), token);
        }

        QStringList files;
        for (const QJsonValue &f : r.value(QStringLiteral("files")).toArray()) {
            const QJsonObject fo = f.toObject();
            files << fo.value(QStringLiteral("name")).toString() + QLatin1Char(':') + fo.value(QStringLiteral("fileName")).toString();
            // Every uploaded part must be labelled image/jpeg, whatever its field name.
            EXPECT_EQ(fo.value(QStringLiteral("mediaType")).toString(), QStringLiteral("image/jpeg"));
        }
        EXPECT_EQ(files, row.files);

        // Only rows marked `mayRefuse` may fail. Even then, the failure must be the service's own
        // refusal in the app domain, never a signature or parse error (1005).
        if (o.error) {
            // Only refusals of the service itself are expected, never a signature refusal.
            EXPECT_TRUE(row.mayRefuse) << o.error->code << " " << o.error->message.toStdString();
            EXPECT_EQ(o.error->domain, kAppErrorDomain);
            EXPECT_NE(o.error->message, u("签名错误"));
            EXPECT_NE(o.error->code, 1005);
            continue;
        }
        ASSERT_EQ(o.completes, 1);
        switch (row.result) {
        case Result::Raw:
            // A raw result must not arrive as a wrapped model object.
            EXPECT_FALSE(o.value.canConvert<QSharedPointer<QObject>>());
            break;
        case Result::Model: {
            const auto m = core::unwrap<QObject>(o.value);
            ASSERT_TRUE(m);
            // The model must be of exactly the row's class; a subclass or a different model would
            // fail.
            EXPECT_EQ(m->metaObject(), row.model);
            break;
        }
        case Result::Models:
            EXPECT_EQ(o.value.typeId(), QMetaType::QVariantList);
            for (const QVariant &e : o.value.toList()) {
                const auto m = core::unwrap<QObject>(e);
                ASSERT_TRUE(m);
                EXPECT_EQ(m->metaObject(), row.model);
            }
            break;
        }
    }
}

TEST_F(PeerApi, SignedOutRequestsGoWithoutTokenAndOptionalParametersStayOut)
{
    resetRecord();
    // Signed out, an operation with an optional token still goes out and returns the room.
    Outcome o = call([](auto c, auto e) { AppAPIHelper::shared().getLiveAPI()->getLiveRoomID(kRoom1, c, e); });
    ASSERT_FALSE(o.error);
    ASSERT_TRUE(core::unwrap<LiveRoomModel>(o.value));
    EXPECT_EQ(core::unwrap<LiveRoomModel>(o.value)->roomid, kRoom1);

    o = call([](auto c, auto e) { AppAPIHelper::shared().getLiveAPI()->doGiveGiftRoomID(kRoom1, kShrimp, c, e); });
    ASSERT_TRUE(o.error);
    // The gift needs a token. Without one it fails locally with 1001, and nothing is sent, so the
    // log holds only the first request.
    EXPECT_EQ(o.error->code, 1001);

    const QJsonArray reqs = recorded();
    ASSERT_EQ(reqs.size(), 1); // the gift went nowhere
    const QJsonObject params = reqs.at(0).toObject().value(QStringLiteral("params")).toObject();
    // The signed-out room request carried no token parameter at all, not even an empty one.
    EXPECT_FALSE(params.contains(QStringLiteral("token")));
}

} // namespace
