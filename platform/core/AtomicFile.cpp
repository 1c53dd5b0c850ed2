#include "platform/core/AtomicFile.h"

#include <QSaveFile>

namespace core {

bool AtomicFile::write(const QString &path, const QByteArray &bytes, QString *error, QFileDevice::Permissions permissions)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    };
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return fail(f.errorString());
    if (permissions)
        f.setPermissions(permissions);
    if (f.write(bytes) != bytes.size())
        return fail(f.errorString());
    // The buffer holds the tail of the content until here; a full disk shows up now or never.
    if (!f.flush() || f.error() != QFileDevice::NoError)
        return fail(f.errorString());
    if (!f.commit())
        return fail(f.errorString());
    return true;
}

} // namespace core
