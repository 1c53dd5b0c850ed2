/*
 * Builds a full-size date panel in its constructor. A translucent grey cover holds a transparent
 * button that closes the panel. A white block 230 points high sits at the bottom of the
 * application frame, holding a button bar above a date picker. Done reports the picked date as
 * text before the view is taken out. Hiding does not delete the view, so it can be shown again.
 */
#include "app/util/DatePickerView.h"

#include "app/util/UtilTexts.h"
#include "platform/core/Clock.h"
#include "platform/ui/Control.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

namespace {

ui::Button *barButton(const QString &title, const QRectF &frame, ui::ContentHorizontalAlignment align, ui::View *bar)
{
    auto *b = new ui::Button(frame, bar);
    b->setTitle(title);
    b->setTitleColor(Qt::black);
    b->setTitleFont(ui::Font::system(16));
    b->setContentHorizontalAlignment(align);
    return b;
}

} // namespace

DatePickerView::DatePickerView(const QRectF &frame, ui::View *superview) : QRVNibView(frame, superview)
{
    // Sizes come from the application frame, not this view's frame, so the bottom block sits at
    // the screen's foot whatever frame is passed.
    const QRectF app = ui::Screen::main().applicationFrame();
    const double W = app.width();
    const double H = app.height();

    m_picView = new ui::View(bounds(), this);
    m_picView->setBackgroundColor(QColor(128, 128, 128));
    m_picView->setAlpha(0.7);
    m_backdrop = new ui::Button(QRectF(QPointF(0, 0), bounds().size()), m_picView);
    m_backdrop->setBackgroundColor(ui::Color::clear());
    m_backdrop->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { hideDataPicker(); }, this);

    m_allView = new ui::View(QRectF(0, H - 230, W, 230), this);
    m_allView->setBackgroundColor(Qt::white);
    auto *bar = new ui::View(QRectF(0, 0, W, 35), m_allView);
    m_cancel = barButton(UtilTexts::kCancel, QRectF(23, 10, 100, 20), ui::ContentHorizontalAlignment::Left, bar);
    m_cancel->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { hideDataPicker(); }, this);
    m_titleButton =
        barButton(UtilTexts::kChooseTime, QRectF(W / 2 - 50, 10, 100, 20), ui::ContentHorizontalAlignment::Center, bar);
    // x = W - 123 with width 100 ends 23 points from the right edge, mirroring cancel at 23 from
    // the left; for W = 375 the button spans 252 to 352.
    m_done = barButton(UtilTexts::kDone, QRectF(W - 123, 10, 100, 20), ui::ContentHorizontalAlignment::Right, bar);
    m_done->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { finish(); }, this);

    m_datePicker = new ui::DatePicker(QRectF(0, 55, W, 195), m_allView);
    m_datePicker->setBackgroundColor(Qt::white);
    m_datePicker->setDatePickerMode(ui::DatePickerMode::Date);
    m_datePicker->setMinuteInterval(15);
    m_datePicker->setLocale(QLocale(UtilTexts::kPickerLocale));
    const QDateTime now = core::Clock::currentDateTime().toLocalTime();
    // The picker starts at now and cannot go earlier. The upper bound is the date text parsed with
    // the same format, at midnight.
    m_datePicker->setMinimumDate(now);
    m_datePicker->setMaximumDate(QDateTime(QDate::fromString(UtilTexts::kMaximumDate, UtilTexts::kDateFormat), QTime(0, 0)));
    m_datePicker->setDate(now);
}

QString DatePickerView::format() const { return UtilTexts::kDateFormat; }

void DatePickerView::showDataPicker() { ui::Application::shared().keyWindow()->addSubview(this); }

void DatePickerView::hideDataPicker() { removeFromSuperview(); }

void DatePickerView::finish()
{
    didAction(kDoneAction, m_datePicker->date().date().toString(UtilTexts::kDateFormat));
    hideDataPicker();
}
