#include "kit/QRVTableViewCell.h"

#include "kit/QRVBaseView.h"

QRVTableViewCell::QRVTableViewCell(const QString &reuseIdentifier, ui::View *superview)
    : ui::View(superview), m_reuseIdentifier(reuseIdentifier)
{
    m_contentView = new ui::View(bounds(), this);
}

void QRVTableViewCell::setSelected(bool selected, bool) { m_selected = selected; }

ui::View *QRVTableViewCell::getTableView() const
{
    ui::View *parent = superview();
    if (!parent)
        return nullptr;
    if (dynamic_cast<QRVTableViewContext *>(parent))
        return parent;
    return parent->superview();
}

QRVTableViewCell::Row QRVTableViewCell::row() const
{
    Row r;
    r.table = getTableView();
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

void QRVTableViewCell::layoutSubviews()
{
    ui::View::layoutSubviews();
    if (m_contentView)
        m_contentView->setFrame(bounds());
}

QString QRVTableViewNibOwnerCell::nibOwnerName() const { return QString::fromLatin1(metaObject()->className()); }

void QRVTableViewNibOwnerCell::awakeFromNib()
{
    QRVTableViewCell::awakeFromNib();
    if (m_nibView)
        return; // loaded once
    ui::View *view = QRVOwnerNib::load(nibOwnerName(), this);
    if (!view) {
        qWarning("QRVTableViewNibOwnerCell: no layout named %s", qPrintable(nibOwnerName()));
        return;
    }
    m_nibView = view;
    contentView()->insertSubview(view, 0);
}

void QRVTableViewNibOwnerCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    if (m_nibView)
        m_nibView->setFrame(bounds());
}
