/*
 * Runs a test chat client on a worker thread that joins one room under a chosen nickname and
 * writes caller-supplied XML straight onto the stream. The constructor starts the thread at once
 * and the destructor stops and joins it. Only that thread touches the libstrophe connection; other
 * threads hand it data through a mutex-guarded outbox and read its progress from atomic flags.
 */
#pragma once
#include <QString>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <strophe.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

// An attacker in the room: a bare libstrophe client on its own thread that logs in anonymously,
// joins under any nickname and writes whatever bytes it is given, bypassing our layer.
class RawChatClient {
public:
    RawChatClient(const QString &host, quint16 port, const QString &roomName, const QString &nick)
        : m_host(host.toStdString()), m_room(roomName.toStdString()), m_nick(nick.toStdString()), m_port(port)
    {
        // Started in the body rather than the initializer list, so the atomics, mutex and outbox
        // already exist when run() reads them.
        m_thread = std::thread([this] { run(); });
    }
    ~RawChatClient()
    {
        // run() sees this flag, tries a clean disconnect for up to about half a second, then frees
        // the connection before join() returns.
        m_stop = true;
        m_thread.join();
    }
    bool joined() const { return m_joined; }
    bool disconnected() const { return m_disconnected; }
    void sendRaw(const QByteArray &xml)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Nothing is sent here; the worker sends queued strings in order on its next loop pass,
        // within about 5 ms.
        m_outbox.push_back(xml.toStdString());
    }
    // A group-chat message to the room with the body (raw XML) and extra children (raw XML).
    void say(const QByteArray &body, const QByteArray &extra = {}, const QByteArray &id = "raw")
    {
        // The id, body and extra bytes go in unescaped, so the caller decides whether the stanza
        // is well-formed.
        sendRaw("<message type='groupchat' id='" + id + "' to='" + QByteArray::fromStdString(m_room) + "'><body>" +
                body + "</body>" + extra + "</message>");
    }

private:
    static int noDelay(xmpp_conn_t *, void *sock)
    {
        int one = 1;
        // Turns off Nagle batching so each small stanza leaves at once instead of waiting to be
        // coalesced.
        return setsockopt(*static_cast<int *>(sock), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    static int onPresence(xmpp_conn_t *, xmpp_stanza_t *st, void *data)
    {
        auto *c = static_cast<RawChatClient *>(data);
        const char *from = xmpp_stanza_get_from(st);
        // Only the room's presence for our own nickname counts as proof of joining; presences from
        // other occupants are ignored.
        if (from && std::string(from) == c->m_room + "/" + c->m_nick)
            c->m_joined = true;
        // Returning 1 keeps the handler registered for later presences.
        return 1;
    }
    static void onConn(xmpp_conn_t *conn, xmpp_conn_event_t ev, int, xmpp_stream_error_t *, void *data)
    {
        auto *c = static_cast<RawChatClient *>(data);
        // Every event except a successful connect counts as disconnected, so a failed login also
        // ends up here.
        if (ev != XMPP_CONN_CONNECT) {
            c->m_disconnected = true;
            return;
        }
        xmpp_handler_add(conn, onPresence, nullptr, "presence", nullptr, c);
        xmpp_send_raw_string(conn, "<presence to='%s/%s'><x xmlns='http://jabber.org/protocol/muc'/></presence>",
                             c->m_room.c_str(), c->m_nick.c_str());
    }
    void run()
    {
        xmpp_ctx_t *ctx = xmpp_ctx_new(nullptr, nullptr);
        xmpp_conn_t *conn = xmpp_conn_new(ctx);
        xmpp_conn_set_jid(conn, m_host.c_str());
        xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_DISABLE_TLS | XMPP_CONN_FLAG_DISABLE_SM);
        xmpp_conn_set_sockopt_callback(conn, noDelay);
        // The socket always goes to localhost on the given port; the host string is used only as
        // the JID domain.
        xmpp_connect_client(conn, "127.0.0.1", m_port, onConn, this);
        while (!m_stop) {
            std::vector<std::string> out;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Swapping empties the outbox while the lock is held briefly, so sending runs
                // without the lock and callers never wait on the network.
                out.swap(m_outbox);
            }
            for (const std::string &x : out)
                xmpp_send_raw(conn, x.data(), x.size());
            xmpp_run_once(ctx, 5);
        }
        if (!m_disconnected) {
            xmpp_disconnect(conn);
            // 50 passes of 10 ms give the server up to about 500 ms to close the stream.
            for (int i = 0; i < 50 && !m_disconnected; ++i)
                xmpp_run_once(ctx, 10);
        }
        xmpp_conn_release(conn);
        xmpp_ctx_free(ctx);
    }

    std::string m_host, m_room, m_nick;
    quint16 m_port;
    std::thread m_thread;
    std::atomic<bool> m_stop{false}, m_joined{false}, m_disconnected{false};
    std::mutex m_mutex;
    std::vector<std::string> m_outbox;
};
