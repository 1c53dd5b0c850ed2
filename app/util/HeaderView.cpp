/*
 * A 40-point-high header whose subviews are placed by layoutSubviews from two values: the bottom
 * gap and the left inset. constraintOffset and hidden change those values and lay out again. The
 * arrow starts turned 180°, matching the open state.
 */
#include "app/util/HeaderView.h"

#include "app/util/UtilTexts.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

QRV_REGISTER_NIB(HeaderView)

HeaderView::HeaderView(ui::View *superview) : QRVNibView(QRectF(0, 0, ui::Screen::kWidth, 40), superview)
{
    setBackgroundColor(Qt::white);
    m_headName = new ui::Label(this);
    m_headName->setFont(ui::Font::system(15));
    m_headName->setTextColor(ui::Color::rgb(41, 47, 53));
    m_an = new ui::Label(this);
    m_an->setFont(ui::Font::system(13));
    m_an->setTextColor(ui::Color::rgb(141, 151, 158));
    m_an->setTextAlignment(Qt::AlignRight);
    m_img = new ui::ImageView(this);
    m_img->setImageNamed(QStringLiteral("sectionArrow"));
    m_img->setContentMode(ui::ContentMode::AspectFit);
    m_img->setRotation(180);
    m_touchBtn = new ui::Button(this);
    m_touchBtn->setBackgroundColor(ui::Color::clear());
    m_touchBtn->addTarget(
        ui::ControlEvent::TouchUpInside, [this](ui::Control *sender) { didActionCode(sender->tag()); }, this);
    layoutSubviews();
}

void HeaderView::layoutSubviews()
{
    const QSizeF s = frame().size();
    // With height 40 and bottom 8, the title sits at y = 12; after constraintOffset (bottom 2) it
    // sits at y = 18.
    m_headName->setFrame(QRectF(m_labConstraint, s.height() - m_bottom - 20, s.width() / 2, 20));
    m_img->setFrame(QRectF(s.width() - 25, s.height() - m_bottom - 15, 12, 12));
    m_an->setFrame(QRectF(s.width() - 85, s.height() - m_bottom - 20, 55, 20));
    m_touchBtn->setFrame(QRectF(QPointF(0, 0), s));
}

void HeaderView::imageStateWith(bool open)
{
    m_an->setText(open ? UtilTexts::kCollapse : UtilTexts::kExpand);
    ui::View::animate(0.3, [this, open] { m_img->setRotation(open ? 180 : 1); });
}

void HeaderView::constraintOffset()
{
    m_bottom = 2;
    m_labConstraint = 25;
    layoutSubviews();
}

void HeaderView::hidden()
{
    m_img->setHidden(true);
    m_an->setHidden(true);
    // Hiding the full-size button as well means taps on the header report nothing.
    m_touchBtn->setHidden(true);
    m_bottom = 8;
    m_labConstraint = 15;
    layoutSubviews();
}
