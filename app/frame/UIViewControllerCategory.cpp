/*
 * Reports request errors, places the navigation-bar logo, opens storyboard scenes by identifier
 * and keeps track of a table screen's search-results table. showError either raises the relogin
 * alert or shows errorTipsText as a delayed tip. Present and push both resolve the scene through
 * instantiate, which falls back to the main storyboard. They run the caller's block on the new
 * controller before showing it and return that controller. The table helpers keep the results
 * table in a named child object of the screen and find it again by that name on each call.
 */
#include "app/frame/UIViewControllerCategory.h"

#include "app/frame/AppNavigationController.h"
#include "app/frame/BaseTexts.h"
#include "app/frame/RoomEntry.h"
#include "app/models/LiveModels.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Registry.h"
#include "platform/ui/TableView.h"

#include <QDebug>
#include <QPointer>

namespace UIViewControllerCategory {

void showError(ui::ViewController *vc, const AppError &error)
{
    // Signed-in-elsewhere is the one code that asks the user instead of telling; every other code
    // ends in a tip.
    if (error.code == AppErrorCodeSignedInElsewhere) {
        auto *alert = new ui::AlertView(QString(), frame::kSignedInElsewhereMessage, frame::kSignedInElsewhereCancel,
                                        {frame::kSignedInElsewhereRelogin});
        // The alert outlives this call, so the controller is held weakly. If the controller is
        // destroyed before a button is tapped, the pointer reads null and the login and hook steps
        // are skipped.
        QPointer<ui::ViewController> weak(vc);
        // Read now, so the callback compares against the cancel index without touching the alert
        // again.
        const qint64 cancelIndex = alert->cancelButtonIndex();
        Block::showWithCompleteBlock(alert, [weak, cancelIndex](qint64 index) {
            // Sign-in screen first, then the logout, then the hook; a controller gone by now
            // still has its user signed out.
            if (index != cancelIndex && weak)
                UIViewControllerActionCategory::presentLoginViewController(weak);
            // Runs for either button, so tapping cancel still signs the user out.
            CurrentUserHelper::shared().logout();
            if (weak)
                tokenExpired(weak);
        });
        return;
    }
    QRVUIViewControllerCategory::showTipsAfterDelay(vc, errorTipsText(error), frame::kErrorTipsDuration);
}

QString errorTipsText(const AppError &error)
{
    switch (error.code) {
    case AppErrorCodeSignedInElsewhere:
        return {};
    case AppErrorCodeFailure:
    case AppErrorCodeParseFailed:
    case AppErrorCodeValidation:
    case AppErrorCodeLoginMessage:
        // Never null: an error without a text still has a tip (an empty one).
        return error.message.isNull() ? QStringLiteral("") : error.message;
    // Any other code gets the generic network text whatever its message says, including
    // AppErrorCodeNotToken and any raw server status.
    default:
        return frame::kNetworkErrorText;
    }
}

void tokenExpired(ui::ViewController *vc)
{
    // Only controllers that also derive from TokenExpiredHook react. For any other controller the
    // cast yields null and nothing happens.
    if (auto *hook = dynamic_cast<TokenExpiredHook *>(vc))
        hook->tokenExpired();
}

void navBarLogo(ui::ViewController *vc)
{
    if (!vc)
        return;
    // The frame is fixed, and AspectFit keeps the image's proportions inside it.
    auto *logo = new ui::ImageView(QRectF(16, 31.5, 88.5, 19));
    logo->setImageNamed(frame::kLogoImage);
    logo->setContentMode(ui::ContentMode::AspectFit);
    // The tag lets other code find this logo view again.
    logo->setTag(frame::kNavBarLogoTag);
    vc->navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(logo));
}

void navBarLogoHidden(ui::ViewController *) {}

} // namespace UIViewControllerCategory

namespace UIViewControllerActionCategory {

namespace {

ui::ViewController *instantiate(ui::ViewController *source, const QString &identifier)
{
    // A controller without a storyboard name, or a null source, resolves against the main
    // storyboard.
    QString storyboard = source ? source->storyboardName() : QString();
    if (storyboard.isEmpty())
        storyboard = ui::Storyboard::kMain;
    ui::ViewController *vc = ui::Storyboard(storyboard).instantiate(identifier);
    // Second try: a scene missing from the controller's own storyboard is looked up in main. There
    // is no second try when main was already the first board.
    if (!vc && storyboard != ui::Storyboard::kMain)
        vc = ui::Storyboard(ui::Storyboard::kMain).instantiate(identifier);
    if (!vc)
        qWarning() << "no scene" << identifier << "in storyboard" << storyboard << "- nothing opened";
    return vc;
}

} // namespace

ui::ViewController *presentViewControllerWithIdentifier(ui::ViewController *vc, const QString &identifier,
                                                        bool isNavigation, const Block &block)
{
    if (!vc)
        return nullptr;
    // The navigation controller's storyboard is preferred over the screen's own when looking up
    // the scene.
    ui::ViewController *source = vc->navigationController();
    if (!source)
        source = vc;
    ui::ViewController *next = instantiate(source, identifier);
    if (!next)
        return nullptr;
    // The block runs before presentation so it can configure the controller. It sees the bare
    // controller, not the navigation wrapper.
    if (block)
        block(next);
    ui::ViewController *shown = next;
    if (isNavigation)
        shown = new AppNavigationController(next);
    vc->presentViewController(shown, true);
    // Returns the inner controller even when isNavigation wrapped it.
    return next;
}

ui::ViewController *presentViewControllerWithIdentifier(ui::ViewController *vc, const QString &identifier,
                                                        const Block &block)
{
    return presentViewControllerWithIdentifier(vc, identifier, false, block);
}

ui::ViewController *pushViewControllerWithIdentifierAnimated(ui::ViewController *vc, const QString &identifier,
                                                             bool animated, const Block &block)
{
    if (!vc)
        return nullptr;
    ui::NavigationController *nav = vc->navigationController();
    // Without a navigation controller, the scene is still resolved against vc's own storyboard.
    ui::ViewController *next = instantiate(nav ? static_cast<ui::ViewController *>(nav) : vc, identifier);
    if (!next)
        return nullptr;
    if (block)
        block(next);
    if (!nav) {
        // Nothing to push onto.
        delete next;
        return nullptr;
    }
    nav->pushViewController(next, animated);
    return next;
}

ui::ViewController *pushViewControllerWithIdentifier(ui::ViewController *vc, const QString &identifier,
                                                     const Block &block)
{
    return pushViewControllerWithIdentifierAnimated(vc, identifier, true, block);
}

void presentLoginViewController(ui::ViewController *vc, const std::function<void()> &)
{
    presentViewControllerWithIdentifier(vc, frame::kLoginScene, true);
}

void presentLiveRoomViewController(ui::ViewController *vc, const QSharedPointer<LiveRoomInfoModel> &model)
{
    if (!model)
        return;
    if (!ui::Storyboard(ui::Storyboard::kMain).contains(frame::kRoomScene))
        qWarning() << "no scene" << frame::kRoomScene << "registered yet - the room does not open";
    // The missing-scene warning only logs; the room entry is called either way, with the model's
    // roomId.
    RoomEntry::marlinRoomWithController(vc, model->roomId);
}

} // namespace UIViewControllerActionCategory

namespace UITableViewControllerCategory {

namespace {

// The object name that marks the search display among the screen's direct children; only direct
// children are searched.
const QString kSearchDisplayName = QStringLiteral("UITableViewControllerCategory.searchDisplay");

// The screen's search display, a child of the screen that points at its results table.
class SearchDisplay : public QObject {
public:
    using QObject::QObject;
    // A QPointer, so the table is not owned here and reads null once it is destroyed.
    QPointer<ui::TableView> results;
};

SearchDisplay *searchDisplay(const ui::TableViewController *vc)
{
    return vc ? dynamic_cast<SearchDisplay *>(vc->findChild<QObject *>(kSearchDisplayName, Qt::FindDirectChildrenOnly))
              : nullptr;
}

void styleTable(ui::TableView *table)
{
    if (!table)
        return;
    table->setBackgroundColor(ui::TableView::groupedBackgroundColor());
    // An existing footer is kept; only a table without one gets the zero-size clear footer.
    if (!table->tableFooterView()) {
        auto *footer = new ui::View(QRectF(0, 0, 0, 0));
        footer->setBackgroundColor(ui::Color::clear());
        table->setTableFooterView(footer);
    }
}

} // namespace

void viewDidLoad(ui::TableViewController *vc) { styleTable(vc ? vc->tableView() : nullptr); }

void setSearchResultsTableView(ui::TableViewController *vc, ui::TableView *results)
{
    if (!vc)
        return;
    SearchDisplay *display = searchDisplay(vc);
    if (!display) {
        // Created on the first set and parented to the screen, so it is destroyed with the screen;
        // later calls reuse it.
        display = new SearchDisplay(vc);
        display->setObjectName(kSearchDisplayName);
    }
    // Passing null clears the results table and keeps the display object.
    display->results = results;
}

ui::TableView *searchResultsTableView(const ui::TableViewController *vc)
{
    const SearchDisplay *display = searchDisplay(vc);
    return display ? display->results.data() : nullptr;
}

bool isSearchResultsTableView(const ui::TableViewController *vc, const ui::TableView *tableView)
{
    // The null check stops a null tableView from matching a screen whose results table is unset or
    // already gone.
    return tableView && tableView == searchResultsTableView(vc);
}

void searchResultsTableViewStyle(ui::TableViewController *vc) { styleTable(searchResultsTableView(vc)); }

} // namespace UITableViewControllerCategory
