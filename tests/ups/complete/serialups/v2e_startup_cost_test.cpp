// What the start-up reading costs against a UPS that answers at once (the
// frame is in support/startupcost.h); the reading pauses 0, 5 or 10 ms
// between its exchanges.
#include <gtest/gtest.h>

#include <memory>

#include "support/startupcost.h"
#include "support/v2esim.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::ExtraInfo;
using ups::complete::serialups::V2eUps;

TEST(V2eStartupCost, DriverOverheadPerExchangeStaysUnderOneMillisecond)
{
    const V2eProfile profiles[] = {V2eProfile20(), V2eProfile23(), V2eProfile27()};
    for (const V2eProfile& profile : profiles) {
        V2eSim sim(profile);
        V2eSimComm link(sim);
        link.SetBaudrate(2400);
        V2eUps ups(nullptr, ExtraInfo());
        ups.m_request = std::make_unique<ups::protocol::v2e::Request>(&link);
        const StartupCost cost = MeasureStartup(sim, [&ups] { return ups.PrepareReady(); }, {0, 5, 10});
        PrintStartupCost(profile.name, cost);
        EXPECT_TRUE(cost.ready) << profile.name;
        EXPECT_GT(cost.exchanges, 10u) << profile.name;
        EXPECT_LT(cost.medianOverheadMs, 1.0) << profile.name;
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
