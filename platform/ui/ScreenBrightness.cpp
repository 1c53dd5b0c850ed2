/*
 * Keeps one process-wide brightness; setBrightness ignores NaN, clamps to 0..1 and emits
 * brightnessChanged only when the stored value changes.
 */
#include "platform/ui/ScreenBrightness.h"

#include <algorithm>
#include <cmath>

namespace ui {

ScreenBrightness &ScreenBrightness::shared()
{
    static ScreenBrightness *brightness = new ScreenBrightness;
    return *brightness;
}

void ScreenBrightness::setBrightness(double value)
{
    if (std::isnan(value))
        return;
    value = std::clamp(value, 0.0, 1.0);
    if (value == m_value)
        return;
    m_value = value;
    emit brightnessChanged(value);
}

} // namespace ui
