#pragma once
#include "platform/ui/ImageView.h"

namespace account {

// An avatar: its image drawn inside the view's rounded corners (a circle when the radius is half
// the side), with smooth edges. The service's own avatars come round already; a picked photo or
// an uploaded one is square and must look the same.
class AvatarView : public ui::ImageView {
    Q_OBJECT
public:
    explicit AvatarView(const QRectF &frame, ui::View *superview = nullptr);

protected:
    void draw(QPainter &painter) override;
};

} // namespace account
