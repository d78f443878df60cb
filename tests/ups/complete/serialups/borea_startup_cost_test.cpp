// What the Borea start-up reading costs against a simulated UPS on a
// pseudo-terminal that answers at once: the exchanges, the time, and the
// driver's own share of each exchange (the gap between one command and the
// next in the simulator's log, less the 100 ms pause the reading makes
// there).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/boreasim.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/simcore.h"
#include "ups/complete/serialups/boreaups.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::serialups::BoreaUps;

TEST(BoreaStartupCost, DriverOverheadPerExchangeStaysUnderOneMillisecond)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    BoreaSim sim(BoreaProfile230());
    PtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    ProxyHarness<BoreaUps> harness(pty.Slave());
    ASSERT_TRUE(harness.opened);
    ASSERT_TRUE(harness.Probe());
    sim.ClearLog();
    const auto begin = CommandLog::Clock::now();
    ASSERT_TRUE(harness.Start());
    const auto end = CommandLog::Clock::now();

    std::vector<CommandLog::Command> log = sim.Commands();
    ASSERT_GE(log.size(), 6u);
    log.resize(6);  // the wake-up, I, MD, QP, F and Q4; the polls follow
    std::vector<double> overheads;
    for (std::size_t n = 1; n < log.size(); ++n) {
        const double gap = std::chrono::duration<double, std::milli>(log[n].at - log[n - 1].at).count();
        overheads.push_back(gap >= 100 ? gap - 100 : gap);
    }
    std::nth_element(overheads.begin(), overheads.begin() + overheads.size() / 2, overheads.end());
    const double median = overheads[overheads.size() / 2];
    std::printf("borea start-up: %zu exchanges in %.1f ms, driver overhead per exchange %.3f ms (median)\n",
                log.size(), std::chrono::duration<double, std::milli>(end - begin).count(), median);
    EXPECT_LT(median, 1.0);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
