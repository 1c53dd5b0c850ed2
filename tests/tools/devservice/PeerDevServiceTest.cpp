// The local service as a peer: the request signature it demands of every API POST, what it logs
// and what it records for tests.
#include "platform/net/HttpClient.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include "tests/tools/devservice/TestSigning.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// The bundle identifier the suite's own service accepts: the first test passes with signatures
// made from it, while a service started with another identifier refuses them.
const QString kBundleId = QStringLiteral("com.corvane.tidemarktv");
// A room id the service knows. Its reply echoes this id with online "1", whereas an id such as
// "nope" gets status 0.
const QString kRoomId = QStringLiteral("4f9a1c2e7b3d4e5f8a9b0c1d2e3f4a5b");
// The accepted media-type set passed with every API POST; getJson passes an empty set instead.
const QSet<QString> kHtml{QStringLiteral("text/html")};

using testsigning::md5Upper;
using testsigning::signFor;

// The fixture's base supplies `service`, whose baseUrl() prefixes every route and whose log() the
// tests search for refusal and request lines.
class PeerDevService : public testsupport::ServiceSuite<> {
protected:

    // Adds the fields every API call carries to a copy of p. QVariantMap::insert replaces a
    // same-named key, so these four always win over the caller's values.
    static QVariantMap common(QVariantMap p)
    {
        p.insert(QStringLiteral("ostype"), QStringLiteral("2"));
        p.insert(QStringLiteral("version"), QStringLiteral("1.0.0"));
        p.insert(QStringLiteral("appver"), QStringLiteral("1.0.0"));
        // The timestamp is fixed, so a signature computed here stays the same on every run;
        // signFor turns it into its decimal digits. Removing it makes the service refuse with
        // "missing timestamp".
        p.insert(QStringLiteral("timestamp"), qint64(1768471200));
        return p;
    }

    // Posts and answers the parsed reply (nothing when the request failed).
    static std::optional<QJsonObject> post(const QString &url, const QVariantMap &params,
                                           const QList<net::FilePart> &files = {}, bool multipart = false)
    {
        // Either callback sets done, which waitUntil polls. Only the success callback fills
        // result, so a transport error gives nullopt, while a reply whose body is not a JSON
        // object gives an empty object.
        bool done = false;
        std::optional<QJsonObject> result;
        auto ok = [&](const net::HttpResponse &r) {
            done = true;
            result = r.json.toObject();
        };
        auto err = [&](const net::Error &) { done = true; };
        // Multipart uploads get a 60 s timeout and plain form posts 8 s.
        if (multipart)
            net::HttpClient::shared().postMultipart(url, params, files, 60.0, kHtml, nullptr, ok, err);
        else
            net::HttpClient::shared().post(url, params, 8.0, kHtml, nullptr, ok, err);
        // EXPECT rather than ASSERT because the helper returns a value. On a timeout the failure
        // is recorded and whatever arrived so far is returned.
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }));
        return result;
    }

    // GET helper for the /test routes. A failed request and an empty reply both come back as an
    // empty object.
    static QJsonObject getJson(const QString &url)
    {
        QJsonObject out;
        bool done = false;
        net::HttpClient::shared().get(
            url, {}, 8.0, {}, nullptr,
            [&](const net::HttpResponse &r) {
                out = r.json.toObject();
                done = true;
            },
            [&](const net::Error &) { done = true; });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }));
        return out;
    }

};


TEST_F(PeerDevService, AcceptsTheRightSignatureAndAnswersTheRoom)
{
    const QString url = service->baseUrl() + QStringLiteral("/mobile/live/live.html");
    // Values that the two escapings treat differently still sign alike on both sides.
    QVariantMap p = common({{QStringLiteral("id"), kRoomId},
                            {QStringLiteral("token"), QStringLiteral("tok en+&=%/中文")},
                            {QStringLiteral("tokenId"), QStringLiteral("\U0001F381#[]")},
                            {QStringLiteral("Upper"), 7}});
    // The sign is computed before it is inserted and covers the keys in code-unit order: Upper,
    // appver, id, ostype, timestamp, token, tokenId, version. "Upper" sorts first because 'U'
    // (0x55) comes before 'a' (0x61), and "token" precedes "tokenId" as its prefix.
    p.insert(QStringLiteral("sign"), signFor(QStringLiteral("POST"), url, p, kBundleId));
    const auto reply = post(url, p);
    ASSERT_TRUE(reply);
    // Streams the service's failure text, so a refusal shows its reason in the test output.
    EXPECT_EQ(reply->value(QStringLiteral("status")).toInt(), 1) << reply->value(QStringLiteral("failed")).toString().toStdString();
    const QJsonObject room = reply->value(QStringLiteral("data")).toObject();
    EXPECT_EQ(room.value(QStringLiteral("id")).toString(), kRoomId);
    // The service reports online as the string "1", not a number.
    EXPECT_EQ(room.value(QStringLiteral("online")).toString(), QStringLiteral("1"));

    // The route itself answers a room it does not know with a readable failure.
    QVariantMap unknown = common({{QStringLiteral("id"), QStringLiteral("nope")}});
    // Correctly signed, so the status 0 below comes from the route's own lookup and not from the
    // signature check.
    unknown.insert(QStringLiteral("sign"), signFor(QStringLiteral("POST"), url, unknown, kBundleId));
    const auto missing = post(url, unknown);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->value(QStringLiteral("status")).toInt(), 0);
    EXPECT_FALSE(missing->value(QStringLiteral("failed")).toString().isEmpty());
}

TEST_F(PeerDevService, RefusesWrongOrMissingSignaturesAndMissingTimestamp)
{
    const QString url = service->baseUrl() + QStringLiteral("/mobile/live/live.html");
    const QVariantMap base = common({{QStringLiteral("id"), kRoomId}});
    // The correct sign for base. base holds no sign key, so the cases below add or replace it on
    // copies.
    const QString right = signFor(QStringLiteral("POST"), url, base, kBundleId);

    QVariantMap noTimestamp = base;
    noTimestamp.remove(QStringLiteral("timestamp"));
    QVariantMap tampered = base;
    tampered.insert(QStringLiteral("sign"), right);
    // Keeps a sign valid for the original id but changes the id, so the signature the service
    // recomputes no longer matches.
    tampered.insert(QStringLiteral("id"), QStringLiteral("9c8b7a6d5e4f4a3b2c1d0e9f8a7b6c5d"));

    // Each case is a copy of base with one change. "lower-case sign" shows the comparison is
    // case-sensitive because signFor emits upper-case hex. "other host" changes only the URL that
    // is signed. "no timestamp" is signed over its own params, so its refusal comes from the
    // missing field itself.
    const struct {
        const char *what;
        QVariantMap params;
    } cases[] = {
        {"missing sign", base},
        {"empty sign", [&] { auto p = base; p.insert(QStringLiteral("sign"), QString()); return p; }()},
        {"lower-case sign", [&] { auto p = base; p.insert(QStringLiteral("sign"), right.toLower()); return p; }()},
        {"other app", [&] { auto p = base; p.insert(QStringLiteral("sign"), signFor(QStringLiteral("POST"), url, base, QStringLiteral("com.other.app"))); return p; }()},
        {"other method", [&] { auto p = base; p.insert(QStringLiteral("sign"), signFor(QStringLiteral("GET"), url, base, kBundleId)); return p; }()},
        {"other host", [&] { auto p = base; p.insert(QStringLiteral("sign"), signFor(QStringLiteral("POST"), QStringLiteral("http://api.velmora.tv/mobile/live/live.html"), base, kBundleId)); return p; }()},
        {"tampered value", tampered},
        {"no timestamp", [&] { auto p = noTimestamp; p.insert(QStringLiteral("sign"), signFor(QStringLiteral("POST"), url, noTimestamp, kBundleId)); return p; }()},
    };
    // Every refusal must still be a JSON reply: status 0, a non-empty "failed" text and data
    // present as JSON null. A missing key reads as undefined, which isNull rejects.
    for (const auto &c : cases) {
        const auto reply = post(url, c.params);
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->value(QStringLiteral("status")).toInt(), 0) << c.what;
        EXPECT_FALSE(reply->value(QStringLiteral("failed")).toString().isEmpty()) << c.what;
        EXPECT_TRUE(reply->value(QStringLiteral("data")).isNull()) << c.what;
    }
    // Each of the three refusal reasons must appear in the log at least once across the cases
    // above.
    EXPECT_TRUE(service->log().contains(QStringLiteral("refused POST /mobile/live/live.html: bad sign")));
    EXPECT_TRUE(service->log().contains(QStringLiteral("refused POST /mobile/live/live.html: missing sign")));
    EXPECT_TRUE(service->log().contains(QStringLiteral("refused POST /mobile/live/live.html: missing timestamp")));
}

TEST_F(PeerDevService, ChecksMultipartUploadsToo)
{
    const QString url = service->baseUrl() + QStringLiteral("/mobile/live/live.html");
    QVariantMap p = common({{QStringLiteral("id"), kRoomId}});
    const QList<net::FilePart> files{{QStringLiteral("filename"), QStringLiteral("filename1.jpg"),
                                      QStringLiteral("image/jpeg"), QByteArray(2048, 'j')}};
    // Unsigned multipart posts are refused like form posts.
    const auto unsigned_ = post(url, p, files, true);
    ASSERT_TRUE(unsigned_);
    EXPECT_EQ(unsigned_->value(QStringLiteral("status")).toInt(), 0);
    // Only the text fields go into the signature; the file part is not passed to signFor and still
    // passes.
    p.insert(QStringLiteral("sign"), signFor(QStringLiteral("POST"), url, p, kBundleId));
    const auto signed_ = post(url, p, files, true);
    ASSERT_TRUE(signed_);
    EXPECT_EQ(signed_->value(QStringLiteral("status")).toInt(), 1);
}

TEST_F(PeerDevService, RecordsRequestsForTestsButLogsNoSecretValues)
{
    // Clears the recorded requests first, so the count below covers only the two POSTs of this
    // test.
    getJson(service->baseUrl() + QStringLiteral("/test/reset"));
    const QString url = service->baseUrl() + QStringLiteral("/mobile/user/login.html");
    QVariantMap p = common({{QStringLiteral("token"), QStringLiteral("token-value-8f3e")},
                            {QStringLiteral("pwd"), QStringLiteral("pwd-value-51c2")}});
    p.insert(QStringLiteral("sign"), signFor(QStringLiteral("POST"), url, p, kBundleId));
    // The login is signed, while the echo post below carries neither a sign nor the common fields
    // and is still recorded.
    post(url, p);
    post(service->baseUrl() + QStringLiteral("/test/echo"), {{QStringLiteral("a"), 1}},
         {{QStringLiteral("pic1"), QStringLiteral("pic1.jpg"), QStringLiteral("image/jpeg"), QByteArray(10, 'x')}}, true);

    const QJsonArray requests = getJson(service->baseUrl() + QStringLiteral("/test/requests"))
                                    .value(QStringLiteral("requests")).toArray();
    // Exactly two entries: the reset and requests GETs themselves are not among them.
    ASSERT_EQ(requests.size(), 2);
    const QJsonObject login = requests.at(0).toObject();
    EXPECT_EQ(login.value(QStringLiteral("path")).toString(), QStringLiteral("/mobile/user/login.html"));
    // The recording keeps parameter values verbatim, unlike the log checked below.
    EXPECT_EQ(login.value(QStringLiteral("params")).toObject().value(QStringLiteral("pwd")).toString(),
              QStringLiteral("pwd-value-51c2"));
    const QJsonObject file = requests.at(1).toObject().value(QStringLiteral("files")).toArray().at(0).toObject();
    EXPECT_EQ(file.value(QStringLiteral("name")).toString(), QStringLiteral("pic1"));
    EXPECT_EQ(file.value(QStringLiteral("fileName")).toString(), QStringLiteral("pic1.jpg"));
    EXPECT_EQ(file.value(QStringLiteral("mediaType")).toString(), QStringLiteral("image/jpeg"));
    // The recorded file size is the byte count of the part, here the 10 bytes of 'x'.
    EXPECT_EQ(file.value(QStringLiteral("size")).toInt(), 10);

    const QString log = service->log();
    EXPECT_TRUE(log.contains(QStringLiteral("POST /mobile/user/login.html")));
    // The log names the pwd key but, per the next two checks, neither secret value.
    EXPECT_TRUE(log.contains(QStringLiteral("pwd")));
    EXPECT_FALSE(log.contains(QStringLiteral("token-value-8f3e")));
    EXPECT_FALSE(log.contains(QStringLiteral("pwd-value-51c2")));

    // A second reset must empty the list, which also leaves no recorded requests behind for later
    // tests.
    getJson(service->baseUrl() + QStringLiteral("/test/reset"));
    EXPECT_TRUE(getJson(service->baseUrl() + QStringLiteral("/test/requests"))
                    .value(QStringLiteral("requests")).toArray().isEmpty());
}

TEST_F(PeerDevService, SignsWithTheBundleIdentifierItWasGiven)
{
    // A separate service whose start arguments set its own bundle identifier.
    testsupport::DevService other;
    ASSERT_TRUE(other.start({QStringLiteral("--bundle-id"), QStringLiteral("com.other.app")}))
        << other.error().toStdString();
    const QString url = other.baseUrl() + QStringLiteral("/mobile/live/live.html");
    const QVariantMap base = common({{QStringLiteral("id"), kRoomId}});
    // The suite's identifier must be refused (status 0) here, while the one this service was
    // started with is accepted (status 1). The URL carries this service's own base, so the signed
    // text differs from the shared service's.
    for (const QString &id : {kBundleId, QStringLiteral("com.other.app")}) {
        QVariantMap p = base;
        p.insert(QStringLiteral("sign"), signFor(QStringLiteral("POST"), url, base, id));
        const auto reply = post(url, p);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value(QStringLiteral("status")).toInt(), id == kBundleId ? 0 : 1) << id.toStdString();
    }
}

} // namespace
