// What the home page does with its covers: 50 images from an https server with its own test CA,
// reached through a proxy that holds every byte 20 ms on its way (each direction), loaded through
// net::ImageCache (its per-host queue, the read cap, decoding on the pool, the disk cache), beside a
// bare QNetworkAccessManager fetching the same 50 at once and decoding each on the pool as it
// arrives. Cold: a new proxy, so both open new connections (TCP, CONNECT, TLS); warm: the
// connections of the round before. Interleaved rounds, each side going first in turn; the median of
// the rounds' ratios is held to the target. Target: at most 1.3x, warm and cold.
#include "platform/net/ImageCache.h"
#include "tests/support/LoopbackWeb.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <numeric>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kImages = 50;
constexpr int kRounds = 7;
constexpr int kDelayMs = 20;
constexpr double kTarget = 1.3;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A cover as the service draws them: 640 x 360, a gradient and some shapes, as JPEG.
QByteArray cover(int i)
{
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 640, 360);
    g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 180, 230));
    g.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 200, 120));
    p.fillRect(image.rect(), g);
    for (int k = 0; k < 12; ++k)
        p.fillRect(QRect((k * 53 + i * 7) % 600, (k * 31 + i * 11) % 320, 40, 40), QColor::fromHsv((k * 29) % 360, 255, 255));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

bool waitFor(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

struct Timing {
    double wall = 0, cpu = 0;
    int good = 0;
};

Timing throughCache(const QList<QUrl> &urls)
{
    net::ImageCache &cache = net::ImageCache::shared();
    cache.clearMemory();
    bool cleared = false;
    cache.clearDisk([&] { cleared = true; });
    waitFor([&] { return cleared; });
    auto done = std::make_shared<int>(0);
    auto good = std::make_shared<int>(0);
    QElapsedTimer t;
    const double cpu = cpuSeconds();
    t.start();
    for (const QUrl &u : urls) {
        cache.load(u, nullptr, [done, good](const QImage &i, const std::optional<net::Error> &, net::ImageCacheType, const QUrl &) {
            ++*done;
            *good += i.isNull() ? 0 : 1;
        });
    }
    waitFor([&] { return *done == urls.size(); });
    return {double(t.nsecsElapsed()) / 1e6, (cpuSeconds() - cpu) * 1e3, *good};
}

// The reference: one bare manager, every image asked at once, each decoded on the pool as it
// arrives, as a program without a cache of its own would.
Timing bare(QNetworkAccessManager &manager, const QList<QUrl> &urls)
{
    auto done = std::make_shared<int>(0);
    auto good = std::make_shared<int>(0);
    QObject context;
    QElapsedTimer t;
    const double cpu = cpuSeconds();
    t.start();
    for (const QUrl &u : urls) {
        QNetworkReply *reply = manager.get(QNetworkRequest(u));
        QObject::connect(reply, &QNetworkReply::finished, &context, [reply, done, good, &context] {
            const QByteArray bytes = reply->readAll();
            reply->deleteLater();
            QThreadPool::globalInstance()->start([bytes, done, good, &context] {
                QBuffer buffer;
                buffer.setData(bytes);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer);
                QImage image = reader.read();
                if (!image.isNull() && image.format() != QImage::Format_RGB32)
                    image = image.convertToFormat(QImage::Format_RGB32);
                QMetaObject::invokeMethod(&context, [image, done, good] {
                    ++*done;
                    *good += image.isNull() ? 0 : 1;
                }, Qt::QueuedConnection);
            });
        });
    }
    waitFor([&] { return *done == urls.size(); });
    return {double(t.nsecsElapsed()) / 1e6, (cpuSeconds() - cpu) * 1e3, *good};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char *name : {"http_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy"})
        qunsetenv(name);
    QApplication app(argc, argv);
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    testsupport::TestCa ca;
    if (!ca.isValid()) {
        std::fprintf(stderr, "test CA: %s\n", qPrintable(ca.error()));
        return 2;
    }
    ca.trustInProcess();
    std::vector<QByteArray> covers;
    for (int i = 0; i < kImages; ++i)
        covers.push_back(cover(i));
    testsupport::LoopbackWebServer server(
        [&covers](const testsupport::LoopbackWebServer::Request &r) {
            testsupport::LoopbackWebServer::Response out;
            out.contentType = "image/jpeg";
            const int i = r.target.mid(r.target.lastIndexOf('/') + 1).split('.').value(0).toInt();
            out.body = covers.at(size_t(std::clamp(i, 0, kImages - 1)));
            return out;
        },
        &ca);
    if (!server.isListening())
        return 2;

    // Each round asks new addresses (a query apart), so neither side meets a cache of its own.
    int serial = 0;
    auto batch = [&] {
        QList<QUrl> urls;
        ++serial;
        for (int i = 0; i < kImages; ++i)
            urls << QUrl(QStringLiteral("https://images.velmora.test:%1/cover/%2.jpg?r=%3").arg(server.port()).arg(i).arg(serial));
        return urls;
    };

    QNetworkAccessManager reference;
    std::unique_ptr<testsupport::LoopbackProxy> proxy;
    auto newProxy = [&] {
        proxy.reset();
        proxy = std::make_unique<testsupport::LoopbackProxy>(QList<quint16>{server.port()}, kDelayMs);
        qputenv("https_proxy", proxy->url().toLatin1());
    };
    newProxy();
    // Warm-up: both sides once, so code and the pool are loaded.
    throughCache(batch());
    bare(reference, batch());

    bool ok = true;
    std::printf("%d images of %.0f KB on average over https through a proxy adding %d ms each way; %d rounds\n",
                kImages, double(std::accumulate(covers.begin(), covers.end(), qsizetype(0), [](qsizetype a, const QByteArray &b) { return a + b.size(); })) / kImages / 1024,
                kDelayMs, kRounds);
    std::printf("%-6s %14s %14s %8s %16s %16s %8s\n", "", "bare (ms)", "cache (ms)", "ratio", "bare CPU (ms)",
                "cache CPU (ms)", "target");
    for (const bool cold : {true, false}) {
        std::vector<double> ratios, ours, theirs, ourCpu, theirCpu;
        for (int round = 0; round < kRounds; ++round) {
            Timing c, b;
            auto runCache = [&] {
                if (cold)
                    newProxy();
                c = throughCache(batch());
            };
            auto runBare = [&] {
                if (cold)
                    newProxy();
                b = bare(reference, batch());
            };
            if (round % 2) {
                runCache();
                runBare();
            } else {
                runBare();
                runCache();
            }
            if (c.good != kImages || b.good != kImages) {
                std::printf("round %d: %d and %d of %d images\n", round, c.good, b.good, kImages);
                return 2;
            }
            ratios.push_back(c.wall / b.wall);
            ours.push_back(c.wall);
            theirs.push_back(b.wall);
            ourCpu.push_back(c.cpu);
            theirCpu.push_back(b.cpu);
        }
        const double ratio = median(ratios);
        const bool within = ratio <= kTarget;
        ok = ok && within;
        std::printf("%-6s %14.1f %14.1f %7.2fx %16.1f %16.1f %7.1fx%s\n", cold ? "cold" : "warm", median(theirs),
                    median(ours), ratio, median(theirCpu), median(ourCpu), kTarget, within ? "" : "  OVER");
    }
    std::printf("(CPU is the whole process's: the server and the proxy run in it too, alike for both sides)\n");
    std::printf("%s\n", ok ? "within the target" : "over the target");
    return ok ? 0 : 1;
}
