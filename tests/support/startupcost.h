#pragma once
// What a serial family's start-up reading costs against a simulated UPS that
// answers at once: the number of exchanges, the time, and the driver's own
// share of each exchange. The simulator's command log gives the time between
// one command and the next; what is left of that gap after the pause the
// reading makes there (0, 5 or 10 ms, the largest that fits) is the
// driver's work on the reply and the next command, plus the simulator's
// answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "support/v2esim.h"
#include "ups/complete/extrainfo.h"

namespace veltranova {
namespace test {

struct StartupCost {
    std::size_t exchanges = 0;
    double totalMs = 0;
    double medianOverheadMs = 0;
};

// Ups has PrepareReady and an m_request of type Request.
template <typename Ups, typename Request>
StartupCost MeasureStartup(const V2eProfile& profile)
{
    V2eSim sim(profile);
    SimComm link(sim);
    link.SetBaudrate(2400);
    Ups ups(nullptr, ups::complete::ExtraInfo());
    ups.m_request = std::make_unique<Request>(&link);
    sim.ClearLog();
    const auto begin = V2eSim::Clock::now();
    const bool ready = ups.PrepareReady();
    const auto end = V2eSim::Clock::now();
    EXPECT_TRUE(ready) << profile.name;
    ups.m_request.reset();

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

}  // namespace test
}  // namespace veltranova
