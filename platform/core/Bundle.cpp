/*
 * Answers configuration lookups from two tables: a fixed built-in one and an override table that
 * set() and applyOverrides() fill. value() looks in the overrides first, so an override, even an
 * empty one, hides the built-in entry. Both tables are function-local statics, built on first use
 * and shared by the whole process without a lock.
 */
#include "platform/core/Bundle.h"

#include <QHash>
#include <QProcessEnvironment>

namespace core {
namespace {

// The compiled-in information table. Keys of the phone platform's info dictionary keep their names.
const QHash<QString, QString> &defaults()
{
    // Built once on the first call and never changed, so only overrides can alter what value()
    // returns.
    static const QHash<QString, QString> table = {
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.corvane.tidemarktv")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0")},
        {QStringLiteral("CFBundleExecutable"), QStringLiteral("velmora")},
        {QStringLiteral("apiHost"), QStringLiteral("api.velmora.tv")},
        {QStringLiteral("webHost"), QStringLiteral("www.velmora.tv")},
        {QStringLiteral("pbeSalt"), QStringLiteral("Tq7wZp3e")},
        {QStringLiteral("deviceProofPrefix"), QStringLiteral("TdmkLive")},
        {QStringLiteral("wechatAppId"), QStringLiteral("wx5e3a91c07d42b8f6")},
        {QStringLiteral("wechatAppSecret"), QStringLiteral("7c81f4702fee115e87748902ad1c224a")},
        {QStringLiteral("wechatApiHost"), QStringLiteral("https://api.weixin.qq.com")},
        {QStringLiteral("weiboAppKey"), QStringLiteral("574016283")},
        {QStringLiteral("weiboRedirectURI"), QStringLiteral("http://share.corvane.com/sina2/callback")},
        {QStringLiteral("weiboApiHost"), QStringLiteral("https://api.weibo.com")},
        {QStringLiteral("analyticsAppKey"), QStringLiteral("5f1332e95f2d0ecd07679d43")},
        {QStringLiteral("crashReporterAppKey"), QStringLiteral("7c6b689e9a4ce7f6")},
    };
    return table;
}

QHash<QString, QString> &overrides()
{
    // Starts empty; only set() adds to it and resetOverrides() clears it.
    static QHash<QString, QString> table;
    return table;
}

} // namespace

QString Bundle::value(const QString &key)
{
    auto it = overrides().constFind(key);
    if (it != overrides().constEnd())
        return *it;
    // A missing key yields an empty QString, which callers cannot tell from an empty value;
    // contains() can.
    return defaults().value(key);
}

bool Bundle::contains(const QString &key) { return overrides().contains(key) || defaults().contains(key); }

void Bundle::set(const QString &key, const QString &value) { overrides().insert(key, value); }

void Bundle::resetOverrides() { overrides().clear(); }

QString Bundle::bundleIdentifier() { return value(QStringLiteral("CFBundleIdentifier")); }
QString Bundle::shortVersion() { return value(QStringLiteral("CFBundleShortVersionString")); }
QString Bundle::executableName() { return value(QStringLiteral("CFBundleExecutable")); }
QString Bundle::apiHost() { return value(QStringLiteral("apiHost")); }
QString Bundle::webHost() { return value(QStringLiteral("webHost")); }

QStringList Bundle::applyOverrides(const QStringList &arguments)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString prefix = QStringLiteral("VELMORA_");
    // The environment is read before the arguments, so a command-line override of the same key
    // wins. The size check skips a variable named by the prefix alone, which would give an empty
    // key.
    for (const QString &name : env.keys()) {
        if (name.startsWith(prefix) && name.size() > prefix.size())
            set(name.mid(prefix.size()), env.value(name));
    }
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // A flag given as the last argument has no value, so it is not consumed and stays in the
        // returned list.
        if ((a == QLatin1String("--api-host") || a == QLatin1String("--config")) && i + 1 < arguments.size()) {
            const QString v = arguments.at(++i);
            if (a == QLatin1String("--api-host")) {
                set(QStringLiteral("apiHost"), v);
            } else {
                // Only the first '=' splits: "a=b=c" sets a to "b=c". A value without a key is
                // consumed but dropped.
                const int eq = v.indexOf(QLatin1Char('='));
                if (eq > 0)
                    set(v.left(eq), v.mid(eq + 1));
            }
            continue;
        }
        rest << a;
    }
    return rest;
}

} // namespace core
