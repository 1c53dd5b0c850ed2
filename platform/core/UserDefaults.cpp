#include "platform/core/UserDefaults.h"
#include "platform/core/Paths.h"
#include "platform/core/StoredFile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

namespace core {

namespace {

// Far above what the settings hold (a few hundred keys, a few lists of recent searches), and small
// enough that reading or rewriting a file of either size takes the window a few milliseconds.
constexpr qint64 kMaxDefaultsBytes = 256 * 1024;
constexpr int kMaxDefaultsKeys = 2048;
// QSettings' parse costs by the line; a file of more lines than keys and their groups can need
// is refused before it parses.
constexpr qsizetype kMaxDefaultsLines = 2 * kMaxDefaultsKeys;

qsizetype linesIn(const QByteArray &bytes) { return bytes.count('\n') + bytes.count('\r'); }

QString defaultFile() { return Paths::config() + QStringLiteral("/defaults.ini"); }

// Whether a value read back from the INI file is the one written: the format keeps no types for
// numbers and texts, a list may come back as its only text, and dates carry their own type.
bool sameStored(const QVariant &written, const QVariant &read)
{
    switch (written.typeId()) {
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return written.toStringList() == read.toStringList();
    case QMetaType::QDateTime:
        return written.toDateTime() == read.toDateTime();
    default:
        return written.toString() == read.toString();
    }
}

} // namespace

UserDefaults &UserDefaults::standard()
{
    static UserDefaults instance;
    return instance;
}

UserDefaults::UserDefaults() : m_file(defaultFile()) { load(); }

void UserDefaults::load()
{
    m_values.clear();
    // QSettings opens the file by name and would wait on a FIFO or read a device for ever: the
    // bytes are read as a stored file, and QSettings parses a private copy of them.
    m_denied = false;
    StoredFile::Result stored = StoredFile::read(m_file, kMaxDefaultsBytes);
    if (stored.ok() && linesIn(stored.bytes) > kMaxDefaultsLines) {
        stored.status = StoredFile::Status::TooLarge;
        stored.error = QStringLiteral("%1: more than %2 lines").arg(m_file).arg(kMaxDefaultsLines);
    }
    if (!stored.ok()) {
        if (stored.status == StoredFile::Status::Missing)
            return;
        if (stored.status == StoredFile::Status::Denied) {
            // Not corrupt: kept as it is for a start that may read it, and not replaced meanwhile.
            m_denied = true;
            if (StoredFile::firstTellingOf(m_file))
                qWarning().noquote() << "user defaults: cannot be read for now:" << stored.error
                                     << "(left in place; changes are not stored until it can be read)";
            return;
        }
        moveAside(stored.error);
        return;
    }
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("defaults.ini"));
    QFile out(copy);
    const bool copied = scratch.isValid() && out.open(QIODevice::WriteOnly) &&
                        out.write(stored.bytes) == stored.bytes.size() && out.flush();
    out.close();
    // With no room for the copy the file itself is parsed: it was a regular file a moment ago.
    // Only read: a QSettings with no change of its own never writes the file.
    const QSettings settings(copied ? copy : m_file, QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    if (keys.size() > kMaxDefaultsKeys) {
        // No change could be stored over it: it goes aside, as one too large.
        moveAside(QStringLiteral("%1: more than %2 keys").arg(m_file).arg(kMaxDefaultsKeys));
        return;
    }
    for (const QString &key : keys)
        m_values.insert(key, settings.value(key));
}

void UserDefaults::moveAside(const QString &why)
{
    // Kept for a look, and out of the way of the next change, which would replace it.
    const QString aside = StoredFile::moveAside(m_file, m_file);
    qWarning().noquote() << "user defaults: not read:" << why << (aside.isEmpty() ? QString() : "(moved to " + aside + ")");
}

QVariant UserDefaults::value(const QString &key) const { return m_values.value(key); }
QString UserDefaults::string(const QString &key) const { return value(key).toString(); }
QStringList UserDefaults::stringList(const QString &key) const { return value(key).toStringList(); }
bool UserDefaults::boolValue(const QString &key) const { return value(key).toBool(); }
bool UserDefaults::contains(const QString &key) const { return m_values.contains(key); }

bool UserDefaults::setValue(const QString &key, const QVariant &value, QString *error)
{
    QVariantMap next = m_values;
    next.insert(key, value);
    if (!store(next, error))
        return false;
    m_values = std::move(next);
    return true;
}

bool UserDefaults::remove(const QString &key, QString *error)
{
    if (!m_values.contains(key))
        return true;
    QVariantMap next = m_values;
    next.remove(key);
    if (!store(next, error))
        return false;
    m_values = std::move(next);
    return true;
}

bool UserDefaults::synchronize(QString *error) { return store(m_values, error); }

bool UserDefaults::store(const QVariantMap &values, QString *error)
{
    // QSettings reports success for a file the full disk cut short, and keeps its own idea of the
    // file's content in a cache by name. So the new file is written under one fresh name, renamed
    // to a second one no QSettings has seen, read back from disk under it, and only then renamed
    // over the old file.
    if (m_denied) {
        if (error)
            *error = QStringLiteral("cannot write %1: it cannot be read, and is kept as it is").arg(m_file);
        return false;
    }
    if (values.size() > kMaxDefaultsKeys) {
        const QString text = QStringLiteral("cannot write %1: more than %2 keys").arg(m_file).arg(kMaxDefaultsKeys);
        qWarning().noquote() << "user defaults:" << text;
        if (error)
            *error = text;
        return false;
    }
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString written = m_file + QStringLiteral(".new-") + tag;
    const QString check = m_file + QStringLiteral(".check-") + tag;
    auto fail = [&](const QString &why) {
        QFile::remove(written);
        QFile::remove(check);
        const QString text = QStringLiteral("cannot write %1: %2").arg(m_file, why);
        qWarning().noquote() << "user defaults:" << text;
        if (error)
            *error = text;
        return false;
    };
    {
        QSettings out(written, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            out.setValue(it.key(), it.value());
        out.sync();
        if (out.status() != QSettings::NoError)
            return fail(QStringLiteral("the write failed"));
    }
    if (!values.isEmpty() && !QFile::exists(written))
        return fail(QStringLiteral("nothing was written"));
    // The next start reads no more than this.
    if (QFileInfo(written).size() > kMaxDefaultsBytes)
        return fail(QStringLiteral("larger than %1 bytes").arg(kMaxDefaultsBytes));
    if (QFile::exists(written) && !QFile::rename(written, check))
        return fail(QStringLiteral("cannot rename the new file"));
    {
        const QSettings back(check, QSettings::IniFormat);
        const QStringList keys = back.allKeys();
        if (keys.size() != values.size())
            return fail(QStringLiteral("the new file came back incomplete"));
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (!back.contains(it.key()) || !sameStored(it.value(), back.value(it.key())))
                return fail(QStringLiteral("the new file came back different"));
        }
    }
    if (values.isEmpty() && !QFile::exists(check)) {
        // Nothing to keep: an empty file stands for no values.
        QFile::remove(m_file);
        return true;
    }
    // rename() does not replace on every platform Qt runs on; here it does, atomically.
    if (std::rename(QFile::encodeName(check).constData(), QFile::encodeName(m_file).constData()) != 0)
        return fail(QStringLiteral("cannot put the new file in place"));
    return true;
}

void UserDefaults::resetForTests(const QString &file)
{
    m_file = file.isEmpty() ? defaultFile() : file;
    QFile::remove(m_file);
    load();
}

void UserDefaults::reloadForTests(const QString &file)
{
    m_file = file;
    load();
}

} // namespace core
