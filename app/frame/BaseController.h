#pragma once
#include <QObject>
#include <QPointer>

namespace ui {
class ViewController;
}
class BaseController;

// What a BaseController's delegate answers: the screen it works for.
class BaseControllerDelegate {
public:
    virtual ~BaseControllerDelegate() = default;
    virtual ui::ViewController *viewController(BaseController *controller) = 0;
};

// A helper object that works for a screen, which it knows as its (not owned) delegate.
class BaseController : public QObject {
    Q_OBJECT
public:
    explicit BaseController(QObject *delegate = nullptr, QObject *parent = nullptr);
    static BaseController *controllerWithDelegate(QObject *delegate);

    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    // The delegate's screen, or null when it answers none.
    ui::ViewController *viewController();

private:
    QPointer<QObject> m_delegate;
};
