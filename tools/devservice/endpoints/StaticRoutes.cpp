// Images and web pages the service serves itself: covers, avatars, game icons and banners drawn
// with QPainter (never photographs), uploaded pictures, and the few HTML pages the client opens.
#include "tools/devservice/endpoints/Api.h"
#include "tools/devservice/endpoints/Endpoints.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace devservice {

namespace {

// Gives the same colour for the same seed by reading the seed's MD5: the first byte sets the hue
// across 0–359 (byte 128 gives 180°), the second sets saturation between 140 and 219, and the
// third sets value between 170 and 229. Keeping colours within these bands avoids grey or very
// dark backgrounds behind white text.
QColor colorFor(const QString &seed)
{
    const QByteArray h = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5);
    return QColor::fromHsv(int(quint8(h.at(0))) * 360 / 256, 140 + quint8(h.at(1)) % 80, 170 + quint8(h.at(2)) % 60);
}

// Encodes the image as PNG into memory through a QBuffer. The route cache stores these bytes, so a
// picture is drawn and encoded once per cache key.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Uses a pixel size rather than a point size, so text keeps the same proportion to the fixed-size
// images on any screen. Qt substitutes another family if this one is not installed.
QFont font(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A few soft shapes so that pictures differ at a glance.
void decorate(QPainter &p, const QSize &size, const QString &seed)
{
    // Shape positions come from bytes 3–7 (x) and 8–12 (y) of the seed's MD5, and radii come from
    // bytes 13 down to 9. A radius is a sixth of the height plus up to a quarter of it: for a 360
    // px cover that is 60 + byte % 91, so 60 to 150. The +1 keeps the modulus above zero for
    // images under 4 px tall.
    const QByteArray h = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        const int x = quint8(h.at(3 + i)) * size.width() / 256;
        const int y = quint8(h.at(8 + i)) * size.height() / 256;
        const int r = size.height() / 6 + quint8(h.at(13 - i)) % (size.height() / 4 + 1);
        // Alpha rises 28, 36, 44, 52, 60, so later shapes show more strongly. Odd indices draw
        // circles and even indices draw rounded bars twice as wide as tall.
        p.setBrush(QColor(255, 255, 255, 28 + i * 8));
        if (i % 2)
            p.drawEllipse(QPoint(x, y), r, r);
        else
            p.drawRoundedRect(QRect(x - r, y - r / 2, r * 2, r), r / 4, r / 4);
    }
}

QImage background(const QSize &size, const QColor &color, const QString &seed)
{
    // The pixels start uninitialised, which is fine because the gradient fill below covers the
    // whole rectangle before anything else is drawn.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs diagonally from the top-left corner (15% lighter) to the bottom-right
    // corner (brightness divided by 1.35).
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, color.lighter(115));
    g.setColorAt(1, color.darker(135));
    p.fillRect(image.rect(), g);
    decorate(p, size, seed);
    return image;
}

QImage cover(const Room &room, const QString &gameName, const QColor &color)
{
    // Covers are 640×360 (16:9). They are seeded by the stream name, so rooms that share a game
    // colour still get different shapes.
    QImage image = background({640, 360}, color, room.stream);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    p.setFont(font(44, true));
    // The 580×120 title box wraps long room names onto further lines; any text that does not fit
    // in the box is clipped.
    p.drawText(QRect(30, 110, 580, 120), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, room.name);
    p.setFont(font(26));
    p.drawText(QRect(30, 290, 580, 40), Qt::AlignLeft | Qt::AlignVCenter, gameName + QStringLiteral(" · ") + room.nickName);
    // The badge is orange only when `online` is exactly "1"; any other value, empty included,
    // draws the grey resting badge.
    p.setBrush(room.online == QLatin1String("1") ? QColor(255, 113, 50) : QColor(120, 120, 120));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(30, 30, 96, 40), 8, 8);
    p.setPen(Qt::white);
    p.setFont(font(24, true));
    p.drawText(QRect(30, 30, 96, 40), Qt::AlignCenter,
               room.online == QLatin1String("1") ? QStringLiteral("直播中") : QStringLiteral("休息"));
    return image;
}

QImage avatar(const QString &name, const QString &seed)
{
    // The image is first filled transparent because only the clipped circle is painted below,
    // which leaves the four corners see-through.
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = colorFor(seed);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, 200, 200));
    // The clip applies to the colour fill and to the decorating shapes alike, so nothing spills
    // outside the circle.
    p.setClipPath(circle);
    p.fillRect(image.rect(), c);
    decorate(p, image.size(), seed);
    p.setPen(Qt::white);
    p.setFont(font(96, true));
    // Draws the name's first character; an empty name draws "?" instead.
    p.drawText(image.rect(), Qt::AlignCenter, name.isEmpty() ? QStringLiteral("?") : name.left(1));
    return image;
}

// The title is also the decoration seed, so a given title always gives the same picture. The text
// is inset 16 px on each side, centred, and wrapped.
QImage tile(const QString &title, const QColor &color, const QSize &size, int pixels)
{
    QImage image = background(size, color, title);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    p.setFont(font(pixels, true));
    p.drawText(image.rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, title);
    return image;
}

Reply pngReply(const QByteArray &bytes)
{
    // Sends the bytes through the text reply with an image/png type. Cache-Control lets the client
    // reuse the image for an hour without asking again.
    Reply r = Reply::text(bytes, 200, "image/png");
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
    return r;
}

Reply page(const QString &title, const QString &body)
{
    // Both %1 markers take the escaped title. The body goes in as it is, so callers pass HTML that
    // is already escaped, as `para` produces.
    const QString html = QStringLiteral(
                             "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                             "<title>%1</title><style>body{font-family:sans-serif;margin:16px;color:#292f35}"
                             "h1{font-size:20px;color:#ff7132}p{line-height:1.6}</style></head>"
                             "<body><h1>%1</h1>%2</body></html>\n")
                             .arg(title.toHtmlEscaped(), body);
    return Reply::text(html.toUtf8(), 200, "text/html; charset=utf-8");
}

// Escapes the text before wrapping it, so a room intro or nickname cannot add markup to the page.
QString para(const QString &text) { return QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>"); }

// "<key>.png" at the end of the path, key made of plain characters only.
QString pngKey(const QString &path, const QString &prefix)
{
    // The key must be 1 to 64 letters, digits, underscores or hyphens, so dots and slashes are
    // refused. An empty result is what the routes treat as not found.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!path.endsWith(QLatin1String(".png")))
        return {};
    // Cuts off the route prefix and the ".png" suffix: with prefix "/static/covers/" (15
    // characters), "/static/covers/abc.png" (22 characters) gives mid(15, 22 − 15 − 4 = 3), which
    // is "abc". A bare "<prefix>.png" gives an empty key, and the pattern then rejects it.
    const QString key = path.mid(prefix.size(), path.size() - prefix.size() - 4);
    return re.match(key).hasMatch() ? key : QString();
}

} // namespace

void registerStaticRoutes(Service &service, const std::shared_ptr<World> &world)
{
    Router &router = service.router();
    World &w = *world;
    // A single map shared by every route lambda that copies `cached`. It is never trimmed, so each
    // distinct path is drawn once for the life of the service.
    auto cache = std::make_shared<QHash<QString, QByteArray>>();

    // Looks the image up by its cache key and calls `draw` only on a miss. The drawing lambdas
    // capture by reference, which works because `draw` runs before `cached` returns.
    auto cached = [cache](const QString &path, const std::function<QImage()> &draw) {
        auto it = cache->constFind(path);
        if (it == cache->constEnd())
            it = cache->insert(path, png(draw()));
        return pngReply(*it);
    };

    // Cover keys are stream names, the same name `roomInfo` puts in each room's "img" URL.
    router.routePrefix(QStringLiteral("/static/covers/"), [world, &w, cached](const Request &r) {
        const QString key = pngKey(r.path, QStringLiteral("/static/covers/"));
        // An empty key skips the lookup, so a malformed path answers not found.
        const Room *room = key.isEmpty() ? nullptr : w.roomByStream(key);
        if (!room)
            return Reply::notFound();
        // A room whose game is unknown still gets a cover, with no game name and a colour derived
        // from its stream name.
        const Game *g = w.game(room->gameId);
        return cached(r.path, [&] {
            return cover(*room, g ? g->name : QString(), g ? QColor(g->color) : colorFor(room->stream));
        });
    });

    // Anchors by their avatar key, users by theirs; the name's first character is drawn.
    router.routePrefix(QStringLiteral("/static/avatars/"), [world, &w, cached](const Request &r) {
        // Room anchors are searched first and users after, so a user whose icon equals an anchor
        // key is drawn with the anchor's name.
        const QString key = pngKey(r.path, QStringLiteral("/static/avatars/"));
        if (key.isEmpty())
            return Reply::notFound();
        QString name;
        // The loop does not stop at the first match, so when several rooms share an anchor the
        // last of them supplies the name.
        for (const Room &room : w.rooms()) {
            if (room.anchor == key)
                name = room.nickName;
        }
        if (name.isEmpty()) {
            if (const User *u = w.userByAvatarKey(key))
                name = u->nickName;
        }
        if (name.isEmpty())
            return Reply::notFound();
        // Users rename themselves: the cache key carries the name.
        return cached(r.path + name, [&] { return avatar(name, key); });
    });

    router.routePrefix(QStringLiteral("/static/games/"), [world, &w, cached](const Request &r) {
        // Game keys have the form "game<id>": "game7.png" looks up game "7". Keys without the
        // prefix answer not found.
        const QString key = pngKey(r.path, QStringLiteral("/static/games/"));
        const Game *g = key.startsWith(QLatin1String("game")) ? w.game(key.mid(4)) : nullptr;
        if (!g)
            return Reply::notFound();
        return cached(r.path, [&] { return tile(g->name, QColor(g->color), {160, 160}, 30); });
    });

    // Only paths that a site banner lists as its "img" are drawn, as a 750×240 tile showing the
    // banner's name.
    router.routePrefix(QStringLiteral("/static/banners/"), [world, &w, cached](const Request &r) {
        const QString key = pngKey(r.path, QStringLiteral("/static/banners/"));
        for (const QJsonValue &v : w.banners()) {
            const QJsonObject b = v.toObject();
            // Compares the full request path with the stored "img", so only banners whose image is
            // a relative "/static/banners/<key>.png" path are served here.
            if (!key.isEmpty() && b.value(QStringLiteral("img")).toString() == r.path) {
                const QString title = b.value(QStringLiteral("name")).toString();
                return cached(r.path, [&] { return tile(title, colorFor(title), {750, 240}, 56); });
            }
        }
        return Reply::notFound();
    });

    // Pictures users uploaded, by the plain names the service gave them.
    router.routePrefix(QStringLiteral("/static/uploads/"), [world, &w](const Request &r) {
        // The first character may not be a dot, and no slash is allowed, so the name refers
        // directly to a file inside the uploads folder. Names are at most 128 characters.
        static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
        const QString name = r.path.mid(QStringLiteral("/static/uploads/").size());
        // An empty data folder means uploads are not kept on disk, so every upload path answers
        // not found.
        const QString folder = w.service().state().dataFolder();
        if (folder.isEmpty() || !re.match(name).hasMatch())
            return Reply::notFound();
        // Uploaded files are read from disk on every request; they do not go through the image
        // cache.
        QFile f(QDir(folder).filePath(QStringLiteral("uploads/") + name));
        if (!f.open(QIODevice::ReadOnly))
            return Reply::notFound();
        const QByteArray data = f.readAll();
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        // The type is sniffed from the file's content rather than its name. Anything other than
        // PNG or JPEG is sent as octet-stream.
        const QByteArray format = QImageReader::imageFormat(&buffer);
        const QByteArray type = format == "png" ? "image/png" : format == "jpeg" ? "image/jpeg" : "application/octet-stream";
        return Reply::text(data, 200, type);
    });

    // A fixed registration agreement page; each clause is its own escaped paragraph.
    router.route(QStringLiteral("/agreement.html"), [](const Request &) {
        return page(QStringLiteral("注册协议"),
                    para(QStringLiteral("欢迎注册维莫拉TV。注册即表示您同意遵守本协议。")) +
                        para(QStringLiteral("一、用户应使用真实手机号注册，并妥善保管账号和密码。")) +
                        para(QStringLiteral("二、用户在直播间发言应文明礼貌，不得发布违法或骚扰信息。")) +
                        para(QStringLiteral("三、虾米、鲜花和日票为平台内虚拟道具，不可兑换现金。")) +
                        para(QStringLiteral("四、平台有权对违反本协议的账号进行禁言或封禁处理。")));
    });

    // `objectId` is a room id. An unknown id still answers 200, with a page saying the live room
    // does not exist or has closed.
    router.route(QStringLiteral("/mobile/settings/share.html"), [world, &w](const Request &r) {
        const Room *room = w.room(r.queryValue(QStringLiteral("objectId")));
        if (!room)
            return page(QStringLiteral("维莫拉TV"), para(QStringLiteral("直播间不存在或已关闭")));
        const QString state = room->online == QLatin1String("1") ? QStringLiteral("正在直播") : QStringLiteral("主播休息中");
        // The stream name is escaped because it goes inside an attribute. The relative URL loads
        // the cover from this same service's covers route.
        const QString img = QStringLiteral("<p><img src=\"/static/covers/%1.png\" width=\"320\" alt=\"\"></p>")
                                .arg(room->stream.toHtmlEscaped());
        // The room name becomes the page title, which `page` escapes; the nickname, the state and
        // the intro are escaped by `para`.
        return page(room->name, img + para(room->nickName + QStringLiteral(" ") + state) + para(room->intro) +
                                    para(QStringLiteral("下载维莫拉TV，和主播一起玩")));
    });

    // Fixed pages with static text; none of them reads the request.
    router.route(QStringLiteral("/web/activity.html"), [](const Request &) {
        return page(QStringLiteral("新春直播季"), para(QStringLiteral("活动期间每日观看直播满30分钟，即可参与抽奖，赢取Q币和周边礼品。")) +
                                                     para(QStringLiteral("活动时间：2026年1月20日至2月20日")));
    });
    router.route(QStringLiteral("/web/recruit.html"), [](const Request &) {
        return page(QStringLiteral("主播招募"), para(QStringLiteral("热爱手游、乐于分享？在“我的”页面申请成为主播，审核通过即可开播。")));
    });
    router.route(QStringLiteral("/web/download.html"), [](const Request &) {
        return page(QStringLiteral("直播助手下载"), para(QStringLiteral("直播助手即将上线，敬请期待。")));
    });
}

} // namespace devservice
