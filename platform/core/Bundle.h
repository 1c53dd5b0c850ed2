#pragma once
#include <QString>
#include <QStringList>

namespace core {

// The app's compiled-in information and configuration table: identifiers, version, hosts and every
// built-in key or secret of the outside services (never literals in the code that uses them).
// Any value can be overridden for a run: `--config key=value` or `--api-host HOST[:PORT]` on the
// command line, or the environment variable VELMORA_<key> (key as written, e.g. VELMORA_apiHost).
class Bundle {
public:
    static QString value(const QString &key);
    static bool contains(const QString &key);
    static void set(const QString &key, const QString &value);
    // Drops every override (tests).
    static void resetOverrides();

    static QString bundleIdentifier(); // "CFBundleIdentifier"
    static QString shortVersion();     // "CFBundleShortVersionString"
    static QString executableName();
    static QString apiHost();          // host[:port] of every API endpoint
    static QString webHost();          // host of the service's own web pages

    // Reads overrides from the environment, then the command line; returns the arguments it did
    // not consume.
    static QStringList applyOverrides(const QStringList &arguments);
};

} // namespace core
