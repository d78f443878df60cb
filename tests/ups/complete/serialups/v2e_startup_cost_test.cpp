// What the v2e start-up reading costs against a UPS that answers at once
// (support/startupcost.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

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
        const StartupCost cost = MeasureStartup<V2eUps, ups::protocol::v2e::Request>(profile);
        std::printf("start-up, %s: %zu exchanges in %.1f ms, driver overhead per exchange %.3f ms (median)\n",
                    profile.name.c_str(), cost.exchanges, cost.totalMs, cost.medianOverheadMs);
        EXPECT_GT(cost.exchanges, 10u) << profile.name;
        EXPECT_LT(cost.medianOverheadMs, 1.0) << profile.name;
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
