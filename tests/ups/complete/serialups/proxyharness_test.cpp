// The caller harness of the serial families, exercised with the v2e family
// over a simulator on a pseudo-terminal: probe, start-up, statements, the
// device's removal; and the text-level driver over a test family table.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "kelo/driver/familytable.h"
#include "kelo/driver/statementcatalogue.h"
#include "support/childrun.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "support/v2esim.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/v2eups.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::serialups::V2eUps;

// Both run in a child with the modem-line shim: the v2e probe sets pins,
// which a bare pty refuses.
const char* const CHILD = "proxyharness";

class ProxyHarnessChild : public ::testing::TestWithParam<int> {};

TEST_P(ProxyHarnessChild, ProbesStartsAsksAndLosesTheDevice)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    V2eSim sim(V2eProfile20());
    V2ePtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());

    ProxyHarness<V2eUps> harness(pty.Slave());
    ASSERT_TRUE(harness.opened);
    ASSERT_TRUE(harness.Probe());
    ASSERT_TRUE(harness.Start());
    const std::vector<kelo::driver::Statement> answers = harness.AskAll({{0, {}}, {52, {}}});
    EXPECT_EQ(kelo::driver::DRV_ERR_SUCCESS, answers[0].status);
    EXPECT_EQ(std::vector<std::int32_t>{230000}, answers[0].values);
    EXPECT_EQ(std::vector<std::string>{"VN1000A"}, answers[1].strings);

    harness.RemoveDevice();
    EXPECT_EQ(ups::complete::PROXY_STOPPED, harness.State());
    harness.Stop();
}

TEST_P(ProxyHarnessChild, ServesTheTestFamilyThroughTheTextProtocol)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    V2eSim sim(V2eProfile20());
    V2ePtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    TextLevelDriver driver({{kelo::driver::PROXY_TYPE_V2E, &V2eUps::Probe, &kelo::driver::MakeProxy<V2eUps>}},
                           pty.Slave());
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start());
    EXPECT_EQ("0;0\n0;0 230000\n52;0 VN1000A\n", driver.Ask("0\n0\n52\n"));
    // The UPS falls silent: the proxy goes; answering again, it is proxy 1.
    V2eFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    EXPECT_TRUE(driver.AnswersEventually("0\n0\n", "0;2\n"));
    sim.SetFaults(V2eFaults());
    EXPECT_TRUE(driver.AnswersEventually("1\n0\n", "1;0\n0;0 230000\n"));
}

INSTANTIATE_TEST_SUITE_P(Child, ProxyHarnessChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProxyHarnessChild);

TEST(ProxyHarness, ServesTheV2eFamilyInAChildWithTheModemShim)
{
    TempDir files;
    // The service is built once per process: one child per scenario.
    for (const char* scenario : {"*ProbesStartsAsks*", "*ServesTheTestFamily*"}) {
        const ChildRun run = RunSelfInChild(CHILD, std::string("Child/ProxyHarnessChild.") + scenario,
                                            ModemShimEnvironment(files.Path()));
        EXPECT_TRUE(run.Passed()) << run.output;
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
