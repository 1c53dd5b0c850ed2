// Hostile in-app pages against the window's event loop: each page loads through ui::WebView (the
// browser engine, from a loopback server, at the phone's width) while a 5 ms tick on the window's
// thread measures how late the loop turns. The reference is the same tick while a plain page
// loads. Laid out in our own process, `<b>` nested 40,000 deep held the window 33 s and 160 huge
// images never finished. Target: no gap over 100 ms on any page; an endless script is stopped at its
// time-out and its renderer ended. The engine's one-time start with the first page is measured on
// its own (target 800 ms).
#include "platform/core/Scheduler.h"
#include "platform/ui/WebEngineSetup.h"
#include "platform/ui/WebView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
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

// Loads `url` in `web` and answers the worst lateness of a 5 ms tick until the load ends.
Result load(ui::WebView &web, Ends &ends, const QUrl &url, double timeout = 60)
{
    const int before = ends.ended;
    ends.failed = false;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    const core::TimerHandle tick = core::Scheduler::shared().every(0.005, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last - 5);
        last = now;
    });
    web.loadRequest(ui::URLRequest{url, timeout});
    while (ends.ended == before && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    core::Scheduler::shared().cancel(tick);
    return Result{double(worst), ends.failed};
}

QByteArray repeat(const char *open, const char *close, int n)
{
    return QByteArray(open).repeated(n) + "x" + QByteArray(close).repeated(n);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::webengine::prepare();
    std::vector<char *> engineArgv = ui::webengine::arguments(argc, argv);
    int engineArgc = int(engineArgv.size()) - 1;
    QApplication app(engineArgc, engineArgv.data());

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
