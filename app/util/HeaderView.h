#pragma once
#include "kit/QRVBaseView.h"

namespace ui {
class Button;
class ImageView;
class Label;
} // namespace ui

// A collapsible section header: a title, a "收起"/"展开" text, an arrow that turns, and a
// full-size button whose tap reports its tag as the action code.
class HeaderView : public QRVNibView {
    Q_OBJECT
public:
    explicit HeaderView(ui::View *superview = nullptr);

    ui::Label *headName() const { return m_headName; }
    ui::Label *an() const { return m_an; }
    ui::ImageView *img() const { return m_img; }
    ui::Button *touchBtn() const { return m_touchBtn; }
    // The title's distance from the bottom and from the left edge.
    double bottom() const { return m_bottom; }
    double labConstraint() const { return m_labConstraint; }
    qint64 section() const { return m_section; }
    void setSection(qint64 section) { m_section = section; }

    // true: "收起", arrow turned 180°; false: "展开", arrow at 1° (over 0.3 s).
    void imageStateWith(bool open);
    void constraintOffset();
    void hidden();
    // The button's action: reports the code with no data.
    void didActionCode(qint64 code) { didAction(code); }

    void layoutSubviews() override;

private:
    ui::Label *m_headName = nullptr;
    ui::Label *m_an = nullptr;
    ui::ImageView *m_img = nullptr;
    ui::Button *m_touchBtn = nullptr;
    double m_bottom = 8;
    double m_labConstraint = 15;
    qint64 m_section = 0;
};
