#pragma once
#include "platform/ui/Hud.h"

#include <functional>

namespace ui {
class AlertView;
class ViewController;
} // namespace ui

// The progress and tip overlay of every screen, and hiding the keyboard. Each controller has at
// most one overlay, made on first use: in the window when the controller's view is in one, else
// over the view itself. It is reused until removeProgressHUD and goes with its controller.
namespace QRVUIViewControllerCategory {

// Overlay modes: a spinner with a text, or the text alone.
enum ProgressMode : qint64 { kProgressLoader = ui::Hud::Indeterminate, kProgressText = ui::Hud::Text };
constexpr double kTipsDuration = 1.0;

ui::Hud *getProgressHUD(const ui::ViewController *vc);
// Replaces the controller's overlay (null forgets it; the previous one is not deleted).
void setProgressHUD(ui::ViewController *vc, ui::Hud *hud);
void showProgress(ui::ViewController *vc, qint64 mode, const QString &msg);
void showLoader(ui::ViewController *vc, const QString &msg);
// A text tip hidden after 1.0 s.
void showTips(ui::ViewController *vc, const QString &msg);
// A text tip hidden after `delay` seconds; a later show does not cancel that hide.
void showTipsAfterDelay(ui::ViewController *vc, const QString &msg, double delay);
// Hides the overlay; it stays attached for reuse.
void hiddenProgress(ui::ViewController *vc);
// Takes the overlay out of its container and forgets it; the next show makes a new one.
void removeProgressHUD(ui::ViewController *vc);
// Ends editing anywhere in the key window (the keyboard goes away).
void hideKeyboard(ui::ViewController *vc = nullptr);
// A hook for the token-expiry policy of the app frame; nothing here.
void tokenExpired(ui::ViewController *vc);

} // namespace QRVUIViewControllerCategory

// An alert whose chosen button is delivered to a callback by index.
namespace Block {
// With a callback: it replaces whatever callback the alert had and receives the pressed index;
// without one the alert's callback is left as it is. The alert is shown in every case.
void showWithCompleteBlock(ui::AlertView *alert, std::function<void(qint64 buttonIndex)> completeBlock);
} // namespace Block
