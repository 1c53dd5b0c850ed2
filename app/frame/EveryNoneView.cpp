/*
 * Builds the empty-list footer: a centred 100×90 picture over a grey, centred label that wraps
 * over as many lines as its text needs, with everyNoneViewWith sizing the view to the measured
 * text.
 */
#include "app/frame/EveryNoneView.h"

#include "app/frame/BaseTexts.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

QRV_REGISTER_NIB(EveryNoneView)

namespace {
constexpr double kSideMargin = 55; // the text is measured 110 points narrower than the screen
constexpr double kExtraHeight = 172;
} // namespace

EveryNoneView::EveryNoneView(ui::View *superview) : QRVNibView(QRectF(0, 0, ui::Screen::kWidth, kExtraHeight), superview)
{
    setBackgroundColor(ui::Color::clear());
    m_image = new ui::ImageView(this);
    m_image->setImageNamed(frame::kEveryNoneImage);
    m_image->setContentMode(ui::ContentMode::AspectFit);
    m_titleLabel = new ui::Label(this);
    m_titleLabel->setFont(ui::Font::system(14));
    m_titleLabel->setTextColor(QColor(153, 153, 153));
    m_titleLabel->setTextAlignment(Qt::AlignHCenter);
    m_titleLabel->setNumberOfLines(0);
    m_titleLabel->setLineBreakMode(ui::LineBreak::WordWrap);
    // Places the subviews for the initial 172-high frame, which leaves the label 0 high until a
    // taller frame is set.
    layoutSubviews();
}

EveryNoneView *EveryNoneView::everyNoneViewWith(const QString &text)
{
    auto *view = QRVNibView::loadFromNib<EveryNoneView>();
    if (!view)
        return nullptr;
    view->m_titleLabel->setText(text);
    const double w = ui::Screen::main().applicationFrame().width();
    // For a 375-wide screen the text is measured in 265 points with a practically unbounded
    // height; a 20.4-high result rounds up to 21, giving a 193-high view whose label gets exactly
    // those 21 points.
    const double textHeight = std::ceil(view->m_titleLabel->sizeThatFits(QSizeF(w - 2 * kSideMargin, 1e6)).height());
    view->setFrame(QRectF(0, 0, w, textHeight + kExtraHeight));
    return view;
}

void EveryNoneView::layoutSubviews()
{
    const QRectF b = bounds();
    if (m_image)
        m_image->setFrame(QRectF(b.width() / 2 - 50, 40, 100, 90));
    if (m_titleLabel)
        m_titleLabel->setFrame(QRectF(kSideMargin, 140, std::max(0.0, b.width() - 2 * kSideMargin),
                                      std::max(0.0, b.height() - kExtraHeight)));
}
