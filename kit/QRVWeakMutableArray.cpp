/*
 * A list of weak QObject references, each entry a shared wrapper. A walk copies the list but
 * shares the wrappers, so it still sees clears made during the walk. Add and remove set m_count to
 * the list size after each change. Walks skip wrappers that read null, whether they were cleared
 * by removal or by the object's destruction.
 */
#include "kit/QRVWeakMutableArray.h"

#include <QDebug>

QRVWeakMutableArray::QRVWeakMutableArray() = default;

QRVWeakMutableArray::~QRVWeakMutableArray() = default;

void QRVWeakMutableArray::addObject(QObject *object)
{
    if (!object)
        return;
    // Each add makes a new wrapper, so an object added twice has two entries.
    _objs.append(std::make_shared<QRVWeakReferenceWrapper>(object));
    m_count = _objs.size();
}

void QRVWeakMutableArray::addSingletonObject(QObject *object)
{
    if (!object)
        return;
    for (const Entry &entry : std::as_const(_objs)) {
        // Matching is by identity through get(), so an entry whose object was destroyed never
        // matches.
        if (entry->get() == object)
            return;
    }
    addObject(object);
}

void QRVWeakMutableArray::removeObject(QObject *object)
{
    if (!object)
        return;
    for (qsizetype i = 0; i < _objs.size(); ++i) {
        // The search runs from the oldest entry and stops at the first match.
        if (_objs.at(i)->get() == object) {
            removeEntryAt(i);
            return;
        }
    }
}

void QRVWeakMutableArray::removeObjectAtIndex(qsizetype index)
{
    if (index < 0 || index >= _objs.size()) {
        qWarning() << "QRVWeakMutableArray: no entry at index" << index << "of" << _objs.size();
        return;
    }
    removeEntryAt(index);
}

void QRVWeakMutableArray::removeEntryAt(qsizetype index)
{
    // Cleared first, so a walk in progress over its own copy of the entries skips it.
    _objs.at(index)->set(nullptr);
    _objs.removeAt(index);
    m_count = _objs.size();
}

void QRVWeakMutableArray::enumerateObjectsUsingBlock(const QRVEnumerationBlock &block)
{
    enumerateObjectsWithOptions(0, block);
}

void QRVWeakMutableArray::enumerateObjectsWithOptions(unsigned options, const QRVEnumerationBlock &block)
{
    if (!block)
        return;
    // Listeners may join or leave the list while they are told something.
    const QList<Entry> entries = _objs;
    const bool reverse = options & QRVEnumeration::Reverse;
    bool stop = false;
    // The index given to the block is the entry's position in the copy, counted from the oldest.
    // With three entries, a reverse walk passes 2, 1, 0.
    for (qsizetype n = 0; n < entries.size() && !stop; ++n) {
        const qsizetype index = reverse ? entries.size() - 1 - n : n;
        if (QObject *object = entries.at(index)->get())
            block(object, index, &stop);
    }
}
