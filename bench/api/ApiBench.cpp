// An API reply from the bytes the client receives (with the charset its Content-Type declares) to
// the models, through the client's own path: the HTTP client reads the body in its charset and
// parses it once (HttpClient::readBody), then the API layer reads the envelope and maps "data" from
// the document (BaseHttpAPI::handleReply). Beside it, QJsonDocument::fromJson of the same bytes.
// Target: at most 2.0x.
#include "app/api/BaseHttpAPI.h"
#include "app/models/LiveModels.h"
#include "bench/api/SideBySide.h"
#include "platform/net/HttpClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

constexpr double kTarget = 2.0;
const QString kContentType = QStringLiteral("text/html; charset=utf-8"); // as the service declares it

QByteArray envelope(const QJsonValue &data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("status"), 1}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject roomInfo(int i)
{
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))},
        {QStringLiteral("img"), QStringLiteral("http://127.0.0.1:8080/static/covers/room%1.png").arg(i)},
        {QStringLiteral("name"), QStringLiteral("王者峡谷夜间上分 %1").arg(i)},
        {QStringLiteral("number"), QString::number(100 + i * 7)},
        {QStringLiteral("nickName"), QStringLiteral("潮汐小鹿%1").arg(i)},
        {QStringLiteral("gameName"), QStringLiteral("王者荣耀")},
        {QStringLiteral("online"), QStringLiteral("1")},
        {QStringLiteral("headImg"), QStringLiteral("http://127.0.0.1:8080/static/avatars/anchor%1.png").arg(i)},
    };
}

QByteArray listReply(int rooms)
{
    QJsonArray data;
    for (int i = 0; i < rooms; ++i)
        data.append(roomInfo(i));
    return envelope(data);
}

// One room in full, as the room screen asks for it.
QByteArray roomReply()
{
    QJsonObject room;
    const auto &meta = LiveRoomModel::staticMetaObject;
    for (int i = BaseModel::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i)
        room.insert(QString::fromLatin1(meta.property(i).name()), QStringLiteral("1"));
    room.remove(QStringLiteral("roomid"));
    room.insert(QStringLiteral("id"), QStringLiteral("8f3c2a1b9d7e4f60a5b4c3d2e1f00042"));
    room.insert(QStringLiteral("name"), QStringLiteral("王者峡谷夜间上分"));
    room.insert(QStringLiteral("intro"), QStringLiteral("每晚八点开播，欢迎来玩。"));
    room.insert(QStringLiteral("rtmp"), QStringLiteral("rtmp://127.0.0.1:1935/live/room42"));
    room.insert(QStringLiteral("rtmpHd"), QStringLiteral("rtmp://127.0.0.1:1935/live/room42_hd"));
    room.insert(QStringLiteral("rtmpSd"), QStringLiteral("rtmp://127.0.0.1:1935/live/room42_sd"));
    room.insert(QStringLiteral("imUrl"), QStringLiteral("127.0.0.1"));
    room.insert(QStringLiteral("imPort"), QStringLiteral("5222"));
    return envelope(room);
}

// What the client ends with for one reply: the response (its parsed document) and the models.
struct Handled {
    net::HttpResponse response;
    QVariant value;
};

// The client's path for a reply it accepted, from its bytes and Content-Type: the HTTP client
// parses the body, the API layer maps the document.
std::unique_ptr<Handled> handle(const QByteArray &bytes, BaseHttpAPI::ReplyKind kind, const ModelClass &cls)
{
    auto h = std::make_unique<Handled>();
    h->response.body = bytes;
    net::HttpClient::splitContentType(kContentType, &h->response.mediaType, &h->response.charset);
    if (!net::HttpClient::readBody(h->response, nullptr))
        return h;
    BaseHttpAPI::handleReply(h->response, kind, &cls, [&h](const QVariant &v) { h->value = v; }, {});
    return h;
}

const QByteArray &listBytes()
{
    static const QByteArray bytes = listReply(200);
    return bytes;
}

// Google Benchmark's view of the same two sides; results are freed outside the timing on both.
void BM_BareParse(benchmark::State &state)
{
    for (auto _ : state) {
        auto doc = std::make_unique<QJsonDocument>(QJsonDocument::fromJson(listBytes()));
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMicrosecond);

void BM_ClientPath(benchmark::State &state)
{
    for (auto _ : state) {
        auto h = handle(listBytes(), BaseHttpAPI::ReplyKind::Models, ModelClass::of<LiveRoomInfoModel>());
        benchmark::DoNotOptimize(h);
        state.PauseTiming();
        h.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClientPath)->Unit(benchmark::kMicrosecond);

bool compare(const char *what, const QByteArray &bytes, BaseHttpAPI::ReplyKind kind, const ModelClass &cls,
             int expectModels)
{
    const auto check = handle(bytes, kind, cls);
    const qsizetype got = kind == BaseHttpAPI::ReplyKind::Models ? check->value.toList().size()
                                                                 : qsizetype(check->value.isValid());
    if (got != expectModels) {
        std::printf("%s: the client's path gave %lld models, not %d\n", what, static_cast<long long>(got),
                    expectModels);
        return false;
    }
    const bench::SideBySide s = bench::sideBySide(
        [&bytes] { return std::make_unique<QJsonDocument>(QJsonDocument::fromJson(bytes)); },
        [&bytes, kind, &cls] { return handle(bytes, kind, cls); });
    char title[256];
    std::snprintf(title, sizeof title, "%s (%lld bytes, %s)", what, static_cast<long long>(bytes.size()),
                  kContentType.toLatin1().constData());
    return bench::printSideBySide(title, "QJsonDocument::fromJson of the bytes",
                                  "client path (charset, envelope, models)", s, kTarget);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bool ok = compare("list reply of 200 rooms to LiveRoomInfoModel", listBytes(), BaseHttpAPI::ReplyKind::Models,
                      ModelClass::of<LiveRoomInfoModel>(), 200);
    ok = compare("room reply to one LiveRoomModel", roomReply(), BaseHttpAPI::ReplyKind::Model,
                 ModelClass::of<LiveRoomModel>(), 1) && ok;
    return ok ? 0 : 1;
}
