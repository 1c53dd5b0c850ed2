// Chat backlog: 5,000 group-chat messages shaped as the room sends them (sender nicknames, ids,
// escaped emoji, the properties element) wait on the socket of a scripted local server, and are
// drained by our MarlinMultiChatHelper (the path the room runs: Qt loop, stream, room, helper, a
// ChatMsg per line) and by a bare libstrophe client reading the same fields. Both run on the main
// thread; their thread CPU time is compared (the server's own thread is not counted). Rounds
// alternate which side goes first. The ratio is the median of the rounds' ratios: the machine's
// speed drifts between rounds by more than the two sides differ, and a round's two drains share it.
#include "liveroom/ChatHelper.h"
#include "tests/support/FakeChatServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strophe.h>
#include <thread>
#include <vector>

namespace {

constexpr int kMessages = 5000;
constexpr int kRounds = 7;
constexpr double kTargetRatio = 1.5;
constexpr double kTargetGrowthMb = 20.0;
const QString kRoom = QStringLiteral("lobby@conference.localhost");

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

QByteArray backlog(int round, const QString &to)
{
    static const char *const senders[] = {"Cat|456|1768471200.000000", "小鱼|789|1768471201.500000",
                                          "Ann|7a|1768471202.250000", "Bob|1001|1768471203.000000"};
    static const char *const bodies[] = {"hello everyone", "主播好厉害[0x1f604][0x1f44d]", "666666",
                                         "这波操作可以 [0x02764] gg", "lol what a play"};
    QByteArray out;
    out.reserve(kMessages * 560);
    for (int i = 0; i < kMessages; ++i) {
        const QByteArray sender = senders[i % 4];
        const QByteArray name = sender.left(sender.indexOf('|'));
        out += "<message xmlns='jabber:client' type='groupchat' id='r" + QByteArray::number(round) + "-" +
               QByteArray::number(i) + "-5F0C6A1E-8B2D' from='" + kRoom.toUtf8() + "/" + sender + "' to='" +
               to.toUtf8() + "'><body>" + bodies[i % 5] + " #" + QByteArray::number(i) +
               "</body><properties xmlns='http://www.jivesoftware.com/xmlns/xmpp/properties'>"
               "<property><name>msg_formname</name><value type='string'>" +
               name + "</value></property><property><name>msg_type</name><value type='integer'>1</value></property>";
        if (i % 10 == 0)
            out += "<property><name>msg_data</name><value type='string'>{\"level\":3}</value></property>";
        out += "</properties></message>";
    }
    return out;
}

// Lets the server fill the socket before the drain is timed (wall time only; no CPU is counted).
void letTheBacklogQueue(const testsupport::FakeChatServer &server)
{
    qint64 last = -1;
    for (int i = 0; i < 50; ++i) {
        const qint64 left = server.unwritten();
        if (left == last)
            break;
        last = left;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct Result {
    double cpuPerMessageUs = 0;
    double beforeMb = 0, afterMb = 0;
    bool complete = false;
};

// Our side: the room's chat helper with a delegate that keeps nothing.
class Counter : public QObject, public MarlinMultiChatHelperDelegate {
public:
    void chatHelperDidReceiveMessage(ChatHelper *, const QSharedPointer<ChatMsg> &m) override
    {
        if (m->status == ChatMsgStatusReceived)
            ++received;
    }
    int received = 0;
};

Result runOurs(int round)
{
    Result r;
    testsupport::FakeChatServer server;
    if (!server.start())
        return r;
    Counter counter;
    MarlinMultiChatHelper helper;
    ChatConfiguration config;
    config.chatServerIP = QStringLiteral("127.0.0.1");
    config.chatServerPort = server.port();
    config.roomName = kRoom;
    config.userName = QStringLiteral("Fox");
    config.userID = QStringLiteral("123");
    helper.initChatConfig(config);
    helper.setDelegate(core::Weak<ChatHelperMsgDelegate>(&counter, &counter));
    helper.connection();
    if (!testsupport::waitUntil([&] { return helper.room() && helper.room()->isJoined(); }, 10000))
        return r;
    const QByteArray bytes = backlog(round, server.boundJid());
    r.beforeMb = residentMb();
    server.write(bytes);
    letTheBacklogQueue(server);
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    while (counter.received < kMessages && wall.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double cpu1 = threadCpuSeconds();
    r.afterMb = residentMb();
    r.complete = counter.received == kMessages;
    r.cpuPerMessageUs = (cpu1 - cpu0) / kMessages * 1e6;
    helper.setDelegate({});
    helper.disconnect();
    return r;
}

// The reference: a bare libstrophe client that reads what the room needs of each line (sender,
// id, body, and each property's name and value).
struct Bare {
    std::string room, nick;
    bool joined = false;
    int received = 0;
    size_t bytesRead = 0;
    xmpp_ctx_t *ctx = nullptr;

    static int onPresence(xmpp_conn_t *, xmpp_stanza_t *st, void *data)
    {
        auto *b = static_cast<Bare *>(data);
        const char *from = xmpp_stanza_get_from(st);
        if (from && b->room + "/" + b->nick == from)
            b->joined = true;
        return 1;
    }
    static int onMessage(xmpp_conn_t *, xmpp_stanza_t *st, void *data)
    {
        auto *b = static_cast<Bare *>(data);
        const char *from = xmpp_stanza_get_from(st);
        const char *id = xmpp_stanza_get_id(st);
        char *body = xmpp_message_get_body(st);
        if (!from || !id || !body)
            return 1;
        b->bytesRead += std::strlen(from) + std::strlen(id) + std::strlen(body);
        xmpp_free(b->ctx, body);
        if (xmpp_stanza_t *props = xmpp_stanza_get_child_by_name(st, "properties")) {
            for (xmpp_stanza_t *p = xmpp_stanza_get_children(props); p; p = xmpp_stanza_get_next(p)) {
                xmpp_stanza_t *name = xmpp_stanza_get_child_by_name(p, "name");
                xmpp_stanza_t *value = xmpp_stanza_get_child_by_name(p, "value");
                if (name && value) {
                    char *n = xmpp_stanza_get_text(name);
                    char *v = xmpp_stanza_get_text(value);
                    b->bytesRead += (n ? std::strlen(n) : 0) + (v ? std::strlen(v) : 0);
                    xmpp_free(b->ctx, n);
                    xmpp_free(b->ctx, v);
                }
            }
        }
        ++b->received;
        return 1;
    }
    static void onConn(xmpp_conn_t *conn, xmpp_conn_event_t ev, int, xmpp_stream_error_t *, void *data)
    {
        auto *b = static_cast<Bare *>(data);
        if (ev != XMPP_CONN_CONNECT)
            return;
        xmpp_handler_add(conn, onPresence, nullptr, "presence", nullptr, b);
        xmpp_handler_add(conn, onMessage, nullptr, "message", "groupchat", b);
        xmpp_send_raw_string(conn, "<presence to='%s/%s'><x xmlns='http://jabber.org/protocol/muc'/></presence>",
                             b->room.c_str(), b->nick.c_str());
    }
};

Result runBare(int round)
{
    Result r;
    testsupport::FakeChatServer server;
    if (!server.start())
        return r;
    Bare bare;
    bare.room = kRoom.toStdString();
    bare.nick = "Bare|9|1768471200.000000";
    bare.ctx = xmpp_ctx_new(nullptr, nullptr);
    xmpp_conn_t *conn = xmpp_conn_new(bare.ctx);
    xmpp_conn_set_jid(conn, "localhost");
    xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_DISABLE_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    xmpp_connect_client(conn, "127.0.0.1", server.port(), Bare::onConn, &bare);
    QElapsedTimer wall;
    wall.start();
    while (!bare.joined && wall.elapsed() < 10000)
        xmpp_run_once(bare.ctx, 10);
    if (bare.joined) {
        const QByteArray bytes = backlog(round, server.boundJid());
        server.write(bytes);
        letTheBacklogQueue(server);
        const double cpu0 = threadCpuSeconds();
        wall.restart();
        while (bare.received < kMessages && wall.elapsed() < 60000)
            xmpp_run_once(bare.ctx, 50);
        const double cpu1 = threadCpuSeconds();
        r.complete = bare.received == kMessages;
        r.cpuPerMessageUs = (cpu1 - cpu0) / kMessages * 1e6;
    }
    xmpp_disconnect(conn);
    for (int i = 0; i < 20 && xmpp_conn_is_connected(conn); ++i)
        xmpp_run_once(bare.ctx, 5);
    xmpp_conn_release(conn);
    xmpp_ctx_free(bare.ctx);
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    xmpp_initialize();

    std::vector<double> ours, bare, ratios;
    double firstBefore = 0, worstGrowth = 0, lastAfter = 0;
    bool complete = true;
    std::printf("chat backlog: %d room messages (properties included) waiting on the socket, %d interleaved "
                "rounds\n",
                kMessages, kRounds);
    for (int round = 0; round < kRounds; ++round) {
        Result o, b;
        // Alternate the order so neither side always runs on a warmer (or busier) machine.
        if (round % 2 == 0) {
            o = runOurs(round);
            b = runBare(round);
        } else {
            b = runBare(round);
            o = runOurs(round);
        }
        complete = complete && o.complete && b.complete;
        ours.push_back(o.cpuPerMessageUs);
        bare.push_back(b.cpuPerMessageUs);
        ratios.push_back(o.cpuPerMessageUs / b.cpuPerMessageUs);
        if (round == 0)
            firstBefore = o.beforeMb;
        lastAfter = o.afterMb;
        worstGrowth = std::max(worstGrowth, o.afterMb - o.beforeMb);
        std::printf("  round %d: ours %6.2f us/msg, bare libstrophe %6.2f us/msg, ratio %.2f%s\n", round + 1,
                    o.cpuPerMessageUs, b.cpuPerMessageUs, ratios.back(),
                    o.complete && b.complete ? "" : " (INCOMPLETE)");
    }
    const double o = median(ours), b = median(bare), ratio = median(ratios);
    std::printf("  median CPU per message: ours %.2f us, bare libstrophe %.2f us\n", o, b);
    std::printf("  ratio ours/bare, median of the rounds' ratios: %.2f (target <= %.2f) %s\n", ratio, kTargetRatio,
                ratio <= kTargetRatio ? "OK" : "OVER TARGET");
    std::printf("  resident memory: largest growth over one drain %.1f MB (target <= %.0f MB) %s; "
                "%.1f MB before the first drain, %.1f MB after the last\n",
                worstGrowth, kTargetGrowthMb, worstGrowth <= kTargetGrowthMb ? "OK" : "OVER TARGET", firstBefore,
                lastAfter);
    xmpp_shutdown();
    if (!complete)
        std::printf("  FAILED: a drain did not complete\n");
    const bool met = complete && ratio <= kTargetRatio && worstGrowth <= kTargetGrowthMb;
    return met ? 0 : 1;
}
