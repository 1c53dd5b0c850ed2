#pragma once
#include <QObject>

namespace ui {

// The screen's brightness as the program sets it, 0 (darkest) to 1 (brightest), process-wide.
// A desktop display's backlight is not the program's to change, so the value is kept here and
// announced to whoever draws with it.
class ScreenBrightness : public QObject {
    Q_OBJECT
public:
    static ScreenBrightness &shared();
    static constexpr double kDefault = 0.5;

    double brightness() const { return m_value; }
    // Values outside 0...1 are clamped, as a screen would.
    void setBrightness(double value);

signals:
    void brightnessChanged(double value);

private:
    ScreenBrightness() = default;
    double m_value = kDefault;
};

} // namespace ui
