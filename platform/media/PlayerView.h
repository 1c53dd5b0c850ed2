#pragma once
#include "platform/media/Player.h"

#include <QImage>
#include <QWidget>

namespace media {

// The player's video surface: paints the current frame over black with the player's scaling
// mode (aspect fit by default, letterboxed).
class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(QWidget *parent = nullptr);

    void setImage(const QImage &image, double displayAspect);
    QImage image() const { return m_image; }
    void setScalingMode(ScalingMode mode);
    ScalingMode scalingMode() const { return m_mode; }
    // Where the picture lands inside the view's rectangle for the current mode.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    double m_aspect = 0; // display aspect ratio (width / height), sample aspect applied
    ScalingMode m_mode = ScalingMode::AspectFit;
};

} // namespace media
