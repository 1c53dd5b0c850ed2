#pragma once
#include <QString>
#include <QVariant>
#include <optional>

namespace core {

// Property-list files (XML) through libplist. Values map as: text <-> QString, integer <-> qint64,
// real <-> double, boolean <-> bool, data <-> QByteArray, date <-> QDateTime, array <-> QVariantList,
// dictionary <-> QVariantMap. Reading is bounded (16 MB, 256 levels of nesting) and refuses a NUL
// byte and the binary form, so no input reaches libplist's aborting or unbounded paths.
class PropertyList {
public:
    // The dictionary in `path`; nullopt with a reason when the file is missing, unreadable,
    // corrupt or its root is not a dictionary. A file that exists but cannot be read is moved
    // aside (see moveAside), so it cannot fail every later start. While it is parsed the file is
    // renamed "<path>.reading" and put back only when it was read, so a reader that died on it
    // (a crash inside the parser) finds it under that name next time and moves it aside unread.
    static std::optional<QVariantMap> readDictionary(const QString &path, QString *error = nullptr);
    // Renames `path` to "<path>.unreadable" (replacing an older one) with a log line; the new name,
    // or an empty text when it could not move (a resource, a read-only folder).
    static QString moveAside(const QString &path, const QString &reason);
    // Writes atomically and checked (AtomicFile): false with the reason, the old file kept, when
    // any write or the flush failed.
    static bool writeDictionary(const QString &path, const QVariantMap &dict, QString *error = nullptr);

    static QByteArray toXml(const QVariant &value);
    static std::optional<QVariant> fromData(const QByteArray &data, QString *error = nullptr);

private:
    // Moves `current` (the file, or its reading name) to "<path>.unreadable".
    static QString moveAsideFrom(const QString &current, const QString &path, const QString &reason);
};

} // namespace core
