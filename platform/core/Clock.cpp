/*
 * Holds the manual-time switch and value in file globals, so setManual and setNow affect every
 * caller.
 */
#include "platform/core/Clock.h"

namespace core {
namespace {
bool g_manual = false;
double g_now = 0;
}

double Clock::now()
{
    if (g_manual)
        return g_now;
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

QDateTime Clock::currentDateTime()
{
    // Rounds to whole milliseconds, halves away from zero.
    return QDateTime::fromMSecsSinceEpoch(qint64(now() * 1000.0 + (now() >= 0 ? 0.5 : -0.5)));
}

bool Clock::isManual() { return g_manual; }

void Clock::setManual(double epochSeconds)
{
    g_manual = true;
    g_now = epochSeconds;
}

void Clock::setReal() { g_manual = false; }

void Clock::setNow(double epochSeconds) { g_now = epochSeconds; }

} // namespace core
