#pragma once
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "platform/core/Scheduler.h"

namespace ui {

// Which way a bullet sprite walks. The codes are the ones callers pass around (1 = right to left).
enum class BulletDirection {
    RightToLeft = 1,
    LeftToRight = 2,
    TopToBottom = 3,
    BottomToTop = 4,
};

// What one walking text sprite looks like and how it moves. Sizes and speeds are in points.
struct BulletSprite {
    QString text; // plain text, one line
    double fontSize = 17;
    QColor textColor = Qt::white;
    QColor borderColor = Qt::transparent;
    double borderWidth = 0; // a frame around the sprite when above 0
    QColor backgroundColor = Qt::transparent;
    // A thin outline around the glyphs keeps white text readable over bright video; transparent
    // switches it off.
    QColor outlineColor = QColor(0, 0, 0, 150);
    double speed = 100; // points per second, before the layer's speed factor
    BulletDirection direction = BulletDirection::RightToLeft;
    // Offset of the sprite's top edge (left edge for vertical directions) across the canvas; unset
    // lets the layer pick a lane that avoids overlapping the sprites already walking.
    std::optional<double> position;
};

// The bullet-comment canvas: a transparent widget laid over the player, letting mouse events
// through, in which text sprites walk across. Each sprite is rendered to an image once when it is
// added; its position follows core::Clock, so frames are computed, not accumulated. While sprites
// walk, a ~60 Hz core::Scheduler timer repaints and retires sprites that have fully left.
class BulletLayer : public QWidget {
    Q_OBJECT
public:
    using SpriteId = quint64;
    // Called after a sprite has fully left the canvas and been removed.
    using LeaveHandler = std::function<void(SpriteId id, const BulletSprite &sprite)>;

    explicit BulletLayer(QWidget *parent = nullptr);
    ~BulletLayer() override;

    // Starting lets sprites be added; stopping removes every sprite at once (no leave notices).
    void start();
    void stop();
    bool isRunning() const { return m_running; }

    // Adds a sprite at its entry edge and answers its id; 0 while the layer is stopped.
    // A speed that is not a positive number walks at the default speed instead.
    SpriteId addSprite(const BulletSprite &sprite);

    // Multiplies every sprite's speed, the walking ones included, without making them jump.
    void setSpeedFactor(double factor);
    double speedFactor() const { return m_speedFactor; }

    void setLeaveHandler(LeaveHandler handler) { m_leaveHandler = std::move(handler); }

    // While recording, every added sprite is kept with its time since start (see records()).
    struct Record {
        double offset = 0; // seconds since start()
        BulletSprite sprite;
    };
    void setRecording(bool recording) { m_recording = recording; }
    bool isRecording() const { return m_recording; }
    const std::vector<Record> &records() const { return m_records; }

    int spriteCount() const { return int(m_sprites.size()); }
    std::vector<SpriteId> spriteIds() const;
    bool hasSprite(SpriteId id) const;
    // The sprite's frame on the canvas now, in points; null once it is gone.
    QRectF spriteFrame(SpriteId id) const;
    // The rendered image of a sprite (its device pixel ratio set); null once it is gone.
    QImage spriteImage(SpriteId id) const;

    // Draws the sprites visible now onto a canvas of this widget's size: the widget's own paint
    // path, public so a frame can be drawn into an image.
    void paintSprites(QPainter &painter) const;
    // The sprites where they stand at `time`.
    void paintSprites(QPainter &painter, double time) const;

    // Frames per second of the repaint timer.
    static constexpr double kFrameRate = 60;
    // Speed used for a sprite whose own speed is unusable.
    static constexpr double kDefaultSpeed = 100;
    // Free distance kept behind a sprite before another enters its lane.
    static constexpr double kLaneSpacing = 12;

protected:
    // Hook for subclasses: a sprite has fully left and is gone; the default calls the handler.
    virtual void spriteDidLeave(SpriteId id, const BulletSprite &sprite);

    void paintEvent(QPaintEvent *event) override;

private:
    struct Entry {
        SpriteId id = 0;
        BulletSprite sprite;
        QImage image;
        double along = 0;  // size in the walking direction
        double across = 0; // size across it
        double cross = 0;  // offset across the canvas
        double entryEdge = 0; // canvas length when added (where right-to-left and upward walks begin)
        double anchorTravel = 0; // distance walked at anchorTime
        double anchorTime = 0;
        double speed = 0; // before the speed factor
        QRect shown;      // where the last frame drew it (repainted when it moves on)
    };

    static bool isVertical(BulletDirection d);
    double travel(const Entry &e, double now) const;
    QRectF frameOf(const Entry &e, double now) const;
    double alongExtent(BulletDirection d) const;
    double acrossExtent(BulletDirection d) const;
    double chooseLane(const Entry &e, double now) const;
    QImage renderSprite(const BulletSprite &sprite, QSizeF *size) const;
    void armFrames();
    void frame();

    std::vector<Entry> m_sprites;
    SpriteId m_nextId = 1;
    bool m_running = false;
    double m_speedFactor = 1.0;
    double m_startTime = 0;
    double m_frameTime = 0; // the time the last frame placed the sprites at (0: none yet)
    quint64 m_generation = 0; // bumped by stop(), so a leave pass interrupted by it ends
    core::TimerHandle m_frameTimer = 0;
    LeaveHandler m_leaveHandler;
    bool m_recording = false;
    std::vector<Record> m_records;
};

} // namespace ui
