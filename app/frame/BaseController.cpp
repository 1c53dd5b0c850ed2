/*
 * Gives a helper object its screen by asking a delegate held through a guarded pointer.
 */
#include "app/frame/BaseController.h"

BaseController::BaseController(QObject *delegate, QObject *parent) : QObject(parent), m_delegate(delegate) {}

BaseController *BaseController::controllerWithDelegate(QObject *delegate) { return new BaseController(delegate); }

ui::ViewController *BaseController::viewController()
{
    // A destroyed delegate, or one without BaseControllerDelegate, gives null.
    if (auto *d = dynamic_cast<BaseControllerDelegate *>(m_delegate.data()))
        return d->viewController(this);
    return nullptr;
}
