// A chat line shown in a playing room: the room screen (player with its bullet controller, chat
// pane, input bar) opened through its entry, playing a live stream from a local nginx-rtmp peer,
// its chat helper connected to a scripted chat server that sends room lines at a steady 50 a
// second. Interleaved phases of equal length, with lines and without, on the same room; the CPU a
// line costs is the difference of the window thread's CPU time (where every chat line is handled,
// laid out and painted) divided by the lines. The whole process's difference is printed beside
// it (the decoder's threads make it noisier). Target: at most 1 ms of CPU per line (median).
#include "app/models/LiveModels.h"
#include "chatpane/PublicChatViewController.h"
#include "kit/QRVMovieViewController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/media/Player.h"
#include "platform/net/Reachability.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "player/MarlinPlayerViewController.h"
#include "room/MarlinBroadcastRoomController.h"
#include "room/RoomScenes.h"
#include "app/user/CurrentUserHelper.h"
#include "liveroom/ChatHelper.h"
#include "tests/support/FakeChatServer.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 50;       // lines a second
constexpr double kPhaseSeconds = 4;
constexpr int kRounds = 6;
constexpr double kTargetMs = 1.0;
const QString kRoomId = QString(32, QLatin1Char('b'));

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// Runs the window's loop for `seconds` of wall time, sleeping between events as the client does
// (a loop that polls would be measured instead of the room).
void runFor(double seconds)
{
    bool over = false;
    const auto handle = core::Scheduler::shared().after(seconds, [&] { over = true; });
    while (!over)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    core::Scheduler::shared().cancel(handle);
}

// Room lines as the chat server relays them: varied senders, lengths and emoji escapes.
QByteArray roomLine(int i, const QString &to)
{
    static const char *const senders[] = {"Cat|456|1768471200.000000", "小鱼|789|1768471201.500000",
                                          "Ann|7a|1768471202.250000", "Bob|1001|1768471203.000000",
                                          "夜猫子|3302|1768471204.000000"};
    static const char *const bodies[] = {"主播太强了吧这波操作", "666666", "晚上好啊各位", "前方高能预警，大家注意",
                                         "哈哈哈哈哈[0x1f604]", "这个英雄怎么出装比较好？求主播讲解一下思路",
                                         "GG", "稳住别浪 [0x02764]", "再来一把", "关注了"};
    const QByteArray sender = senders[i % 5];
    const QByteArray name = sender.left(sender.indexOf('|'));
    return "<message xmlns='jabber:client' type='groupchat' id='line-" + QByteArray::number(i) +
           "' from='room1@conference.localhost/" + sender + "' to='" + to.toUtf8() + "'><body>" + bodies[i % 10] +
           "</body><properties xmlns='http://www.jivesoftware.com/xmlns/xmpp/properties'>"
           "<property><name>msg_formname</name><value type='string'>" +
           name + "</value></property><property><name>msg_type</name><value type='integer'>1</value></property>"
                  "</properties></message>";
}

// Sends lines at the rate from its own thread while `on` holds.
struct Sender {
    testsupport::FakeChatServer *server = nullptr;
    QString to;
    std::atomic<bool> on{false}, stop{false};
    std::atomic<int> sent{0};
    std::thread thread;
    void start()
    {
        thread = std::thread([this] {
            using clock = std::chrono::steady_clock;
            const auto period = std::chrono::microseconds(int(1e6 / kRate));
            auto next = clock::now();
            while (!stop) {
                next += period;
                std::this_thread::sleep_until(next);
                if (on)
                    server->write(roomLine(sent++, to));
                else
                    next = clock::now();
            }
        });
    }
    ~Sender()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

class Lines : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString size = qEnvironmentVariable("BENCH_STREAM_SIZE", QStringLiteral("1280x720"));

    testsupport::StreamServer streams;
    if (!streams.start() || !streams.publish(QStringLiteral("bench"), size)) {
        std::fprintf(stderr, "chat room: the stream did not start: %s\n", qPrintable(streams.error()));
        return 1;
    }
    testsupport::FakeChatServer chat;
    if (!chat.start()) {
        std::fprintf(stderr, "chat room: the chat server did not start\n");
        return 1;
    }

    registerRoomScenes();
    core::Bundle::set(QStringLiteral("apiHost"), QStringLiteral("127.0.0.1:9")); // requests fail, unseen
    net::Reachability::shared().setFakeMode(true);
    auto *root = new ui::ViewController;
    ui::Application::shared().setRootViewController(root);
    ui::Application::shared().keyWindow()->makeKeyAndVisible();

    auto record = QSharedPointer<LiveRoomModel>::create();
    record->roomid = kRoomId;
    record->name = QStringLiteral("夜间上分");
    record->nickName = QStringLiteral("小鹿");
    record->online = QStringLiteral("1");
    record->imUrl = QStringLiteral("127.0.0.1");
    record->imPort = QString::number(chat.port());
    record->imRoom = QStringLiteral("room1");
    record->imConference = QStringLiteral("conference.localhost");
    record->rtmp = record->rtmpHd = record->rtmpSd = streams.url(QStringLiteral("bench"));
    record->number = QStringLiteral("5");
    record->isRelation = QStringLiteral("0");
    record->bi = QStringLiteral("20");
    record->isGag = QStringLiteral("0");
    record->isQBi = QStringLiteral("0");
    MarlinBroadcastRoomController::marlinRoomWithController(root, kRoomId);
    MarlinBroadcastRoomController *room = MarlinBroadcastRoomController::currentRoomController();
    if (!room) {
        std::fprintf(stderr, "chat room: the room did not open\n");
        return 1;
    }
    room->didRequestComplete(core::wrap(record));
    auto playing = [room] {
        QRVMovieViewController *movie = room->marlinPlayControl() ? room->marlinPlayControl()->player() : nullptr;
        return movie && movie->player() && movie->player()->framesShown() > 0;
    };
    auto joined = [room] { return room->marlinMultiChatHelper() && room->marlinMultiChatHelper()->isJoin(); };
    if (!testsupport::waitUntil([&] { return playing() && joined(); }, 20000)) {
        std::fprintf(stderr, "chat room: %s\n", playing() ? "the chat did not join" : "no picture");
        return 1;
    }

    Lines counter;
    app.installEventFilter(&counter);
    Sender sender;
    sender.server = &chat;
    sender.to = chat.boundJid();
    sender.start();
    // Warm-up: the pane fills past its trim point, fonts and caches are made.
    sender.on = true;
    runFor(10);
    sender.on = false;
    runFor(1);

    std::vector<double> perLine, perLineProcess, quietShare;
    std::printf("chat room: the room screen playing a %s 30 fps stream at the portrait size, chat lines at %.0f a "
                "second, %d interleaved rounds of %.0f s with lines and %.0f s without\n",
                qPrintable(size), kRate, kRounds, kPhaseSeconds, kPhaseSeconds);
    for (int round = 0; round < kRounds; ++round) {
        double busyThread = 0, busyProcess = 0, quietThread = 0, quietProcess = 0;
        int lines = 0, busyPaints = 0, quietPaints = 0;
        for (int phase = 0; phase < 2; ++phase) {
            const bool withLines = (phase == 0) == (round % 2 == 0);
            const int sent0 = sender.sent;
            counter.paints = 0;
            sender.on = withLines;
            const double t0 = threadCpuMs(), p0 = processCpuMs();
            runFor(kPhaseSeconds);
            const double t1 = threadCpuMs(), p1 = processCpuMs();
            sender.on = false;
            if (withLines) {
                busyThread = t1 - t0;
                busyProcess = p1 - p0;
                lines = sender.sent - sent0;
                busyPaints = counter.paints;
                runFor(0.2); // the last lines are handled outside both phases
            } else {
                quietThread = t1 - t0;
                quietProcess = p1 - p0;
                quietPaints = counter.paints;
            }
        }
        const double ms = (busyThread - quietThread) / std::max(1, lines);
        perLine.push_back(ms);
        perLineProcess.push_back((busyProcess - quietProcess) / std::max(1, lines));
        quietShare.push_back(quietThread / (kPhaseSeconds * 10)); // percent of a core
        std::printf("  round %d: window thread %.0f ms with %d lines (%d paints), %.0f ms without (%d paints): "
                    "%.3f ms per line; process %.0f vs %.0f ms: %.3f ms per line\n",
                    round + 1, busyThread, lines, busyPaints, quietThread, quietPaints, ms, busyProcess, quietProcess,
                    perLineProcess.back());
    }
    const int rows = room->publicChatControl()->tableView()->numberOfRowsInSection(0);
    room->dismissViewControllerAnimated(false, {});
    core::Scheduler::shared().advance(0);
    runFor(0.5);
    ui::Application::shared().reset();

    const double m = median(perLine);
    std::printf("  the quiet room (picture playing, no chat): window thread %.1f%% of a core\n", median(quietShare));
    std::printf("  CPU per chat line, median: window thread %.3f ms (process %.3f ms); rows in the pane: %d\n", m,
                median(perLineProcess), rows);
    std::printf("  reference: the same room without chat (difference above); target <= %.1f ms per line: %s\n",
                kTargetMs, m <= kTargetMs ? "met" : "OVER");
    return m <= kTargetMs ? 0 : 1;
}
