#pragma once
#include <QObject>
#include <QPointer>

namespace core {

// A non-owning reference to a delegate, data source or listener: the interface pointer beside a
// QPointer to the object that implements it. Reads as null once that object is destroyed.
template <typename P>
class Weak {
public:
    Weak() = default;
    Weak(std::nullptr_t) {}
    // `object` is the QObject that implements `iface` (usually the same object).
    Weak(P *iface, const QObject *object) : m_iface(iface), m_object(object), m_set(iface != nullptr) {}
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<QObject, T> &&
                                                      std::is_convertible_v<T *, P *>>>
    Weak(T *object) : Weak(static_cast<P *>(object), static_cast<const QObject *>(object))
    {
    }

    P *get() const { return (m_set && !m_object.isNull()) ? m_iface : nullptr; }
    P *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    const QObject *object() const { return get() ? m_object.data() : nullptr; }
    bool operator==(const Weak &o) const { return get() == o.get(); }
    bool is(const P *p) const { return p && get() == p; }
    void reset() { *this = Weak(); }

    // The delegate answers an optional method when it implements interface O.
    template <typename O>
    O *as() const { return dynamic_cast<O *>(get()); }

private:
    P *m_iface = nullptr;
    QPointer<const QObject> m_object;
    bool m_set = false;
};

} // namespace core
