#pragma once

// The scenes and layouts of the home, live and games tabs, registered in the main storyboard so
// the tab bar finds its pagers under their identifiers.
class BrowseScenes {
public:
    // Idempotent; run at start-up before the tab bar registers its stand-ins.
    static void registerScenes();
};
