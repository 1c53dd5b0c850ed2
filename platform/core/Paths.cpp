/*
 * Each folder comes from Qt's writable standard location, or from a velmora folder under the
 * temporary directory when Qt gives none. It is created with its parents on every call.
 */
#include "platform/core/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace core {
namespace {
QString ensure(QStandardPaths::StandardLocation where)
{
    QString path = QStandardPaths::writableLocation(where);
    if (path.isEmpty())
        path = QDir::tempPath() + QStringLiteral("/velmora");
    QDir().mkpath(path);
    return path;
}
} // namespace

QString Paths::documents() { return ensure(QStandardPaths::AppDataLocation); }
QString Paths::caches() { return ensure(QStandardPaths::CacheLocation); }
QString Paths::config() { return ensure(QStandardPaths::AppConfigLocation); }

} // namespace core
