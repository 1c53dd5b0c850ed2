// Routes under "/test/" for the client's own tests: what arrived, chosen statuses, media types,
// charsets, bodies that are not JSON or empty, echoes, and a reply that never comes.
#include "tools/devservice/core/Charset.h"
#include "tools/devservice/core/Service.h"
#include "tools/devservice/endpoints/Endpoints.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>

namespace devservice {
namespace {

QJsonArray pairsArray(const Pairs &pairs)
{
    QJsonArray a;
    for (const auto &p : pairs)
        a.append(QJsonArray{p.first, p.second});
    return a;
}

QByteArray typeFrom(const Request &r, const char *fallback)
{
    return r.queryValue(QStringLiteral("type"), QString::fromLatin1(fallback)).toUtf8();
}

} // namespace

void registerTestRoutes(Service &service)
{
    Router &router = service.router();

    router.route(QStringLiteral("/test/requests"), [&service](const Request &) {
        return Reply::json(QJsonObject{{QStringLiteral("requests"), service.state().recorded()}});
    });
    router.route(QStringLiteral("/test/reset"), [&service](const Request &) {
        service.state().clearRecorded();
        return Reply::json(QJsonObject{{QStringLiteral("reset"), true}});
    });

    // Everything the request carried, as received: ?type= sets the reply's media type.
    router.route(QStringLiteral("/test/echo"), [](const Request &r) {
        QJsonArray parts;
        for (const Part &p : r.parts) {
            QJsonObject o{{QStringLiteral("name"), p.name}};
            if (p.isFile) {
                o.insert(QStringLiteral("fileName"), p.fileName);
                o.insert(QStringLiteral("mediaType"), p.mediaType);
                o.insert(QStringLiteral("size"), double(p.data.size()));
                o.insert(QStringLiteral("md5"),
                         QString::fromLatin1(QCryptographicHash::hash(p.data, QCryptographicHash::Md5).toHex()));
            } else {
                o.insert(QStringLiteral("value"), QString::fromUtf8(p.data));
            }
            parts.append(o);
        }
        QJsonObject headers;
        for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it)
            headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
        const QJsonObject o{
            {QStringLiteral("method"), QString::fromLatin1(r.method)},
            {QStringLiteral("path"), r.path},
            {QStringLiteral("rawQuery"), QString::fromLatin1(r.rawQuery)},
            {QStringLiteral("query"), pairsArray(r.query)},
            {QStringLiteral("contentType"), QString::fromLatin1(r.header("content-type"))},
            {QStringLiteral("body"), QString::fromLatin1(r.body)},
            {QStringLiteral("params"), pairsArray(r.params)},
            {QStringLiteral("parts"), parts},
            {QStringLiteral("headers"), headers},
        };
        return Reply::json(o, 200, typeFrom(r, "application/json"));
    });

    // ?code=N answers that HTTP status with a JSON body.
    router.route(QStringLiteral("/test/status"), [](const Request &r) {
        const int code = r.queryValue(QStringLiteral("code"), QStringLiteral("500")).toInt();
        return Reply::json(QJsonObject{{QStringLiteral("status"), code}}, code < 100 || code > 999 ? 500 : code,
                           typeFrom(r, "text/html; charset=utf-8"));
    });

    // ?type=X answers a JSON body with that media type ("none" sends no Content-Type).
    router.route(QStringLiteral("/test/type"), [](const Request &r) {
        QByteArray type = typeFrom(r, "text/html");
        if (type == "none")
            type.clear();
        return Reply::json(QJsonObject{{QStringLiteral("ok"), 1}}, 200, type);
    });

    router.route(QStringLiteral("/test/notjson"), [](const Request &r) {
        return Reply::text("<html><body>not json</body></html>", 200, typeFrom(r, "text/html; charset=utf-8"));
    });

    // ?space=1 sends one space instead of nothing.
    router.route(QStringLiteral("/test/empty"), [](const Request &r) {
        const QByteArray body = r.queryValue(QStringLiteral("space")) == QLatin1String("1") ? " " : "";
        return Reply::text(body, 200, typeFrom(r, "text/html; charset=utf-8"));
    });

    // {"text": ?text} in ?charset, declared as such. A charset iconv does not know is declared
    // anyway and the body goes out as UTF-8.
    router.route(QStringLiteral("/test/charset"), [](const Request &r) {
        const QString charset = r.queryValue(QStringLiteral("charset"), QStringLiteral("utf-8"));
        const QString text = r.queryValue(QStringLiteral("text"), QStringLiteral("直播间"));
        const QByteArray json = Reply::json(QJsonObject{{QStringLiteral("text"), text}}).body;
        const QByteArray body = encodeText(QString::fromUtf8(json), charset).value_or(json);
        const QByteArray media = typeFrom(r, "text/html");
        return Reply::text(body, 200, media + "; charset=" + charset.toLatin1());
    });

    // Never answers; the connection stays open until the client gives up.
    router.routeAsync(QStringLiteral("/test/hang"), [](const Request &, const Responder &) {});

    // Pages that do what a hostile or careless banner page does, for trying the web page by hand:
    // ?do=click (its script taps its link to /web/activity.html after 2 s), redirect (goes there
    // 0.3 s after loading), title (sets a 1 MB title every millisecond), console (writes errors
    // without end), unload (asks before it is left).
    router.route(QStringLiteral("/test/page.html"), [](const Request &r) {
        const QString what = r.queryValue(QStringLiteral("do"));
        QByteArray script;
        if (what == QLatin1String("click"))
            script = "setTimeout(() => document.getElementById('a').click(), 2000)";
        else if (what == QLatin1String("redirect"))
            script = "onload = () => setTimeout(() => { location.href = '/web/activity.html' }, 300)";
        else if (what == QLatin1String("title"))
            script = "const big = 'x'.repeat(1 << 20); let n = 0; setInterval(() => { document.title = big + n++ }, 1)";
        else if (what == QLatin1String("console"))
            script = "let n = 0; setInterval(() => { for (let k = 0; k < 100; ++k) console.error('error ' + n++) }, 1)";
        else if (what == QLatin1String("unload"))
            script = "onbeforeunload = e => { e.preventDefault(); e.returnValue = 'stay'; return 'stay' }";
        else
            return Reply::notFound();
        return Reply::text("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + what.toUtf8() +
                               "</title></head><body><p><a id=a href=\"/web/activity.html\">新春直播季</a></p><script>" +
                               script + "</script></body></html>",
                           200, "text/html; charset=utf-8");
    });
}

} // namespace devservice
