/*
 * Checks the shared reachability monitor in fake mode, where statuses are set by hand and the
 * first report after a start is queued on the manual scheduler instead of sent at once. SetUp
 * resets the singleton before turning fake mode on and installing a block that records every
 * reported status. TearDown resets it again, so the block capturing this fixture's list does not
 * outlive the test.
 */
#include "platform/core/Scheduler.h"
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

namespace {

class ReachabilityTest : public testing::Test {
protected:
    void SetUp() override
    {
        net::Reachability::shared().reset();
        net::Reachability::shared().setFakeMode(true);
        net::Reachability::shared().setReachabilityStatusChangeBlock([this](int s) { seen << s; });
    }
    void TearDown() override { net::Reachability::shared().reset(); }
    QList<int> seen;
};

} // namespace

TEST_F(ReachabilityTest, ReportsTheFirstStatusAfterStartThenOnlyChanges)
{
    net::Reachability &r = net::Reachability::shared();
    r.startMonitoring();
    EXPECT_TRUE(seen.isEmpty()); // never from inside the start
    // Running what the start queued delivers the first status, 2, before any change is set.
    core::Scheduler::shared().advance(0);
    EXPECT_EQ(seen, QList<int>({2}));
    r.setStatus(2);
    r.setStatus(0);
    r.setStatus(-1);
    r.setStatus(1);
    EXPECT_EQ(seen, QList<int>({2, 0, -1, 1}));
    EXPECT_FALSE(net::Reachability::isReachable(0));
    EXPECT_FALSE(net::Reachability::isReachable(-1));
    EXPECT_TRUE(net::Reachability::isReachable(1));

    // Stopped: changes are kept but not reported, and a stop cancels a pending first report.
    r.stopMonitoring();
    r.setStatus(0);
    r.startMonitoring();
    r.stopMonitoring();
    core::Scheduler::shared().advance(0);
    EXPECT_EQ(seen, QList<int>({2, 0, -1, 1}));
    EXPECT_EQ(r.status(), 0);
}
