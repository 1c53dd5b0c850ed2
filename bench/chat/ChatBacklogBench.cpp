// Chat backlog: 5,000 group-chat messages shaped as the room sends them (sender nicknames, ids,
// escaped emoji, the properties element) wait on the socket of a scripted local server, and are
// drained by our MarlinMultiChatHelper (the path the room runs: Qt loop, stream, room, helper, a
// ChatMsg per line) and by a bare libstrophe client reading the same fields. Both run on the main
// thread; their thread CPU time is compared (the server's own thread is not counted). Rounds
// alternate which side goes first. The ratio is the median of the rounds' ratios: the machine's
// speed drifts between rounds by more than the two sides differ, and a round's two drains share it.
#include "bench/chat/BareRoomClient.h"
#include "liveroom/ChatHelper.h"
#include "platform/core/ProcessMemory.h"
#include "tests/support/EndlessHttpServer.h"
#include "tests/support/FakeChatServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strophe.h>
#include <vector>

namespace {

// Each round's backlog holds exactly this many messages, both drains wait for this count, and the
// CPU per message divides by it.
constexpr int kMessages = 5000;
// Even-numbered rounds run our side first and odd-numbered rounds run the bare side first, so with
// seven rounds ours leads four times.
constexpr int kRounds = 7;
// The run passes only if the median of the per-round ratios is at most this value.
constexpr double kTargetRatio = 1.5;
// This limit applies to the largest resident growth over one of our drains; the bare side's memory
// is never measured.
constexpr double kTargetGrowthMb = 20.0;
const QString kRoom = QStringLiteral("lobby@conference.localhost");

double residentMb()
{
    // Converts bytes to MB by dividing by 2^20, so 52,428,800 bytes gives 50.0.
    return double(core::residentBytes(QCoreApplication::applicationPid())) / (1 << 20);
}

// Builds all kMessages stanzas as one byte string. The round number goes into every id (for
// example "r3-17-..."), so ids differ between rounds. Senders repeat every 4 messages and bodies
// every 5, so the pairing repeats every 20, but the " #i" suffix keeps each body distinct.
QByteArray backlog(int round, const QString &to)
{
    static const char *const senders[] = {"Cat|456|1768471200.000000", "小鱼|789|1768471201.500000",
                                          "Ann|7a|1768471202.250000", "Bob|1001|1768471203.000000"};
    static const char *const bodies[] = {"hello everyone", "主播好厉害[0x1f604][0x1f44d]", "666666",
                                         "这波操作可以 [0x02764] gg", "lol what a play"};
    QByteArray out;
    // Reserves 2.8 million bytes up front so appending 5,000 stanzas rarely reallocates.
    out.reserve(kMessages * 560);
    for (int i = 0; i < kMessages; ++i) {
        const QByteArray sender = senders[i % 4];
        // The nickname is the text before the first '|' ("Ann|7a|..." gives "Ann"), and it becomes
        // the msg_formname property.
        const QByteArray name = sender.left(sender.indexOf('|'));
        out += "<message xmlns='jabber:client' type='groupchat' id='r" + QByteArray::number(round) + "-" +
               QByteArray::number(i) + "-5F0C6A1E-8B2D' from='" + kRoom.toUtf8() + "/" + sender + "' to='" +
               to.toUtf8() + "'><body>" + bodies[i % 5] + " #" + QByteArray::number(i) +
               "</body><properties xmlns='http://www.jivesoftware.com/xmlns/xmpp/properties'>"
               "<property><name>msg_formname</name><value type='string'>" +
               name + "</value></property><property><name>msg_type</name><value type='integer'>1</value></property>";
        // Every tenth message (i = 0, 10, 20, ...) carries an extra msg_data property, which makes
        // 500 of the 5,000.
        if (i % 10 == 0)
            out += "<property><name>msg_data</name><value type='string'>{\"level\":3}</value></property>";
        out += "</properties></message>";
    }
    return out;
}

// complete defaults to false, so any early return reads as an incomplete drain; only runOurs fills
// beforeMb and afterMb.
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
        // Only messages with the received status are counted, so the count tracks the backlog
        // lines rather than other traffic the helper reports.
        if (m->status == ChatMsgStatusReceived)
            ++received;
    }
    int received = 0;
};

// Starts a fresh server, connects the helper, waits up to 10 s for the room to join, then writes
// the backlog. The CPU clock starts only after letTheServerQueue, so building and writing the
// bytes are not counted.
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
    // The stanzas are addressed to the JID the server bound for this connection.
    const QByteArray bytes = backlog(round, server.boundJid());
    // The before figure is taken after the join and after the bytes are built, so the growth
    // covers the drain.
    r.beforeMb = residentMb();
    server.write(bytes);
    chatbench::letTheServerQueue(server);
    const double cpu0 = chatbench::threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // Waits at most 50 ms per call instead of polling, so idle waiting does not add CPU time; the
    // loop gives up after 60 s of wall time.
    while (counter.received < kMessages && wall.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double cpu1 = chatbench::threadCpuSeconds();
    r.afterMb = residentMb();
    r.complete = counter.received == kMessages;
    // Divides by kMessages even when fewer arrived; complete marks that case.
    r.cpuPerMessageUs = (cpu1 - cpu0) / kMessages * 1e6;
    helper.setDelegate({});
    helper.disconnect();
    return r;
}

// The reference: a bare libstrophe client that reads what the room needs of each line (sender,
// id, body, and each property's name and value).
bool readLikeTheRoom(xmpp_ctx_t *ctx, xmpp_stanza_t *st, size_t *bytesRead)
{
    // Returns false if from, id or body is missing. body is an allocated copy, so it is freed on
    // both paths.
    const char *from = xmpp_stanza_get_from(st);
    const char *id = xmpp_stanza_get_id(st);
    char *body = xmpp_message_get_body(st);
    if (!from || !id || !body) {
        xmpp_free(ctx, body);
        return false;
    }
    *bytesRead += std::strlen(from) + std::strlen(id) + std::strlen(body);
    xmpp_free(ctx, body);
    // The properties element is optional. A property lacking either name or value is skipped, and
    // null text counts as length 0.
    if (xmpp_stanza_t *props = xmpp_stanza_get_child_by_name(st, "properties")) {
        for (xmpp_stanza_t *p = xmpp_stanza_get_children(props); p; p = xmpp_stanza_get_next(p)) {
            xmpp_stanza_t *name = xmpp_stanza_get_child_by_name(p, "name");
            xmpp_stanza_t *value = xmpp_stanza_get_child_by_name(p, "value");
            if (name && value) {
                char *n = xmpp_stanza_get_text(name);
                char *v = xmpp_stanza_get_text(value);
                *bytesRead += (n ? std::strlen(n) : 0) + (v ? std::strlen(v) : 0);
                xmpp_free(ctx, n);
                xmpp_free(ctx, v);
            }
        }
    }
    return true;
}

// Mirrors runOurs with a fresh server, but records no memory, so beforeMb and afterMb stay 0. CPU
// is timed only around runUntil.
Result runBare(int round)
{
    Result r;
    testsupport::FakeChatServer server;
    if (!server.start())
        return r;
    size_t bytesRead = 0;
    chatbench::BareRoomClient bare(server.port(), kRoom.toStdString(), "Bare|9|1768471200.000000",
                                   [&bytesRead](xmpp_ctx_t *ctx, xmpp_stanza_t *st) {
                                       return readLikeTheRoom(ctx, st, &bytesRead);
                                   });
    if (bare.join()) {
        const QByteArray bytes = backlog(round, server.boundJid());
        server.write(bytes);
        chatbench::letTheServerQueue(server);
        const double cpu0 = chatbench::threadCpuSeconds();
        // Runs the bare client until the full count arrives or 60 s pass.
        bare.runUntil([&] { return bare.received() >= kMessages; }, 60000);
        const double cpu1 = chatbench::threadCpuSeconds();
        r.complete = bare.received() == kMessages;
        r.cpuPerMessageUs = (cpu1 - cpu0) / kMessages * 1e6;
    }
    // Runs whether or not the join succeeded.
    bare.disconnect();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets the QApplication run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Paired with xmpp_shutdown below; every libstrophe client is created between the two.
    xmpp_initialize();

    std::vector<double> ours, bare, ratios;
    // firstBefore is taken from round 0 only, lastAfter is overwritten every round, and
    // worstGrowth keeps the maximum.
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
        // A single incomplete drain in any round fails the whole run.
        complete = complete && o.complete && b.complete;
        ours.push_back(o.cpuPerMessageUs);
        bare.push_back(b.cpuPerMessageUs);
        // A per-round ratio compares two drains that saw the same machine state; ours 12.0 and
        // bare 8.0 gives 1.5.
        ratios.push_back(o.cpuPerMessageUs / b.cpuPerMessageUs);
        if (round == 0)
            firstBefore = o.beforeMb;
        // The memory figures come only from our side's drains.
        lastAfter = o.afterMb;
        worstGrowth = std::max(worstGrowth, o.afterMb - o.beforeMb);
        std::printf("  round %d: ours %6.2f us/msg, bare libstrophe %6.2f us/msg, ratio %.2f%s\n", round + 1,
                    o.cpuPerMessageUs, b.cpuPerMessageUs, ratios.back(),
                    o.complete && b.complete ? "" : " (INCOMPLETE)");
    }
    // Three separate medians are taken; the pass test uses the median of the ratios, not o divided
    // by b.
    const double o = chatbench::median(ours), b = chatbench::median(bare), ratio = chatbench::median(ratios);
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
    // Exits 0 only when every drain completed and both targets are met.
    const bool met = complete && ratio <= kTargetRatio && worstGrowth <= kTargetGrowthMb;
    return met ? 0 : 1;
}
