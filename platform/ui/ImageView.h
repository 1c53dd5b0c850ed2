#pragma once
#include "platform/ui/View.h"

#include <QImage>

namespace ui {

enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center };

// Shows one image scaled by its content mode, optionally turned by an angle.
class ImageView : public View {
    Q_OBJECT
public:
    explicit ImageView(View *superview = nullptr);
    explicit ImageView(const QRectF &frame, View *superview = nullptr);
    ImageView(const QImage &image, View *superview);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    // An image resource by name (ui::Image::named); a missing one clears the image.
    void setImageNamed(const QString &name);
    ContentMode contentMode() const { return m_mode; }
    void setContentMode(ContentMode mode);
    double rotation() const { return m_rotation; }
    void setRotation(double degrees); // clockwise

    QSizeF sizeThatFits(const QSizeF &size) const override;
    // Where the image lands inside `box` for a content mode.
    static QRectF imageRect(const QSizeF &imageSize, const QRectF &box, ContentMode mode);

protected:
    void draw(QPainter &painter) override;

private:
    QImage m_image;
    ContentMode m_mode = ContentMode::ScaleToFill;
    double m_rotation = 0;
};

} // namespace ui
