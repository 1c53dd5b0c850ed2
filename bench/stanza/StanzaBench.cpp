// The largest stanzas a chat server forwards at its default settings, messages and presences,
// one at a time on the socket of a scripted local server, as the server writes them: Prosody
// takes 256 KiB from a client and Openfire-family servers 1 MiB, and both re-escape (an
// apostrophe becomes "&apos;", a "<" "&lt;"), so one line arrives up to six times larger than it
// was sent. Read by the room's chat helper (the path the room runs: Qt loop, stream, room, helper,
// a ChatMsg or the occupant's presence) and by a bare libstrophe client; each side's thread CPU
// from the first byte to the stanza read, and our peak resident memory over that time. Every
// shape is read; the bare client is given a bounded time (its cost is quadratic in some shapes).
// Then one long token each (an attribute value, an attribute name, an element name, the most
// attributes), as libstrophe delivers it 4 KiB a call, beside expat parsing the same bytes in one
// piece; "--long-tokens" runs only these.
#include "bench/chat/BareRoomClient.h"
#include "liveroom/ChatHelper.h"
#include "platform/core/ProcessMemory.h"
#include "tests/support/EndlessHttpServer.h"
#include "tests/support/FakeChatServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <expat.h>
#include <strophe.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kRounds = 3;
// Targets for a stanza of Prosody's limit; an Openfire-family server's is four times larger, and
// so are its targets (the reading is linear in the size).
constexpr double kTargetMs = 150.0;    // window-thread CPU for one stanza
constexpr double kTargetPeakMb = 48.0; // peak memory over reading it
constexpr double kOpenfireScale = 4.0;
constexpr int kBareTimeoutMs = 15000;  // the bare client's time, one round
// A long token read as the network delivers it, against expat given it in one piece.
constexpr double kLongTokenRatio = 2.0;
constexpr double kLongestTurnMs = 100.0; // the window late at most this at Prosody's limit
const QString kRoom = QStringLiteral("lobby@conference.localhost");
const QByteArray kSender = "Eve|666|1768471200.000000";

struct Shape {
    const char *name;
    QByteArray inner; // the stanza's content, as the server writes it
    bool presence = false;
    // libstrophe serialises every stanza it receives for its log, recursively: 150,000 levels
    // overflow the bare client's stack (our stream hands it the bare element of such a stanza).
    bool bare = true;
    QByteArray attributes = {}; // more attributes of the stanza's own start tag
};

QByteArray body(const QByteArray &escaped, int n) { return "<body>" + escaped.repeated(n) + "</body>"; }

std::vector<Shape> shapes()
{
    const int k = 256 * 1024;       // Prosody's limit on what a client sends
    const int m = 1024 * 1024;      // Openfire's
    const QByteArray x = body("x", 1);
    return {
        {"Prosody: 256 KiB of apostrophes, 1.5 MiB forwarded", body("&apos;", k)},
        {"Prosody: 256 KiB of quotes, 1.5 MiB forwarded", body("&quot;", k)},
        {"Prosody: 64 Ki of \"<\" (256 KiB sent as \"&lt;\")", body("&lt;", k / 4)},
        {"Prosody: 256 KiB of \">\", 1 MiB forwarded", body("&gt;", k)},
        {"Prosody: 51 Ki of \"&\" (256 KiB sent as \"&amp;\")", body("&amp;", k / 5)},
        {"Prosody: 256 KiB of plain text", body("a", k)},
        {"Prosody: 65,000 empty children", x + QByteArray("<a/>").repeated(65000)},
        {"Prosody: nesting 37,000 deep", x + QByteArray("<a>").repeated(k / 7) + QByteArray("</a>").repeated(k / 7)},
        {"Prosody: presence, status of 256 KiB of apostrophes", "<status>" + QByteArray("&apos;").repeated(k) + "</status>",
         true},
        {"Prosody: presence with 65,000 empty children", "<status>x</status>" + QByteArray("<a/>").repeated(65000), true},
        {"Openfire: 1 MiB of plain text", body("a", m)},
        {"Openfire: 1 MiB of apostrophes, 6 MiB forwarded", body("&apos;", m)},
        {"Openfire: 1 MiB of \">\", 4 MiB forwarded", body("&gt;", m)},
        {"Openfire: 262 Ki empty children", x + QByteArray("<a/>").repeated(m / 4)},
        {"Openfire: nesting 150,000 deep", x + QByteArray("<a>").repeated(m / 7) + QByteArray("</a>").repeated(m / 7), false,
         false},
        {"Openfire: presence with 262 Ki empty children", "<status>x</status>" + QByteArray("<a/>").repeated(m / 4), true},
    };
}

QByteArray stanza(const Shape &s, const QString &to, const QByteArray &id)
{
    const QByteArray tag = s.presence ? "presence" : "message";
    return "<" + tag + " xmlns='jabber:client'" + (s.presence ? QByteArray() : QByteArray(" type='groupchat'")) + " id='" +
           id + "' from='" + kRoom.toUtf8() + "/" + kSender + "' to='" + to.toUtf8() + "'" + s.attributes + ">" + s.inner +
           "</" + tag + ">";
}

// One long token each, as the network delivers it (libstrophe reads 4 KiB a call): at Prosody's
// limit (256 KiB of apostrophes in one attribute, forwarded as a 1.5 MiB start tag) and as long as
// the stream's caps admit. Beside each, expat parsing the same bytes in one piece.
std::vector<Shape> longTokens()
{
    const int k = 256 * 1024;
    const qint64 room = xmpp::Stream::kMaxStanzaBytes - 2048;
    const QByteArray big(room, 'n');
    QByteArray many;
    for (qint64 i = 0; i < xmpp::Stream::kMaxStanzaAttributes - 16; ++i)
        many += " a" + QByteArray::number(i) + "=''";
    const QByteArray x = body("x", 1);
    return {
        {"Prosody: one attribute of 256 KiB of apostrophes, a 1.5 MiB start tag", x, false, true,
         " x='" + QByteArray("&apos;").repeated(k) + "'"},
        {"caps: one attribute value", x, false, true, " x='" + big + "'"},
        {"caps: one attribute name", x, false, true, " " + big + "='1'"},
        {"caps: one element name", x + "<" + big + "/>", false, true},
        {"caps: as many attributes as admitted", x, false, true, many},
    };
}

// The thread's page faults so far: on a machine where each costs microseconds, fresh memory
// weighs more than the bytes copied into it.
long threadPageFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

struct Expat {
    double ms = 0;
    long faults = 0;
};

// CPU of expat parsing the bytes, reporting every element to a handler: in one piece, or (for
// information) cut after `cut` bytes, as the reader hands expat a long token's first read and then
// the rest at once.
Expat expatMs(const QByteArray &bytes, qsizetype cut = 0)
{
    XML_Parser p = XML_ParserCreateNS(nullptr, '\xff');
    XML_SetElementHandler(p, [](void *, const XML_Char *, const XML_Char **) {}, [](void *, const XML_Char *) {});
    const long faults0 = threadPageFaults();
    const double cpu0 = chatbench::threadCpuSeconds();
    if (cut > 0)
        XML_Parse(p, bytes.constData(), int(cut), XML_FALSE);
    XML_Parse(p, bytes.constData() + cut, int(bytes.size() - cut), XML_TRUE);
    const Expat e{(chatbench::threadCpuSeconds() - cpu0) * 1000.0, threadPageFaults() - faults0};
    XML_ParserFree(p);
    return e;
}

struct Result {
    double ms = 0;
    long faults = 0;
    double peakMb = 0;
    double longestTurnMs = 0; // the window thread's CPU between two ticks of a 1 ms timer, at most
    bool read = false;
};

class Room : public QObject, public MarlinMultiChatHelperDelegate, public xmpp::StreamDelegate {
public:
    void chatHelperDidReceiveMessage(ChatHelper *, const QSharedPointer<ChatMsg> &) override { ++received; }
    void streamDidReceivePresence(xmpp::Stream *, const xmpp::Stanza &p) override
    {
        if (p.attribute("from").endsWith(QString::fromUtf8(kSender)))
            ++received;
    }
    void streamDidDisconnect(xmpp::Stream *, const xmpp::StreamError &) override { ++closed; }
    int received = 0;
    int closed = 0;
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
    const double before = double(core::residentBytes(QCoreApplication::applicationPid())) / (1 << 20);
    testsupport::resetPeakMemory();
    server.write(bytes);
    chatbench::letTheServerQueue(server);
    const long faults0 = threadPageFaults();
    const double cpu0 = chatbench::threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // The window's lateness: the thread's CPU between two ticks of a 1 ms timer, at its longest.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    double lastTick = cpu0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = chatbench::threadCpuSeconds();
        r.longestTurnMs = std::max(r.longestTurnMs, (now - lastTick) * 1000.0);
        lastTick = now;
    });
    tick.start(1);
    while (room.received == 0 && room.closed == 0 && wall.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    tick.stop();
    r.longestTurnMs = std::max(r.longestTurnMs, (chatbench::threadCpuSeconds() - lastTick) * 1000.0);
    r.ms = (chatbench::threadCpuSeconds() - cpu0) * 1000.0;
    r.faults = threadPageFaults() - faults0;
    r.peakMb = double(testsupport::peakMemory()) / (1 << 20) - before;
    r.read = room.received > 0;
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
        const auto done = [&] { return bare.received() > 0 || (shape.presence && bare.presences() > 0); };
        bare.runUntil(done, kBareTimeoutMs);
        r.ms = (chatbench::threadCpuSeconds() - cpu0) * 1000.0;
        r.read = done();
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    xmpp_initialize();
    std::printf("largest chat stanzas: window-thread CPU from the first byte to the stanza read, median of %d "
                "rounds; our peak memory over it; the bare client one round, for at most %d ms\n",
                kRounds, kBareTimeoutMs);
    std::printf("  stream bounds: %lld bytes, %lld elements, %lld attributes per stanza\n",
                qlonglong(xmpp::Stream::kMaxStanzaBytes), qlonglong(xmpp::Stream::kMaxStanzaElements),
                qlonglong(xmpp::Stream::kMaxStanzaAttributes));
    bool met = true;
    double worstMs = 0, worstMb = 0;
    // "--long-tokens" runs only the long tokens.
    const bool longOnly = argc > 1 && QByteArray(argv[1]) == "--long-tokens";
    for (const Shape &shape : longOnly ? std::vector<Shape>{} : shapes()) {
        std::vector<double> ours, peaks;
        bool read = true;
        for (int round = 0; round < kRounds; ++round) {
            const Result o = runOurs(shape, round);
            ours.push_back(o.ms);
            peaks.push_back(o.peakMb);
            read = read && o.read;
        }
        const Result b = shape.bare ? runBare(shape, 0) : Result{};
        const double o = chatbench::median(ours), peak = *std::max_element(peaks.begin(), peaks.end());
        worstMs = std::max(worstMs, o);
        worstMb = std::max(worstMb, peak);
        const double scale = QByteArray(shape.name).startsWith("Openfire") ? kOpenfireScale : 1.0;
        const double targetMs = kTargetMs * scale, targetMb = kTargetPeakMb * scale;
        const bool ok = read && o <= targetMs && peak <= targetMb;
        met = met && ok;
        std::printf("  %s (%.0f KiB on the wire):\n    ours %s in %.1f ms, peak +%.1f MB; bare libstrophe %s %.1f ms; "
                    "ratio %.3f; target %.0f ms, %.0f MB %s\n",
                    shape.name, double(shape.inner.size()) / 1024.0, read ? "read it" : "DID NOT READ it", o, peak,
                    b.read ? "read it in" : shape.bare ? "had not read it after" : "(not run: stack overflow) ", b.ms, b.ms > 0 ? o / b.ms : 0.0, targetMs,
                    targetMb, ok ? "OK" : "OVER TARGET");
        std::fflush(stdout);
    }
    std::printf("  slowest: %.1f ms; largest peak: +%.1f MB; every shape within its target: %s\n", worstMs, worstMb,
                met ? "OK" : "OVER TARGET");

    std::printf("long tokens in 4 KiB reads: window-thread CPU from the first byte to the stanza read and in the "
                "longest gap between two ticks of a 1 ms timer, median of %d rounds, beside expat parsing the same bytes in one piece\n",
                kRounds);
    for (const Shape &shape : longTokens()) {
        std::vector<double> ours, turns, expat, twoPieces, oursFaults, expatFaults;
        bool read = true;
        const QByteArray bytes = stanza(shape, QStringLiteral("viewer@localhost/fake"), "t");
        for (int round = 0; round < kRounds; ++round) {
            const Result o = runOurs(shape, round);
            ours.push_back(o.ms);
            oursFaults.push_back(double(o.faults));
            turns.push_back(o.longestTurnMs);
            read = read && o.read;
            twoPieces.push_back(expatMs(bytes, 4096).ms);
            const Expat e = expatMs(bytes);
            expat.push_back(e.ms);
            expatFaults.push_back(double(e.faults));
        }
        const double o = chatbench::median(ours), e = chatbench::median(expat), turn = chatbench::median(turns);
        const bool prosody = QByteArray(shape.name).startsWith("Prosody");
        const bool ok = read && o <= kLongTokenRatio * e && (!prosody || turn < kLongestTurnMs);
        met = met && ok;
        std::printf("  %s (%.0f KiB):\n    ours %s in %.1f ms, longest turn %.1f ms; expat in one piece %.1f ms; ratio %.2f; "
                    "target %.1fx%s %s\n",
                    shape.name, double(bytes.size()) / 1024.0, read ? "read it" : "DID NOT READ it", o, turn, e, o / e,
                    kLongTokenRatio, prosody ? ", longest turn under 100 ms" : "", ok ? "OK" : "OVER TARGET");
        std::printf("    for information: page faults, ours %.0f, expat in one piece %.0f; expat given the first 4 KiB, "
                    "then the rest (the reader's two calls) %.1f ms\n",
                    chatbench::median(oursFaults), chatbench::median(expatFaults), chatbench::median(twoPieces));
        std::fflush(stdout);
    }
    std::printf("every shape within its target: %s\n", met ? "OK" : "OVER TARGET");
    xmpp_shutdown();
    return met ? 0 : 1;
}
