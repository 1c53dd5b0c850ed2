// Hostile in-app pages against the window's event loop: each page loads through ui::WebView (the
// browser engine, from a loopback server, at the phone's width) while a 5 ms tick on the window's
// thread measures how late the loop turns. The reference is the same tick while a plain page
// loads. Laid out in our own process, `<b>` nested 40,000 deep held the window 33 s and 160 huge
// images never finished. Target: no gap over 100 ms on any page; an endless script is stopped at its
// time-out and its renderer ended. The engine's one-time start with the first page is measured on
// its own (target 800 ms), and again as the client meets it, each run in a fresh process: a screen
// holding the page pushed on a navigation controller in the main window, with the engine started
// by that page, or started beforehand while the client is idle after its first window. For those,
// the time until the pushed screen is first drawn and the window's longest gap are printed.
#include "bench/web/WindowHold.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebEngineSetup.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QWebEngineProfile>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef VELMORA_BENCH_PAGES
#error "VELMORA_BENCH_PAGES names the folder of the stored pages"
#endif

namespace {

constexpr double kTargetMs = 100;
// The engine's own start on the window's thread (its context and first renderer), once per run.
constexpr double kEngineStartTargetMs = 800;
constexpr int kRuns = 3;

// Serves each path's page once per request; Connection: close.
class Pages {
public:
    Pages()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray head = s->peek(65536);
                    if (!head.contains("\r\n\r\n"))
                        return;
                    s->readAll();
                    const QByteArray body = m_pages.value(QString::fromLatin1(head.split(' ').value(1)));
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                             "Connection: close\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QUrl add(const QString &path, const QByteArray &body)
    {
        m_pages.insert(path, body);
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

private:
    QTcpServer m_server;
    QHash<QString, QByteArray> m_pages;
};

class Ends : public QObject, public ui::WebViewDelegate {
public:
    int ended = 0;
    bool failed = false;
    void webViewDidFinishLoad(ui::WebView *) override { ++ended; }
    void webViewDidFailLoadWithError(ui::WebView *, const net::Error &) override
    {
        ++ended;
        failed = true;
    }
};

struct Result {
    double worstGapMs = 0;
    bool failed = false;
};

// Lateness of a 5 ms tick on the window's thread while it runs.
class Tick {
public:
    Tick()
    {
        m_clock.start();
        m_handle = core::Scheduler::shared().every(0.005, [this] {
            const qint64 now = m_clock.elapsed();
            m_worst = std::max(m_worst, now - m_last - 5);
            m_last = now;
        });
    }
    ~Tick() { core::Scheduler::shared().cancel(m_handle); }
    qint64 worst() const { return m_worst; }
    qint64 elapsed() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_worst = 0;
    core::TimerHandle m_handle = 0;
};

// Loads `url` in `web` and answers the worst lateness of a 5 ms tick until the load ends.
Result load(ui::WebView &web, Ends &ends, const QUrl &url, double timeout = 60)
{
    const int before = ends.ended;
    ends.failed = false;
    Tick tick;
    web.loadRequest(ui::URLRequest{url, timeout});
    while (ends.ended == before && tick.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return Result{double(tick.worst()), ends.failed};
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The first paint of a widget, in ms on a tick's clock.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const Tick &tick) : m_tick(tick) {}
    qint64 at = -1;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && at < 0)
            at = m_tick.elapsed();
        return false;
    }

private:
    const Tick &m_tick;
};

// In a process of its own: the client's first page. "idle": the engine starts first while the
// window is idle (its gap printed), then the page opens. Prints "idle-start first-paint worst-gap".
int firstPageChild(bool idleStart, const QUrl &url)
{
    ui::Window *window = ui::Application::shared().keyWindow();
    auto *nav = new ui::NavigationController(new ui::ViewController);
    ui::Application::shared().setRootViewController(nav);
    window->makeKeyAndVisible();
    runFor(300);
    qint64 idleGap = 0;
    if (idleStart) {
        Tick tick;
        runFor(20);
        // What an idle start does: the engine's context comes with its first profile.
        auto *profile = new QWebEngineProfile(QStringLiteral("bench-idle"));
        runFor(200);
        idleGap = tick.worst();
        delete profile;
        runFor(200);
    }
    auto *screen = new ui::ViewController;
    auto *web = new ui::WebView(QRectF(0, 0, 375, 600), screen->view());
    Ends ends;
    web->setDelegate(&ends);
    Tick tick;
    FirstPaint painted(tick);
    web->installEventFilter(&painted);
    nav->pushViewController(screen, true);
    web->loadRequest(url);
    while (ends.ended == 0 && tick.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    std::printf("%lld %lld %lld\n", static_cast<long long>(idleGap), static_cast<long long>(painted.at),
                static_cast<long long>(tick.worst()));
    ui::Application::shared().reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ends.failed ? 1 : 0;
}

struct FirstPage {
    double idleGapMs = 0, firstPaintMs = 0, worstGapMs = 0;
};

// Runs firstPageChild in fresh processes; the median of each figure.
bool firstPage(const QString &mode, const QUrl &url, FirstPage *out)
{
    std::vector<double> idle, paint, gap;
    for (int i = 0; i < kRuns; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 720x1280x24"),
                                                 QCoreApplication::applicationFilePath(), QStringLiteral("--first-page"), mode,
                                                 url.toString()});
        // The page comes from this process's server: its loop turns meanwhile.
        QEventLoop loop;
        QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        if (child.state() != QProcess::NotRunning)
            loop.exec();
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
            return false;
        }
        const QByteArray printed = child.readAllStandardOutput().trimmed();
        const QList<QByteArray> f = printed.split('\n').last().split(' ');
        if (child.exitCode() != 0 || f.size() != 3) {
            std::fprintf(stderr, "%s%s\n", printed.constData(), child.readAllStandardError().constData());
            return false;
        }
        idle.push_back(f.at(0).toDouble());
        paint.push_back(f.at(1).toDouble());
        gap.push_back(f.at(2).toDouble());
    }
    for (auto *v : {&idle, &paint, &gap})
        std::sort(v->begin(), v->end());
    *out = FirstPage{idle[kRuns / 2], paint[kRuns / 2], gap[kRuns / 2]};
    return true;
}

QByteArray repeat(const char *open, const char *close, int n)
{
    return QByteArray(open).repeated(n) + "x" + QByteArray(close).repeated(n);
}

} // namespace

int main(int argc, char **argv)
{
    // For first-page.sh: "--probe WINDOW MS" pings an X window; "--bare-window URL DELAY_MS" is the
    // bare window it compares the client's with.
    if (argc == 4 && std::strcmp(argv[1], "--probe") == 0)
        return webbench::probeWindow(quint32(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]));
    const bool bare = argc >= 4 && std::strcmp(argv[1], "--bare-window") == 0;
    // The client's first page runs on an X display of its own (xvfb-run), as the client's window
    // does.
    const bool child = argc > 1 && std::strcmp(argv[1], "--first-page") == 0;
    qputenv("QT_QPA_PLATFORM", child || bare ? "xcb" : "offscreen");
    ui::webengine::prepare();
    std::vector<char *> engineArgv = ui::webengine::arguments(argc, argv);
    int engineArgc = int(engineArgv.size()) - 1;
    QApplication app(engineArgc, engineArgv.data());
    ui::webengine::applicationMade();
    const QStringList args = ui::webengine::withoutFlags(app.arguments());
    if (bare)
        return webbench::bareWindow(QUrl(args.at(2)), args.at(3).toInt());
    if (args.size() == 4 && args.at(1) == QLatin1String("--first-page"))
        return firstPageChild(args.at(2) == QLatin1String("idle"), QUrl(args.at(3)));

    Pages pages;
    struct Page {
        QString name;
        QUrl url;
    };
    std::vector<Page> hostile = {
        {QStringLiteral("<b> 40000 deep"), pages.add(QStringLiteral("/b"), repeat("<b>", "</b>", 40000))},
        {QStringLiteral("<h1> x30000"), pages.add(QStringLiteral("/h1"), repeat("<h1>", "</h1>", 30000))},
        {QStringLiteral("<h3> x30000"), pages.add(QStringLiteral("/h3"), repeat("<h3>", "</h3>", 30000))},
        {QStringLiteral("<font> x30000"), pages.add(QStringLiteral("/font"), repeat("<font>", "</font>", 30000))},
        {QStringLiteral("<sub> x30000"), pages.add(QStringLiteral("/sub"), repeat("<sub>", "</sub>", 30000))},
        {QStringLiteral("160 huge images"),
         pages.add(QStringLiteral("/img"), QByteArray("<img width=100000 height=100000>").repeated(160))},
        {QStringLiteral("margin-top 1e9px"),
         pages.add(QStringLiteral("/margin"), "<div style=\"margin-top:1e9px\">x</div><p>after</p>")},
        {QStringLiteral("cell of 100000 <br>"),
         pages.add(QStringLiteral("/br"), "<table><tr><td>" + QByteArray("<br>").repeated(100000) + "</td></tr></table>")},
        {QStringLiteral("tables 5000 deep"),
         pages.add(QStringLiteral("/tables"), repeat("<table title=\"/>\"><tr><td>", "</td></tr></table>", 5000))},
        {QStringLiteral("one row of 12000 cells"),
         pages.add(QStringLiteral("/row"), "<table><tr>" + QByteArray("<td>格</td>").repeated(12000) + "</tr></table>")},
    };
    // The pages the old in-process layout's fuzz driver kept.
    const QDir stored(QStringLiteral(VELMORA_BENCH_PAGES));
    for (const QString &file : stored.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QFile f(stored.filePath(file));
        if (f.open(QIODevice::ReadOnly))
            hostile.push_back({file, pages.add(QLatin1Char('/') + file, f.readAll())});
    }
    const QUrl plain = pages.add(QStringLiteral("/plain"), "<title>plain</title><p>plain</p>");
    const QUrl endless = pages.add(QStringLiteral("/endless"), "<p>before</p><script>for (;;) {}</script>");

    ui::WebView web(QRectF(0, 0, 375, 667));
    web.show();
    Ends ends;
    web.setDelegate(&ends);
    // The engine starts once, with the first page: the window's longest gap while it starts, beside
    // the same page once the engine runs.
    const Result first = load(web, ends, plain);
    const double warm = load(web, ends, plain).worstGapMs;
    bool ok = first.worstGapMs <= kEngineStartTargetMs;
    std::printf("%-26s %14s %14s %8s %10s\n", "page", "plain (ms)", "page (ms)", "ratio", "target");
    std::printf("%-26s %14.1f %14.1f %7.1fx %7.0f ms%s\n", "first page (engine start)", warm, first.worstGapMs,
                first.worstGapMs / std::max(warm, 1.0), kEngineStartTargetMs, ok ? "" : "  OVER");
    // As the client meets it: the screen pushed in the main window.
    for (const QString &mode : {QStringLiteral("lazy"), QStringLiteral("idle")}) {
        FirstPage f;
        if (!firstPage(mode, plain, &f)) {
            std::printf("client's first page (%s): the child failed\n", qPrintable(mode));
            ok = false;
            continue;
        }
        const bool within = f.worstGapMs <= kEngineStartTargetMs && f.idleGapMs <= kEngineStartTargetMs;
        ok = ok && within;
        std::printf("%-26s %14.1f %14.1f %7.1fx %7.0f ms%s   (screen drawn after %.0f ms; idle start's own gap %.0f ms)\n",
                    qPrintable(QStringLiteral("client first page, ") + mode), warm, f.worstGapMs,
                    f.worstGapMs / std::max(warm, 1.0), kEngineStartTargetMs, within ? "" : "  OVER", f.firstPaintMs,
                    f.idleGapMs);
    }


    const auto report = [&](const QString &name, const QUrl &url, double timeout) {
        std::vector<double> ours, reference;
        bool failed = false;
        for (int i = 0; i < kRuns; ++i) {
            reference.push_back(load(web, ends, plain).worstGapMs);
            const Result r = load(web, ends, url, timeout);
            ours.push_back(r.worstGapMs);
            failed = failed || r.failed;
        }
        std::sort(ours.begin(), ours.end());
        std::sort(reference.begin(), reference.end());
        const double page = ours[ours.size() / 2], ref = reference[reference.size() / 2];
        const bool within = page <= kTargetMs;
        ok = ok && within;
        std::printf("%-26s %14.1f %14.1f %7.1fx %7.0f ms%s%s\n", qPrintable(name), ref, page, page / std::max(ref, 1.0),
                    kTargetMs, failed ? "  (load failed)" : "", within ? "" : "  OVER");
    };
    for (const Page &p : hostile)
        report(p.name, p.url, 60);
    // Ends at its time-out: the renderer does not answer and is ended (real time here).
    report(QStringLiteral("endless script (3 s)"), endless, 3);
    std::printf("%s\n", ok ? "every page within its target" : "a page is over its target");
    return ok ? 0 : 1;
}
