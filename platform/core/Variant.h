#pragma once
#include <QObject>
#include <QSharedPointer>
#include <QVariant>

namespace core {

// The platform's generic object is a QVariant. A QObject model travels in it as
// QSharedPointer<QObject>, so it can be read back as its own class or any base class.
template <typename T>
QVariant wrap(const QSharedPointer<T> &object)
{
    if constexpr (std::is_base_of_v<QObject, T>)
        return QVariant::fromValue(object.template staticCast<QObject>());
    else
        return QVariant::fromValue(object);
}

// The object in `v` as T, or null when it holds something else.
template <typename T>
QSharedPointer<T> unwrap(const QVariant &v)
{
    if constexpr (std::is_base_of_v<QObject, T>) {
        if (v.metaType() == QMetaType::fromType<QSharedPointer<QObject>>())
            return qSharedPointerDynamicCast<T>(v.value<QSharedPointer<QObject>>());
        return {};
    } else {
        if (v.metaType() == QMetaType::fromType<QSharedPointer<T>>())
            return v.value<QSharedPointer<T>>();
        return {};
    }
}

} // namespace core
