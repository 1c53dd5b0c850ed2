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
    // Denied: the user may not read it for now (its mode, its folder's). Not corrupt: it stays
    // where it is, and a later start tries again.
    enum class Status { Read, Missing, NotRegular, TooLarge, Unreadable, Denied };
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

    // Makes `path` fit for a file the client writes there itself (a lock, a read marker, a cache
    // entry): anything else standing there (a FIFO, a device, a link, a folder, a file it may not
    // open or one over `maxBytes`) goes, with a log line: a folder is moved aside, the rest
    // removed. Looks without following links or opening anything that could block. True when the
    // name is free or holds a regular file the client can use.
    static bool clearUnusable(const QString &path, qint64 maxBytes);
    // Renames `current` to "<path>.unreadable", or to "<path>.unreadable-2", "-3"... when earlier
    // ones are there (never over one). The new name, or an empty text when it could not move.
    static QString moveAside(const QString &current, const QString &path);
    // Once per path in a run: whether the user has not yet been told that `path` cannot be read.
    static bool firstTellingOf(const QString &path);
};

} // namespace core
