#pragma once
#include <QDateTime>

namespace core {

// Every "now" of the main loop's code (media and the network thread keep their own clocks).
// Real time by default; tests switch to manual time, which only moves when the scheduler
// advances it.
class Clock {
public:
    // Seconds since 1970 (UTC), with fractions.
    static double now();
    static QDateTime currentDateTime();

    static bool isManual();
    // Switches to manual time starting at `epochSeconds` (real time again with setReal()).
    static void setManual(double epochSeconds);
    static void setReal();
    // Manual time only: sets "now". Used by Scheduler::advance.
    static void setNow(double epochSeconds);
};

} // namespace core
