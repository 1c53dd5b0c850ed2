#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace core {

// Replaces a file's content all at once: the bytes go to a temporary file beside it, which is
// renamed over the old one only after every write and the flush succeeded. QSaveFile alone is not
// enough: a short write that sits in its buffer fails only at the flush, and its commit() still
// renames the truncated file into place (a full disk then costs the old content).
class AtomicFile {
public:
    // True when `path` now holds exactly `bytes`; otherwise false, the old file untouched and the
    // reason in `error`. `permissions` applies to the new file when given.
    static bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                      QFileDevice::Permissions permissions = {});
};

} // namespace core
