// Peers that hold a transfer inside libcurl: a name server that never answers and a proxy whose
// refusal never ends. The window's loop goes on, the transfer fails as its caller expects, and the
// transfers after it are not held.
#include "platform/net/AccessManager.h"
#include "platform/net/CurlEngine.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ImageCache.h"

#include "platform/core/Scheduler.h"
#include "tests/support/LoopbackWeb.h"
#include "tests/support/StuckPeers.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using net::Error;
using net::HttpClient;
using net::HttpResponse;
using testsupport::LoopbackWebServer;

struct StuckOutcome {
    int successes = 0;
    int failures = 0;
    Error error;
    bool done() const { return successes + failures > 0; }
};

std::shared_ptr<StuckOutcome> startGet(const QString &url, double timeout = 8.0)
{
    auto o = std::make_shared<StuckOutcome>();
    HttpClient::shared().get(
        url, {}, timeout, {QStringLiteral("text/html")}, nullptr, [o](const HttpResponse &) { ++o->successes; },
        [o](const Error &e) {
            ++o->failures;
            o->error = e;
        });
    return o;
}

LoopbackWebServer::Response okPage()
{
    LoopbackWebServer::Response r;
    r.contentType = "text/html";
    r.body = "{\"status\":1}";
    return r;
}

std::map<QByteArray, QByteArray> httpsProxyOnly(const QString &httpsProxy)
{
    return {{"http_proxy", QByteArray()},  {"https_proxy", httpsProxy.toLatin1()}, {"no_proxy", QByteArray()},
            {"HTTP_PROXY", QByteArray()},  {"HTTPS_PROXY", QByteArray()},          {"NO_PROXY", QByteArray()},
            {"all_proxy", QByteArray()}};
}

// A proxy answering CONNECT with 407 and a body without end, faster than libcurl skips it (a byte
// at a time, inside one call): the window's loop turns while the bytes pour in, the request fails
// as a proxy failure, another request runs meanwhile, and a later one through a good proxy works.
TEST(PeerStuckTransfer, AProxysEndlessRefusalHoldsNeitherTheLoopNorOtherTransfers)
{
    testsupport::TestCa ca;
    ASSERT_TRUE(ca.isValid()) << ca.error().toStdString();
    ca.trustInProcess();
    testsupport::EndlessRefusingProxy endless;
    ASSERT_TRUE(endless.isListening());
    LoopbackWebServer server([](const LoopbackWebServer::Request &) { return okPage(); }, &ca);
    ASSERT_TRUE(server.isListening());
    const QString target = QStringLiteral("https://api.velmora.test:%1/x.html").arg(server.port());
    {
        testsupport::ScopedEnv env(httpsProxyOnly(endless.url()));
        const auto stuck = startGet(target);
        // Turns of the loop while the refusal pours in and the request is still held.
        int turnsWhileHeld = 0;
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            if (endless.sent() > 0 && !stuck->done())
                ++turnsWhileHeld;
        });
        turns.start(0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return endless.sent() > 0; }));
        // Loopback is never proxied: this one runs beside the stuck one.
        const auto beside = startGet(server.url(QStringLiteral("/beside.html")));
        ASSERT_TRUE(testsupport::waitUntil([&] { return beside->done() && stuck->done(); }, 60000));
        turns.stop();
        EXPECT_GT(turnsWhileHeld, 100);
        EXPECT_EQ(beside->successes, 1) << beside->error.message.toStdString();
        EXPECT_EQ(stuck->failures, 1);
        EXPECT_NE(stuck->error.code, Error::TimedOut) << "failed by the engine, not only by the caller's clock";
    }
    testsupport::LoopbackProxy good({server.port()});
    testsupport::ScopedEnv env(httpsProxyOnly(good.url()));
    const auto after = startGet(target);
    ASSERT_TRUE(testsupport::waitUntil([&] { return after->done(); }));
    EXPECT_EQ(after->successes, 1) << after->error.message.toStdString();
    EXPECT_EQ(good.tunnels(), 1);
}

// A proxy's endless refusal is one failure to the API client and the image loader alike, saying
// that the proxy's answer could not be read.
TEST(PeerStuckTransfer, AProxysEndlessRefusalReadsAlikeOnEveryPath)
{
    testsupport::TestCa ca;
    ASSERT_TRUE(ca.isValid()) << ca.error().toStdString();
    ca.trustInProcess();
    testsupport::EndlessRefusingProxy endless;
    ASSERT_TRUE(endless.isListening());
    testsupport::ScopedEnv env(httpsProxyOnly(endless.url()));
    const auto api = startGet(QStringLiteral("https://api.velmora.test:443/x.html"));
    std::optional<Error> imageError;
    bool imageDone = false;
    net::ImageCache::shared().load(QUrl(QStringLiteral("https://covers.velmora.test:443/1.png")), nullptr,
                                   [&](const QImage &, const std::optional<Error> &e, net::ImageCacheType, const QUrl &) {
                                       imageDone = true;
                                       imageError = e;
                                   });
    ASSERT_TRUE(testsupport::waitUntil([&] { return api->done() && imageDone; }, 60000));
    ASSERT_EQ(api->failures, 1);
    ASSERT_TRUE(imageError.has_value());
    EXPECT_EQ(api->error.message.toStdString(), "代理服务器的回应无法读取。");
    EXPECT_EQ(*imageError, api->error);
}

// Ten transfers held by a proxy's endless refusal, and a request beside them that goes direct: it
// waits for no more than the hold running as it starts, never for one hold after another.
TEST(PeerStuckTransfer, ADirectRequestBesideTenHeldOnesWaitsOneHoldAtMost)
{
    testsupport::TestCa ca;
    ASSERT_TRUE(ca.isValid()) << ca.error().toStdString();
    ca.trustInProcess();
    LoopbackWebServer server([](const LoopbackWebServer::Request &) { return okPage(); }, &ca);
    ASSERT_TRUE(server.isListening());
    std::vector<std::shared_ptr<StuckOutcome>> held;
    auto failed = [&] {
        return int(std::count_if(held.begin(), held.end(), [](const auto &o) { return o->failures > 0; }));
    };
    {
        testsupport::EndlessRefusingProxy endless;
        ASSERT_TRUE(endless.isListening());
        testsupport::ScopedEnv env(httpsProxyOnly(endless.url()));
        for (int i = 0; i < 10; ++i)
            held.push_back(startGet(QStringLiteral("https://api%1.velmora.test:%2/x.html").arg(i).arg(server.port())));
        ASSERT_TRUE(testsupport::waitUntil([&] { return endless.refusing() > 1; }));
        const int failedBefore = failed();
        int failedMeanwhile = -1;
        auto beside = std::make_shared<StuckOutcome>();
        HttpClient::shared().get(
            server.url(QStringLiteral("/beside.html")), {}, 8.0, {QStringLiteral("text/html")}, nullptr,
            [&, beside](const HttpResponse &) {
                ++beside->successes;
                failedMeanwhile = failed() - failedBefore;
            },
            [beside](const Error &e) {
                ++beside->failures;
                beside->error = e;
            });
        ASSERT_TRUE(testsupport::waitUntil([&] { return beside->done(); }, 60000));
        EXPECT_EQ(beside->successes, 1) << beside->error.message.toStdString();
        // The hold under way as it started (and one that ended just before, not yet told).
        EXPECT_LE(failedMeanwhile, 2);
        EXPECT_LT(failedBefore + failedMeanwhile, 10);
    }
    // The proxy gone, the rest end at once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return failed() == 10; }));
}

// The network thread's id, found by its name.
pid_t networkThread()
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "net")
            return pid_t(task.toInt());
    }
    return 0;
}

// A proxy's refusal of some size, read a byte at a time in one libcurl call while the network
// thread shares its processor with many busy threads: the call takes longer than the hold limit by
// the clock, but not in the thread's own time, so it is not a hold: the refusal is read whole and
// reported as the proxy's demand for authentication.
TEST(PeerStuckTransfer, AStarvedThreadIsNotHeldByItsPeer)
{
    testsupport::EndlessRefusingProxy refusing(48 * 1024);
    ASSERT_TRUE(refusing.isListening());
    net::AccessManager manager;
    const pid_t net = networkThread();
    ASSERT_NE(net, 0);
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(net, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(net, sizeof one, &one), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 15; ++i) {
        busy.emplace_back([&] {
            sched_setaffinity(0, sizeof one, &one);
            while (!stop)
                ;
        });
    }
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = nullptr;
    {
        testsupport::ScopedEnv env(httpsProxyOnly(refusing.url()));
        reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("https://api.velmora.test/x.html"))));
    }
    const bool ended = testsupport::waitUntil([&] { return reply->isFinished(); }, 120000);
    const auto took = std::chrono::milliseconds(clock.elapsed());
    stop = true;
    for (std::thread &t : busy)
        t.join();
    sched_setaffinity(net, sizeof all, &all);
    ASSERT_TRUE(ended);
    EXPECT_GT(took, net::CurlEngine::kHoldLimit) << "the thread was not starved: this shows nothing";
    EXPECT_EQ(reply->error(), QNetworkReply::ProxyAuthenticationRequiredError) << reply->errorString().toStdString();
    delete reply;
}

// The children below run in a network namespace of their own whose only name server takes every
// query and answers none.
TEST(PeerSilentNameServer, TransfersStillResolvingEndAtOnce)
{
    testsupport::SilentNamespace silent;
    ASSERT_TRUE(silent.isValid()) << silent.error().toStdString();
    QByteArray out;
    const int code = silent.run(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SilentNameServerChild.*")},
                                QStringLiteral("VELMORA_SILENT_DNS_CHILD"), 180000, &out);
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 3 tests")) << out.toStdString();
}

class SilentNameServerChild : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("VELMORA_SILENT_DNS_CHILD"))
            GTEST_SKIP() << "runs only as the child of PeerSilentNameServer.TransfersStillResolvingEndAtOnce";
        ASSERT_TRUE(names && names->isListening()) << "127.0.0.1:53 taken";
    }
    // Waits for the first query; answers how many came.
    int firstQuery()
    {
        EXPECT_TRUE(testsupport::waitUntil([&] { return names->queries() > 0; }, 30000));
        return names->queries();
    }
    std::unique_ptr<testsupport::SilentNameServer> names =
        qEnvironmentVariableIsEmpty("VELMORA_SILENT_DNS_CHILD") ? nullptr : std::make_unique<testsupport::SilentNameServer>();
};

// An API request aborted at its time-out, before its name resolves: the failure comes as the clock
// says, and the abort did not wait for the resolver (no second round of queries by then).
TEST_F(SilentNameServerChild, AnApiRequestTimesOutWhileItsNameResolves)
{
    const auto o = startGet(QStringLiteral("http://api.silent.test/mobile/x.html"));
    firstQuery();
    core::Scheduler::shared().advance(8.0);
    ASSERT_TRUE(o->done());
    EXPECT_EQ(o->error.code, Error::TimedOut);
    EXPECT_LE(names->queries(), 2);
}

// A cover's reply deleted while its name resolves (its screen closed): the deletion does not wait
// for the name server, and a transfer after it runs at once.
TEST_F(SilentNameServerChild, ADeletedReplyLeavesItsResolverBehind)
{
    net::AccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://images.silent.test/cover.png"))));
    firstQuery();
    delete reply;
    EXPECT_LE(names->queries(), 2);
    LoopbackWebServer server([](const LoopbackWebServer::Request &) { return okPage(); });
    ASSERT_TRUE(server.isListening());
    const auto next = startGet(server.url(QStringLiteral("/next.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return next->done(); }));
    EXPECT_EQ(next->successes, 1) << next->error.message.toStdString();
    EXPECT_LE(names->queries(), 2);
}

// The image cache's own time-out aborts a cover still resolving.
TEST_F(SilentNameServerChild, ACoverTimesOutWhileItsNameResolves)
{
    bool done = false;
    std::optional<Error> error;
    net::ImageCache::shared().load(QUrl(QStringLiteral("http://covers.silent.test/1.png")), nullptr,
                                   [&](const QImage &, const std::optional<Error> &e, net::ImageCacheType, const QUrl &) {
                                       done = true;
                                       error = e;
                                   });
    firstQuery();
    core::Scheduler::shared().advance(60.0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    ASSERT_TRUE(error.has_value());
    EXPECT_LE(names->queries(), 2);
    EXPECT_EQ(net::ImageCache::shared().pendingCount(), 0);
}

} // namespace
