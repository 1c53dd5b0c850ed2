/*
 * Gives each view controller at most one progress overlay. The overlay is held by a named
 * HudHolder child, so it can be found again and is deleted with the controller. showProgress makes
 * the overlay on first use, in the view's window or else in the view. The tip, hide and remove
 * helpers all reach it through getProgressHUD. The file also ends editing app-wide and attaches an
 * index callback to an alert.
 */
#include "kit/QRVUIViewControllerCategory.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QPointer>

namespace {

const QString kHolderName = QStringLiteral("QRVProgressHUD");

// The controller's overlay, kept by a child object of the controller: the overlay lives in its
// container's hierarchy, and goes when the controller goes.
class HudHolder : public QObject {
public:
    explicit HudHolder(QObject *parent) : QObject(parent) { setObjectName(kHolderName); }
    // The QPointer reads null once the overlay has been deleted elsewhere, so the holder deletes
    // only a live overlay.
    ~HudHolder() override { delete hud.data(); }
    QPointer<ui::Hud> hud;
};

HudHolder *holder(const ui::ViewController *vc)
{
    // Only direct children are searched, so a holder that belongs to a child controller is not
    // taken for this one's.
    return vc ? vc->findChild<HudHolder *>(kHolderName, Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

namespace QRVUIViewControllerCategory {

ui::Hud *getProgressHUD(const ui::ViewController *vc)
{
    HudHolder *h = holder(vc);
    return h ? h->hud.data() : nullptr;
}

void setProgressHUD(ui::ViewController *vc, ui::Hud *hud)
{
    if (!vc)
        return;
    HudHolder *h = holder(vc);
    if (!h) {
        // No holder is created just to store null. An existing holder is kept, and only its
        // pointer is cleared.
        if (!hud)
            return;
        h = new HudHolder(vc);
    }
    h->hud = hud;
}

void showProgress(ui::ViewController *vc, qint64 mode, const QString &msg)
{
    if (!vc)
        return;
    ui::Hud *hud = getProgressHUD(vc);
    if (!hud) {
        ui::View *view = vc->view();
        // The window is preferred, so the overlay sits over the window; the view itself is used
        // only when it has no window.
        ui::View *container = view ? static_cast<ui::View *>(view->window()) : nullptr;
        if (!container)
            container = view;
        if (!container)
            return;
        hud = new ui::Hud(container); // hidden, top-most
        setProgressHUD(vc, hud);
    }
    // Any mode other than kProgressText shows the spinner.
    hud->setMode(mode == kProgressText ? ui::Hud::Text : ui::Hud::Indeterminate);
    hud->setLabelText(msg);
    hud->show(true);
}

void showLoader(ui::ViewController *vc, const QString &msg) { showProgress(vc, kProgressLoader, msg); }

void showTips(ui::ViewController *vc, const QString &msg) { showTipsAfterDelay(vc, msg, kTipsDuration); }

void showTipsAfterDelay(ui::ViewController *vc, const QString &msg, double delay)
{
    showProgress(vc, kProgressText, msg);
    // The delayed hide goes to the overlay that was just shown. A null controller skips both the
    // show and the hide.
    if (ui::Hud *hud = getProgressHUD(vc))
        hud->hide(true, delay);
}

void hiddenProgress(ui::ViewController *vc)
{
    if (ui::Hud *hud = getProgressHUD(vc))
        hud->hide(true);
}

void removeProgressHUD(ui::ViewController *vc)
{
    ui::Hud *hud = getProgressHUD(vc);
    // The overlay is forgotten before it is deleted, so getProgressHUD cannot hand out the deleted
    // object.
    setProgressHUD(vc, nullptr);
    delete hud;
}

void hideKeyboard(ui::ViewController *) { ui::Application::shared().endEditing(); }

void tokenExpired(ui::ViewController *) {}

} // namespace QRVUIViewControllerCategory

void Block::showWithCompleteBlock(ui::AlertView *alert, std::function<void(qint64)> completeBlock)
{
    if (!alert)
        return;
    if (completeBlock)
        alert->setClicked([completeBlock = std::move(completeBlock)](int index) { completeBlock(index); });
    alert->show();
}
