#include "platform/ui/BulletLayer.h"

#include "platform/core/Clock.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace ui {

namespace {

// A sprite image wider than this (in points) is elided: a pasted wall of text must not cost
// megabytes per sprite.
constexpr double kMaxSpriteLength = 4096;
constexpr double kEpsilon = 1e-6;

struct Gaps {
    double fromEntry; // distance walked in by the sprite's tail past the entry edge
    double toExit;    // distance its tail still has to walk before the sprite is gone
};

// Where a sprite's tail is, measured along its own walking direction.
Gaps gapsOf(BulletDirection d, const QRectF &r, const QSizeF &canvas)
{
    switch (d) {
    case BulletDirection::RightToLeft:
        return {canvas.width() - r.right(), r.right()};
    case BulletDirection::LeftToRight:
        return {r.left(), canvas.width() - r.left()};
    case BulletDirection::TopToBottom:
        return {r.top(), canvas.height() - r.top()};
    case BulletDirection::BottomToTop:
        return {canvas.height() - r.bottom(), r.bottom()};
    }
    return {0, 0};
}

bool hasLeft(BulletDirection d, const QRectF &r, const QSizeF &canvas)
{
    switch (d) {
    case BulletDirection::RightToLeft:
        return r.right() <= 0;
    case BulletDirection::LeftToRight:
        return r.left() >= canvas.width();
    case BulletDirection::TopToBottom:
        return r.top() >= canvas.height();
    case BulletDirection::BottomToTop:
        return r.bottom() <= 0;
    }
    return true;
}

QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

} // namespace

BulletLayer::BulletLayer(QWidget *parent) : QWidget(parent)
{
    // A see-through overlay: the player below keeps its clicks, taps and focus.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

BulletLayer::~BulletLayer() { core::Scheduler::shared().cancelAll(this); }

void BulletLayer::start()
{
    if (m_running)
        return;
    m_running = true;
    m_startTime = core::Clock::now();
    m_records.clear();
}

void BulletLayer::stop()
{
    ++m_generation;
    m_running = false;
    m_sprites.clear();
    if (m_frameTimer) {
        core::Scheduler::shared().cancel(m_frameTimer);
        m_frameTimer = 0;
    }
    update();
}

bool BulletLayer::isVertical(BulletDirection d)
{
    return d == BulletDirection::TopToBottom || d == BulletDirection::BottomToTop;
}

double BulletLayer::alongExtent(BulletDirection d) const
{
    return isVertical(d) ? height() : width();
}

double BulletLayer::acrossExtent(BulletDirection d) const
{
    return isVertical(d) ? width() : height();
}

double BulletLayer::travel(const Entry &e, double now) const
{
    return e.anchorTravel + e.speed * m_speedFactor * (now - e.anchorTime);
}

QRectF BulletLayer::frameOf(const Entry &e, double now) const
{
    const double t = travel(e, now);
    switch (e.sprite.direction) {
    case BulletDirection::RightToLeft:
        return {e.entryEdge - t, e.cross, e.along, e.across};
    case BulletDirection::LeftToRight:
        return {t - e.along, e.cross, e.along, e.across};
    case BulletDirection::TopToBottom:
        return {e.cross, t - e.along, e.across, e.along};
    case BulletDirection::BottomToTop:
        return {e.cross, e.entryEdge - t, e.across, e.along};
    }
    return {};
}

QImage BulletLayer::renderSprite(const BulletSprite &sprite, QSizeF *size) const
{
    QFont font = this->font();
    font.setPixelSize(std::max(1, int(std::lround(sprite.fontSize))));
    const QFontMetricsF metrics(font);

    QString text = oneLine(sprite.text);
    const double border = std::max(0.0, sprite.borderWidth);
    const bool framed = border > 0 && sprite.borderColor.alpha() > 0;
    const bool filled = sprite.backgroundColor.alpha() > 0;
    // Room for the glyph outline, and a little air inside a frame or a fill.
    const double padX = ((framed || filled) ? 4.0 : 1.0) + border;
    const double padY = 1.0 + border;
    if (metrics.horizontalAdvance(text) + 2 * padX > kMaxSpriteLength)
        text = metrics.elidedText(text, Qt::ElideRight, kMaxSpriteLength - 2 * padX);

    const double textWidth = metrics.horizontalAdvance(text);
    const QSizeF logical(std::ceil(textWidth + 2 * padX), std::ceil(metrics.height() + 2 * padY));
    *size = logical;

    const double dpr = std::max(1.0, devicePixelRatioF());
    QImage image(QSize(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image; // out of memory: the sprite still walks, unseen
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(QPointF(0, 0), logical);
    if (filled)
        p.fillRect(bounds, sprite.backgroundColor);
    if (framed) {
        p.setPen(QPen(sprite.borderColor, border));
        p.setBrush(Qt::NoBrush);
        p.drawRect(bounds.adjusted(border / 2, border / 2, -border / 2, -border / 2));
    }
    const QPointF baseline(padX, padY + metrics.ascent());

    // The glyphs go to a layer of their own (plain text: outside input is never parsed as markup).
    QImage glyphs(image.size(), QImage::Format_ARGB32_Premultiplied);
    glyphs.setDevicePixelRatio(dpr);
    glyphs.fill(Qt::transparent);
    {
        QPainter g(&glyphs);
        g.setRenderHint(QPainter::TextAntialiasing);
        g.setFont(font);
        g.setPen(sprite.textColor);
        g.drawText(baseline, text);
    }
    if (sprite.outlineColor.alpha() > 0) {
        // The outline is the glyph layer's silhouette spread by one point, so colour glyphs
        // (emoji) get one as well; drawn once, at the outline colour's opacity.
        QImage halo(image.size(), QImage::Format_ARGB32_Premultiplied);
        halo.setDevicePixelRatio(dpr);
        halo.fill(Qt::transparent);
        {
            QPainter h(&halo);
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    if (dx || dy)
                        h.drawImage(QPointF(dx, dy), glyphs);
            h.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QColor solid = sprite.outlineColor;
            solid.setAlpha(255);
            h.fillRect(QRectF(QPointF(0, 0), logical), solid);
        }
        p.setOpacity(sprite.outlineColor.alphaF());
        p.drawImage(QPointF(0, 0), halo);
        p.setOpacity(1.0);
    }
    p.drawImage(QPointF(0, 0), glyphs);
    return image;
}

double BulletLayer::chooseLane(const Entry &e, double now) const
{
    const BulletDirection dir = e.sprite.direction;
    const bool vertical = isVertical(dir);
    const QSizeF canvas = size();
    const double acrossMax = acrossExtent(dir);
    const double length = alongExtent(dir);

    std::vector<double> candidates{0};
    for (const Entry &o : m_sprites)
        if (isVertical(o.sprite.direction) == vertical)
            candidates.push_back(o.cross + o.across);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    // Lowest lane with no conflict wins; when every lane conflicts, the one that frees soonest.
    double best = 0;
    double bestPenalty = std::numeric_limits<double>::infinity();
    for (const double lane : candidates) {
        if (lane > 0 && lane + e.across > acrossMax + kEpsilon)
            break;
        double penalty = 0;
        for (const Entry &o : m_sprites) {
            if (isVertical(o.sprite.direction) != vertical)
                continue;
            if (o.cross >= lane + e.across - kEpsilon || o.cross + o.across <= lane + kEpsilon)
                continue;
            const Gaps gaps = gapsOf(o.sprite.direction, frameOf(o, now), canvas);
            double p = 0;
            if (o.sprite.direction != dir) {
                p = gaps.toExit / o.speed; // head-on: wait until it is gone
            } else {
                const double wait = std::max(0.0, kLaneSpacing - gaps.fromEntry) / o.speed;
                // The newcomer's head reaches the far edge before the other's tail does: it would
                // run into it.
                const double overtake = gaps.toExit / o.speed - length / e.speed;
                if (wait > 0 || overtake > 0)
                    p = wait + std::max(0.0, overtake) + kEpsilon;
            }
            penalty = std::max(penalty, p);
        }
        if (penalty <= 0)
            return lane;
        if (penalty < bestPenalty) {
            bestPenalty = penalty;
            best = lane;
        }
    }
    return best;
}

BulletLayer::SpriteId BulletLayer::addSprite(const BulletSprite &sprite)
{
    if (!m_running)
        return 0;
    Entry e;
    e.id = m_nextId++;
    e.sprite = sprite;
    e.speed = (std::isfinite(sprite.speed) && sprite.speed > 0) ? sprite.speed : kDefaultSpeed;
    QSizeF size;
    e.image = renderSprite(sprite, &size);
    const bool vertical = isVertical(sprite.direction);
    e.along = vertical ? size.height() : size.width();
    e.across = vertical ? size.width() : size.height();
    e.entryEdge = alongExtent(sprite.direction);
    const double now = core::Clock::now();
    e.anchorTime = now;
    e.anchorTravel = 0;
    if (sprite.position && std::isfinite(*sprite.position))
        e.cross = *sprite.position;
    else
        e.cross = chooseLane(e, now);

    if (m_recording)
        m_records.push_back({now - m_startTime, sprite});
    const SpriteId id = e.id;
    m_sprites.push_back(std::move(e));
    armFrames();
    return id;
}

void BulletLayer::setSpeedFactor(double factor)
{
    if (!std::isfinite(factor))
        return;
    factor = std::max(0.0, factor);
    // Re-anchor every sprite where it stands, so only its pace changes from here on.
    const double now = core::Clock::now();
    for (Entry &e : m_sprites) {
        e.anchorTravel = travel(e, now);
        e.anchorTime = now;
    }
    m_speedFactor = factor;
}

void BulletLayer::armFrames()
{
    if (m_frameTimer)
        return;
    m_frameTimer = core::Scheduler::shared().every(1.0 / kFrameRate, [this] { frame(); }, this);
}

void BulletLayer::frame()
{
    const double now = core::Clock::now();
    const QSizeF canvas = size();
    std::vector<Entry> gone;
    auto keep = std::stable_partition(m_sprites.begin(), m_sprites.end(), [&](const Entry &e) {
        return !hasLeft(e.sprite.direction, frameOf(e, now), canvas);
    });
    std::move(keep, m_sprites.end(), std::back_inserter(gone));
    m_sprites.erase(keep, m_sprites.end());

    // Only where sprites were and are now is repainted: the video under the rest of the canvas
    // is not drawn again at every frame.
    QRegion dirty;
    for (const Entry &e : gone)
        dirty += e.shown;
    for (Entry &e : m_sprites) {
        dirty += e.shown;
        e.shown = frameOf(e, now).toAlignedRect().adjusted(-1, -1, 1, 1);
        dirty += e.shown;
    }
    m_frameTime = now;

    if (m_sprites.empty() && m_frameTimer) {
        // Idle until the next sprite arrives.
        core::Scheduler::shared().cancel(m_frameTimer);
        m_frameTimer = 0;
    }
    update(dirty);

    // Notices go out after the sprites are off the canvas; a handler may add sprites or stop.
    const quint64 generation = m_generation;
    QPointer<BulletLayer> self(this);
    for (const Entry &e : gone) {
        spriteDidLeave(e.id, e.sprite);
        if (!self || m_generation != generation)
            return;
    }
}

void BulletLayer::spriteDidLeave(SpriteId id, const BulletSprite &sprite)
{
    if (m_leaveHandler)
        m_leaveHandler(id, sprite);
}

std::vector<BulletLayer::SpriteId> BulletLayer::spriteIds() const
{
    std::vector<SpriteId> ids;
    ids.reserve(m_sprites.size());
    for (const Entry &e : m_sprites)
        ids.push_back(e.id);
    return ids;
}

bool BulletLayer::hasSprite(SpriteId id) const
{
    return std::any_of(m_sprites.begin(), m_sprites.end(), [id](const Entry &e) { return e.id == id; });
}

QRectF BulletLayer::spriteFrame(SpriteId id) const
{
    for (const Entry &e : m_sprites)
        if (e.id == id)
            return frameOf(e, core::Clock::now());
    return {};
}

QImage BulletLayer::spriteImage(SpriteId id) const
{
    for (const Entry &e : m_sprites)
        if (e.id == id)
            return e.image;
    return {};
}

void BulletLayer::paintSprites(QPainter &painter) const { paintSprites(painter, core::Clock::now()); }

void BulletLayer::paintSprites(QPainter &painter, double now) const
{
    const QRectF canvas(QPointF(0, 0), QSizeF(size()));
    for (const Entry &e : m_sprites) {
        const QRectF r = frameOf(e, now);
        if (e.image.isNull() || !r.intersects(canvas))
            continue;
        // Whole device pixels keep the blit a plain copy instead of a resampling.
        const double dpr = e.image.devicePixelRatio();
        painter.drawImage(QPointF(std::round(r.x() * dpr) / dpr, std::round(r.y() * dpr) / dpr), e.image);
    }
}

void BulletLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Where the last frame placed them: the region it repainted covers exactly that.
    paintSprites(painter, m_frameTime > 0 ? m_frameTime : core::Clock::now());
}

} // namespace ui
