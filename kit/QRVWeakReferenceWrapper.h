#pragma once
#include <QObject>
#include <QPointer>

// A reference to an object that does not keep it alive; it reads as null once the object is
// destroyed, so a stale listener is never reached through it.
class QRVWeakReferenceWrapper {
public:
    explicit QRVWeakReferenceWrapper(QObject *object = nullptr) : m_softReference(object) {}

    QObject *get() const { return m_softReference.data(); }
    void set(QObject *object) { m_softReference = object; }

private:
    QPointer<QObject> m_softReference;
};
