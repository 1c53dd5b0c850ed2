#pragma once
#include "kit/QRVWeakReferenceWrapper.h"

#include <QList>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

// Options of an enumeration; Reverse walks from the newest entry to the oldest.
namespace QRVEnumeration {
enum Option : unsigned {
    Concurrent = 1u << 0, // accepted; the walk runs in order on the calling thread
    Reverse = 1u << 1,
};
}

// Called once per live entry with the object, the entry's position from the oldest, and a flag
// that ends the walk when set.
using QRVEnumerationBlock = std::function<void(QObject *object, qsizetype index, bool *stop)>;

// An ordered list of listeners that does not keep them alive, oldest first. The same object may
// stand in several entries. A listener destroyed without leaving the list keeps its entry (it
// still counts) but is skipped by every walk. A walk runs over the entries present when it
// starts: an entry removed during the walk is not reached, one added is reached next time.
class QRVWeakMutableArray {
public:
    QRVWeakMutableArray();
    virtual ~QRVWeakMutableArray();
    QRVWeakMutableArray(const QRVWeakMutableArray &) = delete;
    QRVWeakMutableArray &operator=(const QRVWeakMutableArray &) = delete;

    // Entries, including those whose objects no longer exist. Safe to read from any thread.
    qsizetype count() const { return m_count.load(); }

    // Null objects are ignored.
    virtual void addObject(QObject *object);
    // Appends only when no entry holds the object (identity).
    virtual void addSingletonObject(QObject *object);
    // Removes the oldest entry holding the object; later ones stay.
    virtual void removeObject(QObject *object);
    // An index at or past count() is ignored.
    virtual void removeObjectAtIndex(qsizetype index);
    virtual void enumerateObjectsUsingBlock(const QRVEnumerationBlock &block);
    virtual void enumerateObjectsWithOptions(unsigned options, const QRVEnumerationBlock &block);

protected:
    using Entry = std::shared_ptr<QRVWeakReferenceWrapper>;
    QList<Entry> _objs;

private:
    void removeEntryAt(qsizetype index);
    std::atomic<qsizetype> m_count{0};
};
