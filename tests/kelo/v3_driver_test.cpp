// The driver at the text level over a simulated v3 UPS on a pty: a UPS that
// refuses its runtime limit answers 2 for it, the rest of the request is
// still answered, the proxy goes and the UPS is found again as the next
// proxy. The service is built once per process, so it runs in a child.
#include <string>

#include <gtest/gtest.h>

#include "kelo/driver/familytable.h"
#include "support/childrun.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "support/v3sim.h"
#include "ups/complete/serialups/v3ups.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::serialups::V3Ups;

const char* const CHILD = "v3driver";

class V3DriverChild : public ::testing::TestWithParam<int> {};

TEST_P(V3DriverChild, RefusedRuntimeLimitLosesTheUpsUntilTheNextPass)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    V3Sim sim;
    PtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    TextLevelDriver driver({{kelo::driver::PROXY_TYPE_V3, &V3Ups::Probe, &kelo::driver::MakeProxy<V3Ups>}},
                           pty.Slave());
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start());
    EXPECT_EQ("0;0\n0;0 220200\n381;0 5\n", driver.Ask("0\n0\n381\n"));

    V3Faults refusing;
    refusing.Set(0xC2, V3Fault::NAK_ALWAYS);
    sim.SetFaults(refusing);
    const std::string answer = driver.Ask("0\n380 300\n0\n52\n");
    const std::string statements = "380 300;2\n0;0 220200\n52;0 SIM1500\n";
    ASSERT_GE(answer.size(), statements.size()) << answer;
    EXPECT_EQ(answer.substr(answer.size() - statements.size()), statements) << answer;
    EXPECT_TRUE(driver.AnswersEventually("0\n0\n", "0;2\n"));

    sim.SetFaults(V3Faults());
    EXPECT_TRUE(driver.AnswersEventually("1\n0\n381\n", "1;0\n0;0 220200\n381;0 5\n"));
}

INSTANTIATE_TEST_SUITE_P(Child, V3DriverChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(V3DriverChild);

TEST(V3Driver, RefusedRuntimeLimitLosesTheUpsUntilTheNextPass)
{
    TempDir files;
    // The v3 probe and proxy set the line's pins, which a bare pty refuses.
    const ChildRun run = RunSelfInChild(CHILD, "Child/V3DriverChild.*", ModemShimEnvironment(files.Path()));
    EXPECT_TRUE(run.Passed()) << run.output;
}

}  // namespace
}  // namespace test
}  // namespace veltranova
