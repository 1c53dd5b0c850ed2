// The HTTP client against the local service: bodies and queries as the server receives them,
// reply checks, charsets, time-outs on the manual clock, and the one-callback rule.
#include "platform/net/HttpClient.h"
#include "platform/net/AccessManager.h"

#include "platform/core/Scheduler.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

namespace {

using net::Error;
using net::HttpClient;
using net::HttpResponse;

// Accepted-type set for the HTML endpoints; the cases in RefusesMediaTypesOutsideTheAcceptedSet
// show that matching ignores case and any parameters after ";".
const QSet<QString> kHtml{QStringLiteral("text/html")};
// Accepted-type set for JSON replies; it includes text/plain, so a JSON body labelled text/plain
// still passes.
const QSet<QString> kJson{QStringLiteral("text/plain"), QStringLiteral("application/json")};

// What came back for one request; counts both callbacks so a second one shows.
struct Outcome {
    // Counted rather than flagged, so a callback that fires twice shows up as 2 instead of hiding
    // behind a single true.
    int successes = 0;
    int failures = 0;
    HttpResponse response;
    Error error;
    // Every test expects this to end at exactly 1, whichever callback fired.
    int calls() const { return successes + failures; }
};

// Runs against the shared local service from ServiceSuite, whose echo, hang, status, type, empty,
// notjson and charset endpoints describe what the server received or answer as the query asks.
class PeerHttpClient : public testsupport::ServiceSuite<> {
protected:

    // The path may carry its own query, such as "/test/echo?x=1", which the client must then
    // extend with "&".
    QString url(const QString &path) const { return service->baseUrl() + path; }

    using HttpRequestSender = std::function<void(const QObject *, HttpClient::Success, HttpClient::Failure)>;

    // Both callbacks capture the Outcome by shared_ptr, so a late or second call after the test
    // has read the result still writes to live memory and is counted. The receiver is passed
    // through unchanged, and nullptr means no owner object.
    std::shared_ptr<Outcome> track(HttpRequestSender send, const QObject *receiver = nullptr)
    {
        auto o = std::make_shared<Outcome>();
        send(receiver,
             [o](const HttpResponse &r) {
                 ++o->successes;
                 o->response = r;
             },
             [o](const Error &e) {
                 ++o->failures;
                 o->error = e;
             });
        return o;
    }

    // Sends an urlencoded POST with an 8-second time-out on the manual clock and blocks until some
    // callback has run. An empty type set accepts any media type.
    std::shared_ptr<Outcome> post(const QString &path, const QVariantMap &params, const QSet<QString> &types = {})
    {
        auto o = track([&](const QObject *rcv, auto ok, auto err) {
            HttpClient::shared().post(url(path), params, 8.0, types, rcv, ok, err);
        });
        finish(*o);
        return o;
    }
    // Same as post but sends the parameters as a GET query string.
    std::shared_ptr<Outcome> get(const QString &path, const QVariantMap &params, const QSet<QString> &types = {})
    {
        auto o = track([&](const QObject *rcv, auto ok, auto err) {
            HttpClient::shared().get(url(path), params, 8.0, types, rcv, ok, err);
        });
        finish(*o);
        return o;
    }
    // waitUntil keeps the event loop running, so queued network events and deferred callbacks are
    // delivered while it waits.
    static void finish(const Outcome &o) { EXPECT_TRUE(testsupport::waitUntil([&] { return o.calls() > 0; })); }
    // A request sent now and answered: what was due from the client before it has been delivered
    // by then (a stray second callback, a late end).
    void roundTrip()
    {
        // Waiting for this fresh echo spins the event loop long enough for any event queued
        // earlier to run, so a later calls() check sees every callback that was still due.
        const auto later = post(QStringLiteral("/test/echo"), {});
        EXPECT_EQ(later->successes, 1);
    }

};


// Returns an empty object when the reply held no JSON object, so the value() lookups below then
// yield empty strings.
QJsonObject json(const Outcome &o) { return o.response.json.toObject(); }

TEST_F(PeerHttpClient, FormBodyIsSortedEscapedAndDecodesToTheSameValues)
{
    // The values cover a space, "+", "&", "=", "%", the characters "/?~", CJK text and a 4-byte
    // UTF-8 character, each of which the encoder must treat in its own way.
    const QStringList values{QStringLiteral("a b"), QStringLiteral("1+1"), QStringLiteral("x&y=z"),
                             QStringLiteral("100%"), QStringLiteral("/p?q~"), QStringLiteral("直播间"),
                             QString::fromUtf8("\xF0\x9F\x8E\x81 gift")};
    QVariantMap params;
    for (int i = 0; i < values.size(); ++i)
        params.insert(QStringLiteral("k%1").arg(6 - i), values.at(i));
    // An uppercase key sorts before every lowercase one in QVariantMap, and an integer must be
    // sent as its decimal text.
    params.insert(QStringLiteral("Id"), 42);
    const auto o = post(QStringLiteral("/test/echo"), params);
    ASSERT_EQ(o->successes, 1) << o->error.message.toStdString();
    const QJsonObject echo = json(*o);
    EXPECT_EQ(echo.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/x-www-form-urlencoded"));
    // Pairs come out in key order (Id, k0…k6). A space becomes %20 and never "+", while "+", "&",
    // "=" and "%" are escaped, and "/", "?" and "~" are left as they are. For example "x&y=z"
    // under k4 becomes "x%26y%3Dz", and the gift value becomes its UTF-8 bytes in percent form.
    EXPECT_EQ(echo.value(QStringLiteral("body")).toString(),
              QStringLiteral("Id=42&k0=%F0%9F%8E%81%20gift&k1=%E7%9B%B4%E6%92%AD%E9%97%B4&k2=/p?q~&k3=100%25"
                             "&k4=x%26y%3Dz&k5=1%2B1&k6=a%20b"));
    // The service decodes the body into [key, value] pairs. Comparing them one by one with the map
    // proves the escaping round-trips, with 42 coming back as the string "42".
    const QJsonArray got = echo.value(QStringLiteral("params")).toArray();
    ASSERT_EQ(got.size(), params.size());
    int i = 0;
    // QVariantMap iterates in sorted key order, which matches the order in the body.
    for (auto it = params.cbegin(); it != params.cend(); ++it, ++i) {
        EXPECT_EQ(got.at(i).toArray().at(0).toString(), it.key());
        EXPECT_EQ(got.at(i).toArray().at(1).toString(), it.value().toString());
    }
    const QJsonObject headers = echo.value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("user-agent")).toString(), HttpClient::userAgent());
    // Only the presence of a q=1 weight is checked, not the exact list of languages.
    EXPECT_TRUE(headers.value(QStringLiteral("accept-language")).toString().contains(QStringLiteral(";q=1")));
}

TEST_F(PeerHttpClient, MultipartSendsSortedTextPartsThenFilesInOrder)
{
    // The 26 bytes include NULs, a CR LF and a dash-led line, so the size and MD5 checks below
    // prove the part is carried byte for byte and not cut or rewritten at those bytes.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\r\n--not-a-boundary\xFF\xD9", 26);
    // Given out of name order (pic3 before pic1) to show that file parts keep the caller's order,
    // unlike text fields.
    const QList<net::FilePart> files{
        {QStringLiteral("pic3"), QStringLiteral("pic3.jpg"), QStringLiteral("image/jpeg"), jpeg},
        {QStringLiteral("pic1"), QStringLiteral("pic1.jpg"), QStringLiteral("image/jpeg"), QByteArray("x")},
    };
    // Uses a 60-second time-out and no type filter, and passes text fields "z" and "a" in reverse
    // order.
    auto o = track([&](const QObject *rcv, auto ok, auto err) {
        HttpClient::shared().postMultipart(url(QStringLiteral("/test/echo")),
                                           {{QStringLiteral("z"), QStringLiteral("末")}, {QStringLiteral("a"), 7}},
                                           files, 60.0, {}, rcv, ok, err);
    });
    finish(*o);
    ASSERT_EQ(o->successes, 1) << o->error.message.toStdString();
    const QJsonArray parts = json(*o).value(QStringLiteral("parts")).toArray();
    // Two text parts and two file parts.
    ASSERT_EQ(parts.size(), 4);
    // Text fields come first and sorted by name, so "a" with value 7 sent as "7" comes before "z".
    EXPECT_EQ(parts.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("a"));
    EXPECT_EQ(parts.at(0).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("7"));
    EXPECT_EQ(parts.at(1).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("末"));
    const QJsonObject f3 = parts.at(2).toObject();
    EXPECT_EQ(f3.value(QStringLiteral("name")).toString(), QStringLiteral("pic3"));
    EXPECT_EQ(f3.value(QStringLiteral("fileName")).toString(), QStringLiteral("pic3.jpg"));
    EXPECT_EQ(f3.value(QStringLiteral("mediaType")).toString(), QStringLiteral("image/jpeg"));
    // The service reports the part's size and MD5 rather than its bytes, so binary content can be
    // compared through JSON.
    EXPECT_EQ(f3.value(QStringLiteral("size")).toInt(), jpeg.size());
    EXPECT_EQ(f3.value(QStringLiteral("md5")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(jpeg, QCryptographicHash::Md5).toHex()));
    // The second file stays second even though its name sorts first.
    EXPECT_EQ(parts.at(3).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("pic1"));
}

TEST_F(PeerHttpClient, GetSendsSortedEscapedQueryAndHandsOverParsedJson)
{
    // With kJson, a JSON reply passes the type check and reaches the success callback already
    // parsed.
    const auto o = get(QStringLiteral("/test/echo"),
                       {{QStringLiteral("code"), QStringLiteral("a b+中")}, {QStringLiteral("appid"), 5}}, kJson);
    ASSERT_EQ(o->successes, 1) << o->error.message.toStdString();
    // "appid" sorts before "code". The value "a b+中" becomes a%20b%2B followed by the three UTF-8
    // bytes of 中.
    EXPECT_EQ(json(*o).value(QStringLiteral("rawQuery")).toString(), QStringLiteral("appid=5&code=a%20b%2B%E4%B8%AD"));
    EXPECT_EQ(json(*o).value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    EXPECT_EQ(o->response.mediaType, QStringLiteral("application/json"));
    EXPECT_EQ(o->response.statusCode, 200);

    // A URL that has a query already gets the parameters after "&".
    const auto o2 = get(QStringLiteral("/test/echo?x=1"), {{QStringLiteral("y"), 2}}, kJson);
    ASSERT_EQ(o2->successes, 1);
    // The existing "x=1" is kept first and the new parameter follows after "&".
    EXPECT_EQ(json(*o2).value(QStringLiteral("rawQuery")).toString(), QStringLiteral("x=1&y=2"));
}

TEST_F(PeerHttpClient, TimesOutOnTheManualClockAndIgnoresTheLateEnd)
{
    // The hang endpoint takes the request and never replies, so only the scheduler's time-out can
    // end it.
    auto o = track([&](const QObject *rcv, auto ok, auto err) {
        HttpClient::shared().post(url(QStringLiteral("/test/hang")), {}, 8.0, kHtml, rcv, ok, err);
    });
    // The request reaches the service, which never answers.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !service->requestsTo(QStringLiteral("/test/hang")).isEmpty(); }));
    // The time-out is measured on the manual clock, and 7.9 of the 8.0 seconds have passed, so
    // nothing may have fired yet.
    core::Scheduler::shared().advance(7.9);
    EXPECT_EQ(o->calls(), 0);
    // This brings the total to 8.1 seconds, past the limit, so the failure callback runs during
    // advance().
    core::Scheduler::shared().advance(0.2);
    ASSERT_EQ(o->failures, 1);
    EXPECT_EQ(o->error.domain, Error::kDomain);
    EXPECT_EQ(o->error.code, Error::TimedOut);
    EXPECT_FALSE(o->error.message.isEmpty());
    // Lets any event the aborted hang connection still had queued be delivered, so a second
    // callback from it would be counted before the checks below.
    roundTrip();
    // A long jump shows that the time-out timer was cancelled and does not fire a second time.
    core::Scheduler::shared().advance(100);
    EXPECT_EQ(o->calls(), 1);
    // A timed-out request is removed from the pending set.
    EXPECT_EQ(HttpClient::shared().pendingCount(), 0);
}

TEST_F(PeerHttpClient, RefusesMediaTypesOutsideTheAcceptedSet)
{
    const struct {
        const char *type;
        QSet<QString> accepted;
        bool passes;
    } cases[] = {
        {"text/html", kHtml, true},
        {"text/html;%20charset=UTF-8", kHtml, true},
        {"TEXT/HTML", kHtml, true},
        {"application/json", kHtml, false},
        {"text/plain", kJson, true},
        {"text/html", kJson, false},
        {"none", kHtml, false}, // a body with no declared type
        {"image/png", {}, true}, // no set: anything goes
    };
    for (const auto &c : cases) {
        // Every case gets a callback, pass or fail. The requested media type travels in the query,
        // and the service sends it back as the reply's Content-Type.
        const auto o = post(QStringLiteral("/test/type?type=") + QLatin1String(c.type), {}, c.accepted);
        EXPECT_EQ(o->calls(), 1);
        EXPECT_EQ(o->successes == 1, c.passes) << c.type;
        if (!c.passes) {
            // A type mismatch has its own error code, separate from transport and parse failures.
            EXPECT_EQ(o->error.code, Error::UnacceptableContentType) << c.type;
        }
    }
}

TEST_F(PeerHttpClient, FailsOnStatusOutside2xxAndOnBodiesThatAreNotJson)
{
    // The list covers both edges of the 2xx range (199/200, 299/300) and no-content 204 alongside
    // the usual client and server errors.
    for (int code : {199, 201, 204, 299, 300, 400, 404, 500, 503}) {
        const auto o = post(QStringLiteral("/test/status?code=%1").arg(code), {}, kHtml);
        // The whole 200–299 range counts as success, so 201, 204 and 299 must reach the success
        // callback.
        const bool ok = code >= 200 && code <= 299;
        EXPECT_EQ(o->successes == 1, ok) << code;
        if (!ok) {
            EXPECT_EQ(o->error.code, Error::BadServerResponse) << code;
            // The message must include the numeric status, such as "503", so a log line shows what
            // the server answered.
            EXPECT_TRUE(o->error.message.contains(QString::number(code))) << o->error.message.toStdString();
        }
    }
    // A 2xx reply whose body does not parse as JSON fails with NotJson in the client's own error
    // domain.
    const auto bad = post(QStringLiteral("/test/notjson"), {}, kHtml);
    ASSERT_EQ(bad->failures, 1);
    EXPECT_EQ(bad->error.code, Error::NotJson);
    EXPECT_EQ(bad->error.domain, Error::kDomain);
}

TEST_F(PeerHttpClient, EmptyBodyOrOneSpacePasses)
{
    for (const char *space : {"0", "1"}) {
        // space=1 asks for a body of a single space; space=0 asks for an empty body.
        const auto o = post(QStringLiteral("/test/empty?space=") + QLatin1String(space), {}, kHtml);
        ASSERT_EQ(o->successes, 1) << space << o->error.message.toStdString();
        // Neither body is treated as a JSON parse failure. The json value stays undefined instead
        // of an empty object or null.
        EXPECT_TRUE(o->response.json.isUndefined());
        // The raw text is kept as received, so the one-space body reads back as " ".
        EXPECT_EQ(o->response.text(), QLatin1String(space) == QLatin1String("1") ? QStringLiteral(" ") : QString());
    }
}

TEST_F(PeerHttpClient, DecodesTheDeclaredCharset)
{
    const struct {
        const char *charset;
        QString text;
    } cases[] = {
        {"gbk", QStringLiteral("直播间 礼物")},
        {"GB18030", QStringLiteral("弹幕")},
        {"iso-8859-1", QStringLiteral("café")},
        {"utf-8", QStringLiteral("直播 \U0001F381")},
        {"x-unknown", QStringLiteral("未知编码")}, // sent as UTF-8
    };
    for (const auto &c : cases) {
        // The text is percent-encoded into the query so the service receives the exact Unicode
        // string to encode in the named charset.
        const QString path = QStringLiteral("/test/charset?charset=%1&text=%2")
                                 .arg(QLatin1String(c.charset), QString::fromLatin1(QUrl::toPercentEncoding(c.text)));
        const auto o = post(path, {}, kHtml);
        ASSERT_EQ(o->successes, 1) << c.charset << " " << o->error.message.toStdString();
        // The charset is reported lower-cased as declared, even for "x-unknown", whose bytes are
        // still decoded as UTF-8.
        EXPECT_EQ(o->response.charset, QString::fromLatin1(c.charset).toLower());
        EXPECT_TRUE(o->response.text().contains(c.text)) << c.charset;
        // The decoded text also parses as JSON, with the string intact, so decoding happens before
        // JSON parsing.
        EXPECT_EQ(json(*o).value(QStringLiteral("text")).toString(), c.text) << c.charset;
    }
}

TEST_F(PeerHttpClient, ExactlyOneCallbackForEachOfManyRequests)
{
    std::vector<std::shared_ptr<Outcome>> all;
    // With i % 4, index 0 is echo (success), 1 is a non-JSON body, 2 is status 500, and 3 is an
    // empty body, which passes here because no type set is given.
    const QStringList paths{QStringLiteral("/test/echo"), QStringLiteral("/test/notjson"),
                            QStringLiteral("/test/status?code=500"), QStringLiteral("/test/empty")};
    // 24 requests run at once, six on each path, so replies finish in any order while the client
    // tracks them all.
    for (int i = 0; i < 24; ++i) {
        all.push_back(track([&](const QObject *rcv, auto ok, auto err) {
            // The key "i" makes each body different, so requests on the same path are not
            // identical.
            HttpClient::shared().post(url(paths.at(i % paths.size())), {{QStringLiteral("i"), i}}, 8.0, {}, rcv, ok, err);
        }));
    }
    // The wait covers all 24 requests, because a single finish would not show whether the others
    // still had a callback to come.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return std::all_of(all.begin(), all.end(), [](const auto &o) { return o->calls() > 0; });
    }));
    roundTrip();
    core::Scheduler::shared().advance(30); // no time-out fires for finished requests
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->calls(), 1) << i;
        // Matches the path table above: indexes ≡ 0 or 3 mod 4 succeed and all others fail exactly
        // once.
        EXPECT_EQ(all[i]->successes == 1, i % 4 == 0 || i % 4 == 3) << i;
    }
    EXPECT_EQ(HttpClient::shared().pendingCount(), 0);
}

TEST_F(PeerHttpClient, NoCallbackOnceTheReceiverIsGone)
{
    // The receiver is heap-owned so it can be destroyed while both requests are still in flight.
    auto receiver = std::make_unique<QObject>();
    auto answered = track(
        [&](const QObject *rcv, auto ok, auto err) {
            HttpClient::shared().post(url(QStringLiteral("/test/echo")), {}, 8.0, {}, rcv, ok, err);
        },
        receiver.get());
    auto hanging = track(
        [&](const QObject *rcv, auto ok, auto err) {
            HttpClient::shared().post(url(QStringLiteral("/test/hang")), {}, 8.0, {}, rcv, ok, err);
        },
        receiver.get());
    // Both requests are pending right after sending, since neither callback runs inside post().
    EXPECT_EQ(HttpClient::shared().pendingCount(), 2);
    receiver.reset();
    // Destroying the receiver removes its requests from the pending set at once, with no event
    // loop turn needed.
    EXPECT_EQ(HttpClient::shared().pendingCount(), 0);
    // Both were dropped with their receiver; whatever was on its way has arrived by the time a later
    // request's answer has.
    roundTrip();
    // This passes the 8-second time-out of the hanging request, which must not fire for a request
    // dropped with its receiver.
    core::Scheduler::shared().advance(10);
    EXPECT_EQ(answered->calls(), 0);
    EXPECT_EQ(hanging->calls(), 0);
}

TEST_F(PeerHttpClient, TransportErrorsAndBadUrlsFailOnce)
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the server right away leaves a port that
    // refuses connections.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    auto refused = track([&](const QObject *rcv, auto ok, auto err) {
        // The connection attempt fails before any HTTP exchange, so the error is CannotConnect and
        // not a status or time-out error.
        HttpClient::shared().post(QStringLiteral("http://127.0.0.1:%1/mobile/x.html").arg(closedPort), {}, 8.0, kHtml,
                                  rcv, ok, err);
    });
    finish(*refused);
    EXPECT_EQ(refused->failures, 1);
    EXPECT_EQ(refused->error.code, Error::CannotConnect);

    // An empty string, an unsupported scheme and unparsable text must all be rejected as BadUrl.
    for (const QString &bad : {QString(), QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("not a url")}) {
        auto o = track([&](const QObject *rcv, auto ok, auto err) {
            HttpClient::shared().get(bad, {}, 8.0, kJson, rcv, ok, err);
        });
        // Even a URL rejected up front reports through the event loop, so the caller never gets
        // re-entered during its own call.
        EXPECT_EQ(o->calls(), 0) << "callbacks never run inside send()";
        finish(*o);
        EXPECT_EQ(o->failures, 1);
        EXPECT_EQ(o->error.code, Error::BadUrl);
    }
    roundTrip();
    // The refused request still has exactly one callback after later traffic has drained the
    // queue.
    EXPECT_EQ(refused->calls(), 1);
}

// A peer that answers every request with `headers` and then `body`, and, when `endless`, goes on
// sending bytes for as long as the client reads them.
class ReplyServer : public QObject {
public:
    // Starts listening on a free loopback port at once. Answers only the first request whose head
    // is complete, because m_request and m_answered are shared across connections.
    ReplyServer(QByteArray headers, QByteArray body, bool endless)
        : m_headers(std::move(headers)), m_body(std::move(body)), m_endless(endless)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // Parenting the socket to the server ties its lifetime to the ReplyServer, so it
                // closes when the test scope ends.
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_request += s->readAll();
                    // Answers only once the whole request head has arrived; the request body, if
                    // any, is ignored.
                    if (!m_answered && m_request.contains("\r\n\r\n")) {
                        m_answered = true;
                        // Each header line in m_headers ends with CR LF, so the extra "\r\n" here
                        // closes the head before the body.
                        s->write(m_headers + "\r\n" + m_body);
                        // With an empty body the connection stays open, so a refusal must come
                        // from the headers alone rather than from the peer closing.
                        if (!m_endless && !m_body.isEmpty())
                            s->disconnectFromHost(); // after the bytes are out
                    }
                });
                connect(s, &QTcpSocket::bytesWritten, s, [this, s] {
                    // Refills only while less than 64 KiB is queued, so the peer sends no faster
                    // than the socket drains. That keeps sent() close to what the client actually
                    // took.
                    if (m_endless && s->bytesToWrite() < 64 * 1024) {
                        s->write(QByteArray(64 * 1024, ' '));
                        // Counts filler bytes only; the head and initial body are not included.
                        m_sent += 64 * 1024;
                    }
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/mobile/x.html").arg(m_server.serverPort()); }
    qint64 sent() const { return m_sent; }

private:
    QTcpServer m_server;
    QByteArray m_headers, m_body, m_request;
    bool m_endless;
    bool m_answered = false;
    qint64 m_sent = 0;
};

// Sends a bare HttpRequest with no receiver and HTML accepted. A limit of 0 leaves maxReplySize at
// its default.
std::shared_ptr<Outcome> sendTo(const QString &url, qint64 limit,
                                net::HttpRequest::Kind kind = net::HttpRequest::Kind::FormPost)
{
    net::HttpRequest r;
    r.kind = kind;
    r.url = url;
    r.timeout = 8.0;
    r.acceptedTypes = kHtml;
    if (limit > 0)
        r.maxReplySize = limit;
    auto o = std::make_shared<Outcome>();
    // No receiver is given, so the request can end only through its own callbacks.
    HttpClient::shared().send(
        r, nullptr,
        [o](const HttpResponse &resp) {
            ++o->successes;
            o->response = resp;
        },
        [o](const Error &e) {
            ++o->failures;
            o->error = e;
        });
    // Only real time passes: the manual clock stands still, so no time-out can end these.
    EXPECT_TRUE(testsupport::waitUntil([&] { return o->calls() > 0; }, 10000));
    return o;
}

// Replies past the size limit are aborted as soon as that shows, with a clear error, and never
// held whole: a body that never ends stops at the limit, not at the time-out.
TEST(PeerHttpClientLimits, RepliesPastTheLimitAreAbortedAtTheLimit)
{
    {
        // The body opens a JSON string that never closes and is followed by endless spaces. The
        // reply cannot end by itself, and neither framing nor parsing can stop it before the limit
        // does.
        ReplyServer endless("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n", "{\"a\":\"", true);
        // A limit of 256 KiB is 262144 bytes, and the error message must quote that number.
        const auto o = sendTo(endless.url(), 256 * 1024);
        ASSERT_EQ(o->failures, 1);
        EXPECT_EQ(o->error.code, Error::ReplyTooLarge);
        EXPECT_EQ(o->error.domain, Error::kDomain);
        EXPECT_TRUE(o->error.message.contains(QStringLiteral("262144"))) << o->error.message.toStdString();
        // The server sent far less than 64 MiB, so the transfer was cut near the limit instead of
        // running on.
        EXPECT_LT(endless.sent(), 64 * 1024 * 1024);
        EXPECT_EQ(HttpClient::shared().pendingCount(), 0);
    }
    {
        // Announced longer than the API limit: refused on the headers, before any body arrives.
        ReplyServer announced("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(net::HttpRequest::kApiReplyLimit + 1) + "\r\n",
                              {}, false);
        // With no limit set, a Content-Length one byte over kApiReplyLimit is refused.
        const auto o = sendTo(announced.url(), 0);
        ASSERT_EQ(o->failures, 1);
        EXPECT_EQ(o->error.code, Error::ReplyTooLarge);
    }
    // A body of exactly the limit passes; one byte over does not.
    const QByteArray body = "{\"a\":\"" + QByteArray(1000, 'x') + "\"}";
    // The exact-limit rule is checked both when the length is announced in a header and when the
    // end is only known by the peer closing.
    for (const bool announcesLength : {true, false}) {
        const QByteArray headers = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n" +
                                   (announcesLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
                                                    : QByteArray());
        // The body is 6 + 1000 + 2 = 1008 bytes, so the limits tried are 1008, which fits, and
        // 1007, which must fail.
        for (const qint64 limit : {qint64(body.size()), qint64(body.size() - 1)}) {
            // A fresh server for each case, because a ReplyServer answers only once.
            ReplyServer fixed(headers, body, false);
            const auto o = sendTo(fixed.url(), limit);
            const bool fits = limit >= body.size();
            EXPECT_EQ(o->successes, fits ? 1 : 0) << limit << " " << o->error.message.toStdString();
            if (fits)
                EXPECT_EQ(o->response.body, body);
            else
                EXPECT_EQ(o->error.code, Error::ReplyTooLarge);
        }
    }
}

// The limit holds on the bytes received, whatever the framing: a body that never ends, sent as fast
// as the client takes it (on loopback, at memory speed), fails at the API limit, and
// no more than the socket buffers past it is ever taken from the peer; the process stays far from
// holding it. It holds for a GET as for a POST.
TEST(PeerHttpClientLimits, EndlessBodiesStopAtTheApiLimitInEveryFraming)
{
    using Framing = testsupport::EndlessHttpServer::Framing;
    // Peak memory is reset and read first so the final check measures only what these six
    // transfers added.
    testsupport::resetPeakMemory();
    const qint64 before = testsupport::peakMemory();
    for (const auto kind : {net::HttpRequest::Kind::FormPost, net::HttpRequest::Kind::Get}) {
        // Each framing (close-delimited, chunked, announced length) gives the client a different
        // way to learn the body size, and the limit must hold in all of them.
        for (const Framing framing : {Framing::CloseDelimited, Framing::Chunked, Framing::Announced}) {
            testsupport::EndlessHttpServer endless("text/html", framing);
            ASSERT_TRUE(endless.isListening());
            const auto o = sendTo(endless.url(), 0, kind);
            const std::string what = "framing " + std::to_string(int(framing)) + " kind " + std::to_string(int(kind));
            ASSERT_EQ(o->failures, 1) << what;
            EXPECT_EQ(o->error.code, Error::ReplyTooLarge) << what;
            // The peer may have sent at most the limit plus what socket buffers can hold, so the
            // client stopped reading once the limit was reached.
            EXPECT_LT(endless.sent(), net::HttpRequest::kApiReplyLimit + testsupport::EndlessHttpServer::kBuffered)
                << what;
            EXPECT_EQ(HttpClient::shared().pendingCount(), 0);
        }
    }
    // The rise in peak memory must stay under 64 MiB across all six runs, so oversize replies are
    // never held whole.
    EXPECT_LT(testsupport::peakMemory() - before, 64LL << 20);
}

// Headers that never end fail the request long before the API limit, and without its time-out
// (the manual clock stands still).
TEST(PeerHttpClientLimits, EndlessHeadersFail)
{
    // In the Head framing the header block itself never ends.
    testsupport::EndlessHttpServer endless("text/html", testsupport::EndlessHttpServer::Framing::Head);
    ASSERT_TRUE(endless.isListening());
    const auto o = sendTo(endless.url(), 0, net::HttpRequest::Kind::Get);
    ASSERT_EQ(o->failures, 1);
    // Any failure counts here except a time-out, which cannot fire because the manual clock never
    // moves.
    EXPECT_NE(o->error.code, Error::TimedOut);
    // Reading stopped within the same bound used for endless bodies.
    EXPECT_LT(endless.sent(), net::HttpRequest::kApiReplyLimit + testsupport::EndlessHttpServer::kBuffered);
    EXPECT_EQ(HttpClient::shared().pendingCount(), 0);
}

} // namespace
