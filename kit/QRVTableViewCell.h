#pragma once
#include "kit/QRVViewProtocols.h"
#include "platform/ui/View.h"

#include <QPointer>

// The base of the application's table cells: a row view with a content view, filled by
// update(data), whose actions are offered to the table view's delegate and silently dropped when
// that delegate does not implement the operation (QRVTableViewActionDelegate,
// QRVTableViewColumnDelegate).
class QRVTableViewCell : public ui::View, public QRVUpdateProtocol {
    Q_OBJECT
public:
    explicit QRVTableViewCell(const QString &reuseIdentifier = {}, ui::View *superview = nullptr);

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    // The subviews of the row go here; it follows the cell's bounds.
    ui::View *contentView() const { return m_contentView; }

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);

    // The table that holds the cell: the superview when it is a table view, else the superview's
    // superview (tables may keep their cells inside a wrapper view).
    ui::View *getTableView() const;

    // Offered to the table's delegate when it implements the operation; otherwise nothing.
    void didSelectRowColumn(qint64 column);
    void didSelectRowAction(qint64 code, const QVariant &data = {});

    // Empty hooks for subclasses.
    void update(const QVariant &data) override;
    virtual void awakeFromNib() {}

    void layoutSubviews() override;

private:
    // The table, its delegate and this cell's row, when the cell is in a table.
    struct Row {
        ui::View *table = nullptr;
        QObject *delegate = nullptr;
        QRVIndexPath indexPath;
    };
    Row row() const;

    QString m_reuseIdentifier;
    ui::View *m_contentView = nullptr;
    bool m_selected = false;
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
