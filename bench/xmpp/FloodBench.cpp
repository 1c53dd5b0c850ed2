// A flood of room messages through a local Prosody, received at once by a client on our layer
// (main thread, Qt loop) and by a bare libstrophe client (own thread, own loop); then the
// element tree's serialisation as Google Benchmark cases. Prosody paces the flood, so both sides
// receive at about its rate; the CPU each receiving thread spends per message is printed beside it.
#include "platform/xmpp/Room.h"
#include "platform/xmpp/Stream.h"
#include "tests/support/Prosody.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <strophe.h>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMessages = 5000;

double rssMb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs the loop until `done` or `ms` pass, sleeping while there is nothing to do (the timed
// overload of processEvents never sleeps, and its spinning would count as our client's CPU).
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(20);
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// A bare libstrophe client on its own thread: anonymous login, room join, then either counts
// the sender's messages or sends the flood.
struct BareClient {
    std::string room, nick;
    int port = 0;
    std::string host;
    bool sender = false;
    std::atomic<bool> joined{false}, go{false}, stop{false};
    std::atomic<int> received{0};
    Clock::time_point last;
    double lastCpu = 0; // this thread's CPU time at the last message
    std::thread thread;

    double cpuNow()
    {
        clockid_t clock;
        return pthread_getcpuclockid(thread.native_handle(), &clock) == 0 ? cpuSeconds(clock) : 0.0;
    }

    static int onPresence(xmpp_conn_t *, xmpp_stanza_t *st, void *ud)
    {
        auto *c = static_cast<BareClient *>(ud);
        const char *from = xmpp_stanza_get_from(st);
        if (from && std::string(from) == c->room + "/" + c->nick)
            c->joined = true;
        return 1;
    }
    static int onMessage(xmpp_conn_t *, xmpp_stanza_t *st, void *ud)
    {
        auto *c = static_cast<BareClient *>(ud);
        const char *from = xmpp_stanza_get_from(st);
        if (from && std::string(from) == c->room + "/sender" && xmpp_stanza_get_child_by_name(st, "body")) {
            if (++c->received == kMessages) {
                c->last = Clock::now();
                c->lastCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            }
        }
        return 1;
    }
    static void onConn(xmpp_conn_t *conn, xmpp_conn_event_t ev, int, xmpp_stream_error_t *, void *ud)
    {
        auto *c = static_cast<BareClient *>(ud);
        if (ev != XMPP_CONN_CONNECT)
            return;
        xmpp_handler_add(conn, onPresence, nullptr, "presence", nullptr, c);
        xmpp_handler_add(conn, onMessage, nullptr, "message", nullptr, c);
        std::string join = "<presence to=\"" + c->room + "/" + c->nick +
                           "\"><x xmlns=\"http://jabber.org/protocol/muc\"/></presence>";
        xmpp_send_raw(conn, join.data(), join.size());
    }
    static int nodelay(xmpp_conn_t *, void *sock)
    {
        int one = 1;
        setsockopt(*static_cast<int *>(sock), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return 0;
    }

    void start()
    {
        thread = std::thread([this] {
            xmpp_ctx_t *ctx = xmpp_ctx_new(nullptr, nullptr);
            xmpp_conn_t *conn = xmpp_conn_new(ctx);
            xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_DISABLE_TLS | XMPP_CONN_FLAG_DISABLE_SM);
            xmpp_conn_set_jid(conn, host.c_str());
            xmpp_conn_set_sockopt_callback(conn, nodelay);
            xmpp_connect_client(conn, "127.0.0.1", (unsigned short)port, onConn, this);
            int sent = 0;
            while (!stop) {
                if (sender && go && sent < kMessages) {
                    // Keep the send queue short so the flood is paced by the socket, not by memory.
                    for (int i = 0; i < 50 && sent < kMessages && xmpp_conn_send_queue_len(conn) < 200; ++i, ++sent) {
                        std::string m = "<message to=\"" + room + "\" type=\"groupchat\" id=\"m" + std::to_string(sent) +
                                        "\"><body>flood line " + std::to_string(sent) +
                                        " &lt;b&gt;</body><properties xmlns=\"http://www.jivesoftware.com/xmlns/xmpp/properties\">"
                                        "<property><name>msg_formname</name><value type=\"string\">sender</value></property>"
                                        "<property><name>msg_type</name><value type=\"integer\">1</value></property>"
                                        "</properties></message>";
                        xmpp_send_raw(conn, m.data(), m.size());
                    }
                }
                // The receiver sleeps until data comes (its CPU is compared); the sender wakes
                // each millisecond to keep its queue fed.
                xmpp_run_once(ctx, sender ? 1 : 50);
            }
            xmpp_disconnect(conn);
            for (int i = 0; i < 20 && !xmpp_conn_is_disconnected(conn); ++i)
                xmpp_run_once(ctx, 10);
            xmpp_conn_release(conn);
            xmpp_ctx_free(ctx);
        });
    }
};

// Our client: counts the sender's messages as the chat helper would receive them.
struct OurClient : QObject, xmpp::StreamDelegate, xmpp::RoomDelegate {
    xmpp::Stream stream;
    std::unique_ptr<xmpp::Room> room;
    int received = 0;
    Clock::time_point last;
    double lastCpu = 0; // the main thread's CPU time at the last message
    void roomDidReceiveMessage(xmpp::Room *, const xmpp::RoomMessage &m) override
    {
        if (m.nick == QLatin1String("sender") && !m.body.isEmpty() &&
            !m.stanza.child("properties", "http://www.jivesoftware.com/xmlns/xmpp/properties").isNull()) {
            if (++received == kMessages) {
                last = Clock::now();
                lastCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            }
        }
    }
};

constexpr double kTargetRatio = 0.80; // messages a second, ours over the bare client
constexpr double kTargetGrowthMb = 20.0;

// Answers whether the targets were met.
bool runFlood()
{
    testsupport::Prosody server;
    if (!server.start()) {
        std::printf("flood: prosody did not start: %s\n", qPrintable(server.error()));
        return false;
    }
    const xmpp::Jid roomJid(QStringLiteral("flood"), server.mucHost());

    // The service account creates the room.
    xmpp::Stream owner;
    owner.setHostName(QStringLiteral("127.0.0.1"));
    owner.setHostPort(server.port());
    owner.setMyJid(xmpp::Jid::parse(server.serviceJid()));
    owner.setPassword(server.servicePassword());
    owner.connect(10);
    waitFor([&] { return owner.isAuthenticated(); }, 10000);
    xmpp::Room ownerRoom(roomJid);
    ownerRoom.activate(&owner);
    ownerRoom.join(QStringLiteral("service"));
    if (!waitFor([&] { return ownerRoom.isJoined(); }, 10000)) {
        std::printf("flood: the room was not created\n");
        return false;
    }

    OurClient ours;
    ours.stream.setHostName(QStringLiteral("127.0.0.1"));
    ours.stream.setHostPort(server.port());
    ours.stream.setMyJid(xmpp::Jid(QString(), server.host()));
    ours.stream.connect(10);
    waitFor([&] { return ours.stream.isAuthenticated(); }, 10000);
    ours.room = std::make_unique<xmpp::Room>(roomJid);
    ours.room->addDelegate(core::Weak<xmpp::RoomDelegate>(&ours, &ours));
    ours.room->activate(&ours.stream);
    ours.room->join(QStringLiteral("ours|1|1.0"));

    const std::string room = roomJid.bareString().toStdString();
    BareClient bare, sender;
    for (BareClient *c : {&bare, &sender}) {
        c->room = room;
        c->host = server.host().toStdString();
        c->port = server.port();
    }
    bare.nick = "bare";
    sender.nick = "sender";
    sender.sender = true;
    bare.start();
    sender.start();
    if (!waitFor([&] { return ours.room->isJoined() && bare.joined && sender.joined; }, 15000)) {
        std::printf("flood: the clients did not join\n");
        bare.stop = sender.stop = true;
        bare.thread.join();
        sender.thread.join();
        return false;
    }
    // The service account leaves: its stream shares our thread, and a viewer's client has none.
    ownerRoom.leave();
    waitFor([] { return false; }, 300); // let the join traffic settle
    const double rssBefore = rssMb();

    const auto t0 = Clock::now();
    const double oursCpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID), bareCpu0 = bare.cpuNow();
    sender.go = true;
    const bool done = waitFor([&] { return ours.received == kMessages && bare.received == kMessages; }, 120000);
    const double rssAfter = rssMb();
    bare.stop = sender.stop = true;
    bare.thread.join();
    sender.thread.join();
    if (!done) {
        std::printf("flood: incomplete: ours %d, bare %d of %d\n", ours.received, bare.received.load(), kMessages);
        return false;
    }
    const double oursSec = std::chrono::duration<double>(ours.last - t0).count();
    const double bareSec = std::chrono::duration<double>(bare.last - t0).count();
    const double oursRate = kMessages / oursSec, bareRate = kMessages / bareSec;
    std::printf("flood: %d room messages through Prosody from one sender\n", kMessages);
    std::printf("  ours (xmpp::Stream + xmpp::Room, Qt loop): %8.0f msg/s (%.3f s)\n", oursRate, oursSec);
    std::printf("  bare libstrophe client (own thread):       %8.0f msg/s (%.3f s)\n", bareRate, bareSec);
    const double ratio = oursRate / bareRate, growth = rssAfter - rssBefore;
    std::printf("  ratio ours/bare: %.2f (target >= %.2f) %s\n", ratio, kTargetRatio,
                ratio >= kTargetRatio ? "OK" : "UNDER TARGET");
    const double oursUs = (ours.lastCpu - oursCpu0) * 1e6 / kMessages;
    const double bareUs = (bare.lastCpu - bareCpu0) * 1e6 / kMessages;
    const double cpuRatio = bareUs > 0 ? oursUs / bareUs : 0;
    std::printf("  CPU per message of the receiving thread: ours %.1f us, bare %.1f us\n", oursUs, bareUs);
    // For information: messages come one at a time here, so this is mostly the cost of a wake-up
    // of each loop; bench_chat holds the target for the work per message.
    std::printf("  ratio ours/bare: %.2f (for information)\n", cpuRatio);
    const bool met = ratio >= kTargetRatio && growth <= kTargetGrowthMb;
    std::printf("  process memory: %.1f MB before, %.1f MB after, growth %.1f MB (target <= %.0f MB) %s\n", rssBefore,
                rssAfter, growth, kTargetGrowthMb, growth <= kTargetGrowthMb ? "OK" : "OVER TARGET");
    ours.room->deactivate();
    ours.stream.disconnect();
    owner.disconnect();
    waitFor([&] { return ours.stream.isDisconnected() && owner.isDisconnected(); }, 3000);
    return met;
}

xmpp::Element chatMessage()
{
    xmpp::Element m(QStringLiteral("message"));
    m.setAttribute(QStringLiteral("id"), xmpp::Stream::generateUuid());
    m.addChild(xmpp::Element::withText(QStringLiteral("body"), QStringLiteral("主播好厉害 <3 & [\\ue415]")));
    xmpp::Element props(QStringLiteral("properties"), xmpp::kPropertiesNs);
    for (auto [name, type, value] : {std::tuple{"msg_formname", "string", "Fox"}, std::tuple{"msg_type", "integer", "1"}}) {
        xmpp::Element p(QStringLiteral("property"));
        p.addChild(xmpp::Element::withText(QStringLiteral("name"), QString::fromLatin1(name)));
        p.addChild(xmpp::Element::withText(QStringLiteral("value"), QString::fromLatin1(value))
                       .setAttribute(QStringLiteral("type"), QString::fromLatin1(type)));
        props.addChild(p);
    }
    m.addChild(props);
    return m;
}

void BM_SerialiseChatMessage(benchmark::State &state)
{
    const xmpp::Element m = chatMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.toXml());
}
BENCHMARK(BM_SerialiseChatMessage);

void BM_ParseChatMessage(benchmark::State &state)
{
    const QByteArray xml = chatMessage().toXml();
    for (auto _ : state)
        benchmark::DoNotOptimize(xmpp::Element::fromXml(xml));
}
BENCHMARK(BM_ParseChatMessage);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const bool met = runFlood();
    benchmark::RunSpecifiedBenchmarks();
    return met ? 0 : 1;
}
