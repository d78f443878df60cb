// What the start-up reading costs against a UPS that answers at once: the
// number of exchanges, the time, and the driver's own share of each
// exchange. The simulator's command log gives the time between one command
// and the next; what is left of that gap after the pause the reading makes
// there (0, 5 or 10 ms, the largest that fits) is the driver's work on the
// reply and the next command, plus the simulator's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "support/v2esim.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::ExtraInfo;
using ups::complete::serialups::V2eUps;

struct StartupCost {
    std::size_t exchanges = 0;
    double totalMs = 0;
    double medianOverheadMs = 0;
};

StartupCost MeasureStartup(const V2eProfile& profile)
{
    V2eSim sim(profile);
    V2eSimComm link(sim);
    link.SetBaudrate(2400);
    V2eUps ups(nullptr, ExtraInfo());
    ups.m_request = std::make_unique<ups::protocol::v2e::Request>(&link);
    sim.ClearLog();
    const auto begin = V2eSim::Clock::now();
    const bool ready = ups.PrepareReady();
    const auto end = V2eSim::Clock::now();
    EXPECT_TRUE(ready) << profile.name;

    const std::vector<V2eSim::Command> log = sim.Commands();
    StartupCost cost;
    cost.exchanges = log.size();
    cost.totalMs = std::chrono::duration<double, std::milli>(end - begin).count();
    std::vector<double> overheads;
    for (std::size_t n = 1; n < log.size(); ++n) {
        const double gap = std::chrono::duration<double, std::milli>(log[n].at - log[n - 1].at).count();
        const double pause = gap >= 10 ? 10 : gap >= 5 ? 5 : 0;
        overheads.push_back(gap - pause);
    }
    if (!overheads.empty()) {
        std::nth_element(overheads.begin(), overheads.begin() + overheads.size() / 2, overheads.end());
        cost.medianOverheadMs = overheads[overheads.size() / 2];
    }
    return cost;
}

TEST(V2eStartupCost, DriverOverheadPerExchangeStaysUnderOneMillisecond)
{
    const V2eProfile profiles[] = {V2eProfile20(), V2eProfile23(), V2eProfile27()};
    for (const V2eProfile& profile : profiles) {
        const StartupCost cost = MeasureStartup(profile);
        std::printf("start-up, %s: %zu exchanges in %.1f ms, driver overhead per exchange %.3f ms (median)\n",
                    profile.name.c_str(), cost.exchanges, cost.totalMs, cost.medianOverheadMs);
        EXPECT_GT(cost.exchanges, 10u) << profile.name;
        EXPECT_LT(cost.medianOverheadMs, 1.0) << profile.name;
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
