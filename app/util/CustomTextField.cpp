/*
 * Both constructors set the same insets. The text rectangle moves 10 points right and loses 45
 * points of width, so bounds 200 wide give 155.
 */
#include "app/util/CustomTextField.h"

CustomTextField::CustomTextField(ui::View *superview) : ui::TextField(superview) { setTextInsets(10, 35); }

CustomTextField::CustomTextField(const QRectF &frame, ui::View *superview) : ui::TextField(frame, superview)
{
    setTextInsets(10, 35);
}

QRectF CustomTextField::textRectForBounds(const QRectF &b) { return QRectF(b.x() + 10, b.y(), b.width() - 45, b.height()); }
