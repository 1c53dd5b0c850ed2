// The largest stanzas a chat server forwards at its default settings, one at a time on the
// socket of a scripted local server, as the server writes them: Prosody takes 256 KiB from a
// client and Openfire-family servers 1 MiB, and both re-escape the body (an apostrophe becomes
// "&apos;", a "<" "&lt;"), so one line arrives up to six times larger than it was sent. Read by
// the room's chat helper (the path the room runs: Qt loop, stream, room, helper, a ChatMsg) and
// by a bare libstrophe client; each side's thread CPU from the first byte to the line (or to the
// stream closing on it), and our peak resident memory over that time. A stanza past the stream's
// bounds is refused after a bounded cost; the bare client reads it whatever it costs.
#include "bench/chat/BareRoomClient.h"
#include "liveroom/ChatHelper.h"
#include "tests/support/FakeChatServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <strophe.h>
#include <vector>

namespace {

constexpr int kRounds = 3;
constexpr double kTargetMs = 150.0;   // window-thread CPU for one stanza, read or refused
constexpr double kTargetPeakMb = 32.0; // peak memory over reading it
constexpr int kBareTimeoutMs = 60000;
const QString kRoom = QStringLiteral("lobby@conference.localhost");
const QByteArray kSender = "Eve|666|1768471200.000000";

struct Shape {
    const char *name;
    QByteArray body; // as the server writes it
    bool read;       // whether the client is expected to read it (else refuse it)
};

std::vector<Shape> shapes()
{
    return {
        {"Prosody's largest: 256 KiB of apostrophes, 1.5 MiB forwarded", QByteArray("&apos;").repeated(256 * 1024), false},
        {"Prosody: 64 Ki of \"<\" (256 KiB sent, 256 KiB forwarded)", QByteArray("&lt;").repeated(64 * 1024), true},
        {"Prosody: 256 KiB of plain text", QByteArray(256 * 1024, 'a'), true},
        {"20 KB of apostrophes (120 KB forwarded)", QByteArray("&apos;").repeated(20 * 1000), true},
        {"30 KB of \"<\" (120 KB forwarded)", QByteArray("&lt;").repeated(30 * 1000), true},
        {"120 KB of plain text", QByteArray(120 * 1000, 'a'), true},
        {"Prosody: 256 KiB of empty elements (64 Ki children)", "x</body>" + QByteArray("<a/>").repeated(64 * 1024) + "<body>", false},
        {"3,000 children", "x</body>" + QByteArray("<a/>").repeated(3000) + "<body>", true},
        {"nesting 2,000 deep", "x</body>" + QByteArray("<a>").repeated(2000) + QByteArray("</a>").repeated(2000) + "<body>", true},
        {"Openfire's largest: 1 MiB of plain text", QByteArray(1024 * 1024, 'a'), true},
        {"Openfire: 1 MiB of \">\", 4 MiB forwarded", QByteArray("&gt;").repeated(1024 * 1024), false},
    };
}

QByteArray stanza(const Shape &s, const QString &to, const QByteArray &id)
{
    return "<message xmlns='jabber:client' type='groupchat' id='" + id + "' from='" + kRoom.toUtf8() + "/" + kSender +
           "' to='" + to.toUtf8() + "'><body>" + s.body + "</body></message>";
}

double statusMb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Starts the peak resident size over again at the current size.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Result {
    double ms = 0;
    double peakMb = 0;
    bool read = false;
    bool refused = false;
};

class Room : public QObject, public MarlinMultiChatHelperDelegate, public xmpp::StreamDelegate {
public:
    void chatHelperDidReceiveMessage(ChatHelper *, const QSharedPointer<ChatMsg> &) override { ++received; }
    void streamDidDisconnect(xmpp::Stream *, const xmpp::StreamError &e) override { refused = e.refusedStanzaBytes > 0; ++closed; }
    int received = 0;
    int closed = 0;
    bool refused = false;
};

Result runOurs(const Shape &shape, int round)
{
    Result r;
    testsupport::FakeChatServer server;
    if (!server.start())
        return r;
    Room room;
    MarlinMultiChatHelper helper;
    ChatConfiguration config;
    config.chatServerIP = QStringLiteral("127.0.0.1");
    config.chatServerPort = server.port();
    config.roomName = kRoom;
    config.userName = QStringLiteral("Fox");
    config.userID = QStringLiteral("123");
    helper.initChatConfig(config);
    helper.setDelegate(core::Weak<ChatHelperMsgDelegate>(&room, &room));
    helper.stream()->addDelegate(core::Weak<xmpp::StreamDelegate>(&room, &room));
    helper.connection();
    if (!testsupport::waitUntil([&] { return helper.room() && helper.room()->isJoined(); }, 10000))
        return r;
    const QByteArray bytes = stanza(shape, server.boundJid(), "s" + QByteArray::number(round));
    QCoreApplication::processEvents();
    const double before = statusMb("VmRSS:");
    resetPeak();
    server.write(bytes);
    chatbench::letTheServerQueue(server);
    const double cpu0 = chatbench::threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    while (room.received == 0 && room.closed == 0 && wall.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    r.ms = (chatbench::threadCpuSeconds() - cpu0) * 1000.0;
    r.peakMb = statusMb("VmHWM:") - before;
    r.read = room.received > 0;
    r.refused = room.refused;
    helper.setDelegate({});
    helper.disconnect();
    return r;
}

Result runBare(const Shape &shape, int round)
{
    Result r;
    testsupport::FakeChatServer server;
    if (!server.start())
        return r;
    chatbench::BareRoomClient bare(server.port(), kRoom.toStdString(), "Bare|9|1768471200.000000",
                                   [](xmpp_ctx_t *ctx, xmpp_stanza_t *st) {
                                       char *body = xmpp_message_get_body(st);
                                       const bool read = body != nullptr;
                                       xmpp_free(ctx, body);
                                       return read;
                                   });
    if (bare.join()) {
        server.write(stanza(shape, server.boundJid(), "b" + QByteArray::number(round)));
        chatbench::letTheServerQueue(server);
        const double cpu0 = chatbench::threadCpuSeconds();
        bare.runUntil([&] { return bare.received() > 0; }, kBareTimeoutMs);
        r.ms = (chatbench::threadCpuSeconds() - cpu0) * 1000.0;
        r.read = bare.received() > 0;
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    xmpp_initialize();
    std::printf("largest chat stanzas: window-thread CPU from the first byte to the line (or to the refusal), "
                "median of %d rounds; our peak memory over it\n",
                kRounds);
    std::printf("  stream bounds: %lld bytes, %lld elements, %lld attributes per stanza\n",
                qlonglong(xmpp::Stream::kMaxStanzaBytes), qlonglong(xmpp::Stream::kMaxStanzaElements),
                qlonglong(xmpp::Stream::kMaxStanzaAttributes));
    bool met = true;
    double worstMs = 0, worstMb = 0;
    for (const Shape &shape : shapes()) {
        std::vector<double> ours, bare, peaks;
        bool asExpected = true;
        bool bareRead = true;
        for (int round = 0; round < kRounds; ++round) {
            Result o, b;
            if (round % 2 == 0) {
                o = runOurs(shape, round);
                b = runBare(shape, round);
            } else {
                b = runBare(shape, round);
                o = runOurs(shape, round);
            }
            ours.push_back(o.ms);
            bare.push_back(b.ms);
            peaks.push_back(o.peakMb);
            asExpected = asExpected && (shape.read ? o.read : o.refused);
            bareRead = bareRead && b.read;
        }
        const double o = chatbench::median(ours), b = chatbench::median(bare), peak = *std::max_element(peaks.begin(), peaks.end());
        worstMs = std::max(worstMs, o);
        worstMb = std::max(worstMb, peak);
        const bool ok = asExpected && o <= kTargetMs && peak <= kTargetPeakMb;
        met = met && ok;
        std::printf("  %s (%.0f KiB on the wire):\n    ours %s in %.1f ms, peak +%.1f MB; bare libstrophe %s %.1f ms; "
                    "ratio %.2f %s\n",
                    shape.name, double(shape.body.size()) / 1024.0,
                    shape.read ? "read" : "refused", o, peak, bareRead ? "read it in" : "had not read it after", b,
                    b > 0 ? o / b : 0.0, ok ? "OK" : (asExpected ? "OVER TARGET" : "NOT AS EXPECTED"));
    }
    std::printf("  slowest: %.1f ms (target <= %.0f ms); largest peak: +%.1f MB (target <= %.0f MB) %s\n", worstMs,
                kTargetMs, worstMb, kTargetPeakMb, met ? "OK" : "OVER TARGET");
    xmpp_shutdown();
    return met ? 0 : 1;
}
