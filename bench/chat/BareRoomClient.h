#pragma once
// What the chat benchmarks share: the thread's CPU clock, the median, a wait for the scripted
// server to fill the socket, and the reference they measure the room's chat helper against, a
// bare libstrophe client joined to the room.
#include "tests/support/FakeChatServer.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <strophe.h>
#include <thread>
#include <utility>
#include <vector>

namespace chatbench {

inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Lets the server fill the socket before a read is timed (wall time only; no CPU is counted).
inline void letTheServerQueue(const testsupport::FakeChatServer &server)
{
    qint64 last = -1;
    for (int i = 0; i < 100; ++i) {
        const qint64 left = server.unwritten();
        if (left == last)
            break;
        last = left;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A bare libstrophe client in `room` on the scripted server at `port`. `read` takes each groupchat
// message (as much of it as its benchmark reads) and answers whether it counts as received.
class BareRoomClient {
public:
    using Reader = std::function<bool(xmpp_ctx_t *, xmpp_stanza_t *)>;

    BareRoomClient(quint16 port, std::string room, std::string nick, Reader read)
        : m_room(std::move(room)), m_nick(std::move(nick)), m_read(std::move(read))
    {
        m_ctx = xmpp_ctx_new(nullptr, nullptr);
        m_conn = xmpp_conn_new(m_ctx);
        xmpp_conn_set_jid(m_conn, "localhost");
        xmpp_conn_set_flags(m_conn, XMPP_CONN_FLAG_DISABLE_TLS | XMPP_CONN_FLAG_DISABLE_SM);
        xmpp_connect_client(m_conn, "127.0.0.1", port, onConn, this);
    }
    // A connection still open is dropped, not closed politely: the server may still be writing.
    ~BareRoomClient()
    {
        xmpp_conn_release(m_conn);
        xmpp_ctx_free(m_ctx);
    }
    BareRoomClient(const BareRoomClient &) = delete;
    BareRoomClient &operator=(const BareRoomClient &) = delete;

    int presences() const { return m_presences; }
    bool join(int ms = 10000)
    {
        runUntil([this] { return m_joined; }, ms, 10);
        return m_joined;
    }
    int received() const { return m_received; }

    // Runs libstrophe on this thread until `done` or `ms` have passed.
    void runUntil(const std::function<bool()> &done, int ms, int step = 50)
    {
        QElapsedTimer wall;
        wall.start();
        while (!done() && wall.elapsed() < ms)
            xmpp_run_once(m_ctx, step);
    }

    // Closes the stream and waits a little for the server to close its end.
    void disconnect()
    {
        xmpp_disconnect(m_conn);
        for (int i = 0; i < 20 && xmpp_conn_is_connected(m_conn); ++i)
            xmpp_run_once(m_ctx, 5);
    }

private:
    static int onPresence(xmpp_conn_t *, xmpp_stanza_t *st, void *data)
    {
        auto *b = static_cast<BareRoomClient *>(data);
        const char *from = xmpp_stanza_get_from(st);
        if (from && b->m_room + "/" + b->m_nick == from)
            b->m_joined = true;
        else
            ++b->m_presences;
        return 1;
    }
    static int onMessage(xmpp_conn_t *, xmpp_stanza_t *st, void *data)
    {
        auto *b = static_cast<BareRoomClient *>(data);
        if (b->m_read(b->m_ctx, st))
            ++b->m_received;
        return 1;
    }
    static void onConn(xmpp_conn_t *conn, xmpp_conn_event_t ev, int, xmpp_stream_error_t *, void *data)
    {
        auto *b = static_cast<BareRoomClient *>(data);
        if (ev != XMPP_CONN_CONNECT)
            return;
        xmpp_handler_add(conn, onPresence, nullptr, "presence", nullptr, b);
        xmpp_handler_add(conn, onMessage, nullptr, "message", "groupchat", b);
        xmpp_send_raw_string(conn, "<presence to='%s/%s'><x xmlns='http://jabber.org/protocol/muc'/></presence>",
                             b->m_room.c_str(), b->m_nick.c_str());
    }

    std::string m_room, m_nick;
    Reader m_read;
    xmpp_ctx_t *m_ctx = nullptr;
    xmpp_conn_t *m_conn = nullptr;
    bool m_joined = false;
    int m_received = 0;
    int m_presences = 0; // of others
};

} // namespace chatbench
