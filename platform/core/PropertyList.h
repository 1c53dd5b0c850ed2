#pragma once
#include <QString>
#include <QVariant>
#include <optional>

namespace core {

// Property-list files (XML) through libplist. Values map as: text <-> QString, integer <-> qint64,
// real <-> double, boolean <-> bool, data <-> QByteArray, date <-> QDateTime, array <-> QVariantList,
// dictionary <-> QVariantMap.
class PropertyList {
public:
    // The dictionary in `path`; nullopt with a reason when the file is missing, unreadable,
    // corrupt or its root is not a dictionary.
    static std::optional<QVariantMap> readDictionary(const QString &path, QString *error = nullptr);
    // Writes atomically (a temporary file renamed over the old one).
    static bool writeDictionary(const QString &path, const QVariantMap &dict, QString *error = nullptr);

    static QByteArray toXml(const QVariant &value);
    static std::optional<QVariant> fromData(const QByteArray &data, QString *error = nullptr);
};

} // namespace core
