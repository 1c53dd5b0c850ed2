// Chat flood: 5,000 group-chat messages sent through a local Prosody, received at once by our
// MarlinMultiChatHelper (on the Qt main loop) and by a bare libstrophe client (own thread).
// Prints messages per second of both, their ratio, and the process memory before and after.
#include "liveroom/ChatHelper.h"
#include "platform/core/Clock.h"
#include "tests/support/Prosody.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strophe.h>
#include <sys/socket.h>
#include <thread>

namespace {

// The sender sends exactly this many lines, and both receivers wait for this count.
constexpr int kMessages = 5000;
using SteadyClock = std::chrono::steady_clock;

double seconds(SteadyClock::time_point a, SteadyClock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Reads the VmRSS line, which is in kB: "VmRSS:   123456 kB" gives 123456 after mid(6), trim and
// split. Returns 0 if the file cannot be opened or has no such line.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Socket option callback that turns off Nagle batching so each small stanza leaves at once; it
// returns the setsockopt result.
int noDelay(xmpp_conn_t *, void *sock)
{
    int one = 1;
    return setsockopt(*static_cast<int *>(sock), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A bare libstrophe room client on its own thread: joins, optionally floods, counts messages.
struct BareClient {
    std::string host, room, nick;
    unsigned short port = 0;
    bool sender = false;
    // These are atomic because run() reads and writes them on its own thread while main sets go
    // and stop and polls joined and received.
    std::atomic<bool> joined{false}, go{false}, stop{false};
    std::atomic<int> received{0};
    // Plain field written on the client thread; main reads it only after that thread is joined.
    SteadyClock::time_point last;
    // Created and freed inside run().
    xmpp_ctx_t *ctx = nullptr;
    xmpp_conn_t *conn = nullptr;

    // Marks joined only when the presence comes from this client's own occupant JID, room/nick,
    // which is the server's echo of the join. Returning 1 keeps the handler installed.
    static int onPresence(xmpp_conn_t *, xmpp_stanza_t *st, void *data)
    {
        auto *c = static_cast<BareClient *>(data);
        const char *from = xmpp_stanza_get_from(st);
        if (from && std::string(from) == c->room + "/" + c->nick)
            c->joined = true;
        return 1;
    }
    static int onMessage(xmpp_conn_t *, xmpp_stanza_t *st, void *data)
    {
        auto *c = static_cast<BareClient *>(data);
        // Only messages with a body are counted. last records the time of the latest one for the
        // rate calculation.
        if (xmpp_stanza_get_child_by_name(st, "body")) {
            ++c->received;
            c->last = SteadyClock::now();
        }
        return 1;
    }
    // Acts only on the connect event: it installs both handlers, then sends the MUC join presence
    // with an x child to room/nick. Adding the child takes its own reference, so x is released
    // right after.
    static void onConn(xmpp_conn_t *conn, xmpp_conn_event_t ev, int, xmpp_stream_error_t *, void *data)
    {
        auto *c = static_cast<BareClient *>(data);
        if (ev != XMPP_CONN_CONNECT)
            return;
        xmpp_handler_add(conn, onPresence, nullptr, "presence", nullptr, c);
        xmpp_handler_add(conn, onMessage, nullptr, "message", "groupchat", c);
        xmpp_stanza_t *p = xmpp_presence_new(c->ctx);
        xmpp_stanza_set_to(p, (c->room + "/" + c->nick).c_str());
        xmpp_stanza_t *x = xmpp_stanza_new(c->ctx);
        xmpp_stanza_set_name(x, "x");
        xmpp_stanza_set_ns(x, "http://jabber.org/protocol/muc");
        xmpp_stanza_add_child(p, x);
        xmpp_stanza_release(x);
        xmpp_send(conn, p);
        xmpp_stanza_release(p);
    }
    void run()
    {
        ctx = xmpp_ctx_new(nullptr, nullptr);
        conn = xmpp_conn_new(ctx);
        xmpp_conn_set_jid(conn, host.c_str());
        // TLS is disabled for the local server.
        xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_DISABLE_TLS);
        xmpp_conn_set_sockopt_callback(conn, noDelay);
        xmpp_connect_client(conn, "127.0.0.1", port, onConn, this);
        int sent = 0;
        // While flooding, each pass sends at most 50 messages and then lets libstrophe run for up
        // to 1 ms, so sending interleaves with reading. The 5,000 messages take 100 passes.
        while (!stop) {
            if (sender && go && sent < kMessages) {
                for (int i = 0; i < 50 && sent < kMessages; ++i, ++sent) {
                    xmpp_stanza_t *m = xmpp_message_new(ctx, "groupchat", room.c_str(), nullptr);
                    xmpp_message_set_body(m, ("flood " + std::to_string(sent) + " [0x1f604]").c_str());
                    xmpp_send(conn, m);
                    xmpp_stanza_release(m);
                }
            }
            xmpp_run_once(ctx, 1);
        }
        // After stop, the client disconnects and then runs up to 20 passes of 5 ms (at most 100
        // ms) so the close can go out before the connection and context are freed.
        xmpp_disconnect(conn);
        for (int i = 0; i < 20; ++i)
            xmpp_run_once(ctx, 5);
        xmpp_conn_release(conn);
        xmpp_ctx_free(ctx);
    }
};

// Our side: the room's chat helper with a delegate that only counts.
class Counter : public QObject, public MarlinMultiChatHelperDelegate {
public:
    void chatHelperDidReceiveMessage(ChatHelper *, const QSharedPointer<ChatMsg> &m) override
    {
        if (m->status != ChatMsgStatusReceived)
            return;
        m->formatContent(); // what the chat list does for every line
        ++received;
        last = SteadyClock::now();
    }
    int received = 0;
    SteadyClock::time_point last;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    xmpp_initialize();
    // If Prosody fails to start, the error is printed and the run exits with 1.
    testsupport::Prosody server;
    if (!server.start()) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(server.error()));
        return 1;
    }
    const QString roomName = QStringLiteral("flood@") + server.mucHost();

    // The service account creates and owns the room.
    xmpp::Stream ownerStream;
    ownerStream.setHostName(QStringLiteral("127.0.0.1"));
    ownerStream.setHostPort(server.port());
    ownerStream.setMyJid(xmpp::Jid::parse(server.serviceJid()));
    ownerStream.setPassword(server.servicePassword());
    xmpp::Room ownerRoom(xmpp::Jid::parse(roomName));
    ownerStream.connect(10);
    // This wait's result is not checked; the join check below catches a failed login.
    testsupport::waitUntil([&] { return ownerStream.isAuthenticated(); });
    ownerRoom.activate(&ownerStream);
    ownerRoom.join(QStringLiteral("admin"));
    if (!testsupport::waitUntil([&] { return ownerRoom.isJoined(); })) {
        std::fprintf(stderr, "the owner could not create the room\n");
        return 1;
    }

    Counter counter;
    MarlinMultiChatHelper helper;
    ChatConfiguration config;
    config.chatServerIP = server.host();
    config.chatServerPort = server.port();
    config.roomName = roomName;
    config.userName = QStringLiteral("Fox");
    config.userID = QStringLiteral("123");
    helper.initChatConfig(config);
    // The same counter serves as both the message delegate and the member delegate.
    helper.setDelegate(&counter);
    helper.setMemberDelegate(&counter);
    helper.connection();

    // Both clients share host, room and port; only sender floods, and only bare's count is
    // reported.
    BareClient bare, sender;
    for (BareClient *c : {&bare, &sender}) {
        c->host = server.host().toStdString();
        c->room = roomName.toStdString();
        c->port = server.port();
    }
    bare.nick = "Bare|9|0";
    sender.nick = "Sender|8|0";
    sender.sender = true;
    std::thread bareThread([&] { bare.run(); });
    std::thread senderThread([&] { sender.run(); });
    // All three clients must be joined within 20 s.
    if (!testsupport::waitUntil([&] { return helper.room() && helper.room()->isJoined() && bare.joined && sender.joined; },
                                20000)) {
        std::fprintf(stderr, "clients did not join\n");
        return 1;
    }
    // The predicate is never true, so this simply runs the event loop for 300 ms.
    testsupport::waitUntil([] { return false; }, 300); // let the joins settle

    const long before = residentKb();
    const auto start = SteadyClock::now();
    // The sender thread sees go on its next pass and starts flooding.
    sender.go = true;
    // Waits up to 120 s for both receivers to reach the full count.
    const bool done = testsupport::waitUntil(
        [&] { return counter.received >= kMessages && bare.received >= kMessages; }, 120000);
    const long after = residentKb();
    // Both threads are stopped and joined before the helper disconnects, which makes their counts
    // and last times safe to read.
    sender.stop = true;
    bare.stop = true;
    senderThread.join();
    bareThread.join();
    helper.disconnect();
    ownerStream.disconnect();

    // The rate is the count divided by the time from the start to the last arrival: 5,000 lines in
    // 2.5 s gives 2,000 msg/s.
    const double ours = counter.received / seconds(start, counter.last);
    const double theirs = bare.received / seconds(start, bare.last);
    std::printf("chat flood of %d messages through Prosody (%s)\n", kMessages, done ? "all received" : "INCOMPLETE");
    std::printf("  our chat helper:      %6d messages, %9.0f msg/s\n", counter.received, ours);
    std::printf("  bare libstrophe:      %6d messages, %9.0f msg/s\n", bare.received.load(), theirs);
    // The ratio target is only printed; the exit code depends on done alone.
    std::printf("  ratio ours/bare:      %.2f (target >= 0.80)\n", ours / theirs);
    std::printf("  resident memory:      %ld kB before, %ld kB after, growth %.1f MB (target <= 20 MB)\n", before,
                after, (after - before) / 1024.0);
    xmpp_shutdown();
    return done ? 0 : 1;
}
