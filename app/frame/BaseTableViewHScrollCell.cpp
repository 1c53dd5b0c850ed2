/*
 * Keeps the list a row was last given and reloads its columns only when a different list arrives.
 * Each column's cell comes from the identifier hook and the list entry at its index.
 */
#include "app/frame/BaseTableViewHScrollCell.h"

void BaseTableViewHScrollCell::update(const QVariant &data)
{
    const QVariantList list = data.toList();
    // m_hasDatas makes the first update reload even when that first list is empty and so equals
    // the default m_datas.
    if (m_hasDatas && list == m_datas)
        return;
    m_datas = list;
    m_hasDatas = true;
    QRVTableViewCell::update(data);
    hScrollView()->reloadData();
}

QString BaseTableViewHScrollCell::hScrollViewCellIdentifierForColumnAtIndex(QRVHScrollView *, qint64) { return {}; }

// The count is fixed at 2 whatever the list's length; a column past the list's end gets an invalid
// QVariant.
qint64 BaseTableViewHScrollCell::numberColumnCountHScrollView(QRVHScrollView *) { return 2; }

QRVHScrollViewCell *BaseTableViewHScrollCell::hScrollViewCellForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column)
{
    const QString identifier = hScrollViewCellIdentifierForColumnAtIndex(hScrollView, column);
    if (identifier.isEmpty())
        return nullptr;
    QRVHScrollViewCell *cell = hScrollView->dequeueReusableCellWithIdentifier(identifier);
    if (cell)
        cell->update(m_datas.value(column));
    return cell;
}

void BaseTableViewHScrollCell::hScrollViewDidSelectColumnAtIndex(QRVHScrollView *, qint64 column)
{
    didSelectRowColumn(column);
}
