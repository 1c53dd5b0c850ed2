// A list reply of 200 rooms: the whole handling (envelope, JSON parse, mapping to
// LiveRoomInfoModel) beside the bare QJsonDocument parse of the same bytes. Target: at most 2x.
#include "app/api/BaseHttpAPI.h"
#include "app/models/LiveModels.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

QByteArray listReply(int rooms)
{
    QJsonArray data;
    for (int i = 0; i < rooms; ++i) {
        data.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))},
            {QStringLiteral("img"), QStringLiteral("http://127.0.0.1:8080/static/covers/room%1.png").arg(i)},
            {QStringLiteral("name"), QStringLiteral("王者峡谷夜间上分 %1").arg(i)},
            {QStringLiteral("number"), QString::number(100 + i * 7)},
            {QStringLiteral("nickName"), QStringLiteral("潮汐小鹿%1").arg(i)},
            {QStringLiteral("gameName"), QStringLiteral("王者荣耀")},
            {QStringLiteral("online"), QStringLiteral("1")},
            {QStringLiteral("headImg"), QStringLiteral("http://127.0.0.1:8080/static/avatars/anchor%1.png").arg(i)},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("status"), 1}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

const QByteArray &reply()
{
    static const QByteArray bytes = listReply(200);
    return bytes;
}

void handle(const net::HttpResponse &response, QVariant *out)
{
    BaseHttpAPI::handleReply(response, BaseHttpAPI::ReplyKind::Models, &ModelClass::of<LiveRoomInfoModel>(),
                             [out](const QVariant &v) { *out = v; }, {});
}

net::HttpResponse response()
{
    net::HttpResponse r;
    r.body = reply();
    r.text = QString::fromUtf8(r.body); // the client decodes the body as the reply arrives
    return r;
}

// Both sides time the handling of a reply; what it produced (the document, the models) is released
// outside the timing, as a screen keeps its models until it drops them.
void BM_BareParse(benchmark::State &state)
{
    for (auto _ : state) {
        auto doc = std::make_unique<QJsonDocument>(QJsonDocument::fromJson(reply()));
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareParse);

void BM_FullHandling(benchmark::State &state)
{
    const net::HttpResponse r = response();
    for (auto _ : state) {
        QVariant out;
        handle(r, &out);
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        out = QVariant();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FullHandling);

// Mean time of f over runs calls; each call's result is released after its clock stops.
template <typename F>
double perRun(F f, int runs)
{
    std::chrono::steady_clock::duration total{};
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto result = f();
        total += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(result);
    }
    return std::chrono::duration<double, std::micro>(total).count() / runs;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const net::HttpResponse r = response();
    QVariant check;
    handle(r, &check);
    const int models = int(check.toList().size());
    // Rounds of both, side by side, so a busy machine slows both alike; the medians are printed.
    const int rounds = 25;
    const int runs = 20;
    std::vector<double> bares, fulls, ratios;
    for (int i = 0; i < rounds; ++i) {
        const double b = perRun([] { return QJsonDocument::fromJson(reply()); }, runs);
        const double f = perRun([&] {
            QVariant out;
            handle(r, &out);
            return out;
        }, runs);
        bares.push_back(b);
        fulls.push_back(f);
        ratios.push_back(f / b);
    }
    const double bare = median(bares);
    const double full = median(fulls);
    const double ratio = median(ratios);
    std::printf("list reply of 200 rooms (%lld bytes, %d models mapped)\n", static_cast<long long>(reply().size()),
                models);
    std::printf("bare QJsonDocument parse: %.1f us\nfull handling (envelope, parse, mapping): %.1f us\n", bare, full);
    std::printf("ratio full / bare: %.2f (median of %d rounds; target at most 2.00)\n", ratio, rounds);
    return 0;
}
