/*
 * Pushes storyboard scenes by identifier through free functions that accept any
 * ui::NavigationController, and QRVNavigationViewController's members forward to those functions.
 */
#include "kit/QRVNavigationViewController.h"

ui::ViewController *QRVNavigationControllerCategory::pushViewControllerWithIdentifier(ui::NavigationController *nav,
                                                                                    const QString &identifier,
                                                                                    bool animated)
{
    // This form passes an empty completion.
    return pushViewControllerWithIdentifier(nav, identifier, {}, animated);
}

ui::ViewController *QRVNavigationControllerCategory::pushViewControllerWithIdentifier(
    ui::NavigationController *nav, const QString &identifier,
    const std::function<void(ui::ViewController *)> &completion, bool animated)
{
    // A null controller pushes nothing, and the answer is null.
    if (!nav)
        return nullptr;
    // The qualified call always runs ui::NavigationController's own version, never an override.
    return nav->ui::NavigationController::pushViewControllerWithIdentifier(identifier, animated, completion);
}

ui::ViewController *QRVNavigationViewController::pushViewControllerWithIdentifier(const QString &identifier,
                                                                                bool animated)
{
    // Both members pass this controller to the free functions.
    return QRVNavigationControllerCategory::pushViewControllerWithIdentifier(this, identifier, animated);
}

ui::ViewController *QRVNavigationViewController::pushViewControllerWithIdentifier(
    const QString &identifier, const std::function<void(ui::ViewController *)> &completion, bool animated)
{
    return QRVNavigationControllerCategory::pushViewControllerWithIdentifier(this, identifier, completion, animated);
}
