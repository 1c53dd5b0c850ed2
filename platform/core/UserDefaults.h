#pragma once
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

namespace core {

// The standard user defaults: an INI file in the app's config folder.
class UserDefaults {
public:
    static UserDefaults &standard();

    QVariant value(const QString &key) const;
    QString string(const QString &key) const;
    QStringList stringList(const QString &key) const;
    bool boolValue(const QString &key) const;
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    void synchronize();
    QString fileName() const;

    // Tests: start again from an empty file at the current config folder.
    void resetForTests();

private:
    UserDefaults();
    std::unique_ptr<QSettings> m_settings;
};

} // namespace core
