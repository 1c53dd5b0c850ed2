// The local service's endpoints as the client meets them: every API path answers a signed
// request with data whose leaves are all text, token-required paths refuse a missing token, and
// the account, gift and upload flows keep their state.
#include "platform/net/HttpClient.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include "tests/tools/devservice/TestSigning.h"

#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Ids the service's fixture knows: the room most requests below address, and three gift ids passed
// on unchanged as giftId.
const QString kRoom1 = QStringLiteral("4f9a1c2e7b3d4e5f8a9b0c1d2e3f4a5b");
const QString kShrimp = QStringLiteral("00000000000000000000000000000001");
const QString kFlower = QStringLiteral("00000000000000000000000000000002");
const QString kTicket = QStringLiteral("00000000000000000000000000000004");
// Seed accounts of the fixture: 13800000001 / velmora123 and 13800000002 / tide2026.
const QString kPhone1 = QStringLiteral("13800000001");
const QString kPhone2 = QStringLiteral("13800000002");

using testsigning::md5Hex;
using testsigning::signFor;

// Encodes a 64x48 picture of one colour as JPEG bytes in memory. Different colours give different
// bytes, so the three application pictures differ, and the avatar read back can be compared byte
// for byte with the one sent.
QByteArray jpeg(const QColor &color)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named explicitly because a QBuffer has no file name to infer it from.
    image.save(&buffer, "JPG");
    return bytes;
}

// True when every leaf is a JSON string (arrays and objects may nest).
bool allText(const QJsonValue &v, QString *where, const QString &path = QStringLiteral("data"))
{
    // A string ends the recursion as a success. Arrays and objects recurse, extending `path`: an
    // online count sent as a number in the first room gives "data.rooms[0].online".
    if (v.isString())
        return true;
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!allText(a.at(i), where, path + QStringLiteral("[%1]").arg(i)))
                return false;
        }
        return true;
    }
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!allText(it.value(), where, path + QLatin1Char('.') + it.key()))
                return false;
        }
        return true;
    }
    *where = path;
    return false;
}

// Every test gets its own DevService, with its own temporary folder and port, started by SetUp.
// The state tests and stream tests below reuse post, login and the reply helpers with different
// start-up arguments.
class PeerDevServiceApi : public testing::Test {
protected:
    // An ASSERT in SetUp returns from SetUp and leaves the test body unrun, with the service's own
    // error text printed.
    void SetUp() override { ASSERT_TRUE(service.start()) << service.error().toStdString(); }

    // `params` is taken by value, so the fields added here never reach the caller's map. Token is
    // added only when non-empty, so passing an empty token sends no token key at all. The service
    // answers that case with 0 rather than the -2 of an unknown token.
    QJsonObject post(const QString &path, QVariantMap params, const QString &token = {},
                     const QList<net::FilePart> &files = {})
    {
        const QString url = service.baseUrl() + path;
        if (!token.isEmpty())
            params.insert(QStringLiteral("token"), token);
        params.insert(QStringLiteral("ostype"), QStringLiteral("2"));
        params.insert(QStringLiteral("version"), QStringLiteral("1.0.0"));
        params.insert(QStringLiteral("appver"), QStringLiteral("1.0.0"));
        // The same instant as testsupport::kManualEpoch, the fixed manual time every test starts
        // from.
        params.insert(QStringLiteral("timestamp"), qint64(1768471200));
        // The signature is computed from the URL and the map as it stands at this point, so it
        // must be inserted last; a key added after it would not be covered.
        params.insert(QStringLiteral("sign"), signFor(url, params));
        QJsonObject out;
        bool done = false;
        // Both callbacks only set locals captured by reference. waitUntil turns the event loop
        // until one of them runs.
        auto ok = [&](const net::HttpResponse &r) {
            out = r.json.toObject();
            done = true;
        };
        // On a transport error `out` stays empty, so status() reads -99 and data() reads an empty
        // object.
        auto err = [&](const net::Error &) { done = true; };
        const QSet<QString> html{QStringLiteral("text/html")};
        // Requests without files go as a plain form with a limit of 8.0. Uploads go multipart with
        // 60.0, since they carry picture bytes.
        if (files.isEmpty())
            net::HttpClient::shared().post(url, params, 8.0, html, nullptr, ok, err);
        else
            net::HttpClient::shared().postMultipart(url, params, files, 60.0, html, nullptr, ok, err);
        // A reply that never comes records a failure naming the path and returns an empty object,
        // instead of hanging the test.
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; })) << path.toStdString();
        return out;
    }

    // -99 when the reply has no status (empty or failed), a value distinct from the 1, 0 and -2
    // the service answers.
    static int status(const QJsonObject &reply) { return reply.value(QStringLiteral("status")).toInt(-99); }
    // Empty when "data" is missing or is not an object, for example an array.
    static QJsonObject data(const QJsonObject &reply) { return reply.value(QStringLiteral("data")).toObject(); }
    static QString text(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

    // Sends the hex MD5 of the password, never the password itself. Answers the token only on
    // status 1, so a refused sign-in reads as an empty string, which the tests check with
    // isEmpty().
    QString login(const QString &phone, const QString &password, const QString &device = QStringLiteral("device-a"))
    {
        const QJsonObject r = post(QStringLiteral("/mobile/settings/login.html"),
                                   {{QStringLiteral("username"), phone},
                                    {QStringLiteral("pwd"), md5Hex(password)},
                                    {QStringLiteral("deviceId"), device},
                                    {QStringLiteral("tokenId"), QString()}});
        // A status-1 reply without a token also reads as empty here.
        return status(r) == 1 ? text(data(r), "token") : QString();
    }

    // The last code the service logged for the phone (shown with its middle hidden).
    QString loggedCode(const QString &phone)
    {
        // The log masks the phone's middle digits: for 13800000002 the line reads "verification
        // code 123456 for 138****0002". The asterisks are escaped for the regular expression.
        // Phone numbers here are digits only, so they need no escaping.
        const QRegularExpression re(QStringLiteral("verification code (\\d{6}) for %1").arg(phone.left(3) + QStringLiteral("\\*\\*\\*\\*") + phone.right(4)));
        QString code;
        // Keeps the last match, so after a second request for the same phone the newer code is
        // used. Answers empty when the log holds none.
        auto it = re.globalMatch(service.log());
        while (it.hasNext())
            code = it.next().captured(1);
        return code;
    }

    // One instance per test; stop() and start() on it keep the same folder, which the state tests
    // rely on.
    testsupport::DevService service;
};

// One table covers every /mobile/ path. Its order matters: edits come before the reads at the end,
// and logout comes last, because every later case is posted with the table's token.
TEST_F(PeerDevServiceApi, EveryPathAnswersTextDataAndTokenPathsRefuseWithoutOne)
{
    const QString token = login(kPhone1, QStringLiteral("velmora123"));
    ASSERT_FALSE(token.isEmpty());
    // Gift proof: the hex MD5 of a fixed prefix followed by the device the token signed in with
    // ("device-a", login's default).
    const QString proof = md5Hex(QStringLiteral("TdmkLivedevice-a"));
    // The avatar goes as the single part named "filename". The application sends three parts, pic1
    // to pic3, each a different colour.
    const QList<net::FilePart> avatar{{QStringLiteral("filename"), QStringLiteral("filename1.jpg"), QStringLiteral("image/jpeg"), jpeg(Qt::red)}};
    const QList<net::FilePart> pics{{QStringLiteral("pic1"), QStringLiteral("pic1.jpg"), QStringLiteral("image/jpeg"), jpeg(Qt::red)},
                                    {QStringLiteral("pic2"), QStringLiteral("pic2.jpg"), QStringLiteral("image/jpeg"), jpeg(Qt::green)},
                                    {QStringLiteral("pic3"), QStringLiteral("pic3.jpg"), QStringLiteral("image/jpeg"), jpeg(Qt::blue)}};
    // Any checks only the status and that every leaf is text; its key list stays empty.
    enum Shape { Object, Array, Any };
    // A table of cases: path without the /mobile/ prefix, the parameters, whether a token is
    // needed, the expected shape, the keys to find, and files for multipart uploads.
    const struct Case {
        const char *path;
        QVariantMap params;
        bool tokenRequired;
        Shape shape;
        QStringList keys; // of the object, or of the first element of the array
        // Defaulted, so most rows leave files out and go as plain forms.
        QList<net::FilePart> files = {};
    } cases[] = {
        {"live/list.html", {{"pageIndex", 1}}, false, Array, {"id", "img", "name", "number", "nickName", "gameName", "online", "headImg"}},
        {"live/listv2.html", {{"pageIndex", 1}}, false, Object, {"types", "rooms"}},
        {"live/live.html", {{"id", kRoom1}}, false, Object,
         {"id", "img", "name", "number", "nickName", "gameName", "online", "imUrl", "imPort", "imRoom", "imConference", "intro",
          "icon", "bi", "isAnchor", "isRelation", "rtmp", "rtmpHd", "rtmpSd", "relation", "time", "baseNumber",
          "multipleNumber", "flowerStock", "flowerTime", "maxNumber", "isGet", "ticketNum", "uIdentity", "isGag", "isQBi"}},
        {"live/ticketRank.html", {{"roomId", kRoom1}}, false, Object, {"roomId", "ticketNum", "rank", "balance"}},
        {"live/getBi.html", {{"id", kRoom1}, {"giftId", kShrimp}}, true, Object, {"bi", "biSum", "giftId", "status", "msg"}},
        {"live/relation.html", {{"id", kRoom1}, {"type", "0"}}, true, Any, {}},
        {"live/gift.html", {{"id", kRoom1}, {"giftId", kFlower}, {"info", proof}}, true, Object, {"bi", "biSum", "giftId", "status", "msg"}},
        {"settings/gamesuggest.html", {{"note", "直播间内容违规"}}, false, Any, {}},
        {"user/muzzled.html", {{"roomId", kRoom1}, {"userId", "10002"}, {"type", "3"}}, true, Any, {}},
        {"index/indexV2.html", {}, false, Object, {"banner", "rooms1", "rooms2", "isRegister", "games"}},
        {"index/hotRoom.html", {{"pageIndex", 1}}, false, Array, {"id", "img", "name", "online"}},
        {"settings/device.html", {{"deviceId", "device-a"}}, false, Object, {"isRegister"}},
        {"game/list.html", {{"pageIndex", 1}}, false, Array, {"id", "name", "rooms"}},
        {"game/type.html", {{"type", ""}, {"show", "1"}}, false, Object, {"types", "games"}},
        {"game/data.html", {{"gameId", "1"}, {"banner", "1"}, {"pageIndex", 1}}, false, Object, {"rooms", "banners"}},
        {"settings/checkToken.html", {{"tokenId", ""}}, true, Any, {}},
        {"user/my.html", {}, true, Object, {"nickName", "bi", "icon", "relation", "applyStatus", "idInt"}},
        {"user/info.html", {}, true, Object, {"icon", "nickName", "telphone", "sex"}},
        {"user/infoSave.html", {{"nickName", "新名字"}, {"telphone", ""}, {"sex", "2"}}, true, Any, {}},
        {"user/infoIco.html", {}, true, Object, {"icon"}, avatar},
        {"settings/push.html", {{"on", "0"}}, true, Any, {}},
        {"user/mobileBand.html", {{"telphone", "13900000009"}, {"code", "000000"}}, true, Any, {}},
        {"game/search.html", {}, false, Object, {"hot"}},
        {"game/dosearch.html", {{"name", "王者"}}, false, Array, {"id", "name"}},
        {"user/relation.html", {}, true, Array, {"id", "name"}},
        {"user/history.html", {}, true, Array, {"id", "name"}},
        {"user/becomeanchor.html", {}, true, Object,
         {"telphone", "status", "remark", "realname", "identitycard", "expirationTime", "pic1", "pic2", "pic3", "roomName",
          "gameId", "notice", "gameList", "gameName"}},
        {"user/becomeanchorsave.html",
         {{"realname", "潮汐"}, {"identitycard", "11010519900307123X"}, {"expirationTime", "2031-05-01"},
          {"roomName", "潮汐的房间"}, {"gameId", "1"}},
         true, Any, {}, pics},
        {"user/applicationStatus.html", {}, true, Object, {"iosUrl", "info", "authDate", "status", "realname", "identitycard"}},
        {"user/address.html", {}, true, Object, {"realname", "address", "telphone", "qq"}},
        {"user/saveAddress.html", {{"realname", ""}, {"address", ""}, {"telphone", ""}, {"qq", "10001"}}, true, Any, {}},
        {"user/record.html", {{"pageIndex", 1}}, true, Array, {"date", "title", "status", "id", "type", "statusM"}},
        {"settings/logout.html", {}, true, Any, {}},
    };
    // An ASSERT below ends the whole test at the first failing path, so later rows do not run.
    for (const Case &c : cases) {
        const QString path = QStringLiteral("/mobile/") + QLatin1String(c.path);
        // Every failure inside this iteration is reported with the row's path.
        SCOPED_TRACE(c.path);
        // Token paths are first posted with no token key and the same files. They must refuse, not
        // with status 1, and give a reason in "failed".
        if (c.tokenRequired) {
            const QJsonObject refused = post(path, c.params, {}, c.files);
            EXPECT_NE(status(refused), 1);
            EXPECT_FALSE(text(refused, "failed").isEmpty());
        }
        // The refusal check above still applies to this path.
        if (path.endsWith(QLatin1String("mobileBand.html")))
            continue; // needs a code: the registration flow covers it
        // Unlike the refusal above, this call carries the token, so status 1 is required.
        const QJsonObject reply = post(path, c.params, token, c.files);
        ASSERT_EQ(status(reply), 1) << text(reply, "failed").toStdString();
        const QJsonValue d = reply.value(QStringLiteral("data"));
        QString where;
        EXPECT_TRUE(allText(d, &where)) << "not text at " << where.toStdString();
        // Stays empty for Any, whose key list is empty too, so the key loop then checks nothing.
        QJsonObject sample;
        if (c.shape == Object) {
            ASSERT_TRUE(d.isObject());
            sample = d.toObject();
        } else if (c.shape == Array) {
            ASSERT_TRUE(d.isArray());
            // first() needs an element, and allText passes an empty array.
            ASSERT_FALSE(d.toArray().isEmpty());
            sample = d.toArray().first().toObject();
        }
        // Keys are only checked for presence; their values were already checked to be text.
        for (const QString &key : c.keys)
            EXPECT_TRUE(sample.contains(key)) << key.toStdString();
    }

    // What the table changed reads back, and the signed-out token is gone.
    const QString again = login(kPhone1, QStringLiteral("velmora123"));
    // `again`: logout ended the table's token, so a fresh sign-in reads back what infoSave,
    // becomeanchorsave and saveAddress stored.
    const QJsonObject info = data(post(QStringLiteral("/mobile/user/info.html"), {}, again));
    // The nickname and sex written by the infoSave row.
    EXPECT_EQ(text(info, "nickName"), QStringLiteral("新名字"));
    EXPECT_EQ(text(info, "sex"), QStringLiteral("2"));
    // The applyStatus my.html reports after the becomeanchorsave row sent its application.
    EXPECT_EQ(text(data(post(QStringLiteral("/mobile/user/my.html"), {}, again)), "applyStatus"), QStringLiteral("0"));
    // A record list shorter than two leaves at() undefined, and text() then reads empty, so a
    // missing entry fails the comparison instead of crashing.
    const QJsonArray prizes = post(QStringLiteral("/mobile/user/record.html"), {{QStringLiteral("pageIndex"), 1}}, again)
                                  .value(QStringLiteral("data")).toArray();
    EXPECT_EQ(text(prizes.at(0).toObject(), "statusM"), QStringLiteral("1")) << "the QQ prize was claimed";
    EXPECT_EQ(text(prizes.at(1).toObject(), "statusM"), QStringLiteral("0")) << "the postal prize waits for an address";
}

// The delivery data is stored as sent, empty values included, so a client that sends a wipe
// is seen wiping; a field left out keeps what is stored.
TEST_F(PeerDevServiceApi, SavedAddressIsStoredAsSent)
{
    // kPhone2 has a stored delivery address in the fixture, including a real name.
    const QString token = login(kPhone2, QStringLiteral("tide2026"));
    ASSERT_FALSE(token.isEmpty());
    const QString save = QStringLiteral("/mobile/user/saveAddress.html");
    const QString read = QStringLiteral("/mobile/user/address.html");
    // Only qq is sent, so realname, address and telphone are left out and must keep their stored
    // values.
    ASSERT_EQ(status(post(save, {{QStringLiteral("qq"), QStringLiteral("10001")}}, token)), 1);
    QJsonObject stored = data(post(read, {}, token));
    EXPECT_EQ(text(stored, "realname"), QStringLiteral("林北岸")) << "a field left out is kept";
    EXPECT_EQ(text(stored, "qq"), QStringLiteral("10001"));

    // QString() values are sent as empty fields, unlike left-out keys, and must wipe what was
    // stored.
    ASSERT_EQ(status(post(save, {{QStringLiteral("realname"), QString()}, {QStringLiteral("address"), QString()},
                                 {QStringLiteral("telphone"), QString()}, {QStringLiteral("qq"), QStringLiteral("10002")}},
                          token)),
              1);
    stored = data(post(read, {}, token));
    EXPECT_EQ(text(stored, "realname"), QString());
    EXPECT_EQ(text(stored, "address"), QString());
    EXPECT_EQ(text(stored, "telphone"), QString());
    EXPECT_EQ(text(stored, "qq"), QStringLiteral("10002"));
}

// Identity numbers of 18 characters or the older 15 pass, as in the client's check.
TEST_F(PeerDevServiceApi, AnchorApplicationTakesFifteenAndEighteenCharacterIdentityNumbers)
{
    const QString token = login(kPhone2, QStringLiteral("tide2026")); // a rejected application to send again
    ASSERT_FALSE(token.isEmpty());
    const QString save = QStringLiteral("/mobile/user/becomeanchorsave.html");
    const QList<net::FilePart> pics{{QStringLiteral("pic1"), QStringLiteral("pic1.jpg"), QStringLiteral("image/jpeg"), jpeg(Qt::red)},
                                    {QStringLiteral("pic2"), QStringLiteral("pic2.jpg"), QStringLiteral("image/jpeg"), jpeg(Qt::green)},
                                    {QStringLiteral("pic3"), QStringLiteral("pic3.jpg"), QStringLiteral("image/jpeg"), jpeg(Qt::blue)}};
    // Sixteen characters, neither 15 nor 18: refused, even though the three pictures are sent, so
    // the number alone decides.
    EXPECT_NE(status(post(save, {{QStringLiteral("identitycard"), QStringLiteral("1101059003071234")}}, token, pics)), 1);
    // Fifteen characters, ending in a lowercase x.
    const QJsonObject reply = post(save, {{QStringLiteral("identitycard"), QStringLiteral("11010590030712x")}}, token, pics);
    ASSERT_EQ(status(reply), 1) << text(reply, "failed").toStdString();
    const QJsonObject form = data(post(QStringLiteral("/mobile/user/becomeanchor.html"), {}, token));
    // Read back with the final letter in upper case.
    EXPECT_EQ(text(form, "identitycard"), QStringLiteral("11010590030712X"));
}

TEST_F(PeerDevServiceApi, RoomRecordCarriesTheChatAndStreamsItWasGiven)
{
    // SetUp started the service without these options; it is restarted with them on the same
    // DevService.
    service.stop();
    ASSERT_TRUE(service.start({QStringLiteral("--chat-host"), QStringLiteral("chat.test"), QStringLiteral("--chat-port"),
                               QStringLiteral("25222"), QStringLiteral("--rtmp-base"), QStringLiteral("rtmp://127.0.0.1:21935/live")}));
    // No token: the room record is open to anyone.
    const QJsonObject room = data(post(QStringLiteral("/mobile/live/live.html"), {{QStringLiteral("id"), kRoom1}}));
    EXPECT_EQ(text(room, "imUrl"), QStringLiteral("chat.test"));
    EXPECT_EQ(text(room, "imPort"), QStringLiteral("25222"));
    // The conference host is "conference." followed by the chat host given.
    EXPECT_EQ(text(room, "imConference"), QStringLiteral("conference.chat.test"));
    EXPECT_EQ(text(room, "imRoom"), QStringLiteral("room1"));
    // Each stream address is the rtmp base, a slash and imRoom; the HD and SD variants add "_hd"
    // and "_sd". The ports given are only echoed back; nothing in this test connects to them.
    EXPECT_EQ(text(room, "rtmp"), QStringLiteral("rtmp://127.0.0.1:21935/live/room1"));
    EXPECT_EQ(text(room, "rtmpHd"), QStringLiteral("rtmp://127.0.0.1:21935/live/room1_hd"));
    EXPECT_EQ(text(room, "rtmpSd"), QStringLiteral("rtmp://127.0.0.1:21935/live/room1_sd"));
    // The cover address follows the base URL, so it carries the port the service took at start-up.
    EXPECT_TRUE(text(room, "img").startsWith(service.baseUrl() + QStringLiteral("/static/covers/")));
}

TEST_F(PeerDevServiceApi, SignInChecksThePasswordAndANewerSignInMakesTheOlderTokenStale)
{
    // A wrong password and an unknown phone both give no token.
    EXPECT_TRUE(login(kPhone1, QStringLiteral("wrong-password")).isEmpty());
    EXPECT_TRUE(login(QStringLiteral("13811112222"), QStringLiteral("velmora123")).isEmpty());
    const QString first = login(kPhone1, QStringLiteral("velmora123"));
    ASSERT_FALSE(first.isEmpty());
    // checkToken takes the token from the fields post() adds; the tokenId field goes empty.
    EXPECT_EQ(status(post(QStringLiteral("/mobile/settings/checkToken.html"), {{QStringLiteral("tokenId"), QString()}}, first)), 1);

    // The same account signed in from a second device gets a new token, and the first one turns
    // stale.
    const QString second = login(kPhone1, QStringLiteral("velmora123"), QStringLiteral("device-b"));
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    const QJsonObject stale = post(QStringLiteral("/mobile/settings/checkToken.html"), {{QStringLiteral("tokenId"), QString()}}, first);
    // A stale token answers -2 with a reason. A request without any token answers 0 (below).
    EXPECT_EQ(status(stale), -2);
    EXPECT_FALSE(text(stale, "failed").isEmpty());
    EXPECT_EQ(status(post(QStringLiteral("/mobile/user/my.html"), {}, first)), -2);
    EXPECT_EQ(status(post(QStringLiteral("/mobile/settings/checkToken.html"), {{QStringLiteral("tokenId"), QString()}}, second)), 1);

    // Another account's sign-in leaves this one alone. A token never issued (a sign-in kept from
    // before a restart) and one signed out are lost sign-ins too (-2); no token is "please sign in".
    EXPECT_FALSE(login(kPhone2, QStringLiteral("tide2026")).isEmpty());
    // Signing in kPhone2 does not touch kPhone1's current token.
    EXPECT_EQ(status(post(QStringLiteral("/mobile/user/my.html"), {}, second)), 1);
    // A token the service never issued counts as a lost sign-in too.
    EXPECT_EQ(status(post(QStringLiteral("/mobile/user/my.html"), {}, QStringLiteral("0123456789abcdef"))), -2);
    // An empty token makes post() send no token key at all.
    EXPECT_EQ(status(post(QStringLiteral("/mobile/user/my.html"), {}, QString())), 0);
    const QString third = login(kPhone2, QStringLiteral("tide2026"));
    // After logout the same token answers -2, like a replaced one.
    ASSERT_EQ(status(post(QStringLiteral("/mobile/settings/logout.html"), {}, third)), 1);
    EXPECT_EQ(status(post(QStringLiteral("/mobile/user/my.html"), {}, third)), -2);

    // Outside accounts: the same open id signs in to the same account.
    const QVariantMap wx{{QStringLiteral("id"), QStringLiteral("wx-open-1")}, {QStringLiteral("type"), 1},
                         {QStringLiteral("nickname"), QStringLiteral("微信用户")}, {QStringLiteral("sex"), QStringLiteral("1")},
                         {QStringLiteral("deviceId"), QStringLiteral("d")}, {QStringLiteral("tokenId"), QString()},
                         {QStringLiteral("icon"), QStringLiteral("javascript:alert(1)")}};
    // Two sign-ins with one open id must land on one account (same uid).
    const QJsonObject a = data(post(QStringLiteral("/mobile/settings/userband.html"), wx));
    const QJsonObject b = data(post(QStringLiteral("/mobile/settings/userband.html"), wx));
    EXPECT_EQ(text(a, "nickName"), QStringLiteral("微信用户"));
    EXPECT_EQ(text(a, "uid"), text(b, "uid"));
    // The icon sent is not a web address; the one answered lies on the service's own loopback
    // host.
    EXPECT_TRUE(text(a, "icon").startsWith(QLatin1String("http://127.0.0.1"))) << "only web addresses are kept as avatars";
}

TEST_F(PeerDevServiceApi, RegistrationResetAndBindingTakeTheLoggedCode)
{
    // A phone no account holds when the test starts.
    const QString phone = QStringLiteral("13912345678");
    const QString mt = QStringLiteral("/mobile/settings/mt.html");
    // A five-digit number is refused for a code.
    EXPECT_NE(status(post(mt, {{QStringLiteral("telphone"), QStringLiteral("12345")}, {QStringLiteral("type"), 0}})), 1);
    // Type 1 asks for a reset code and is refused for an unknown phone; type 0 asks for a
    // registration code.
    EXPECT_NE(status(post(mt, {{QStringLiteral("telphone"), phone}, {QStringLiteral("type"), 1}})), 1) << "reset of an unknown phone";
    ASSERT_EQ(status(post(mt, {{QStringLiteral("telphone"), phone}, {QStringLiteral("type"), 0}})), 1);
    // The code is read from the service log, the only place it appears.
    const QString code = loggedCode(phone);
    ASSERT_EQ(code.size(), 6);
    // Only the MD5 of the password is sent, and even that must never be logged.
    EXPECT_FALSE(service.log().contains(md5Hex(QStringLiteral("secret-pass"))));

    auto reg = [&](const QString &c) {
        return post(QStringLiteral("/mobile/settings/register.html"),
                    {{QStringLiteral("username"), phone}, {QStringLiteral("pwd"), md5Hex(QStringLiteral("secret-pass"))},
                     {QStringLiteral("code"), c}, {QStringLiteral("deviceId"), QStringLiteral("dev-r")}, {QStringLiteral("tokenId"), QString()}});
    };
    // A wrong code is chosen to differ from the real one: "000001" when the real one happens to be
    // "000000", else "000000".
    const QString wrong = code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    EXPECT_EQ(status(reg(wrong)), 0);
    // A correct code registers and signs in at once, giving a token and a uid.
    const QJsonObject user = reg(code);
    ASSERT_EQ(status(user), 1) << text(user, "failed").toStdString();
    EXPECT_FALSE(text(data(user), "token").isEmpty());
    EXPECT_FALSE(text(data(user), "uid").isEmpty());
    // A second registration with the same code must be refused: the code is used up and the phone
    // is taken.
    EXPECT_NE(status(reg(code)), 1) << "a code serves once and the phone is taken";
    EXPECT_FALSE(service.log().contains(md5Hex(QStringLiteral("secret-pass"))));
    // The new password signs in through the ordinary login path.
    EXPECT_FALSE(login(phone, QStringLiteral("secret-pass")).isEmpty());
    // The device used for registration now reports "1" for isRegister.
    EXPECT_EQ(text(data(post(QStringLiteral("/mobile/settings/device.html"), {{QStringLiteral("deviceId"), QStringLiteral("dev-r")}})), "isRegister"),
              QStringLiteral("1"));

    // Reset with a code: the new password works, the old one and the old sign-in do not.
    const QString before = login(phone, QStringLiteral("secret-pass"));
    // The log now holds two codes for this phone; loggedCode takes the newer one.
    ASSERT_EQ(status(post(mt, {{QStringLiteral("telphone"), phone}, {QStringLiteral("type"), 1}})), 1);
    const QJsonObject reset = post(QStringLiteral("/mobile/settings/findpwd.html"),
                                   {{QStringLiteral("telphone"), phone}, {QStringLiteral("code"), loggedCode(phone)},
                                    {QStringLiteral("pwd"), md5Hex(QStringLiteral("new-pass"))}});
    ASSERT_EQ(status(reset), 1) << text(reset, "failed").toStdString();
    EXPECT_TRUE(login(phone, QStringLiteral("secret-pass")).isEmpty());
    // The reset also ends the sign-in made before it.
    EXPECT_NE(status(post(QStringLiteral("/mobile/user/my.html"), {}, before)), 1);
    const QString after = login(phone, QStringLiteral("new-pass"));
    ASSERT_FALSE(after.isEmpty());

    // Binding a phone another account holds is refused; a free one with its code is bound.
    ASSERT_EQ(status(post(mt, {{QStringLiteral("telphone"), kPhone2}, {QStringLiteral("type"), 0}})), 1);
    // Requesting a code for kPhone2 is accepted, but binding that phone to another account is
    // refused even with the right code.
    EXPECT_NE(status(post(QStringLiteral("/mobile/user/mobileBand.html"),
                          {{QStringLiteral("telphone"), kPhone2}, {QStringLiteral("code"), loggedCode(kPhone2)}}, after)), 1);
    // A phone no account holds, bound below and then read back through info.html.
    const QString other = QStringLiteral("13700001111");
    ASSERT_EQ(status(post(mt, {{QStringLiteral("telphone"), other}, {QStringLiteral("type"), 0}})), 1);
    EXPECT_EQ(status(post(QStringLiteral("/mobile/user/mobileBand.html"),
                          {{QStringLiteral("telphone"), other}, {QStringLiteral("code"), loggedCode(other)}}, after)), 1);
    EXPECT_EQ(text(data(post(QStringLiteral("/mobile/user/info.html"), {}, after)), "telphone"), other);
}

TEST_F(PeerDevServiceApi, AvatarUploadIsKeptUnderASafeNameAndServed)
{
    const QString token = login(kPhone1, QStringLiteral("velmora123"));
    const QByteArray picture = jpeg(QColor(10, 120, 200));
    const QJsonObject reply = post(QStringLiteral("/mobile/user/infoIco.html"), {}, token,
                                   {{QStringLiteral("filename"), QStringLiteral("../../x y/../.hidden$.jpg"), QStringLiteral("image/jpeg"), picture}});
    ASSERT_EQ(status(reply), 1) << text(reply, "failed").toStdString();
    // Exactly one stored file in uploads.
    const QStringList stored = QDir(service.folder() + QStringLiteral("/uploads")).entryList(QDir::Files);
    ASSERT_EQ(stored.size(), 1);
    // The stored name starts with a letter or digit and holds only letters, digits, '.', '_' and
    // '-'. The name sent had parent-folder steps, a space, a leading dot and a '$'.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$")).match(stored.first()).hasMatch())
        << stored.first().toStdString();
    // Nothing landed beside the service's own files either.
    EXPECT_TRUE(QDir(service.folder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty());

    const QString icon = text(data(reply), "icon");
    EXPECT_EQ(icon, text(data(post(QStringLiteral("/mobile/user/info.html"), {}, token)), "icon"));
    // The JSON client refuses a picture: fetch it plainly.
    QNetworkAccessManager nam;
    // A plain manager, so the answer is taken as raw bytes. unique_ptr deletes the reply when the
    // test ends.
    std::unique_ptr<QNetworkReply> served(nam.get(QNetworkRequest(QUrl(icon))));
    ASSERT_TRUE(testsupport::waitUntil([&] { return served->isFinished(); }));
    EXPECT_EQ(served->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/jpeg"));
    // Served byte for byte as uploaded, not encoded again.
    EXPECT_EQ(served->readAll(), picture);

    // Shell script bytes sent under a .jpg name and an image type must be refused: the content,
    // not the name or type, decides.
    const QJsonObject notImage = post(QStringLiteral("/mobile/user/infoIco.html"), {}, token,
                                      {{QStringLiteral("filename"), QStringLiteral("filename1.jpg"), QStringLiteral("image/jpeg"), QByteArray("#!/bin/sh\n")}});
    EXPECT_EQ(status(notImage), 0);
}

TEST_F(PeerDevServiceApi, BoxGiftsFlowersAndTicketsChangeTheBalances)
{
    // A device name of its own, matched by the proof on the next line.
    const QString token = login(kPhone1, QStringLiteral("velmora123"), QStringLiteral("device-g"));
    const QString proof = md5Hex(QStringLiteral("TdmkLivedevice-g"));
    const QJsonObject room = data(post(QStringLiteral("/mobile/live/live.html"), {{QStringLiteral("id"), kRoom1}}, token));
    // The starting balance, which the sums below are measured from. For example, with 100 the box
    // gives 150 and the gift leaves 140.
    const int bi = text(room, "bi").toInt();
    EXPECT_EQ(text(room, "isGet"), QStringLiteral("0"));

    // `info` goes only when non-null: getBi calls pass the default QString(), so no info key is
    // sent; md5Hex answers are never null.
    auto call = [&](const char *path, const QString &gift, const QString &info = {}) {
        QVariantMap p{{QStringLiteral("id"), kRoom1}, {QStringLiteral("giftId"), gift}};
        if (!info.isNull())
            p.insert(QStringLiteral("info"), info);
        return post(QStringLiteral("/mobile/live/") + QLatin1String(path), p, token);
    };
    // Opening the box adds 50 to the balance.
    const QJsonObject box = data(call("getBi.html", kShrimp));
    EXPECT_EQ(text(box, "biSum").toInt(), bi + 50);
    // A second opening is refused with status 0 while the wait runs.
    EXPECT_EQ(status(call("getBi.html", kShrimp)), 0) << "the box is locked again";
    const QJsonObject locked = data(post(QStringLiteral("/mobile/live/live.html"), {{QStringLiteral("id"), kRoom1}}, token));
    EXPECT_EQ(text(locked, "isGet"), QStringLiteral("1"));
    // The room record now shows the box taken and a remaining wait above 250.
    EXPECT_GT(text(locked, "time").toInt(), 250);

    // Giving kShrimp costs 10: bi + 50 - 10 = bi + 40, in biSum and in bi alike.
    const QJsonObject gave = data(call("gift.html", kShrimp, proof));
    EXPECT_EQ(text(gave, "status"), QStringLiteral("1"));
    EXPECT_EQ(text(gave, "biSum").toInt(), bi + 40);
    EXPECT_EQ(text(gave, "bi").toInt(), bi + 40);
    // A proof computed for another device is refused.
    EXPECT_EQ(status(call("gift.html", kShrimp, md5Hex(QStringLiteral("other-device")))), 0) << "proof of another device";

    // kFlower comes from a separate stock: biSum here is that stock, 4 after one flower, as
    // flowerStock confirms below.
    const QJsonObject flower = data(call("gift.html", kFlower, proof));
    EXPECT_EQ(text(flower, "biSum").toInt(), 4);
    // getBi for the flower is refused: the stock is not due for a refill yet.
    EXPECT_EQ(status(call("getBi.html", kFlower)), 0) << "the refill is not due yet";

    // The room's ticket count before this test's tickets, so the check below holds whatever the
    // fixture started with.
    const int rankBefore = text(data(post(QStringLiteral("/mobile/live/ticketRank.html"), {{QStringLiteral("roomId"), kRoom1}})), "ticketNum").toInt();
    // Three tickets leave 2, 1 and then 0.
    for (int left = 2; left >= 0; --left)
        EXPECT_EQ(text(data(call("gift.html", kTicket, proof)), "biSum").toInt(), left);
    // A fourth ticket is refused inside data (status "0" and the service's exact message), not
    // through the reply status.
    const QJsonObject none = data(call("gift.html", kTicket, proof));
    EXPECT_EQ(text(none, "status"), QStringLiteral("0"));
    EXPECT_EQ(text(none, "msg"), QStringLiteral("已用完，明天再来领取吧"));
    const QJsonObject rank = data(post(QStringLiteral("/mobile/live/ticketRank.html"), {{QStringLiteral("roomId"), kRoom1}}));
    // The room gained exactly the three tickets given, and stands first in the ranking.
    EXPECT_EQ(text(rank, "ticketNum").toInt(), rankBefore + 3);
    EXPECT_EQ(text(rank, "rank"), QStringLiteral("1"));

    // Flowers and tickets left the balance alone: the room record and my.html both still show bi +
    // 40.
    const QJsonObject after = data(post(QStringLiteral("/mobile/live/live.html"), {{QStringLiteral("id"), kRoom1}}, token));
    EXPECT_EQ(text(after, "bi").toInt(), bi + 40);
    EXPECT_EQ(text(after, "flowerStock"), QStringLiteral("4"));
    EXPECT_EQ(text(after, "ticketNum"), QStringLiteral("0"));
    EXPECT_EQ(text(data(post(QStringLiteral("/mobile/user/my.html"), {}, token)), "bi").toInt(), bi + 40);

    // Only a room's moderators mute; a viewer of that room may not.
    const QString viewer = login(kPhone2, QStringLiteral("tide2026"));
    // kPhone2 is only a viewer in this room: muting is refused.
    EXPECT_EQ(status(post(QStringLiteral("/mobile/user/muzzled.html"),
                          {{QStringLiteral("roomId"), kRoom1}, {QStringLiteral("userId"), QStringLiteral("10001")}, {QStringLiteral("type"), QStringLiteral("3")}},
                          viewer)), 0);
    // kPhone1 may mute in this room. userId 10002 is, as the next check expects, the account
    // behind kPhone2.
    EXPECT_EQ(status(post(QStringLiteral("/mobile/user/muzzled.html"),
                          {{QStringLiteral("roomId"), kRoom1}, {QStringLiteral("userId"), QStringLiteral("10002")}, {QStringLiteral("type"), QStringLiteral("3")}},
                          token)), 1);
    // The mute shows in the muted account's own room record.
    EXPECT_EQ(text(data(post(QStringLiteral("/mobile/live/live.html"), {{QStringLiteral("id"), kRoom1}}, viewer)), "isGag"), QStringLiteral("1"));
}

} // namespace

namespace {

// Same helpers, but SetUp starts nothing, so each test starts the service with its own arguments.
class PeerDevServiceState : public PeerDevServiceApi {
protected:
    // Empty on purpose: the base SetUp would start a service without --state.
    void SetUp() override {}
};

// ./run restarts the service with the same --state file: sign-ins and follows carry over, and a
// state file it cannot read stops the start instead of being replaced by a fresh world.
TEST_F(PeerDevServiceState, SignInsAndFollowsOutliveARestart)
{
    // Inside DevService's own folder, which outlives stop() and start() on the same object.
    const QString stateFile = QDir(service.folder()).filePath(QStringLiteral("world.json"));
    ASSERT_TRUE(service.start({QStringLiteral("--state"), stateFile})) << service.error().toStdString();
    const QString token = login(kPhone1, QStringLiteral("velmora123"));
    ASSERT_FALSE(token.isEmpty());
    // Room 2, which the seed account does not follow yet.
    const QString room2 = QStringLiteral("9c8b7a6d5e4f4a3b2c1d0e9f8a7b6c5d");
    // type 1 follows the room; the restart below must keep that follow.
    ASSERT_EQ(status(post(QStringLiteral("/mobile/live/relation.html"),
                          {{QStringLiteral("id"), room2}, {QStringLiteral("type"), QStringLiteral("1")}}, token)),
              1);
    // An orderly stop, so the state file must exist afterwards.
    service.stop();
    ASSERT_TRUE(QFile::exists(stateFile));
    // Neither group nor others may read the state file, since it holds tokens.
    EXPECT_EQ(QFile(stateFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    ASSERT_TRUE(service.start({QStringLiteral("--state"), stateFile})) << service.error().toStdString();
    // The token from before the restart still signs in.
    EXPECT_EQ(status(post(QStringLiteral("/mobile/settings/checkToken.html"), {{QStringLiteral("tokenId"), QString()}}, token)), 1);
    const QJsonObject room = data(post(QStringLiteral("/mobile/live/live.html"), {{QStringLiteral("id"), room2}}, token));
    EXPECT_EQ(text(room, "isRelation"), QStringLiteral("1"));
    service.stop();

    // Without --state the service starts fresh, as tests expect.
    ASSERT_TRUE(service.start());
    // A start without --state knows none of the earlier tokens.
    EXPECT_NE(status(post(QStringLiteral("/mobile/settings/checkToken.html"), {{QStringLiteral("tokenId"), QString()}}, token)), 1);
    service.stop();

    // Killed right after the sign-in reply, with no time to save later: the token was saved before
    // the reply went out.
    ASSERT_TRUE(service.start({QStringLiteral("--state"), stateFile})) << service.error().toStdString();
    // The token is read from the reply, and the service is killed right after with no orderly
    // stop.
    const QString fresh = login(kPhone2, QStringLiteral("tide2026"));
    ASSERT_FALSE(fresh.isEmpty());
    // SIGKILL: only what the service saved before replying survives.
    service.kill();
    ASSERT_TRUE(service.start({QStringLiteral("--state"), stateFile})) << service.error().toStdString();
    EXPECT_EQ(status(post(QStringLiteral("/mobile/settings/checkToken.html"), {{QStringLiteral("tokenId"), QString()}}, fresh)), 1);
    service.stop();

    // A state file cut off mid-array, which must stop the start rather than being replaced.
    QFile broken(stateFile);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{\"users\": [");
    broken.close();
    // A failed start leaves its reason in service.error().
    EXPECT_FALSE(service.start({QStringLiteral("--state"), stateFile}));
}

// A full disk under --state: a reply whose change could not be saved is an error, never a token
// or an account the restarted service would not know; uids are never handed out twice.
TEST_F(PeerDevServiceState, AFullDiskAnswersAnErrorAndKeepsTheAccounts)
{
    // A small file system of 4 MiB that can be filled on demand.
    testsupport::FullDisk disk(4 * 1024 * 1024);
    // Where this process may not mount, the test runs again in a child with mounts of its own and
    // passes or fails with it.
    if (!disk.available())
        return testsupport::rerunWithOwnMounts();
    // The state file lives on that small file system, so saving it fails once it is full.
    const QString stateFile = disk.filePath(QStringLiteral("world.json"));
    ASSERT_TRUE(service.start({QStringLiteral("--state"), stateFile})) << service.error().toStdString();
    auto thirdParty = [&](const QString &openId) {
        return post(QStringLiteral("/mobile/settings/userband.html"),
                    {{QStringLiteral("id"), openId}, {QStringLiteral("type"), QStringLiteral("1")},
                     {QStringLiteral("nickname"), openId}, {QStringLiteral("deviceId"), QStringLiteral("device-a")},
                     {QStringLiteral("tokenId"), QString()}});
    };
    // Signed in before the disk fills; this token must survive to the end.
    const QString token = login(kPhone1, QStringLiteral("velmora123"));
    ASSERT_FALSE(token.isEmpty());
    const QJsonObject first = thirdParty(QStringLiteral("open-a"));
    ASSERT_EQ(status(first), 1);
    const QString firstUid = text(data(first), "uid");

    // From here any write of the state fails.
    disk.fill();
    // A sign-in that cannot be saved must not give a token.
    EXPECT_NE(status(post(QStringLiteral("/mobile/settings/login.html"),
                          {{QStringLiteral("username"), kPhone2}, {QStringLiteral("pwd"), md5Hex(QStringLiteral("tide2026"))},
                           {QStringLiteral("deviceId"), QStringLiteral("device-a")}, {QStringLiteral("tokenId"), QString()}})),
              1);
    // A new outside account that cannot be saved is refused, with no token in its data.
    const QJsonObject refused = thirdParty(QStringLiteral("open-b"));
    EXPECT_NE(status(refused), 1);
    EXPECT_TRUE(text(data(refused), "token").isEmpty());

    // After space returns, new accounts succeed again.
    disk.free();
    // A new uid, never the first one again.
    const QJsonObject later = thirdParty(QStringLiteral("open-c"));
    ASSERT_EQ(status(later), 1);
    const QString laterUid = text(data(later), "uid");
    EXPECT_NE(laterUid, firstUid);

    // A kill and restart show what was saved before each reply went out.
    service.kill();
    ASSERT_TRUE(service.start({QStringLiteral("--state"), stateFile})) << service.error().toStdString();
    // The token made before the disk filled up is still known.
    EXPECT_EQ(status(post(QStringLiteral("/mobile/settings/checkToken.html"), {{QStringLiteral("tokenId"), QString()}}, token)), 1);
    EXPECT_EQ(text(data(thirdParty(QStringLiteral("open-a"))), "uid"), firstUid);
    EXPECT_EQ(text(data(thirdParty(QStringLiteral("open-c"))), "uid"), laterUid);
    // A fresh account after the restart takes neither earlier uid.
    const QString another = text(data(thirdParty(QStringLiteral("open-d"))), "uid");
    EXPECT_NE(another, firstUid);
    EXPECT_NE(another, laterUid);
    service.stop();
}

} // namespace

namespace {

// The streams of tools/streams as ./run starts them, behind the room record's three addresses.
class PeerStreams : public PeerDevServiceApi {
protected:
    // Starts the stream script, waits for its first output line, reads the port from it, and only
    // then starts the service with that port as its rtmp base. Every room address therefore points
    // at these streams.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // The script comes from the source tree, whose folder the build passes in as
        // VELMORA_SOURCE_DIR.
        streams.setProgram(QStringLiteral(VELMORA_SOURCE_DIR "/tools/streams/start-streams"));
        streams.setArguments({QStringLiteral("--dir"), tmp.filePath(QStringLiteral("streams")),
                              QStringLiteral("room1=王者峡谷夜间上分")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The encoded loops and captions go to this test's own cache folder, which the last test
        // reads.
        env.insert(QStringLiteral("VELMORA_STREAM_CACHE"), cache());
        streams.setProcessEnvironment(env);
        streams.start();
        ASSERT_TRUE(streams.waitForStarted(10000));
        QByteArray out;
        // Keeps reading output until a newline arrives or the script ends. Up to 30000 passes
        // without one fail the set-up.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                out += streams.readAllStandardOutput();
                return out.contains('\n') || streams.state() != QProcess::Running;
            },
            30000));
        // Matching the port in the whole output means an early exit still shows its error text
        // through the assertion below.
        const QRegularExpression re(QStringLiteral("streams listening on 127.0.0.1:(\\d+)"));
        const auto m = re.match(QString::fromUtf8(out));
        ASSERT_TRUE(m.hasMatch()) << out.toStdString() << streams.readAllStandardError().toStdString();
        // The rtmp fields of every room record now point at the script's port.
        ASSERT_TRUE(service.start({QStringLiteral("--rtmp-base"), QStringLiteral("rtmp://127.0.0.1:%1/live").arg(m.captured(1))}))
            << service.error().toStdString();
    }
    // The service stops first, then the script gets SIGTERM and up to 10000 to end.
    void TearDown() override
    {
        service.stop();
        // A script that already ended is left alone.
        if (streams.state() == QProcess::Running) {
            streams.terminate();
            streams.waitForFinished(10000);
        }
    }
    // The same path SetUp gave the script through VELMORA_STREAM_CACHE.
    QString cache() const { return tmp.filePath(QStringLiteral("cache")); }
    // Empty while nginx has written no log yet, so the log checks never fail just on a missing
    // file.
    QString nginxLog() const
    {
        QFile f(tmp.filePath(QStringLiteral("streams/error.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // "WxH" of the first video stream at the address, as ffprobe reads it from the stream itself.
    static QString pictureSize(const QString &url)
    {
        // rw_timeout is in microseconds: 60000000 is 60 seconds. With csv=p=0:s=x the output reads
        // like "1280x720".
        QProcess probe;
        probe.start(testsupport::programPath(QStringLiteral("ffprobe")),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rw_timeout"), QStringLiteral("60000000"),
                     QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                     QStringLiteral("stream=width,height"), QStringLiteral("-of"), QStringLiteral("csv=p=0:s=x"), url});
        // After 90000 with no result, the probe is killed and reaped, and the empty answer fails
        // the comparison.
        if (!probe.waitForFinished(90000)) {
            probe.kill();
            probe.waitForFinished();
            return {};
        }
        // trimmed() drops the trailing newline ffprobe prints.
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    }

    // Declared before `streams`, so the process is destroyed, and killed if still running, before
    // its folder is removed.
    QTemporaryDir tmp;
    QProcess streams;
};

// nginx writes only in the streams' own folder, as an ordinary user may: every file its
// configuration names, as nginx itself reads it back (`nginx -T`), and every file it holds open while
// it serves. Its built-in defaults lie under /var and /run (the access log of RTMP too), so each of
// them is named; an http block would add the folders of its temporary files.
TEST_F(PeerStreams, NginxWritesOnlyInItsOwnFolder)
{
    // The folder passed to the script with --dir, and nginx's prefix below.
    const QString dir = tmp.filePath(QStringLiteral("streams"));
    // Both the cleaned path and the path with links resolved, since the temporary folder may lie
    // behind a symbolic link.
    const QStringList folders{QDir::cleanPath(dir), QDir(dir).canonicalPath()};
    // Relative paths are resolved against the folder, as with the -p prefix. The trailing '/'
    // keeps a sibling such as "streams2" from passing.
    auto inFolder = [&](const QString &path) {
        // cleanPath folds "..", so a path that climbs out of the folder does not pass.
        const QString full = QDir::cleanPath(QDir(dir).absoluteFilePath(path));
        return std::any_of(folders.begin(), folders.end(), [&](const QString &f) { return full.startsWith(f + QLatin1Char('/')); });
    };

    QProcess dump;
    // -T prints the whole configuration as nginx reads it, included files too.
    dump.start(testsupport::programPath(QStringLiteral("nginx")),
               {QStringLiteral("-T"), QStringLiteral("-p"), dir, QStringLiteral("-c"), QDir(dir).filePath(QStringLiteral("nginx.conf")),
                QStringLiteral("-e"), QDir(dir).filePath(QStringLiteral("error.log"))});
    // nginx exits after -T, so finishing within 30000 is required.
    ASSERT_TRUE(dump.waitForFinished(30000));
    const QString config = QString::fromUtf8(dump.readAllStandardOutput());
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    QSet<QString> named;
    QStringList blocks;
    QString statement;
    // A small statement reader: words gather until ';', '{' or '}', and a '{' records the block's
    // name (for example "rtmp" or "http").
    for (QString line : config.split(QLatin1Char('\n'))) {
        // indexOf answers -1 without '#', and left(-1) keeps the whole line.
        line = line.left(line.indexOf(QLatin1Char('#')));
        // The appended newline keeps the last word of a line apart from the first word of the
        // next.
        for (const QChar c : line + QLatin1Char('\n')) {
            // Any character other than the three terminators is part of the current statement.
            if (c != QLatin1Char(';') && c != QLatin1Char('{') && c != QLatin1Char('}')) {
                statement += c;
                continue;
            }
            // simplified() turns tabs and runs of spaces into single spaces before the split.
            const QStringList words = statement.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            statement.clear();
            // Only blocks are recorded, so the http check below knows whether temporary-file
            // folders apply.
            if (c == QLatin1Char('{') && !words.isEmpty())
                blocks << words.first();
            // Block openings, closings and one-word statements name no file.
            if (words.size() < 2 || c != QLatin1Char(';'))
                continue;
            // Directives that make nginx write a file or folder.
            static const QSet<QString> writes{
                QStringLiteral("pid"), QStringLiteral("error_log"), QStringLiteral("access_log"), QStringLiteral("lock_file"),
                QStringLiteral("client_body_temp_path"), QStringLiteral("proxy_temp_path"), QStringLiteral("fastcgi_temp_path"),
                QStringLiteral("uwsgi_temp_path"), QStringLiteral("scgi_temp_path"), QStringLiteral("record_path"),
                QStringLiteral("hls_path"), QStringLiteral("dash_path")};
            if (!writes.contains(words.first()))
                continue;
            named << words.first();
            // "off" writes nothing; any other argument must lie in the folder.
            EXPECT_TRUE(words.at(1) == QLatin1String("off") || inFolder(words.at(1))) << words.join(QLatin1Char(' ')).toStdString();
        }
    }
    // Directives whose defaults lie outside the folder: each must be set explicitly, not merely
    // left unset.
    QStringList needed{QStringLiteral("pid"), QStringLiteral("error_log"), QStringLiteral("lock_file"), QStringLiteral("access_log")};
    if (blocks.contains(QStringLiteral("http")))
        needed << QStringLiteral("client_body_temp_path") << QStringLiteral("proxy_temp_path") << QStringLiteral("fastcgi_temp_path")
               << QStringLiteral("uwsgi_temp_path") << QStringLiteral("scgi_temp_path");
    // A directive never named keeps its default under /var or /run.
    for (const QString &directive : needed)
        EXPECT_TRUE(named.contains(directive)) << directive.toStdString() << " is left at its default:\n" << config.toStdString();

    // The files a process holds open (sockets and pipes read as "socket:[...]", "pipe:[...]").
    auto openFiles = [](const QString &pid) {
        // Each entry is a link to what that descriptor holds.
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        QSet<QString> files;
        // QDir::System is needed for these links, whose targets such as sockets or pipes are not
        // files.
        for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            char link[4096];
            // readlink does not add a terminating null; the length it answers bounds the text.
            const ssize_t n = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), link, sizeof link - 1);
            const QString target = n > 0 ? QFile::decodeName(QByteArray(link, n)) : QString();
            // Sockets and pipes ("socket:[...]") and /dev entries are not files in any folder.
            if (target.startsWith(QLatin1Char('/')) && !target.startsWith(QLatin1String("/dev/")))
                files << target;
        }
        return files;
    };
    // The pid file nginx wrote in the folder names the master process.
    QFile pidFile(QDir(dir).filePath(QStringLiteral("nginx.pid")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const QSet<QString> held = openFiles(QString::fromLatin1(pidFile.readAll().trimmed()));
    // An empty set would mean the pid or /proc read went wrong, not that the check passed. Files
    // this test program holds too are subtracted, since nginx inherited them.
    ASSERT_FALSE(held.isEmpty());
    // What this test program holds too (a log of the test runner's) came down to nginx from it.
    for (const QString &file : held - openFiles(QStringLiteral("self")))
        EXPECT_TRUE(inFolder(file)) << "nginx holds " << file.toStdString() << " open";
}

// The client plays 超清 from rtmpSd, 高清 from rtmpHd and 标清 from rtmp: the pictures behind
// them shrink in that order. Nothing is published until a viewer plays, the publisher stops when
// the viewer leaves, and the encoded loop is kept for the next viewer.
TEST_F(PeerStreams, EachQualityLabelPlaysItsPictureSizeOnlyWhileWatched)
{
    // No token: the room record is open to anyone.
    const QJsonObject room = data(post(QStringLiteral("/mobile/live/live.html"), {{QStringLiteral("id"), kRoom1}}));
    // Merely reading the room record must not start any publisher.
    EXPECT_FALSE(nginxLog().contains(QStringLiteral("publish: name="))) << "published before anyone played";

    // Each quality label, the field it plays from, and the picture size expected, shrinking from
    // rtmpSd to rtmp.
    const struct {
        const char *label, *field, *size;
    } table[] = {{"超清", "rtmpSd", "1280x720"}, {"高清", "rtmpHd", "854x480"}, {"标清", "rtmp", "640x360"}};
    // ffprobe plays each address as a viewer would, so each row starts and then leaves one
    // publisher.
    for (const auto &row : table)
        EXPECT_EQ(pictureSize(text(room, row.field)), QLatin1String(row.size)) << row.label << " (" << row.field << ")";

    // Each player left: nginx stops each publisher it started.
    EXPECT_TRUE(testsupport::waitUntil([&] { return nginxLog().count(QStringLiteral("exec: terminating child")) >= 3; }, 15000))
        << nginxLog().toStdString();

    // What the picture says: the room's title and the quality.
    QFile caption(QDir(cache()).filePath(QStringLiteral("room1_sd.txt")));
    // The caption drawn into the SD picture: the room title given to the script, then the label
    // and size.
    ASSERT_TRUE(caption.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(caption.readAll()), QStringLiteral("王者峡谷夜间上分\n超清 1280x720"));

    // The encoded SD loop kept in the cache between viewers.
    const QString loop = QDir(cache()).filePath(QStringLiteral("room1_sd.flv"));
    const QDateTime made = QFileInfo(loop).lastModified();
    ASSERT_TRUE(made.isValid());
    EXPECT_EQ(pictureSize(text(room, "rtmpSd")), QStringLiteral("1280x720"));
    // An unchanged modification time shows the second viewer was served the kept loop, not a new
    // encoding.
    EXPECT_EQ(QFileInfo(loop).lastModified(), made) << "the loop was encoded again";
}

} // namespace
