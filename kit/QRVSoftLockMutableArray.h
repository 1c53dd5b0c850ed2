#pragma once
#include "kit/QRVWeakMutableArray.h"

#include <QRecursiveMutex>

// The listener list with a lock of its own: every change and every walk (the callbacks included)
// runs under a recursive lock, so another thread's change waits for a walk to end while a
// listener may still change the list from inside its callback. count() reads without the lock.
class QRVSoftLockMutableArray : public QRVWeakMutableArray {
public:
    QRVSoftLockMutableArray();
    ~QRVSoftLockMutableArray() override;

    void addObject(QObject *object) override;
    void addSingletonObject(QObject *object) override;
    void removeObject(QObject *object) override;
    void removeObjectAtIndex(qsizetype index) override;
    void enumerateObjectsUsingBlock(const QRVEnumerationBlock &block) override;
    void enumerateObjectsWithOptions(unsigned options, const QRVEnumerationBlock &block) override;

private:
    QRecursiveMutex m_lock;
};
