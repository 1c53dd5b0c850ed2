/*
 * Stores one process-wide URL entry; open() delivers each URL to it from a zero-delay scheduler
 * task.
 */
#include "platform/sdk/AppSwitch.h"

#include "platform/core/Scheduler.h"

namespace sdk {
namespace {

AppSwitch::Entry &entry()
{
    static AppSwitch::Entry e;
    return e;
}

} // namespace

void AppSwitch::setEntry(Entry e) { entry() = std::move(e); }

bool AppSwitch::hasEntry() { return bool(entry()); }

void AppSwitch::open(const QUrl &url)
{
    core::Scheduler::shared().after(0, [url] {
        // The entry is read when the task runs, so one cleared in the meantime drops the URL.
        if (entry())
            entry()(url);
    });
}

} // namespace sdk
