// Kit cells inside a real ui::TableView: dequeued and reused by the table, and their row actions
// and column taps offered to the table's delegate with the row they show now.
#include "kit/QRVHScrollView.h"
#include "kit/QRVTableViewCell.h"
#include "platform/ui/TableView.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

const QString kRow = QStringLiteral("KitRow");
const QString kStrip = QStringLiteral("KitStrip");
const QString kColumn = QStringLiteral("KitColumn");

// A row with a button-like area that reports action 65541 with the row's own data.
class KitRow : public QRVTableViewCell {
    Q_OBJECT
public:
    KitRow() : QRVTableViewCell(kRow)
    {
        button = new ui::View(QRectF(10, 5, 100, 30), contentView());
        button->addTapGesture([this] { didSelectRowAction(65541, m_data); });
    }
    void update(const QVariant &data) override { m_data = data; }
    ui::View *button;

private:
    QVariant m_data;
};

class KitColumn : public QRVHScrollViewCell {
    Q_OBJECT
public:
    KitColumn() { setFrame(QRectF(0, 0, 90, 60)); }
};

// A row of four columns.
class KitStrip : public QRVTableViewHScrollCell {
    Q_OBJECT
public:
    KitStrip() : QRVTableViewHScrollCell(kStrip) { hScrollView()->registerClass<KitColumn>(kColumn); }
    qint64 numberColumnCountHScrollView(QRVHScrollView *) override { return 4; }
    double hScrollViewWidthForColumnAtIndex(QRVHScrollView *, qint64) override { return 90; }
    QRVHScrollViewCell *hScrollViewCellForColumnAtIndex(QRVHScrollView *hs, qint64) override
    {
        return hs->dequeueReusableCellWithIdentifier(kColumn);
    }
};

// The screen side: rows 0..n-1 of kit cells (row 1 is the column strip), and, when `answers`,
// the kit's two row operations.
class Screen : public QObject,
               public ui::TableViewDataSource,
               public ui::TableViewDelegate,
               public QRVTableViewActionDelegate,
               public QRVTableViewColumnDelegate {
public:
    int rows = 40;
    QStringList events;
    ui::View *lastTable = nullptr;

    int tableViewNumberOfRowsInSection(ui::TableView *, int) override { return rows; }
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip) override
    {
        ui::TableViewCell *cell = table->dequeueReusableCellWithIdentifier(ip.row == 1 ? kStrip : kRow, ip);
        if (auto *kit = dynamic_cast<QRVUpdateProtocol *>(cell))
            kit->update(QStringLiteral("room-%1").arg(ip.row));
        return cell;
    }
    void tableViewRowAtIndexPathDidAction(ui::View *table, const QRVIndexPath &p, qint64 code, const QVariant &data) override
    {
        lastTable = table;
        events << QStringLiteral("action %1.%2 %3 %4").arg(p.section).arg(p.row).arg(code).arg(data.toString());
    }
    void tableViewRowAtIndexPathDidSelectColumnAtIndex(ui::View *table, const QRVIndexPath &p, qint64 column) override
    {
        lastTable = table;
        events << QStringLiteral("column %1.%2 %3").arg(p.section).arg(p.row).arg(column);
    }
};

// The same rows for a delegate that answers neither kit operation.
class SilentScreen : public QObject, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    Screen rows;
    int tableViewNumberOfRowsInSection(ui::TableView *t, int s) override { return rows.tableViewNumberOfRowsInSection(t, s); }
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *t, const ui::IndexPath &ip) override
    {
        return rows.tableViewCellForRowAtIndexPath(t, ip);
    }
};

TEST(UiKitTableCell, ActionsOfKitCellsInATableReachItsDelegateWithTheirCurrentRow)
{
    Screen screen;
    ui::TableView table(QRectF(0, 0, 375, 440), ui::TableViewStyle::Plain);
    table.registerClass<KitRow>(kRow);
    table.registerClass<KitStrip>(kStrip);
    table.setDataSource(&screen);
    table.setDelegate(&screen);
    table.reloadData();

    auto *row3 = qobject_cast<KitRow *>(table.cellForRowAtIndexPath({0, 3}));
    ASSERT_NE(row3, nullptr);
    EXPECT_EQ(row3->getTableView(), &table);
    row3->button->sendTap();
    EXPECT_EQ(screen.events, QStringList({"action 0.3 65541 room-3"}));
    EXPECT_EQ(screen.lastTable, &table);

    // A column tapped in the strip row reaches the delegate as that row's column.
    auto *strip = qobject_cast<KitStrip *>(table.cellForRowAtIndexPath({0, 1}));
    ASSERT_NE(strip, nullptr);
    strip->hScrollView()->touchesBegan(QPointF(90 * 2 + 5, 20));
    strip->hScrollView()->touchesEnded(QPointF(90 * 2 + 5, 20));
    EXPECT_EQ(screen.events.value(1), QStringLiteral("column 0.1 2"));

    // Scrolled on, the same cell object shows another row and reports that row.
    QPointer<KitRow> reused = row3;
    table.setContentOffset(QPointF(0, 44 * 20));
    ASSERT_TRUE(reused);
    const ui::IndexPath now = table.indexPathForCell(reused);
    ASSERT_TRUE(now.row >= 20) << now.row;
    reused->button->sendTap();
    EXPECT_EQ(screen.events.value(2), QStringLiteral("action 0.%1 65541 room-%1").arg(now.row));
}

TEST(UiKitTableCell, ADelegateThatAnswersNeitherOperationHearsNothing)
{
    SilentScreen silent;
    ui::TableView table(QRectF(0, 0, 375, 440), ui::TableViewStyle::Plain);
    table.registerClass<KitRow>(kRow);
    table.registerClass<KitStrip>(kStrip);
    table.setDataSource(&silent);
    table.setDelegate(&silent);
    table.reloadData();
    auto *row = qobject_cast<KitRow *>(table.cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(row, nullptr);
    row->button->sendTap(); // dropped, nothing breaks
    row->didSelectRowColumn(1);
    EXPECT_TRUE(silent.rows.events.isEmpty());

    // Once the table's delegate is gone the cells have nobody to tell.
    {
        Screen gone;
        table.setDelegate(&gone);
    }
    row->button->sendTap();
}

} // namespace

#include "KitTableCellTest.moc"
