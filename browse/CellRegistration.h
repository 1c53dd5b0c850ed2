#pragma once
#include "kit/QRVTableViewCell.h"
#include "platform/ui/TableView.h"

namespace browse {

// Registers a kit cell class for the identifier on a table: each new row is a T, set up once.
template <typename T>
void registerCell(ui::TableView *table, const QString &identifier)
{
    table->registerClass([]() -> ui::TableViewCell * {
        auto *cell = new T;
        cell->awakeFromNib();
        return cell;
    }, identifier);
}

} // namespace browse
