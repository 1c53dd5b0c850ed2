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

    // `source`: the stream's picture size (empty: the image's own); the image is usually already
    // converted to the size shown and is then copied without scaling.
    void setImage(const QImage &image, double displayAspect, QSize source = {});
    QImage image() const { return m_image; }
    // The view's size in device pixels: what the frames are converted for.
    QSize displayBox() const;
    void setScalingMode(ScalingMode mode);
    ScalingMode scalingMode() const { return m_mode; }
    // Where the picture lands inside the view's rectangle for the current mode.
    QRectF pictureRect() const;

signals:
    void displayBoxChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_image;
    QSize m_source;
    double m_aspect = 0; // display aspect ratio (width / height), sample aspect applied
    ScalingMode m_mode = ScalingMode::AspectFit;
};

} // namespace media
