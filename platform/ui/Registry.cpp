/*
 * Keeps process-wide factory tables. One maps a name to a function creating a View. The other maps
 * a storyboard name to its scenes, each an identifier with a ViewController factory, plus an
 * initial identifier. Registration fills the tables, and each lookup creates a new object, or
 * answers null for unknown names.
 */
#include "platform/ui/Registry.h"

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {
// A function-local static, built on first use, so registration from other static initialisers
// finds it ready.
QHash<QString, Nib::Factory> &nibs()
{
    static QHash<QString, Nib::Factory> table;
    return table;
}

struct Board {
    QHash<QString, Storyboard::Factory> scenes;
    QString initial;
};

QHash<QString, Board> &boards()
{
    static QHash<QString, Board> table;
    return table;
}
} // namespace

void Nib::registerView(const QString &name, Factory factory)
{
    // Empty names and empty factories are dropped; registering a name again replaces its factory.
    if (!name.isEmpty() && factory)
        nibs().insert(name, std::move(factory));
}

bool Nib::contains(const QString &name) { return !name.isEmpty() && nibs().contains(name); }

View *Nib::loadFromNib(const QString &name)
{
    auto it = nibs().constFind(name);
    if (name.isEmpty() || it == nibs().constEnd())
        return nullptr;
    return (*it)();
}

void Storyboard::registerScene(const QString &storyboard, const QString &identifier, Factory factory)
{
    // Creates the storyboard's entry if absent; only an empty identifier or factory is refused.
    if (!identifier.isEmpty() && factory)
        boards()[storyboard].scenes.insert(identifier, std::move(factory));
}

void Storyboard::setInitialScene(const QString &storyboard, const QString &identifier)
{
    // Also creates the entry, so the initial scene can be named before its factory exists;
    // instantiateInitial answers null until then.
    boards()[storyboard].initial = identifier;
}

bool Storyboard::contains(const QString &identifier) const
{
    auto it = boards().constFind(m_name);
    return it != boards().constEnd() && it->scenes.contains(identifier);
}

ViewController *Storyboard::instantiate(const QString &identifier) const
{
    auto it = boards().constFind(m_name);
    if (identifier.isEmpty() || it == boards().constEnd())
        return nullptr;
    auto scene = it->scenes.constFind(identifier);
    if (scene == it->scenes.constEnd())
        return nullptr;
    ViewController *vc = (*scene)();
    // Stamps the new controller with its storyboard and identifier, unless the factory returned
    // null.
    if (vc)
        vc->setStoryboardOrigin(m_name, identifier);
    return vc;
}

ViewController *Storyboard::instantiateInitial() const
{
    auto it = boards().constFind(m_name);
    return it == boards().constEnd() ? nullptr : instantiate(it->initial);
}

} // namespace ui
