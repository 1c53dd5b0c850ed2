#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace core {

// The standard user defaults: an INI file in the app's config folder (a regular file of at most
// 256 KiB, 4096 lines and 2048 keys; anything else there is moved aside to "<file>.unreadable",
// or "-2", "-3"... beside earlier ones), read once at start and kept in memory. A file the user
// may not read for now stays as it is: nothing is read, and changes are refused for the run. Every change is written at once, checked: the new file is written beside the
// old one, read back, and only then put in its place. A change that could not be stored (a full
// disk) answers false and leaves both the file and the values in memory as they were.
class UserDefaults {
public:
    static UserDefaults &standard();

    QVariant value(const QString &key) const;
    QString string(const QString &key) const;
    QStringList stringList(const QString &key) const;
    bool boolValue(const QString &key) const;
    bool contains(const QString &key) const;
    bool setValue(const QString &key, const QVariant &value, QString *error = nullptr);
    bool remove(const QString &key, QString *error = nullptr);
    // Writes the values again; false when that failed.
    bool synchronize(QString *error = nullptr);
    QString fileName() const { return m_file; }

    // Tests: start again from an empty file at the current config folder, or at `file`.
    void resetForTests(const QString &file = QString());
    // Tests: read `file` as it stands, as a new start would.
    void reloadForTests(const QString &file);

private:
    UserDefaults();
    void load();
    void moveAside(const QString &why);
    bool store(const QVariantMap &values, QString *error);

    QString m_file;
    QVariantMap m_values;
    // The file is there but may not be read for now: it is neither read nor replaced this run.
    bool m_denied = false;
};

} // namespace core
