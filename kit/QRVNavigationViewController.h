#pragma once
#include "platform/ui/NavigationController.h"

#include <functional>

// Pushing storyboard scenes by identifier from any navigation controller.
namespace QRVNavigationControllerCategory {
// The scene of that identifier from the controller's own storyboard, pushed; answers it, or null
// for an unknown identifier (nothing is pushed).
ui::ViewController *pushViewControllerWithIdentifier(ui::NavigationController *nav, const QString &identifier,
                                                     bool animated);
// The same, calling `completion` (when given) with the new controller before it is pushed, so
// the caller can configure it.
ui::ViewController *pushViewControllerWithIdentifier(ui::NavigationController *nav, const QString &identifier,
                                                     const std::function<void(ui::ViewController *)> &completion,
                                                     bool animated);
} // namespace QRVNavigationControllerCategory

// The application's navigation controller: pushes storyboard scenes by identifier.
class QRVNavigationViewController : public ui::NavigationController {
    Q_OBJECT
public:
    using ui::NavigationController::NavigationController;

    ui::ViewController *pushViewControllerWithIdentifier(const QString &identifier, bool animated);
    ui::ViewController *pushViewControllerWithIdentifier(const QString &identifier,
                                                         const std::function<void(ui::ViewController *)> &completion,
                                                         bool animated);
};
