/*
 * Keeps analytics settings in file-level globals. startWithAppkey records key, policy and channel
 * and marks the start; the setters change single fields whether or not started; settings returns a
 * copy, and reset restores the defaults and clears the start.
 */
#include "platform/sdk/Analytics.h"

namespace sdk {
namespace {
bool g_started = false;
Analytics::Settings g_settings;
} // namespace

void Analytics::startWithAppkey(const QString &appKey, int reportPolicy, const QString &channelId)
{
    g_settings.appKey = appKey;
    g_settings.reportPolicy = reportPolicy;
    g_settings.channelId = channelId;
    g_started = true;
}

void Analytics::setAppVersion(const QString &version) { g_settings.appVersion = version; }
void Analytics::setLogEnabled(bool enabled) { g_settings.logEnabled = enabled; }
void Analytics::setCrashReportEnabled(bool enabled) { g_settings.crashReportEnabled = enabled; }
bool Analytics::isStarted() { return g_started; }
Analytics::Settings Analytics::settings() { return g_settings; }

void Analytics::reset()
{
    g_started = false;
    g_settings = Settings();
}

} // namespace sdk
