#pragma once
// Waiting on the client's own API requests (net::HttpClient): the event that proves a reply came.
// For test programs that link platform_net.
#include "platform/core/Scheduler.h"
#include "platform/net/HttpClient.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <functional>

namespace testsupport {

// Runs the event loop until every API request sent has its answer and its callbacks have run.
// Manual time stands still meanwhile, so no request times out however slow the machine is.
inline bool waitForReplies(int timeoutMs = kWaitCeilingMs)
{
    return waitUntil([] { return net::HttpClient::shared().pendingCount() == 0; }, timeoutMs);
}

// A screen's load: moves manual time on by `step` (a refresh that starts a moment after it is
// asked, a header that stops a moment after its reply), but only while no request waits for its
// answer, until `done` answers true; false when a reply does not come or `most` seconds of manual
// time pass first.
inline bool settleScreen(const std::function<bool()> &done, double step = 0.05, double most = 30)
{
    for (double moved = 0;; moved += step) {
        if (!waitForReplies())
            return false;
        if (done())
            return true;
        if (moved >= most)
            return false;
        core::Scheduler::shared().advance(step);
        QCoreApplication::processEvents();
    }
}

} // namespace testsupport
