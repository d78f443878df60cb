// What the v2eODM start-up reading costs against a UPS that answers at once
// (support/startupcost.h).
#include <gtest/gtest.h>

#include <cstdio>

#include "support/startupcost.h"
#include "support/v2esim.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/protocol/v2eODM.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::serialups::V2eODMUps;

TEST(V2eODMStartupCost, DriverOverheadPerExchangeStaysUnderOneMillisecond)
{
    const V2eProfile profiles[] = {V2eODMProfileBasic(), V2eODMProfileOutlets()};
    for (const V2eProfile& profile : profiles) {
        const StartupCost cost = MeasureStartup<V2eODMUps, ups::protocol::v2eODM::Request>(profile);
        std::printf("start-up, %s: %zu exchanges in %.1f ms, driver overhead per exchange %.3f ms (median)\n",
                    profile.name.c_str(), cost.exchanges, cost.totalMs, cost.medianOverheadMs);
        EXPECT_GT(cost.exchanges, 20u) << profile.name;
        EXPECT_LT(cost.medianOverheadMs, 1.0) << profile.name;
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
