#pragma once
#include "platform/ui/TextField.h"

// A text field whose text, placeholder and editing area sit 10 points in from the left and leave
// 35 points on the right (room for a clear or eye button).
class CustomTextField : public ui::TextField {
    Q_OBJECT
public:
    explicit CustomTextField(ui::View *superview = nullptr);
    explicit CustomTextField(const QRectF &frame, ui::View *superview = nullptr);

    static QRectF textRectForBounds(const QRectF &bounds);
    static QRectF placeholderRectForBounds(const QRectF &bounds) { return textRectForBounds(bounds); }
};
