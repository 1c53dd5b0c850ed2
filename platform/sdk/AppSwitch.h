#pragma once
#include <QUrl>
#include <functional>

namespace sdk {

// How another application hands control back to this one: it opens us with a URL, which the
// application's URL entry receives on a later turn of the run loop (never inside the call that
// switched apps).
class AppSwitch {
public:
    using Entry = std::function<bool(const QUrl &)>;
    // The application's URL entry (the app delegate's open-URL handler).
    static void setEntry(Entry entry);
    static bool hasEntry();
    // Opens this application with `url`: the entry gets it once the current work is done.
    static void open(const QUrl &url);
};

} // namespace sdk
