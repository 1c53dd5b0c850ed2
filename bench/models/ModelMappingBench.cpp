// Mapping a list reply of 200 rooms beside the bare JSON parse of the same bytes.
#include "app/models/LiveModels.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

QByteArray roomListReply()
{
    QJsonArray rooms;
    for (int i = 0; i < 200; ++i) {
        const QString n = QString::number(i);
        rooms.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("8f3c2a1b9d7e4f60a5b4c3d2e1f0%1").arg(i, 4, 10, QLatin1Char('0'))},
            {QStringLiteral("img"), QStringLiteral("http://img.velmora.tv/cover/") + n + QStringLiteral(".jpg")},
            {QStringLiteral("name"), QStringLiteral("王者荣耀巅峰赛 第") + n + QStringLiteral("场")},
            {QStringLiteral("number"), QString::number(1000 + i * 37)},
            {QStringLiteral("nickName"), QStringLiteral("主播") + n},
            {QStringLiteral("gameName"), QStringLiteral("王者荣耀")},
            {QStringLiteral("online"), QStringLiteral("1")},
            {QStringLiteral("headImg"), QStringLiteral("http://img.velmora.tv/avatar/") + n + QStringLiteral(".png")},
        });
    }
    return QJsonDocument(rooms).toJson(QJsonDocument::Compact);
}

const QByteArray &reply()
{
    static const QByteArray bytes = roomListReply();
    return bytes;
}

// Both benchmarks time the handling of a reply; what it produced is released outside the timing,
// as a screen keeps its models until it drops them.
void BM_BareParse(benchmark::State &state)
{
    for (auto _ : state) {
        auto doc = std::make_unique<QJsonDocument>(QJsonDocument::fromJson(reply()));
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * reply().size());
}

void BM_ParseAndMap(benchmark::State &state)
{
    for (auto _ : state) {
        auto rooms = std::make_unique<std::optional<QList<QSharedPointer<LiveRoomInfoModel>>>>();
        {
            const QJsonDocument doc = QJsonDocument::fromJson(reply());
            *rooms = ModelMapper::arrayFromJson<LiveRoomInfoModel>(doc.array());
        }
        if (!*rooms || (*rooms)->size() != 200)
            state.SkipWithError("mapping failed");
        benchmark::DoNotOptimize(rooms);
        state.PauseTiming();
        rooms.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * reply().size());
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAndMap)->Unit(benchmark::kMicrosecond);

// Collects each benchmark's mean time so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            const double us = r.GetAdjustedRealTime();
            if (r.benchmark_name().find("BareParse") != std::string::npos)
                bare = us;
            else if (r.benchmark_name().find("ParseAndMap") != std::string::npos)
                mapped = us;
        }
    }
    double bare = 0, mapped = 0;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nreply of 200 rooms: %lld bytes\n", static_cast<long long>(reply().size()));
    std::printf("bare QJsonDocument parse: %.1f us\n", reporter.bare);
    std::printf("parse + mapping to LiveRoomInfoModel: %.1f us\n", reporter.mapped);
    if (reporter.bare > 0)
        std::printf("ratio: %.2f (target: at most 2.00)\n", reporter.mapped / reporter.bare);
    benchmark::Shutdown();
    return 0;
}
