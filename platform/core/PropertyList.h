#pragma once
#include <QString>
#include <QVariant>
#include <optional>

namespace core {

// Property-list files (XML) through libplist. Values map as: text <-> QString, integer <-> qint64,
// real <-> double, boolean <-> bool, data <-> QByteArray, date <-> QDateTime, array <-> QVariantList,
// dictionary <-> QVariantMap. Reading is bounded (16 MB, 256 levels of nesting, the work of its
// entity decoding) and refuses a NUL byte, the binary form and integers or dates libplist would
// wrap, so no input reaches libplist's aborting, unbounded or quadratic paths.
class PropertyList {
public:
    // The dictionary in `path`; nullopt with a reason when the file is missing, unreadable,
    // corrupt or its root is not a dictionary. Only a regular file of at most 1 MiB is read
    // (StoredFile). A file that exists but cannot be read is moved aside (see moveAside), so it
    // cannot fail every later start; one the user may not read (its mode) stays, said once in the
    // log. Readers and writers of one file take turns ("<path>.lock", QLockFile). While it is
    // parsed a marker "<path>.read-started" names the file; a reader that died on it (a crash in
    // the parser, a kill) leaves the marker, and a file two reads died on is moved aside unread.
    // Whatever else stands at the lock's or the marker's name is cleared first, so nothing there
    // holds the read. The file itself never moves while it is read.
    // `denied`, when given, tells whether the file stays unread because the user may not read it
    // for now.
    static std::optional<QVariantMap> readDictionary(const QString &path, QString *error = nullptr,
                                                     bool *denied = nullptr);
    // Renames `path` to "<path>.unreadable" (or "-2", "-3"... beside older ones) with a log line; the new name,
    // or an empty text when it could not move (a resource, a read-only folder).
    static QString moveAside(const QString &path, const QString &reason);
    // Writes atomically and checked (AtomicFile), in turn with readers: false with the reason,
    // the old file kept, when any write or the flush failed.
    static bool writeDictionary(const QString &path, const QVariantMap &dict, QString *error = nullptr);

    static QByteArray toXml(const QVariant &value);
    static std::optional<QVariant> fromData(const QByteArray &data, QString *error = nullptr);

private:
    // Moves `current` (the file, or its reading name) to "<path>.unreadable".
    static QString moveAsideFrom(const QString &current, const QString &path, const QString &reason);
};

} // namespace core
