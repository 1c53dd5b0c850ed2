#pragma once
#include <QString>
#include <QVariantMap>

// Small helpers the endpoint groups fill their parameter maps with.
namespace api {

// A text parameter: a missing (null) text goes out as "", never as a crash or a dropped key.
inline QString text(const QString &value) { return value.isNull() ? QStringLiteral("") : value; }

inline void setText(QVariantMap &p, const QString &key, const QString &value) { p.insert(key, text(value)); }
inline void setInteger(QVariantMap &p, const QString &key, qint64 value) { p.insert(key, value); }
// An optional text: set only when the caller gave one (not null).
inline void setGiven(QVariantMap &p, const QString &key, const QString &value)
{
    if (!value.isNull())
        p.insert(key, value);
}

} // namespace api
