#pragma once
#include <QString>

namespace sdk {

// The crash reporter stand-in: once started, a fatal signal (segmentation fault, bus error,
// abort, illegal instruction, floating-point trap) writes a report with the signal and the
// backtrace to a file in the app's data folder, then lets the default action end the process.
// It sends nothing anywhere.
class CrashReporter {
public:
    // Installs the handlers; the report folder is made now, as a handler must not allocate.
    // Starting again only refreshes the key and the folder.
    static void start(const QString &appKey);
    static bool isStarted();
    static QString appKey();
    // "<documents>/crashes"; reports are named "crash-<unix seconds>-<pid>.txt".
    static QString reportFolder();
    // Removes the handlers (tests).
    static void stop();
};

} // namespace sdk
