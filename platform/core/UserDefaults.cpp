#include "platform/core/UserDefaults.h"
#include "platform/core/Paths.h"

#include <QFile>

namespace core {

UserDefaults &UserDefaults::standard()
{
    static UserDefaults instance;
    return instance;
}

UserDefaults::UserDefaults()
{
    m_settings = std::make_unique<QSettings>(Paths::config() + QStringLiteral("/defaults.ini"),
                                             QSettings::IniFormat);
}

QVariant UserDefaults::value(const QString &key) const { return m_settings->value(key); }
QString UserDefaults::string(const QString &key) const { return m_settings->value(key).toString(); }
QStringList UserDefaults::stringList(const QString &key) const
{
    return m_settings->value(key).toStringList();
}
bool UserDefaults::boolValue(const QString &key) const { return m_settings->value(key).toBool(); }
bool UserDefaults::contains(const QString &key) const { return m_settings->contains(key); }
void UserDefaults::setValue(const QString &key, const QVariant &value) { m_settings->setValue(key, value); }
void UserDefaults::remove(const QString &key) { m_settings->remove(key); }
void UserDefaults::synchronize() { m_settings->sync(); }
QString UserDefaults::fileName() const { return m_settings->fileName(); }

void UserDefaults::resetForTests()
{
    m_settings.reset();
    const QString file = Paths::config() + QStringLiteral("/defaults.ini");
    QFile::remove(file);
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace core
