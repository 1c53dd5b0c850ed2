#pragma once
#include <QHash>
#include <QString>
#include <functional>

namespace ui {

class View;
class ViewController;

// Layouts drawn in code, found by name: a view class registers a factory under its class name,
// and loadFromNib answers a new view, or null for a name nobody registered.
class Nib {
public:
    using Factory = std::function<View *()>;
    static void registerView(const QString &name, Factory factory);
    template <typename T>
    static void registerView(const QString &name)
    {
        registerView(name, [] { return static_cast<View *>(new T); });
    }
    static bool contains(const QString &name);
    // A new view (the caller owns it), or null.
    static View *loadFromNib(const QString &name);

    // A handle on one registered layout (what a reuse registry keeps).
    explicit Nib(const QString &name = {}) : m_name(name) {}
    QString name() const { return m_name; }
    bool isValid() const { return contains(m_name); }
    View *instantiate() const { return loadFromNib(m_name); }

private:
    QString m_name;
};

// Screens by scene identifier within a named storyboard ("Main").
class Storyboard {
public:
    static inline const QString kMain = QStringLiteral("Main");
    using Factory = std::function<ViewController *()>;
    static void registerScene(const QString &storyboard, const QString &identifier, Factory factory);
    template <typename T>
    static void registerScene(const QString &storyboard, const QString &identifier)
    {
        registerScene(storyboard, identifier, [] { return static_cast<ViewController *>(new T); });
    }
    static void setInitialScene(const QString &storyboard, const QString &identifier);

    explicit Storyboard(const QString &name = kMain) : m_name(name) {}
    QString name() const { return m_name; }
    bool contains(const QString &identifier) const;
    // A new controller (the caller owns it) that knows its storyboard and identifier, or null.
    ViewController *instantiate(const QString &identifier) const;
    ViewController *instantiateInitial() const;

private:
    QString m_name;
};

} // namespace ui
