#pragma once
#include "platform/core/Scheduler.h"
#include "platform/ui/Control.h"

namespace ui {

// An on/off switch; a tap flips it and sends ValueChanged.
class Switch : public Control {
    Q_OBJECT
public:
    explicit Switch(View *superview = nullptr);
    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    void setOnTintColor(const QColor &c) { m_onTint = c; update(); }
    void touchesEnded(const QPointF &point) override;
    bool cancelsTouchesForScrolling() const override { return false; }

protected:
    void draw(QPainter &p) override;

private:
    bool m_on = false;
    QColor m_onTint = QColor(76, 217, 100);
};

// A value between a minimum and a maximum chosen by dragging a thumb along a track.
class Slider : public Control {
    Q_OBJECT
public:
    explicit Slider(View *superview = nullptr);
    explicit Slider(const QRectF &frame, View *superview = nullptr);
    double value() const { return m_value; }
    void setValue(double value); // no event: the program's own change
    double minimumValue() const { return m_min; }
    double maximumValue() const { return m_max; }
    void setRange(double minimum, double maximum);
    // While dragging: ValueChanged on every move when continuous, else once at the end.
    void setContinuous(bool on) { m_continuous = on; }
    void setMinimumTrackTintColor(const QColor &c) { m_minTint = c; update(); }
    void setMaximumTrackTintColor(const QColor &c) { m_maxTint = c; update(); }
    void setThumbImage(const QImage &image) { m_thumb = image; update(); }

    bool touchesBegan(const QPointF &point) override;
    void touchesMoved(const QPointF &point) override;
    void touchesEnded(const QPointF &point) override;
    bool cancelsTouchesForScrolling() const override { return false; }

protected:
    void draw(QPainter &p) override;

private:
    void trackTo(const QPointF &point);
    double m_value = 0, m_min = 0, m_max = 1;
    bool m_continuous = true;
    bool m_changedWhileTracking = false;
    QColor m_minTint = QColor(0, 122, 255), m_maxTint = QColor(183, 183, 183);
    QImage m_thumb;
};

// A row of titled segments with a selection indicator under the chosen one.
class SegmentedControl : public Control {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList &titles = {}, View *superview = nullptr);
    QStringList titles() const { return m_titles; }
    void setTitles(const QStringList &titles);
    int selectedIndex() const { return m_selected; } // -1: none
    // The program's own change: no callback.
    void setSelectedIndex(int index, bool animated = false);
    void setTitleFont(const QFont &font) { m_font = font; update(); }
    void setTitleColor(const QColor &c) { m_color = c; update(); }
    void setSelectedTitleFont(const QFont &font) { m_selectedFont = font; update(); }
    void setSelectedTitleColor(const QColor &c) { m_selectedColor = c; update(); }
    void setSelectionIndicatorColor(const QColor &c) { m_indicatorColor = c; update(); }
    void setSelectionIndicatorHeight(double h) { m_indicatorHeight = h; update(); }
    // A tap on a segment: selects it, calls the callback, sends ValueChanged.
    void setIndexChangeBlock(std::function<void(int)> fn) { m_onChange = std::move(fn); }
    void tapSegment(int index);
    QRectF segmentRect(int index) const;

    void touchesEnded(const QPointF &point) override;

protected:
    void draw(QPainter &p) override;

private:
    QStringList m_titles;
    int m_selected = 0;
    QFont m_font, m_selectedFont;
    QColor m_color = QColor(51, 51, 51), m_selectedColor = QColor(61, 162, 239);
    QColor m_indicatorColor = QColor(61, 162, 239);
    double m_indicatorHeight = 2;
    std::function<void(int)> m_onChange;
};

enum class ActivityStyle { WhiteLarge, White, Gray };

// A spinning activity indicator; turns in steps of core::Scheduler while animating.
class ActivityIndicator : public View {
    Q_OBJECT
public:
    explicit ActivityIndicator(ActivityStyle style = ActivityStyle::Gray, View *superview = nullptr);
    ~ActivityIndicator() override;
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    void setHidesWhenStopped(bool on);
    void setStyle(ActivityStyle style);
    void setColor(const QColor &c) { m_color = c; update(); }

protected:
    void draw(QPainter &p) override;

private:
    ActivityStyle m_style;
    QColor m_color;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
    int m_phase = 0;
};

// The dots of a pager.
class PageControl : public View {
    Q_OBJECT
public:
    explicit PageControl(View *superview = nullptr);
    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int n);
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    void setHidesForSinglePage(bool on);
    void setPageIndicatorTintColor(const QColor &c) { m_tint = c; update(); }
    void setCurrentPageIndicatorTintColor(const QColor &c) { m_currentTint = c; update(); }

protected:
    void draw(QPainter &p) override;

private:
    void refreshHidden();
    int m_pages = 0, m_current = 0;
    bool m_hidesForSingle = false;
    QColor m_tint = QColor(255, 255, 255, 90), m_currentTint = Qt::white;
};

} // namespace ui
