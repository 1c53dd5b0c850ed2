#pragma once
#include "app/models/AppError.h"

#include <QSharedPointer>
#include <functional>

namespace ui {
class TableView;
class TableViewController;
class ViewController;
} // namespace ui
class LiveRoomInfoModel;

// A controller that answers the hook run after the signed-in-elsewhere alert (empty everywhere).
class TokenExpiredHook {
public:
    virtual ~TokenExpiredHook() = default;
    virtual void tokenExpired() = 0;
};

// The one way every screen reports a failed request, and the navigation-bar logo.
namespace UIViewControllerCategory {

// -2: the relogin alert; 0, 1005, 1007, 1008: the error's own text as a 2.0 s tip; any other
// code: "网络异常".
void showError(ui::ViewController *vc, const AppError &error);
// The tip that showError shows for `error`; null for -2, which asks instead of telling.
QString errorTipsText(const AppError &error);
// Empty hook; controllers that adopt TokenExpiredHook answer it.
void tokenExpired(ui::ViewController *vc);
// The logo image (tag 1000) as the left bar item.
void navBarLogo(ui::ViewController *vc);
void navBarLogoHidden(ui::ViewController *vc);

} // namespace UIViewControllerCategory

// Opening scenes of the main storyboard by identifier, the login screen and a live room.
namespace UIViewControllerActionCategory {

using Block = std::function<void(ui::ViewController *)>;

// Instantiates the scene (from the navigation controller's storyboard, or the controller's own),
// hands it to `block`, wraps it in an AppNavigationController when asked and presents it. An
// unknown identifier opens nothing and is logged. Answers the new controller or null.
ui::ViewController *presentViewControllerWithIdentifier(ui::ViewController *vc, const QString &identifier,
                                                        bool isNavigation, const Block &block = {});
ui::ViewController *presentViewControllerWithIdentifier(ui::ViewController *vc, const QString &identifier,
                                                        const Block &block);
// Pushes the scene on the controller's navigation controller (nothing without one).
ui::ViewController *pushViewControllerWithIdentifier(ui::ViewController *vc, const QString &identifier,
                                                     const Block &block = {});
ui::ViewController *pushViewControllerWithIdentifierAnimated(ui::ViewController *vc, const QString &identifier,
                                                             bool animated, const Block &block = {});
// The scene "LoginViewController" in an AppNavigationController; the callback is not used.
void presentLoginViewController(ui::ViewController *vc, const std::function<void()> &block = {});
// Opens the room of `model` through the room's entry; null opens nothing.
void presentLiveRoomViewController(ui::ViewController *vc, const QSharedPointer<LiveRoomInfoModel> &model);

} // namespace UIViewControllerActionCategory

// What every table screen of the app does when it loads: the grouped background and a clear,
// empty footer when it has none. And the results table of a screen's search display: a table a
// screen shows over its own while a search runs (none until the screen sets one).
namespace UITableViewControllerCategory {
void viewDidLoad(ui::TableViewController *vc);

// Not owned; reads null once that table is gone.
void setSearchResultsTableView(ui::TableViewController *vc, ui::TableView *results);
ui::TableView *searchResultsTableView(const ui::TableViewController *vc);
// Whether `tableView` is the screen's results table (never for null).
bool isSearchResultsTableView(const ui::TableViewController *vc, const ui::TableView *tableView);
// The results table gets the look of viewDidLoad: grouped background, clear empty footer.
void searchResultsTableViewStyle(ui::TableViewController *vc);
} // namespace UITableViewControllerCategory
