/*
 * Fills the main storyboard's four tab-root scenes with empty placeholders, so each tab has a root
 * even before its real screen is registered. registerStandIns registers only the scenes the board
 * lacks. Each registered factory builds through makeStandIn, which returns a page for the My tab
 * and a pager for the other tabs, titled by titleOf.
 */
#include "app/frame/TabScenes.h"

#include "app/frame/FrameConstants.h"
#include "platform/ui/Registry.h"
#include "platform/ui/Style.h"

namespace {
// Any scene other than home, live or games gets the My title, including an identifier this code
// does not know.
QString titleOf(const QString &scene)
{
    if (scene == frame::kHomeTabScene)
        return frame::kHomeTabTitle;
    if (scene == frame::kLiveTabScene)
        return frame::kLiveTabTitle;
    if (scene == frame::kGamesTabScene)
        return frame::kGamesTabTitle;
    return frame::kMyTabTitle;
}
} // namespace

void TabScenes::registerStandIns()
{
    const ui::Storyboard board(ui::Storyboard::kMain);
    for (const QString &scene : {frame::kHomeTabScene, frame::kLiveTabScene, frame::kGamesTabScene, frame::kMyTabScene}) {
        // A scene already on the board is left alone, so calling this again after other
        // registrations changes nothing.
        if (!board.contains(scene))
            ui::Storyboard::registerScene(ui::Storyboard::kMain, scene, [scene] { return makeStandIn(scene); });
    }
}

ui::ViewController *TabScenes::makeStandIn(const QString &scene)
{
    if (scene == frame::kMyTabScene)
        return new EmptyTabPage(titleOf(scene));
    return new EmptyTabPager(titleOf(scene));
}

EmptyTabPager::EmptyTabPager(const QString &title, QObject *parent) : BaseTabScrollViewController(parent)
{
    setTitle(title);
}

void EmptyTabPager::viewDidLoad()
{
    BaseTabScrollViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb(247, 247, 247));
    navigationItem()->setTitle(title());
}

EmptyTabPage::EmptyTabPage(const QString &title, QObject *parent) : BaseViewController(parent) { setTitle(title); }

void EmptyTabPage::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb(247, 247, 247));
    navigationItem()->setTitle(title());
}
