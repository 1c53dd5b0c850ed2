#pragma once
#include "kit/QRVBaseView.h"

#include <QDateTime>

namespace ui {
class Button;
class DatePicker;
} // namespace ui

// A date panel over a grey backdrop: "取消" and a tap on the backdrop close it, "完成" reports
// the chosen date as "yyyy-MM-dd" text with the action code 100 and closes it. Dates run from
// today to 2100-01-01.
class DatePickerView : public QRVNibView {
    Q_OBJECT
public:
    static constexpr qint64 kDoneAction = 100;

    // The frame is usually the screen's bounds.
    explicit DatePickerView(const QRectF &frame, ui::View *superview = nullptr);

    ui::View *picView() const { return m_picView; }
    ui::View *allView() const { return m_allView; }
    ui::DatePicker *datePicker() const { return m_datePicker; }
    QString format() const;
    ui::Button *cancelButton() const { return m_cancel; }
    ui::Button *titleButton() const { return m_titleButton; }
    ui::Button *doneButton() const { return m_done; }
    ui::Button *backdropButton() const { return m_backdrop; }

    // Adds the view to the application's key window.
    void showDataPicker();
    // Takes the view out of its superview (it is not deleted).
    void hideDataPicker();
    // "完成".
    void finish();

private:
    ui::View *m_picView = nullptr;
    ui::View *m_allView = nullptr;
    ui::DatePicker *m_datePicker = nullptr;
    ui::Button *m_backdrop = nullptr;
    ui::Button *m_cancel = nullptr;
    ui::Button *m_titleButton = nullptr;
    ui::Button *m_done = nullptr;
};
