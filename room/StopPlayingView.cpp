/*
 * Draws the cover shown over a room's player area: a picture, a line of text and a leave button.
 * The constructor builds a dark 16:9 panel as wide as the application frame and lays it out once.
 * setRetry switches it into a failure form: new text plus a visible retry button. Layout keys off
 * whether that retry button is visible: one centred button, or two side by side. Taps go out
 * through didAction as kActionLeave or kActionRetry.
 */
#include "room/StopPlayingView.h"

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "room/RoomTexts.h"

using namespace roomtext;

QRV_REGISTER_NIB(StopPlayingView)

StopPlayingView::StopPlayingView(ui::View *superview) : QRVNibView(superview)
{
    const double w = ui::Screen::main().applicationFrame().width();
    // Height is 9/16 of the width: a 375-wide frame gives 375 × 9 / 16 = 210.9375.
    setFrame(QRectF(0, 0, w, w * 9 / 16));
    setBackgroundColor(ui::Color::rgb(30, 34, 40));
    auto *picture = new ui::ImageView(this);
    picture->setImageNamed(QStringLiteral("noLive"));
    picture->setContentMode(ui::ContentMode::AspectFit);
    m_picture = picture;
    auto *text = new ui::Label(this);
    text->setText(kStopPlayingText);
    text->setTextColor(Qt::white);
    text->setFont(ui::Font::system(14));
    text->setTextAlignment(Qt::AlignHCenter);
    m_text = text;
    m_button = new ui::Button(this);
    m_button->setTitle(kStopPlayingButton);
    m_button->setTitleColor(Qt::white);
    m_button->setTitleFont(ui::Font::system(13));
    m_button->setBorderColor(Qt::white);
    m_button->setBorderWidth(roomstyle::kLineWidth * 2);
    m_button->setCornerRadius(4);
    m_button->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { buttonAction(); }, this);
    m_retryButton = new ui::Button(this);
    m_retryButton->setTitleColor(Qt::white);
    m_retryButton->setTitleFont(ui::Font::system(13));
    m_retryButton->setBackgroundColor(roomstyle::blue());
    m_retryButton->setCornerRadius(4);
    // Stays hidden until setRetry, so isRetry is false and the leave button is laid out alone and
    // centred.
    m_retryButton->setHidden(true);
    m_retryButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { retryAction(); }, this);
    // Runs only after all four children exist, so the layout guard lets this call through.
    layoutSubviews();
}

void StopPlayingView::setRetry(const QString &text, const QString &retryTitle)
{
    m_text->setText(text);
    m_retryButton->setTitle(retryTitle);
    m_retryButton->setHidden(false);
    // Needed because un-hiding the retry button changes the layout from one button to two.
    layoutSubviews();
}

QString StopPlayingView::text() const { return m_text->text(); }

void StopPlayingView::layoutSubviews()
{
    // Frames set before every child is built would call here; the guard makes those calls do
    // nothing.
    if (!m_picture || !m_text || !m_button || !m_retryButton)
        return; // still being built
    const QRectF b = bounds();
    // A 120-wide box centred horizontally, spanning 12%–54% of the height, just above the text at
    // 56%.
    m_picture->setFrame(QRectF(b.center().x() - 60, b.height() * 0.12, 120, b.height() * 0.42));
    m_text->setFrame(QRectF(0, b.height() * 0.56, b.width(), 20));
    if (isRetry()) {
        // Side by side: try again on the left, leave on the right.
        m_retryButton->setFrame(QRectF(b.center().x() - 105, b.height() * 0.72, 100, 30));
        m_button->setFrame(QRectF(b.center().x() + 5, b.height() * 0.72, 100, 30));
    } else {
        // Alone, leave is centred: 187.5 − 50 = 137.5 at width 375.
        m_button->setFrame(QRectF(b.center().x() - 50, b.height() * 0.72, 100, 30));
    }
}

void StopPlayingView::buttonAction() { didAction(kActionLeave); }

void StopPlayingView::retryAction() { didAction(kActionRetry); }
