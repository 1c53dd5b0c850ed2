/*
 * Implements the base view's delegate forwarding, loading layouts by name, and the cell registry.
 * Plain layouts come from ui::Nib, and owner layouts come from a process-wide table that is
 * checked before it. The registry maps each identifier to either a layout name or a factory.
 */
#include "kit/QRVBaseView.h"

#include <QDebug>

QRVBaseView::QRVBaseView(ui::View *superview) : ui::View(superview) {}

QRVBaseView::QRVBaseView(const QRectF &frame, ui::View *superview) : ui::View(frame, superview) {}

void QRVBaseView::didAction(qint64 code, const QVariant &data)
{
    if (QRVViewActionProtocol *d = m_delegate.get())
        d->viewDidAction(this, code, data);
}

void QRVBaseView::update(const QVariant &) {}

QRVViewCell::QRVViewCell(ui::View *superview) : QRVBaseView(superview) {}

QRVViewCell::QRVViewCell(const QString &reuseIdentifier, ui::View *superview)
    : QRVBaseView(superview), m_restorationIdentifier(reuseIdentifier)
{
}

ui::View *QRVNibView::loadFromNib(const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    return ui::Nib::loadFromNib(name);
}

namespace {
// A function-local static is built on first use, so registrations made from static initializers in
// other translation units find it ready.
QHash<QString, QRVOwnerNib::Layout> &ownerNibs()
{
    static QHash<QString, QRVOwnerNib::Layout> table;
    return table;
}
} // namespace

void QRVOwnerNib::registerNib(const QString &name, Layout layout)
{
    // Empty names and empty functions are ignored; a second registration under the same name
    // replaces the first.
    if (!name.isEmpty() && layout)
        ownerNibs().insert(name, std::move(layout));
}

bool QRVOwnerNib::contains(const QString &name) { return ownerNibs().contains(name) || ui::Nib::contains(name); }

ui::View *QRVOwnerNib::load(const QString &name, QObject *owner)
{
    if (name.isEmpty())
        return nullptr;
    // An owner layout wins over a plain layout of the same name, and only an owner layout receives
    // the owner.
    auto it = ownerNibs().constFind(name);
    if (it != ownerNibs().constEnd())
        return (*it)(owner);
    return ui::Nib::loadFromNib(name);
}

QString QRVNibOwnerView::nibOwnerName() const { return QString::fromLatin1(metaObject()->className()); }

void QRVNibOwnerView::awakeFromNib()
{
    if (m_contentView)
        return; // loaded once
    ui::View *content = QRVOwnerNib::load(nibOwnerName(), this);
    if (!content) {
        qWarning("QRVNibOwnerView: no layout named %s", qPrintable(nibOwnerName()));
        return;
    }
    m_contentView = content;
    // Index 0 puts the content below any subviews a subclass adds; the view then adopts the
    // content's frame as its own.
    insertSubview(content, 0);
    setFrame(content->frame());
}

void QRVNibOwnerView::layoutSubviews()
{
    ui::View::layoutSubviews();
    if (m_contentView)
        m_contentView->setFrame(bounds());
}

void QRVCellRegistry::registerNib(const ui::Nib &nib, const QString &identifier)
{
    if (identifier.isEmpty() || nib.name().isEmpty())
        return;
    // Registering an identifier again replaces its entry, so the last nib or class wins.
    m_entries.insert(identifier, Entry{nib.name(), {}});
}

void QRVCellRegistry::registerClass(std::function<ui::View *()> factory, const QString &identifier)
{
    if (identifier.isEmpty() || !factory)
        return;
    m_entries.insert(identifier, Entry{{}, std::move(factory)});
}

ui::View *QRVCellRegistry::make(const QString &identifier) const
{
    auto it = m_entries.constFind(identifier);
    // An unregistered identifier falls back to a layout of that name, which gives null for an
    // empty or unknown name.
    if (it == m_entries.constEnd())
        return QRVNibView::loadFromNib(identifier);
    // A factory is preferred; an entry from registerNib has an empty one and loads its layout name
    // instead.
    if (it->make)
        return it->make();
    return ui::Nib::loadFromNib(it->nib);
}
