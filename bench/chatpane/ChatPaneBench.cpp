// Chat pane: 1,000 chat lines appended at 50 a second to the room's chat pane on the offscreen
// platform, each followed by what the window really does in that time (queued steps, layout and
// paint into the window's backing store). Prints the CPU time per line (median of several rounds),
// the paints it took, and the target: at most 0.5 ms of CPU per line.
// A second figure, the same lines arriving ten to a frame (a busy room), shows what batching buys.
#include "app/models/LiveModels.h"
#include "chatpane/PublicChatViewController.h"
#include "liveroom/ChatModels.h"
#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kLines = 1000;
constexpr double kRate = 50;   // lines a second
constexpr int kRounds = 5;
constexpr double kTargetMs = 0.5;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Counts the paints that reach the widgets, so the figure is known to include them.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

const char16_t *const kTexts[] = {u"主播太强了吧这波操作", u"666666", u"晚上好啊各位", u"前方高能预警，大家注意",
                                  u"哈哈哈哈哈[0x1f604]", u"这个英雄怎么出装比较好？求主播讲解一下思路",
                                  u"GG", u"稳住别浪", u"再来一把", u"关注了"};

QSharedPointer<ChatMsg> line(int i)
{
    auto msg = ChatMsg::chatMsgWithType(ChatMsgTypeText, QString::fromUtf16(kTexts[i % 10]), QString());
    msg->fromid = QString::number(20000 + i % 37);
    msg->name = QStringLiteral("观众%1").arg(i % 37);
    msg->identity = i % 23 == 0 ? 2 : 0;
    msg->status = ChatMsgStatusReceived;
    return msg;
}

struct Round {
    double msPerLine;
    int paints;
};

// One room with its chat pane in a shown window; `perFrame` lines arrive together.
Round runRound(int perFrame, PaintCounter &counter)
{
    core::Scheduler::shared().reset();
    core::Scheduler::shared().setManual(true);
    core::Clock::setManual(1768471200.0);
    ui::Application::shared().reset();

    auto *room = new ui::ViewController;
    ui::Application::shared().setRootViewController(room);
    ui::Application::shared().keyWindow()->makeKeyAndVisible();
    auto *pane = new PublicChatViewController;
    room->addChildViewController(pane);
    room->view()->addSubview(pane->view());
    pane->view()->setFrame(QRectF(0, 255, 375, 412));
    auto record = QSharedPointer<LiveRoomModel>::create();
    record->name = QStringLiteral("潮汐直播间");
    record->uIdentity = QStringLiteral("0");
    pane->didJoinData(record);
    core::Scheduler::shared().advance(0);
    QCoreApplication::processEvents();

    const double step = double(perFrame) / kRate;
    counter.paints = 0;
    const double start = cpuSeconds();
    for (int i = 0; i < kLines;) {
        for (int k = 0; k < perFrame && i < kLines; ++k, ++i)
            pane->addMsgWithArray(core::wrap(line(i)), true);
        core::Scheduler::shared().advance(step);
        QCoreApplication::processEvents();
    }
    const double cpu = cpuSeconds() - start;
    if (pane->tableView()->numberOfRowsInSection(0) < 401)
        std::fprintf(stderr, "the list did not fill: %d rows\n", pane->tableView()->numberOfRowsInSection(0));
    ui::Application::shared().reset();
    return {cpu * 1000 / kLines, counter.paints};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PaintCounter counter;
    app.installEventFilter(&counter);

    runRound(1, counter); // warm-up: fonts, images, caches
    std::vector<double> steady, busy;
    int steadyPaints = 0, busyPaints = 0;
    for (int r = 0; r < kRounds; ++r) {
        // Interleaved, so both see the same machine.
        const Round s = runRound(1, counter);
        const Round b = runRound(10, counter);
        steady.push_back(s.msPerLine);
        busy.push_back(b.msPerLine);
        steadyPaints = s.paints;
        busyPaints = b.paints;
        std::printf("round %d: %.3f ms per line at 50 a second (%d paints), %.3f ms at 10 a frame (%d paints)\n", r + 1,
                    s.msPerLine, s.paints, b.msPerLine, b.paints);
    }
    const double m = median(steady);
    std::printf("measured: %d lines appended at %.0f a second to the chat pane, offscreen, layout and paint included\n",
                kLines, kRate);
    std::printf("CPU per line (median of %d rounds): %.3f ms (%d widget paints a round)\n", kRounds, m, steadyPaints);
    std::printf("busy room, the same lines ten to a frame: %.3f ms per line (%d widget paints a round)\n",
                median(busy), busyPaints);
    std::printf("reference: none (an absolute target)\n");
    std::printf("target: at most %.1f ms of CPU per line: %s\n", kTargetMs, m <= kTargetMs ? "met" : "NOT met");
    return m <= kTargetMs ? 0 : 1;
}
