/*
 * Finds a kit cell's table, that table's delegate and the cell's row, and passes column taps and
 * action codes on to the delegate. row() is the one lookup both report methods use. It takes its
 * answer from a ui::TableView, or else from a view that implements QRVTableViewContext. When the
 * delegate lacks the matching optional interface, the cast fails and the report goes nowhere. The
 * nib owner cell loads its layout once, in awakeFromNib, and resizes it to its bounds on every
 * layout pass.
 */
#include "kit/QRVTableViewCell.h"

#include "kit/QRVBaseView.h"

namespace {

bool isTable(const ui::View *view)
{
    // A view counts as a table when it is a platform table view or implements the kit's context
    // interface.
    return qobject_cast<const ui::TableView *>(view) || dynamic_cast<const QRVTableViewContext *>(view);
}

} // namespace

QRVTableViewCell::QRVTableViewCell(const QString &reuseIdentifier, ui::View *superview)
    : ui::TableViewCell(reuseIdentifier)
{
    if (superview)
        superview->addSubview(this);
}

ui::View *QRVTableViewCell::getTableView() const
{
    ui::View *parent = superview();
    if (!parent)
        return nullptr;
    if (isTable(parent))
        return parent;
    // The result may be null or a view that is neither kind of table; row() then leaves the
    // delegate null and the path at (-1, -1).
    return parent->superview();
}

QRVTableViewCell::Row QRVTableViewCell::row() const
{
    Row r;
    r.table = getTableView();
    if (auto *table = qobject_cast<ui::TableView *>(r.table)) {
        // The table's delegate is a QObject that may also answer the kit's row operations.
        r.delegate = const_cast<QObject *>(table->tableDelegate().object());
        const ui::IndexPath ip = table->indexPathForCell(this);
        // A negative section or row from the table is not copied, so the path stays the default
        // invalid (-1, -1).
        if (ip.section >= 0 && ip.row >= 0)
            r.indexPath = QRVIndexPath{ip.section, ip.row};
        return r;
    }
    // A cell outside any table (or in a view that is not one) has nobody to tell.
    auto *context = dynamic_cast<QRVTableViewContext *>(r.table);
    if (!context)
        return r;
    r.delegate = context->tableViewDelegate();
    r.indexPath = context->indexPathForCell(this);
    return r;
}

void QRVTableViewCell::didSelectRowColumn(qint64 column)
{
    const Row r = row();
    if (auto *d = dynamic_cast<QRVTableViewColumnDelegate *>(r.delegate))
        d->tableViewRowAtIndexPathDidSelectColumnAtIndex(r.table, r.indexPath, column);
}

void QRVTableViewCell::didSelectRowAction(qint64 code, const QVariant &data)
{
    const Row r = row();
    if (auto *d = dynamic_cast<QRVTableViewActionDelegate *>(r.delegate))
        d->tableViewRowAtIndexPathDidAction(r.table, r.indexPath, code, data);
}

void QRVTableViewCell::update(const QVariant &) {}

QString QRVTableViewNibOwnerCell::nibOwnerName() const { return QString::fromLatin1(metaObject()->className()); }

void QRVTableViewNibOwnerCell::awakeFromNib()
{
    QRVTableViewCell::awakeFromNib();
    // A second awakeFromNib keeps the first layout instead of stacking a new copy under it.
    if (m_nibView)
        return; // loaded once
    ui::View *view = QRVOwnerNib::load(nibOwnerName(), this);
    if (!view) {
        qWarning("QRVTableViewNibOwnerCell: no layout named %s", qPrintable(nibOwnerName()));
        return;
    }
    m_nibView = view;
    // Index 0 puts the layout beneath any views the cell added itself.
    contentView()->insertSubview(view, 0);
}

void QRVTableViewNibOwnerCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    if (m_nibView)
        m_nibView->setFrame(bounds());
}
