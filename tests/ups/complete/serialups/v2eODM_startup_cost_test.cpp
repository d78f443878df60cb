// What the v2eODM start-up reading costs against a UPS that answers at once
// (the frame is in support/startupcost.h); the reading pauses 0, 5 or 10 ms
// between its exchanges.
#include <gtest/gtest.h>

#include <memory>

#include "support/startupcost.h"
#include "support/v2esim.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/protocol/v2eODM.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::ExtraInfo;
using ups::complete::serialups::V2eODMUps;

TEST(V2eODMStartupCost, DriverOverheadPerExchangeStaysUnderOneMillisecond)
{
    const V2eProfile profiles[] = {V2eODMProfileBasic(), V2eODMProfileOutlets()};
    for (const V2eProfile& profile : profiles) {
        V2eSim sim(profile);
        SimComm link(sim);
        link.SetBaudrate(2400);
        V2eODMUps ups(nullptr, ExtraInfo());
        ups.m_request = std::make_unique<ups::protocol::v2eODM::Request>(&link);
        const StartupCost cost = MeasureStartup(sim, [&ups] { return ups.PrepareReady(); }, {0, 5, 10});
        ups.m_request.reset();
        PrintStartupCost(profile.name, cost);
        EXPECT_TRUE(cost.ready) << profile.name;
        EXPECT_GT(cost.exchanges, 20u) << profile.name;
        EXPECT_LT(cost.medianOverheadMs, 1.0) << profile.name;
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
