#pragma once

namespace ui {
class ViewController;
}

// The scenes and layouts of the home, live and games tabs, registered in the main storyboard so
// the tab bar finds its pagers under their identifiers.
class BrowseScenes {
public:
    // Idempotent; run at start-up before the tab bar registers its stand-ins.
    static void registerScenes();
    // The search button on the right of a tab page's navigation bar: it pushes the search
    // screen onto the page's navigation controller.
    static void navBarSearch(ui::ViewController *vc);
};
