#pragma once
#include <QString>

namespace core {

// Where the app keeps its files (XDG folders). Tests point XDG_* at a temporary folder.
class Paths {
public:
    // The phone's "Documents" folder: the app's XDG data folder. Created on first use.
    static QString documents();
    // The app's XDG cache folder (image cache, temporary files). Created on first use.
    static QString caches();
    // The app's XDG config folder (user defaults). Created on first use.
    static QString config();
};

} // namespace core
