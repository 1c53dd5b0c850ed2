#pragma once
#include "kit/QRVViewProtocols.h"
#include "platform/ui/TableView.h"

#include <QPointer>

// The base of the application's table cells: a table row (ui::TableViewCell, so a ui::TableView
// can hold, reuse and select it) filled by update(data), whose actions are offered to the table
// view's delegate and silently dropped when that delegate does not implement the operation
// (QRVTableViewActionDelegate, QRVTableViewColumnDelegate).
class QRVTableViewCell : public ui::TableViewCell, public QRVUpdateProtocol {
    Q_OBJECT
public:
    // With a superview the cell is added to it (cells outside a ui::TableView, such as rows of a
    // view that answers QRVTableViewContext).
    explicit QRVTableViewCell(const QString &reuseIdentifier = {}, ui::View *superview = nullptr);

    // The table that holds the cell: the superview when it is a table view, else the superview's
    // superview (tables may keep their cells inside a wrapper view).
    ui::View *getTableView() const;

    // Offered to the table's delegate when it implements the operation; otherwise nothing.
    void didSelectRowColumn(qint64 column);
    void didSelectRowAction(qint64 code, const QVariant &data = {});

    // Empty hooks for subclasses.
    void update(const QVariant &data) override;
    virtual void awakeFromNib() {}

private:
    // The table, its delegate and this cell's row, when the cell is in a table.
    struct Row {
        ui::View *table = nullptr;
        QObject *delegate = nullptr;
        QRVIndexPath indexPath;
    };
    Row row() const;
};

// A table cell whose content comes from the owner layout named nibOwnerName(): awakeFromNib
// loads it with the cell as owner, keeps it as nibView and puts it at the bottom of the content
// view; the layout keeps it at the cell's bounds.
class QRVTableViewNibOwnerCell : public QRVTableViewCell {
    Q_OBJECT
public:
    using QRVTableViewCell::QRVTableViewCell;

    ui::View *nibView() const { return m_nibView; }
    virtual QString nibOwnerName() const;
    void awakeFromNib() override;
    void layoutSubviews() override;

private:
    QPointer<ui::View> m_nibView;
};
