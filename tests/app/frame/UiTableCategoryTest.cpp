// The table screens' category: the look every table screen gets when it loads, and the results
// table of a screen's search display.
#include "app/frame/UIViewControllerCategory.h"

#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

namespace {

TEST(UiTableCategory, SearchResultsTableIsTheOneTheScreenSetAndGetsTheScreensLook)
{
    ui::TableViewController screen;
    UITableViewControllerCategory::viewDidLoad(&screen);
    EXPECT_EQ(screen.tableView()->backgroundColor(), ui::TableView::groupedBackgroundColor());
    ASSERT_TRUE(screen.tableView()->tableFooterView());

    // No search display yet: no results table, and no table is one.
    EXPECT_FALSE(UITableViewControllerCategory::searchResultsTableView(&screen));
    EXPECT_FALSE(UITableViewControllerCategory::isSearchResultsTableView(&screen, screen.tableView()));
    EXPECT_FALSE(UITableViewControllerCategory::isSearchResultsTableView(&screen, nullptr));
    UITableViewControllerCategory::searchResultsTableViewStyle(&screen); // nothing to style

    auto *results = new ui::TableView(QRectF(0, 0, 375, 600), ui::TableViewStyle::Plain, screen.view());
    auto *ownFooter = new ui::View(QRectF(0, 0, 375, 40));
    UITableViewControllerCategory::setSearchResultsTableView(&screen, results);
    EXPECT_EQ(UITableViewControllerCategory::searchResultsTableView(&screen), results);
    EXPECT_TRUE(UITableViewControllerCategory::isSearchResultsTableView(&screen, results));
    EXPECT_FALSE(UITableViewControllerCategory::isSearchResultsTableView(&screen, screen.tableView()));

    UITableViewControllerCategory::searchResultsTableViewStyle(&screen);
    EXPECT_EQ(results->backgroundColor(), ui::TableView::groupedBackgroundColor());
    ASSERT_TRUE(results->tableFooterView());
    EXPECT_EQ(results->tableFooterView()->frame().size(), QSizeF(0, 0));
    // A footer of its own stays.
    results->setTableFooterView(ownFooter);
    UITableViewControllerCategory::searchResultsTableViewStyle(&screen);
    EXPECT_EQ(results->tableFooterView(), ownFooter);

    // The screen does not keep a results table alive, and forgets one that is gone.
    delete results;
    EXPECT_FALSE(UITableViewControllerCategory::searchResultsTableView(&screen));
    UITableViewControllerCategory::searchResultsTableViewStyle(&screen);
}

} // namespace
