#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace core {

// Reads a file the client stored (a profile, the settings, a cache index). Whatever stands at the
// path, the read neither blocks nor runs away: only a regular file is read (a FIFO, a device or a
// symlink to one is refused without waiting for a writer), opened without blocking, and read up
// to its cap. Qt resources (":/...") are read as they are.
class StoredFile {
public:
    enum class Status { Read, Missing, NotRegular, TooLarge, Unreadable };
    struct Result {
        Status status = Status::Unreadable;
        QByteArray bytes;
        QString error; // empty when read
        bool ok() const { return status == Status::Read; }
    };

    static Result read(const QString &path, qint64 maxBytes);
    // What stands at `path`, told apart as read() does: Read for a regular file (its content is
    // not read), Missing, NotRegular.
    static Status kind(const QString &path);
    // The same, with TooLarge for a regular file over `maxBytes`: for a file another reader opens.
    static Status check(const QString &path, qint64 maxBytes);
};

} // namespace core
