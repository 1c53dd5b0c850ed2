// Mapping a list of 200 rooms from its text to a LiveRoomInfoModel each (parsed once, mapped from the
// document) beside the bare JSON parse of the same bytes. Both sides release what they made after
// their clock stops. Target: at most 2.0x.
#include "app/models/LiveModels.h"
#include "bench/api/SideBySide.h"

#include <QCoreApplication>
#include <QJsonArray>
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

// What the mapping side ends with: the models.
struct Mapped {
    std::optional<QList<QSharedPointer<BaseModel>>> rooms;
};

std::unique_ptr<QJsonDocument> bareParse() { return std::make_unique<QJsonDocument>(QJsonDocument::fromJson(reply())); }

std::unique_ptr<Mapped> parseAndMap()
{
    auto m = std::make_unique<Mapped>();
    m->rooms = ModelMapper::arrayFromJson(ModelClass::of<LiveRoomInfoModel>(),
                                          QJsonDocument::fromJson(reply()).array());
    return m;
}

// Google Benchmark's view of the same two sides; both free their results outside the timing.
void BM_BareParse(benchmark::State &state)
{
    for (auto _ : state) {
        auto doc = bareParse();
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
        auto mapped = parseAndMap();
        if (!mapped->rooms || mapped->rooms->size() != 200)
            state.SkipWithError("mapping failed");
        benchmark::DoNotOptimize(mapped);
        state.PauseTiming();
        mapped.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * reply().size());
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAndMap)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bench::SideBySide s = bench::sideBySide(bareParse, parseAndMap);
    char title[128];
    std::snprintf(title, sizeof title, "list of 200 rooms (%lld bytes) to LiveRoomInfoModel",
                  static_cast<long long>(reply().size()));
    return bench::printSideBySide(title, "QJsonDocument::fromJson", "text to models", s, 2.0) ? 0 : 1;
}
