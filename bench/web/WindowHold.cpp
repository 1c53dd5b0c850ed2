// The window thread's hold seen from outside its process: an X client pings a window every 5 ms
// (_NET_WM_PING, which Qt answers from the thread that runs the window's event loop) and times each
// answer. first-page.sh probes the client's own main window while its first page opens, and a bare
// window whose bare QWebEngineView opens the same page, so both are timed the same way.
#include "bench/web/WindowHold.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

namespace webbench {

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

} // namespace

int probeWindow(quint32 window, int ms)
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "probe: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    // The answers go to the root window for its redirecting client (a window manager's place).
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t *e = xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask))) {
        std::fprintf(stderr, "probe: the display's root is taken (a window manager runs)\n");
        std::free(e);
        return 1;
    }
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), ping = atom(c, "_NET_WM_PING");

    QElapsedTimer clock;
    clock.start();
    std::map<uint32_t, qint64> waiting; // ping number -> sent at (ns)
    std::vector<double> answers;        // ms each
    uint32_t next = 1;
    qint64 sendAt = 0;
    const qint64 end = qint64(ms) * 1000000;
    while (clock.nsecsElapsed() < end) {
        if (clock.nsecsElapsed() >= sendAt) {
            xcb_client_message_event_t ev;
            std::memset(&ev, 0, sizeof ev);
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = window;
            ev.type = protocols;
            ev.data.data32[0] = ping;
            ev.data.data32[1] = next;
            ev.data.data32[2] = window;
            xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
            xcb_flush(c);
            waiting[next++] = clock.nsecsElapsed();
            sendAt += 5000000;
        }
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, int(std::max<qint64>(0, (sendAt - clock.nsecsElapsed()) / 1000000)));
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(e);
                if (m->type == protocols && m->data.data32[0] == ping) {
                    const auto at = waiting.find(m->data.data32[1]);
                    if (at != waiting.end()) {
                        answers.push_back(double(clock.nsecsElapsed() - at->second) / 1e6);
                        waiting.erase(at);
                    }
                }
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c))
            break;
    }
    // A ping still unanswered has waited at least this long.
    double worst = 0;
    for (const auto &[number, sent] : waiting)
        worst = std::max(worst, double(clock.nsecsElapsed() - sent) / 1e6);
    const std::size_t answered = answers.size();
    std::sort(answers.begin(), answers.end());
    if (!answers.empty())
        worst = std::max(worst, answers.back());
    const double median = answers.empty() ? 0 : answers[answers.size() / 2];
    xcb_disconnect(c);
    // worst, median (ms), answered, sent
    std::printf("%.1f %.2f %zu %u\n", worst, median, answered, next - 1);
    return answered == 0 ? 1 : 0;
}

int bareWindow(const QUrl &url, int delayMs)
{
    // Drawn as the client draws its pages, without OpenGL.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare web view"));
    window.resize(375, 667);
    window.show();
    QTimer::singleShot(delayMs, &window, [&window, url] {
        auto *view = new QWebEngineView(&window);
        view->setGeometry(window.rect());
        view->show();
        view->load(url);
    });
    return QCoreApplication::exec();
}

} // namespace webbench
