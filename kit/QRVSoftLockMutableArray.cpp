/*
 * Each change and walk of the weak listener list runs under one recursive lock, with the work
 * itself done by QRVWeakMutableArray.
 */
#include "kit/QRVSoftLockMutableArray.h"

#include <QMutexLocker>

QRVSoftLockMutableArray::QRVSoftLockMutableArray() = default;

QRVSoftLockMutableArray::~QRVSoftLockMutableArray() = default;

void QRVSoftLockMutableArray::addObject(QObject *object)
{
    QMutexLocker locker(&m_lock);
    QRVWeakMutableArray::addObject(object);
}

void QRVSoftLockMutableArray::addSingletonObject(QObject *object)
{
    QMutexLocker locker(&m_lock);
    QRVWeakMutableArray::addSingletonObject(object);
}

void QRVSoftLockMutableArray::removeObject(QObject *object)
{
    QMutexLocker locker(&m_lock);
    QRVWeakMutableArray::removeObject(object);
}

void QRVSoftLockMutableArray::removeObjectAtIndex(qsizetype index)
{
    QMutexLocker locker(&m_lock);
    QRVWeakMutableArray::removeObjectAtIndex(index);
}

// Goes through enumerateObjectsWithOptions with options 0, so the lock is taken in one place;
// being recursive, it lets a callback add or remove on the same thread without deadlock.
void QRVSoftLockMutableArray::enumerateObjectsUsingBlock(const QRVEnumerationBlock &block)
{
    enumerateObjectsWithOptions(0, block);
}

void QRVSoftLockMutableArray::enumerateObjectsWithOptions(unsigned options, const QRVEnumerationBlock &block)
{
    QMutexLocker locker(&m_lock);
    QRVWeakMutableArray::enumerateObjectsWithOptions(options, block);
}
