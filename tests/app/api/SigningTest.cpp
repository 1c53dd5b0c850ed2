// The request signature, the common parameters, the link builders, the token rule and the
// endpoint helpers, without a peer.
#include "app/api/AppAPIHelper.h"
#include "app/api/HttpLiveAPI.h"
#include "app/api/HttpMyAndUser.h"
#include "app/user/CurrentUserHelper.h"
#include "app/user/GuidTool.h"
#include "kit/QRVStringCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Digest.h"
#include "platform/core/Keychain.h"
#include "platform/core/Scheduler.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }
QString appDigest() { return core::Digest::md5Upper(QByteArrayLiteral("com.corvane.tidemarktv")); }

class ApiSigning : public testing::Test {
protected:
    void SetUp() override
    {
        core::Keychain::useInMemoryStore(true);
        core::Keychain::resetForTests();
        CurrentUserHelper::resetForTests();
        GuidTool::resetForTests();
    }
    void TearDown() override { CurrentUserHelper::shared().logout(); }

    static void signIn(const QString &token)
    {
        auto user = QSharedPointer<CurrentUserInfo>::create();
        user->token = token;
        user->uid = QStringLiteral("10001");
        user->nickName = u("潮汐观众");
        CurrentUserHelper::shared().login(nullptr, user);
        ASSERT_TRUE(CurrentUserHelper::shared().isLogin());
    }
};

// With a signed-in user, the token rule adds "token", and postRequestSign adds appver, ostype,
// timestamp, version and sign to a copy of the map.
TEST_F(ApiSigning, SignedTextAndFormFieldsOfOneIdWithASignedInUser)
{
    signIn(QStringLiteral("tok42"));
    const QString url = BaseHttpAPI::apiUrl(QStringLiteral("/mobile/live/live.html"));
    EXPECT_EQ(url, QStringLiteral("http://api.velmora.tv/mobile/live/live.html"));

    QVariantMap p{{QStringLiteral("id"), 42}};
    // Passing true makes the token required; because a user is signed in, the call returns true
    // and puts "token" into p.
    ASSERT_TRUE(BaseHttpAPI::addCurrentUserToken(&p, true, {}));
    QVariantMap sent = p;
    BaseHttpAPI::postRequestSign(url, sent);

    // The signature text is the method, then the URL, then every field as key=value with no
    // separator in sorted key order, then the application digest. For example, id=42 lands between
    // appver and ostype because QVariantMap keeps its keys sorted.
    const QString expectedText = QStringLiteral("POST") + url +
                                 QStringLiteral("appver=1.0.0id=42ostype=2timestamp=1768471200token=tok42version=1.0.0") +
                                 appDigest();
    // The sign field is dropped before recomputing, because the signature covers only the fields
    // that were present before signing.
    const QVariantMap unsignedFields = [&] {
        QVariantMap m = sent;
        m.remove(QStringLiteral("sign"));
        return m;
    }();
    EXPECT_EQ(BaseHttpAPI::signatureText(QStringLiteral("POST"), url, unsignedFields), expectedText);
    // The sign is the upper-case MD5 of the URL-encoded text, not of the raw text.
    EXPECT_EQ(sent.value(QStringLiteral("sign")).toString(),
              core::Digest::md5Upper(QRVStringCategory::URLEncoding(expectedText).toUtf8()));
    // The keys come back in QVariantMap order, so sign sits between ostype and timestamp.
    EXPECT_EQ(sent.keys(), (QStringList{"appver", "id", "ostype", "sign", "timestamp", "token", "version"}));
    // The timestamp is stored as a 64-bit integer, not as an int or a string.
    EXPECT_EQ(sent.value(QStringLiteral("timestamp")).typeId(), QMetaType::LongLong);
    // The form body uses the same sorted order, with fields joined by '&'.
    EXPECT_EQ(net::FormEncoding::query(sent),
              "appver=1.0.0&id=42&ostype=2&sign=" + sent.value(QStringLiteral("sign")).toString().toLatin1() +
                  "&timestamp=1768471200&token=tok42&version=1.0.0");
    // The caller's map is not the one that is signed.
    EXPECT_EQ(p.size(), 2);
}

TEST_F(ApiSigning, SignatureOrderEscapingAndDigest)
{
    // "token" sorts before "tokenId"; upper case before lower case.
    const QVariantMap p{{QStringLiteral("tokenId"), QStringLiteral("b")},
                        {QStringLiteral("token"), QStringLiteral("a")},
                        {QStringLiteral("Zed"), QStringLiteral("z")},
                        {QStringLiteral("pageIndex"), 3},
                        {QStringLiteral("note"), u("好 看")}};
    // Keys sort by code unit. "Zed" comes first because upper-case letters precede lower-case
    // ones, and "token" precedes "tokenId" because it is a prefix of it. Non-ASCII text stays raw
    // in the signature text.
    const QString text = BaseHttpAPI::signatureText(QStringLiteral("POST"), QStringLiteral("http://h/p"), p);
    EXPECT_EQ(text, u("POSThttp://h/pZed=znote=好 看pageIndex=3token=atokenId=b") + appDigest());
    // Escaping happens only for hashing: the space becomes %20 and each Chinese character becomes
    // its UTF-8 percent bytes.
    const QString escaped = QRVStringCategory::URLEncoding(text);
    EXPECT_TRUE(escaped.contains(QStringLiteral("note=%E5%A5%BD%20%E7%9C%8B")));
    EXPECT_EQ(BaseHttpAPI::requestSign(QStringLiteral("POST"), QStringLiteral("http://h/p"), p),
              QString::fromLatin1(QCryptographicHash::hash(escaped.toUtf8(), QCryptographicHash::Md5).toHex().toUpper()));
    // This is the well-known MD5 of "abc"; BaseHttpAPI::md5 returns it in upper case.
    EXPECT_EQ(BaseHttpAPI::md5(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(BaseHttpAPI::applicationDigest(), appDigest());
    EXPECT_EQ(BaseHttpAPI::applicationDigest().size(), 32);

    // The timestamp is whole seconds, truncated.
    core::Scheduler::shared().advance(0.75);
    // The scheduler has been moved forward by 0.75 s, yet the timestamp keeps the same whole
    // second, so it is truncated rather than rounded.
    QVariantMap q;
    BaseHttpAPI::postRequestSign(QStringLiteral("http://h/p"), q);
    EXPECT_EQ(q.value(QStringLiteral("timestamp")).toLongLong(), 1768471200);
    EXPECT_EQ(q.value(QStringLiteral("timestamp")).toString().size(), 10);
}

TEST_F(ApiSigning, LinkBuilders)
{
    QVariantMap p{{QStringLiteral("roomId"), 9}};
    // urlGetRequestSign adds only ostype, with no timestamp or sign, sorts the query, and writes
    // ostype into the caller's map.
    EXPECT_EQ(BaseHttpAPI::urlGetRequestSign(QStringLiteral("http://h/share.html"), p),
              QStringLiteral("http://h/share.html?ostype=2&roomId=9"));
    EXPECT_EQ(p.value(QStringLiteral("ostype")).toString(), QStringLiteral("2")); // the caller's map changes

    // Outside text cannot add parameters of its own to the share link.
    QVariantMap q{{QStringLiteral("objectId"), u("7&token=x y#z")}};
    // The characters '&', '=', space and '#' are percent-encoded, so the whole value stays one
    // objectId parameter.
    EXPECT_EQ(BaseHttpAPI::urlGetRequestSign(QStringLiteral("http://h/s"), q),
              QStringLiteral("http://h/s?objectId=7%26token%3Dx%20y%23z&ostype=2"));

    QVariantMap g{{QStringLiteral("a"), QStringLiteral("1")}};
    // getRequestSign writes the common fields and sign into g and returns the full link.
    const QString link = BaseHttpAPI::getRequestSign(QStringLiteral("http://h/g"), g);
    const QString sign = g.value(QStringLiteral("sign")).toString();
    // The sign is removed before recomputing with "GET", since the method is part of the signed
    // text and the signature covers the unsigned fields.
    g.remove(QStringLiteral("sign"));
    EXPECT_EQ(sign, BaseHttpAPI::requestSign(QStringLiteral("GET"), QStringLiteral("http://h/g"), g));
    EXPECT_EQ(link, QStringLiteral("http://h/g?a=1&appver=1.0.0&ostype=2&sign=") + sign +
                        QStringLiteral("&timestamp=1768471200&version=1.0.0"));
    EXPECT_FALSE(link.endsWith(QLatin1Char('&')));
}

TEST_F(ApiSigning, TokenRule)
{
    int errors = 0;
    AppError last;
    // The callback counts its calls and keeps the last error, so the test can tell whether the
    // rule reported anything.
    const ErrorBlock error = [&](const AppError &e) {
        ++errors;
        last = e;
    };
    EXPECT_TRUE(BaseHttpAPI::addCurrentUserToken(nullptr, false, error));
    EXPECT_FALSE(BaseHttpAPI::addCurrentUserToken(nullptr, true, error));
    EXPECT_EQ(errors, 0);

    QVariantMap p;
    // When the token is optional and nobody is signed in, the call succeeds and leaves the map
    // without a token.
    EXPECT_TRUE(BaseHttpAPI::addCurrentUserToken(&p, false, error));
    EXPECT_FALSE(p.contains(QStringLiteral("token")));
    // When the token is required and nobody is signed in, the call returns false and reports error
    // 1001 exactly once.
    EXPECT_FALSE(BaseHttpAPI::addCurrentUserToken(&p, true, error));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(last, AppError(1001, QStringLiteral("not token")));
    // An empty callback still gets false, but nothing is called.
    EXPECT_FALSE(BaseHttpAPI::addCurrentUserToken(&p, true, {})); // no callback: silent

    signIn(QStringLiteral("t-1"));
    // Once a user is signed in, the same required call succeeds and copies the user's token into
    // the map.
    EXPECT_TRUE(BaseHttpAPI::addCurrentUserToken(&p, true, error));
    EXPECT_EQ(p.value(QStringLiteral("token")).toString(), QStringLiteral("t-1"));
}

TEST_F(ApiSigning, EndpointHelpers)
{
    // testingString turns a null string into an empty but non-null one and passes other text
    // through unchanged.
    EXPECT_EQ(HttpMyAndUser::testingString(QString()), QStringLiteral(""));
    EXPECT_FALSE(HttpMyAndUser::testingString(QString()).isNull());
    EXPECT_EQ(HttpMyAndUser::testingString(u("x")), u("x"));
    // passwordDigest is lower-case hex MD5 of the UTF-8 bytes, unlike the upper-case
    // BaseHttpAPI::md5.
    EXPECT_EQ(HttpMyAndUser::passwordDigest(QStringLiteral("abc")), QStringLiteral("9098b617171e5464c43a69093fed6963"));
    EXPECT_EQ(HttpMyAndUser::passwordDigest(u("密码")),
              QString::fromLatin1(QCryptographicHash::hash(u("密码").toUtf8(), QCryptographicHash::Md5).toHex()));
    // sexCode maps the three labels to "0", "1" and "2", passes an existing code through, and maps
    // null to empty.
    EXPECT_EQ(HttpMyAndUser::sexCode(u("未知")), u("0"));
    EXPECT_EQ(HttpMyAndUser::sexCode(u("男")), u("1"));
    EXPECT_EQ(HttpMyAndUser::sexCode(u("女")), u("2"));
    EXPECT_EQ(HttpMyAndUser::sexCode(u("2")), u("2"));
    EXPECT_EQ(HttpMyAndUser::sexCode(QString()), u(""));

    QVariantMap p;
    // tokenId is written even when no push token is set yet, as an empty string.
    HttpMyAndUser::setPushToken(p);
    EXPECT_EQ(p.value(QStringLiteral("tokenId")), QVariant(QStringLiteral(""))); // "" before any push token
    CurrentUserHelper::shared().setPushToken(QStringLiteral("push-1"));
    HttpMyAndUser::setPushToken(p);
    EXPECT_EQ(p.value(QStringLiteral("tokenId")).toString(), QStringLiteral("push-1"));
    // deviceId is the GuidTool identifier, which is 36 characters long.
    HttpMyAndUser::setGuid(p);
    EXPECT_EQ(p.value(QStringLiteral("deviceId")).toString(), GuidTool::Guid());
    EXPECT_EQ(GuidTool::Guid().size(), 36);

    // The device proof: lower-case MD5 of the configured prefix and the device identifier.
    EXPECT_EQ(core::Bundle::value(QStringLiteral("deviceProofPrefix")).size(), 8);
    EXPECT_EQ(HttpLiveAPI::deviceProof(),
              QRVStringEncryptionCategory::MD5Hex(core::Bundle::value(QStringLiteral("deviceProofPrefix")) +
                                                  GuidTool::Guid()));
    core::Bundle::set(QStringLiteral("deviceProofPrefix"), QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(HttpLiveAPI::deviceProof(), QRVStringEncryptionCategory::MD5Hex(QStringLiteral("ABCDEFGH") + GuidTool::Guid()));
}

TEST_F(ApiSigning, HelperHoldsTheFourGroups)
{
    AppAPIHelper &h = AppAPIHelper::shared();
    // shared() returns one instance, and each getter returns the same pointer on every call.
    EXPECT_EQ(&h, &AppAPIHelper::shared());
    ASSERT_TRUE(h.getLiveAPI() && h.getHomeAPI() && h.getGameAPI() && h.getMyAndUserAPI());
    EXPECT_EQ(h.getLiveAPI(), AppAPIHelper::shared().getLiveAPI());
    // The dynamic casts check the concrete classes behind the LiveAPI and MyAndUserAPI interfaces.
    EXPECT_TRUE(dynamic_cast<HttpLiveAPI *>(h.getLiveAPI()));
    EXPECT_TRUE(dynamic_cast<HttpMyAndUser *>(h.getMyAndUserAPI()));
}

// Every operation that needs a signed-in user reports 1001 at once while nobody is signed in, and
// sends nothing.
TEST_F(ApiSigning, TokenRequiredOperationsSendNothingWhileSignedOut)
{
    AppAPIHelper &h = AppAPIHelper::shared();
    LiveAPI *live = h.getLiveAPI();
    MyAndUserAPI *my = h.getMyAndUserAPI();
    // Each row pairs a name for SCOPED_TRACE with a call that takes the two callbacks.
    struct Row {
        const char *name;
        std::function<void(CompleteBlock, ErrorBlock)> call;
    };
    const QList<Row> rows = {
        {"doReceiveBiRoomID", [&](auto c, auto e) { live->doReceiveBiRoomID(u("1"), u("g"), c, e); }},
        {"doPraiseLiveRoomID", [&](auto c, auto e) { live->doPraiseLiveRoomID(u("1"), u("1"), c, e); }},
        {"doGiveGiftRoomID", [&](auto c, auto e) { live->doGiveGiftRoomID(u("1"), u("g"), c, e); }},
        {"doNoTalkWithRoomID", [&](auto c, auto e) { live->doNoTalkWithRoomID(u("1"), u("2"), u("3"), c, e); }},
        {"logoutWithComplete", [&](auto c, auto e) { my->logoutWithComplete(c, e); }},
        {"checkTokenWithComplete", [&](auto c, auto e) { my->checkTokenWithComplete(c, e); }},
        {"getMyMain", [&](auto c, auto e) { my->getMyMain(c, e); }},
        {"modifyUser", [&](auto c, auto e) { my->modifyUser(c, e); }},
        {"saveInfoWithNickName", [&](auto c, auto e) { my->saveInfoWithNickName(u("n"), u(""), u("男"), c, e); }},
        {"uploadLogoWithImageData", [&](auto c, auto e) { my->uploadLogoWithImageData("jpg", c, e); }},
        {"msgPustIsOpen", [&](auto c, auto e) { my->msgPustIsOpen(true, c, e); }},
        {"mobileBandWithTelphone", [&](auto c, auto e) { my->mobileBandWithTelphone(u("1"), u("2"), c, e); }},
        {"relationWithComplete", [&](auto c, auto e) { my->relationWithComplete(c, e); }},
        {"historyWithComplete", [&](auto c, auto e) { my->historyWithComplete(c, e); }},
        {"becomeanchorWithComplete", [&](auto c, auto e) { my->becomeanchorWithComplete(c, e); }},
        {"becomeanchorsaveWithRealname",
         [&](auto c, auto e) {
             my->becomeanchorsaveWithRealname(u("a"), u("b"), u("c"), {{u("pic1"), "x"}}, u("d"), u("e"), u("f"), c, e);
         }},
        {"addressWithComplete", [&](auto c, auto e) { my->addressWithComplete(c, e); }},
        {"saveAddressWithRealname", [&](auto c, auto e) { my->saveAddressWithRealname(u("a"), u("b"), u("c"), u("d"), c, e); }},
        {"winningRecordWithIndex", [&](auto c, auto e) { my->winningRecordWithIndex(1, c, e); }},
        {"applicationStatusWithComplete", [&](auto c, auto e) { my->applicationStatusWithComplete(c, e); }},
    };
    // The count guard makes a dropped row fail the test instead of quietly shrinking its coverage.
    ASSERT_EQ(rows.size(), 20);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // If the pending request count is unchanged after the call, no request was queued.
        const int before = net::HttpClient::shared().pendingCount();
        int completes = 0;
        QList<AppError> errors;
        // The error is checked straight after the call with no event loop run, so the 1001 report
        // must arrive synchronously.
        row.call([&](const QVariant &) { ++completes; }, [&](const AppError &e) { errors << e; });
        EXPECT_EQ(completes, 0);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.first(), AppError(1001, QStringLiteral("not token")));
        EXPECT_EQ(net::HttpClient::shared().pendingCount(), before);
        // The second call, with empty callbacks, is checked only for sending nothing.
        row.call({}, {}); // without callbacks: silent, and still nothing sent
        EXPECT_EQ(net::HttpClient::shared().pendingCount(), before);
    }
}

} // namespace
