/*
 * Footer view for loading more rows: a gray spinner and a centred grey 13-point label, both placed
 * by layoutSubviews around a centre that moves 10 points left while animating. Each load-state
 * method pairs startAnimating or stopAnimating with a text from frame's base texts.
 */
#include "app/frame/LoadMoreView.h"

#include "app/frame/BaseTexts.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

QRV_REGISTER_NIB(LoadMoreView)

LoadMoreView::LoadMoreView(ui::View *superview) : QRVNibView(QRectF(0, 0, ui::Screen::kWidth, kHeight), superview)
{
    setBackgroundColor(ui::Color::clear());
    m_activity = new ui::ActivityIndicator(ui::ActivityStyle::Gray, this);
    m_activity->setHidesWhenStopped(true);
    m_loadLabel = new ui::Label(this);
    m_loadLabel->setFont(ui::Font::system(13));
    m_loadLabel->setTextColor(QColor(153, 153, 153));
    m_loadLabel->setTextAlignment(Qt::AlignHCenter);
    layoutSubviews();
}

void LoadMoreView::layoutSubviews()
{
    const QRectF b = bounds();
    const double labelWidth = 120;
    // Example: in a 320-wide view cx is 160 at rest; while animating it is 150, which puts the
    // label at 90 to 210 and the spinner at 90 to 110.
    const double cx = b.width() / 2 + m_labelCenterX;
    // The members are QPointers, so they read null once their views are destroyed.
    if (m_loadLabel)
        m_loadLabel->setFrame(QRectF(cx - labelWidth / 2, 0, labelWidth, b.height()));
    // The spinner sits left of the text; the text moves aside to make room while it turns.
    if (m_activity)
        m_activity->setFrame(QRectF(cx - 60, b.height() / 2 - 10, 20, 20));
}

void LoadMoreView::startAnimating()
{
    m_labelCenterX = -10;
    layoutSubviews();
    if (m_activity) {
        m_activity->setHidden(false);
        m_activity->startAnimating();
    }
}

void LoadMoreView::stopAnimating()
{
    m_labelCenterX = 0;
    layoutSubviews();
    if (m_activity) {
        m_activity->stopAnimating();
        m_activity->setHidden(true);
    }
}

void LoadMoreView::startLoadMore()
{
    startAnimating();
    m_loadLabel->setText(frame::kLoadMoreLoadingText);
    // Undoes the hiding done by endLoadMoreNoText.
    m_loadLabel->setHidden(false);
}

void LoadMoreView::endLoadMore()
{
    stopAnimating();
    m_loadLabel->setText(frame::kLoadMoreMoreText);
}

void LoadMoreView::endLoadMoreNoText()
{
    endLoadMore();
    // The label stays hidden until the next startLoadMore; errorLoadMore and notMore only change
    // its text.
    m_loadLabel->setHidden(true);
}

void LoadMoreView::errorLoadMore()
{
    stopAnimating();
    m_loadLabel->setText(frame::kLoadMoreFailedText);
}

void LoadMoreView::notMore()
{
    stopAnimating();
    m_loadLabel->setText(frame::kLoadMoreNoMoreText);
}
