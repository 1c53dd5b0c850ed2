#pragma once
#include <QString>

namespace sdk {

// The usage-analytics reporter stand-in: it keeps the settings it was started with and sends
// nothing anywhere.
class Analytics {
public:
    struct Settings {
        QString appKey;
        int reportPolicy = 0;
        QString channelId;
        QString appVersion;
        bool logEnabled = true;
        bool crashReportEnabled = true;
    };

    static void startWithAppkey(const QString &appKey, int reportPolicy, const QString &channelId);
    static void setAppVersion(const QString &version);
    static void setLogEnabled(bool enabled);
    static void setCrashReportEnabled(bool enabled);

    static bool isStarted();
    static Settings settings();
    // Forgets the start (tests).
    static void reset();
};

} // namespace sdk
