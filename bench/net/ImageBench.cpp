// What the home page does with its covers, over https through a proxy that holds every byte 20 ms
// on its way (each direction), with the server trusted as a user's servers are: through the
// system's certificate store, of its full size (the system's bundle and folder plus the test CA,
// bound over /etc/ssl/certs in a mount namespace of this process's own), which both stacks read
// as they would for any server.
//
// 1. 50 covers loaded through net::ImageCache (its per-host queue, the read cap, decoding on the
//    pool, the disk cache) beside a bare QNetworkAccessManager (Qt's own stack) fetching the same
//    50 at once and decoding each on the pool as it arrives. Cold: a new proxy, so both open new
//    connections (TCP, CONNECT, TLS); warm: the connections of the round before. Held to 1.3x of
//    Qt's stack, and cold, to a longest gap of the window's event loop under 50 ms.
// 2. The home page's path: 200 covers asked on six reused cells of a room tile's size (a fling
//    down the list), timed until the six covers the cells show at the end are shown, beside an
//    idle cache asked for those six alone. Held to 1.3x, cold and warm.
//
// Interleaved rounds, each side going first in turn; medians. The server and the proxy run in a
// child process, so the CPU columns are the client's alone: the window thread's (its thread
// clock) and the whole client's.
#include "platform/net/ImageCache.h"
#include "tests/support/LoopbackWeb.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <numeric>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kImages = 50;
constexpr int kListed = 200; // covers a fling passes on the home page
constexpr int kCells = 6;    // cells a screen of the list reuses
// A room tile's cover at the 375-point width: (375 - 30) / 2 x 9 / 16.
constexpr QSize kCellPoints(172, 97);
constexpr int kRounds = 7;
constexpr int kDelayMs = 20;
constexpr double kTarget = 1.3;
constexpr double kGapTargetMs = 50;

double clockMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// ---- the child: server and proxy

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

// Makes the CA (its certificate written to `caPath`) and the server, prints "port N bytes", then
// answers each "proxy" line on its input with a new proxy: "proxy URL".
int serve(int argc, char **argv, const QString &caPath)
{
    QCoreApplication app(argc, argv);
    testsupport::TestCa ca;
    QFile out(caPath);
    if (!ca.isValid() || !out.open(QIODevice::WriteOnly) || out.write(ca.ca().toPem()) <= 0) {
        std::printf("error %s\n", qPrintable(ca.error()));
        return 2;
    }
    out.close();
    std::vector<QByteArray> covers;
    qint64 bytes = 0;
    for (int i = 0; i < kImages; ++i) {
        covers.push_back(cover(i));
        bytes += covers.back().size();
    }
    testsupport::LoopbackWebServer server(
        [&covers](const testsupport::LoopbackWebServer::Request &r) {
            testsupport::LoopbackWebServer::Response reply;
            reply.contentType = "image/jpeg";
            const int i = r.target.mid(r.target.lastIndexOf('/') + 1).split('.').value(0).toInt();
            reply.body = covers.at(size_t(i % kImages));
            return reply;
        },
        &ca);
    if (!server.isListening()) {
        std::printf("error no port\n");
        return 2;
    }
    std::printf("port %d %lld\n", server.port(), bytes / kImages);
    std::fflush(stdout);
    std::unique_ptr<testsupport::LoopbackProxy> proxy;
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "proxy")
            continue;
        proxy.reset();
        proxy = std::make_unique<testsupport::LoopbackProxy>(QList<quint16>{server.port()}, kDelayMs);
        std::printf("proxy %s\n", qPrintable(proxy->url()));
        std::fflush(stdout);
    }
    return 0;
}

// ---- trust as a user's servers are trusted

// A mount namespace of this process's own, made before any thread starts (threads made later
// share it), inside a user namespace of its own.
bool privateMounts(QString *why)
{
    if (const char *failed = testsupport::enterOwnNamespaces(CLONE_NEWNS)) {
        *why = QStringLiteral("%1: %2").arg(QString::fromLatin1(failed), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

bool run(const QString &program, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    p.start(testsupport::programPath(program), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (output)
        *output = p.readAllStandardOutput().trimmed();
    return true;
}

// The system's certificate folder as it is, plus the test CA (in the bundle, as a file and under
// its hash), bound over /etc/ssl/certs: where libcurl (Debian's CA file and CA path) and Qt's
// stack (the hashed folder) look for every server's issuer.
bool trustSystemWide(const QString &caPem, const QString &folder, QString *why)
{
    const QString certs = QStringLiteral("/etc/ssl/certs");
    QByteArray hash;
    if (!run(QStringLiteral("cp"), {QStringLiteral("-RP"), certs + QStringLiteral("/."), folder}) ||
        !run(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-hash"), QStringLiteral("-noout"),
                                         QStringLiteral("-in"), caPem},
             &hash)) {
        *why = QStringLiteral("copying %1 or hashing the test CA failed").arg(certs);
        return false;
    }
    QFile ca(caPem);
    QFile bundle(folder + QStringLiteral("/ca-certificates.crt"));
    if (!ca.open(QIODevice::ReadOnly) || !bundle.open(QIODevice::Append)) {
        *why = QStringLiteral("no system bundle");
        return false;
    }
    const QByteArray pem = ca.readAll();
    bundle.write(pem);
    bundle.close();
    const QString named = folder + QStringLiteral("/velmora-test-ca.pem");
    if (!QFile::copy(caPem, named)) {
        *why = QStringLiteral("copying the test CA failed");
        return false;
    }
    int slot = 0;
    while (QFileInfo::exists(folder + QStringLiteral("/%1.%2").arg(QString::fromLatin1(hash)).arg(slot)))
        ++slot;
    QFile::link(QStringLiteral("velmora-test-ca.pem"),
                folder + QStringLiteral("/%1.%2").arg(QString::fromLatin1(hash)).arg(slot));
    if (mount(qPrintable(folder), qPrintable(certs), nullptr, MS_BIND, nullptr) != 0) {
        *why = QStringLiteral("bind mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// ---- the client side

// Sleeps in the loop between events (processEvents with a time limit would spin, and its CPU
// would count as the window thread's).
bool waitFor(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    QTimer guard;
    guard.start(100);
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

struct Timing {
    double wall = 0, cpu = 0, windowCpu = 0, gap = 0;
    int good = 0;
};

// Times a run on the window's thread: wall clock, the process's CPU, the window thread's CPU, and
// the longest the loop went without turning (a 5 ms tick's longest interval).
class Meter {
public:
    Meter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { mark(); });
        m_cpu = clockMs(CLOCK_PROCESS_CPUTIME_ID);
        m_windowCpu = clockMs(CLOCK_THREAD_CPUTIME_ID);
        m_wall.start();
        m_tick.start();
    }
    Timing stop(int good)
    {
        mark();
        m_tick.stop();
        return {double(m_wall.nsecsElapsed()) / 1e6, clockMs(CLOCK_PROCESS_CPUTIME_ID) - m_cpu,
                clockMs(CLOCK_THREAD_CPUTIME_ID) - m_windowCpu, double(m_worst) / 1e6, good};
    }

private:
    void mark()
    {
        const qint64 now = m_wall.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }
    QTimer m_tick;
    QElapsedTimer m_wall;
    double m_cpu = 0, m_windowCpu = 0;
    qint64 m_last = 0, m_worst = 0;
};

void emptyCache()
{
    net::ImageCache &cache = net::ImageCache::shared();
    cache.clearMemory();
    bool cleared = false;
    cache.clearDisk([&] { cleared = true; });
    waitFor([&] { return cleared; });
}

Timing throughCache(const QList<QUrl> &urls)
{
    emptyCache();
    auto done = std::make_shared<int>(0);
    auto good = std::make_shared<int>(0);
    Meter meter;
    for (const QUrl &u : urls) {
        net::ImageCache::shared().load(u, nullptr, [done, good](const QImage &i, const std::optional<net::Error> &,
                                                                net::ImageCacheType, const QUrl &) {
            ++*done;
            *good += i.isNull() ? 0 : 1;
        });
    }
    waitFor([&] { return *done == urls.size(); });
    return meter.stop(*good);
}

// The reference: one bare manager, every image asked at once, each decoded on the pool as it
// arrives, as a program without a cache of its own would.
Timing bare(QNetworkAccessManager &manager, const QList<QUrl> &urls)
{
    auto done = std::make_shared<int>(0);
    auto good = std::make_shared<int>(0);
    QObject context;
    Meter meter;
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
    return meter.stop(*good);
}

// Six cells of a room tile's size given `urls` in turn, as a list reuses them while it scrolls,
// timed until each cell shows its last cover (good: covers shown at the cell's size).
Timing throughCells(const QList<QUrl> &urls)
{
    emptyCache();
    std::vector<std::unique_ptr<QWidget>> cells;
    for (int i = 0; i < kCells; ++i) {
        cells.push_back(std::make_unique<QWidget>());
        cells.back()->resize(kCellPoints);
    }
    auto shown = std::make_shared<int>(0);
    auto good = std::make_shared<int>(0);
    Meter meter;
    for (int i = 0; i < urls.size(); ++i) {
        net::ImageCache::shared().setImage(
            cells[size_t(i % kCells)].get(), QStringLiteral("image"), urls[i], {}, [](const QImage &) {},
            [shown, good](const QImage &image, const std::optional<net::Error> &, net::ImageCacheType, const QUrl &) {
                ++*shown;
                *good += image.width() >= kCellPoints.width() && image.width() < 640 ? 1 : 0;
            });
    }
    waitFor([&] { return *shown == kCells; });
    return meter.stop(*good);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Side {
    std::vector<double> wall, cpu, windowCpu, gap;
    void add(const Timing &t)
    {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
        windowCpu.push_back(t.windowCpu);
        gap.push_back(t.gap);
    }
};

struct Rounds {
    Side reference, ours;
    double ratio = 0; // median of the rounds' wall-clock ratios
    bool complete = true;
};

// kRounds rounds of both sides, interleaved and taking turns at going first; cold rounds give each
// side a new proxy. Each side answers how many of its `expected` images came out right.
Rounds interleaved(bool cold, const std::function<bool()> &newProxy, const std::function<Timing()> &reference,
                   const std::function<Timing()> &ours, int expected)
{
    Rounds out;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        Timing r, o;
        auto runReference = [&] {
            if (cold)
                newProxy();
            r = reference();
        };
        auto runOurs = [&] {
            if (cold)
                newProxy();
            o = ours();
        };
        if (round % 2) {
            runOurs();
            runReference();
        } else {
            runReference();
            runOurs();
        }
        if (o.good != expected || r.good != expected) {
            std::printf("round %d: %d and %d of %d images\n", round, o.good, r.good, expected);
            out.complete = false;
            return out;
        }
        ratios.push_back(o.wall / r.wall);
        out.ours.add(o);
        out.reference.add(r);
    }
    out.ratio = median(ratios);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0)
        return serve(argc, argv, QString::fromLocal8Bit(argv[2]));

    QString why;
    if (!privateMounts(&why)) {
        std::fprintf(stderr, "cannot trust the test server as the system's: %s\n", qPrintable(why));
        return 2;
    }
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char *name : {"http_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy"})
        qunsetenv(name);
    QApplication app(argc, argv);
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString caPem = home.path() + QStringLiteral("/ca.pem");
    peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), caPem});
    auto answer = [&peer] {
        while (!peer.canReadLine() && peer.waitForReadyRead(60000)) {
        }
        return QString::fromLatin1(peer.readLine().trimmed()).split(QLatin1Char(' '));
    };
    const QStringList hello = answer();
    if (hello.value(0) != QLatin1String("port")) {
        std::fprintf(stderr, "server: %s\n", qPrintable(hello.join(QLatin1Char(' '))));
        return 2;
    }
    const int port = hello.value(1).toInt();
    const QString certs = home.path() + QStringLiteral("/certs");
    QDir().mkpath(certs);
    if (!trustSystemWide(caPem, certs, &why)) {
        std::fprintf(stderr, "cannot trust the test server as the system's: %s\n", qPrintable(why));
        return 2;
    }

    // Each round asks new addresses (a query apart), so neither side meets a cache of its own.
    int serial = 0;
    auto batch = [&](int count) {
        QList<QUrl> urls;
        ++serial;
        for (int i = 0; i < count; ++i)
            urls << QUrl(QStringLiteral("https://images.velmora.test:%1/cover/%2.jpg?r=%3").arg(port).arg(i).arg(serial));
        return urls;
    };
    auto newProxy = [&] {
        peer.write("proxy\n");
        const QStringList reply = answer();
        qputenv("https_proxy", reply.value(1).toLatin1());
        return reply.value(0) == QLatin1String("proxy");
    };
    if (!newProxy())
        return 2;

    QNetworkAccessManager reference;
    // Warm-up: both sides once, so code and the pool are loaded.
    throughCache(batch(kImages));
    bare(reference, batch(kImages));

    bool ok = true;
    std::printf("%d covers of %s bytes on average over https through a proxy adding %d ms each way; the server "
                "trusted through the system's store (%lld-byte bundle plus the test CA, file and hashed folder); "
                "%d rounds, medians\n",
                kImages, qPrintable(hello.value(2)), kDelayMs,
                qint64(QFileInfo(certs + QStringLiteral("/ca-certificates.crt")).size()), kRounds);
    std::printf("%-6s %9s %9s %7s %6s | %-21s | %-21s %6s | %-21s\n", "", "Qt (ms)", "ours (ms)", "ratio", "target",
                "window CPU Qt / ours", "longest gap Qt / ours", "target", "client CPU Qt / ours");
    for (const bool cold : {true, false}) {
        const Rounds r = interleaved(
            cold, newProxy, [&] { return bare(reference, batch(kImages)); },
            [&] { return throughCache(batch(kImages)); }, kImages);
        if (!r.complete)
            return 2;
        const Side &ours = r.ours, &theirs = r.reference;
        const double ratio = r.ratio;
        const double gap = median(ours.gap);
        const bool within = ratio <= kTarget;
        const bool gapWithin = !cold || gap < kGapTargetMs;
        ok = ok && within && gapWithin;
        std::printf("%-6s %9.1f %9.1f %6.2fx %5.1fx | %8.1f / %8.1f ms | %8.1f / %8.1f ms %6s | %8.1f / %8.1f ms%s%s\n",
                    cold ? "cold" : "warm", median(theirs.wall), median(ours.wall), ratio, kTarget,
                    median(theirs.windowCpu), median(ours.windowCpu), median(theirs.gap), gap,
                    cold ? "< 50" : "", median(theirs.cpu), median(ours.cpu), within ? "" : "  RATIO OVER",
                    gapWithin ? "" : "  GAP OVER");
    }

    std::printf("\nhome page: %d covers asked on %d reused cells of %dx%d points, until the last %d show; beside an "
                "idle cache asked for those %d alone\n",
                kListed, kCells, kCellPoints.width(), kCellPoints.height(), kCells, kCells);
    std::printf("%-6s %9s %9s %7s %6s | %-21s | %-21s\n", "", "idle (ms)", "list (ms)", "ratio", "target",
                "window CPU idle / list", "longest gap idle / list");
    for (const bool cold : {true, false}) {
        const Rounds r = interleaved(
            cold, newProxy, [&] { return throughCells(batch(kListed).mid(kListed - kCells)); },
            [&] { return throughCells(batch(kListed)); }, kCells);
        if (!r.complete)
            return 2;
        const Side &listed = r.ours, &idle = r.reference;
        const double ratio = r.ratio;
        const bool within = ratio <= kTarget;
        ok = ok && within;
        std::printf("%-6s %9.1f %9.1f %6.2fx %5.1fx | %8.1f / %8.1f ms | %8.1f / %8.1f ms%s\n", cold ? "cold" : "warm",
                    median(idle.wall), median(listed.wall), ratio, kTarget, median(idle.windowCpu),
                    median(listed.windowCpu), median(idle.gap), median(listed.gap), within ? "" : "  OVER");
    }
    peer.closeWriteChannel();
    peer.waitForFinished(10000);
    std::printf("%s\n", ok ? "within the targets" : "over a target");
    return ok ? 0 : 1;
}
