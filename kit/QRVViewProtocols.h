#pragma once
#include <QObject>
#include <QVariant>

namespace ui {
class View;
}

// A view or cell filled from one data object.
class QRVUpdateProtocol {
public:
    virtual ~QRVUpdateProtocol() = default;
    virtual void update(const QVariant &data) = 0;
};

// How a kit view reports a user action to its owner: an integer code that the receiver defines
// and an optional data object. Kit views send it without asking, so it is required here.
class QRVViewActionProtocol {
public:
    virtual ~QRVViewActionProtocol() = default;
    virtual void viewDidAction(ui::View *view, qint64 code, const QVariant &data) = 0;
};

// The row of a table: section and row; (-1, -1) when the cell is not in a table.
struct QRVIndexPath {
    qint64 section = -1;
    qint64 row = -1;
    bool isValid() const { return section >= 0 && row >= 0; }
    bool operator==(const QRVIndexPath &) const = default;
};

// What a table's delegate adopts to hear its kit cells. Both operations are optional: each is its
// own interface below, and a cell's report is dropped when the delegate does not implement it.
class QRVTableViewDelegate {
public:
    virtual ~QRVTableViewDelegate() = default;
};

// Optional: a column inside a row was tapped (rows that hold a column view).
class QRVTableViewColumnDelegate : public virtual QRVTableViewDelegate {
public:
    virtual void tableViewRowAtIndexPathDidSelectColumnAtIndex(ui::View *tableView, const QRVIndexPath &indexPath,
                                                               qint64 column) = 0;
};

// Optional: a row reported an action code with optional data.
class QRVTableViewActionDelegate : public virtual QRVTableViewDelegate {
public:
    virtual void tableViewRowAtIndexPathDidAction(ui::View *tableView, const QRVIndexPath &indexPath, qint64 code,
                                                  const QVariant &data) = 0;
};

// The table side of a kit cell: the table view answers which row a cell shows and who its
// delegate is. A table view class implements it beside its view class.
class QRVTableViewContext {
public:
    virtual ~QRVTableViewContext() = default;
    // The row the cell shows, or an invalid path when the cell is not one of the table's.
    virtual QRVIndexPath indexPathForCell(const ui::View *cell) const = 0;
    // The table's delegate object (not owned), or null.
    virtual QObject *tableViewDelegate() const = 0;
};
