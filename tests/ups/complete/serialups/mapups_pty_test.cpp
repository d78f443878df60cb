// The Map UPS family over a pseudo-terminal with the MA simulator on the
// master, as its caller drives it: probe, start-up, push-mode polls,
// statements, the lost port, the device's removal; and the whole driver at
// the text level over a family table that holds the MA family.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/familytable.h"
#include "kelo/driver/statementcatalogue.h"
#include "support/childrun.h"
#include "support/masim.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/scopedcommfactory.h"
#include "support/tempdir.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/mapups.h"
#include "ups/complete/serialups/mapups_rig.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::serialups::MapUps;
using Strings = std::vector<std::string>;
using Values = std::vector<std::int32_t>;

// The probe and the start set the break, DTR and RTS lines, which a bare
// pty refuses: the scenarios run in a child with the modem-line shim.
const char* const CHILD = "mapups_pty";

// The simulated UPS served on a pty's master.
struct MaOnPty {
    bool Ready() { return pty.Ok() && server.Start(); }
    Pty pty;
    MaSim sim{MaStandardProfile()};
    PtyServer server{sim, pty.Master()};
};

class MapUpsPtyChild : public ::testing::TestWithParam<int> {};

TEST_P(MapUpsPtyChild, ProbesPollsAnswersAndLosesThePort)
{
    MaOnPty line;
    ASSERT_TRUE(line.Ready());
    MaSim& sim = line.sim;
    PtyServer& server = line.server;
    Pty& pty = line.pty;

    ProxyHarness<MapUps> harness(pty.Slave());
    ASSERT_TRUE(harness.opened);
    ASSERT_TRUE(harness.Probe());
    EXPECT_EQ(harness.info.model, "MA 1500");
    EXPECT_EQ(sim.CommandTexts(), (Strings{"(104)", "<0>", "(031)"}));
    sim.ClearLog();
    ASSERT_TRUE(harness.Start());
    ASSERT_TRUE(sim.WaitForCommand("<1>", std::chrono::seconds(10)));
    // Pushed records arrive; the next polls' reads find them.
    sim.SetItem(1, "1250");
    sim.SetItem(6, "40");
    sim.SetItem(10, "2900");
    ASSERT_TRUE(sim.WaitForCommand("(104)", std::chrono::seconds(10), 3));
    const std::vector<kelo::driver::Statement> answers = harness.AskAll({{0, {}}, {2, {}}, {8, {}}, {52, {}}});
    EXPECT_EQ(answers[0].values, Values{125000});
    EXPECT_EQ(answers[1].values, Values{40000});
    EXPECT_EQ(answers[2].values, Values{2900});
    EXPECT_EQ(answers[3].strings, Strings{"MA 1500"});

    // A setting in push mode: push mode left, the item selected, the value.
    sim.ClearLog();
    const kelo::driver::Statement high = harness.Ask(100, {140});
    EXPECT_EQ(high.status, kelo::driver::DRV_ERR_SUCCESS);
    EXPECT_EQ(sim.CommandTexts(), (Strings{"<0>", "(061)", "<140>"}));

    // Another device's removal changes nothing; the port goes away: the
    // next poll stops the proxy, and it is gone within 2 s.
    StubDevice other("ttyUSB9");
    harness.RemoveDevice(other);
    EXPECT_EQ(harness.State(), ups::complete::PROXY_RUNNING);
    server.Close();
    EXPECT_TRUE(WaitForState(*harness.proxy, ups::complete::PROXY_STOPPED, std::chrono::seconds(20)));
    const auto lost = std::chrono::steady_clock::now();
    harness.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::seconds(2));
}

TEST_P(MapUpsPtyChild, TheOwnDeviceRemovedStopsTheProxy)
{
    MaOnPty line;
    ASSERT_TRUE(line.Ready());
    MaSim& sim = line.sim;
    Pty& pty = line.pty;
    ProxyHarness<MapUps> harness(pty.Slave());
    ASSERT_TRUE(harness.Probe());
    ASSERT_TRUE(harness.Start());
    harness.RemoveDevice();
    EXPECT_EQ(harness.State(), ups::complete::PROXY_STOPPED);
    harness.Stop();
    EXPECT_FALSE(sim.PushMode());
}

TEST_P(MapUpsPtyChild, ServesTheMaFamilyThroughTheTextProtocol)
{
    MaOnPty line;
    ASSERT_TRUE(line.Ready());
    MaSim& sim = line.sim;
    Pty& pty = line.pty;
    // A type of its own: the MA family is in no production table.
    constexpr unsigned PROXY_TYPE_TEST_MA = 100;
    TextLevelDriver driver({{PROXY_TYPE_TEST_MA, &MapUps::Probe, &kelo::driver::MakeProxy<MapUps>}}, pty.Slave());
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start());
    EXPECT_EQ("0;0\n0;0 120000\n52;0 MA 1500\n", driver.Ask("0\n0\n52\n"));
    // The UPS falls silent: the proxy goes; answering again, it is proxy 1.
    MaFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    EXPECT_TRUE(driver.AnswersEventually("0\n0\n", "0;2\n"));
    sim.SetFaults(MaFaults());
    EXPECT_TRUE(driver.AnswersEventually("1\n0\n", "1;0\n0;0 120000\n", std::chrono::seconds(40)));
}

INSTANTIATE_TEST_SUITE_P(Child, MapUpsPtyChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MapUpsPtyChild);

TEST(MapUpsPty, ServesTheMaFamilyInAChildWithTheModemShim)
{
    TempDir files;
    // The service is built once per process: one child per scenario.
    for (const char* scenario : {"*ProbesPolls*", "*TheOwnDevice*", "*ServesTheMaFamily*"}) {
        const ChildRun run = RunSelfInChild(CHILD, std::string("Child/MapUpsPtyChild.") + scenario,
                                            ModemShimEnvironment(files.Path()));
        EXPECT_TRUE(run.Passed()) << run.output;
    }
}

TEST(MapUpsFamilies, TheProductionTableHoldsNoMaFamily)
{
    const kelo::driver::FamilyTable& families = kelo::driver::ProductionFamilies();
    ASSERT_FALSE(families.empty());
    for (const kelo::driver::Family& family : families) {
        EXPECT_LE(family.type, kelo::driver::PROXY_TYPE_V3);
        const auto* probe = family.probe.target<bool (*)(device::Device*, ups::complete::ExtraInfo&)>();
        EXPECT_TRUE(probe == nullptr || *probe != &MapUps::Probe);
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
