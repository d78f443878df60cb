// The Tavo family as its caller serves it: the probe on a pseudo-terminal
// with the Modbus slave on the other end, the proxy's start-up, statements
// and loss; and the whole driver at the text level over a test family table
// (probe thread, loss, reconnection, raw statuses in the answer texts).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/familytable.h"
#include "support/childrun.h"
#include "support/modbusslave.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "support/tavoprofile.h"
#include "support/tempdir.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/tavoups.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::serialups::TavoUps;

// The probe sets modem lines, which a bare pty refuses: both run in a child
// with the modem-line shim.
const char* const CHILD = "tavodriver";
// The family type of the test family table.
constexpr unsigned TEST_TYPE_TAVO = 100;

class TavoDriverChild : public ::testing::TestWithParam<int> {};

TEST_P(TavoDriverChild, ProbesStartsAsksAndLosesTheDevice)
{
    for (const ModbusSlave::Transport transport : {ModbusSlave::RTU_ONLY, ModbusSlave::ASCII_ONLY}) {
        Pty pty;
        ASSERT_TRUE(pty.Ok());
        ModbusSlave slave(transport);
        LoadTavoRegisters(slave);
        PtyServer server(slave, pty.Master());
        ASSERT_TRUE(server.Start());

        ProxyHarness<TavoUps> harness(pty.Slave());
        ASSERT_TRUE(harness.opened);
        ASSERT_TRUE(harness.Probe());
        EXPECT_EQ(harness.info.modbusMode, transport == ModbusSlave::RTU_ONLY ? 1 : 2);
        ASSERT_TRUE(harness.Start());
        const std::vector<kelo::driver::Statement> answers = harness.AskAll({{0, {}}, {52, {}}, {98, {230}}, {66, {}}});
        EXPECT_EQ(answers[0].values, (std::vector<std::int32_t>{230000, 231000, 232000}));
        EXPECT_EQ(answers[1].strings, std::vector<std::string>{"GX060DHC"});
        EXPECT_EQ(answers[2].status, 0u);
        EXPECT_EQ(answers[3].values, std::vector<std::int32_t>{230});
        EXPECT_EQ(slave.Register(TavoU(327)), 230);

        StubDevice other("ttyS9");
        harness.RemoveDevice(other);
        EXPECT_EQ(harness.State(), ups::complete::PROXY_RUNNING);
        harness.RemoveDevice();
        EXPECT_EQ(harness.State(), ups::complete::PROXY_STOPPED);
        harness.Stop();
        server.Stop();
    }
}

TEST_P(TavoDriverChild, ServesTheTestFamilyThroughTheTextProtocol)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    ModbusSlave slave(ModbusSlave::RTU_ONLY);
    LoadTavoRegisters(slave);
    PtyServer server(slave, pty.Master());
    ASSERT_TRUE(server.Start());
    TextLevelDriver driver({{TEST_TYPE_TAVO, &TavoUps::Probe, &kelo::driver::MakeProxy<TavoUps>}}, pty.Slave());
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start());
    EXPECT_EQ(driver.Ask("0\n326\n174\n"), "0;0\n326;0 6\n174;0 4\n");
    // The settings' statuses are the Modbus numbers as they are: a write the
    // slave ignores is silence (3), a spoiled check 4.
    slave.IgnoreWritesTo(TavoU(327));
    EXPECT_EQ(driver.Ask("0\n98 231\n66\n"), "0;0\n98 231;3\n66;0 220\n");
    // The write and its repeat are spoiled, not a poll's frames beside them.
    slave.SetWriteFault(ModbusSlave::Fault::BAD_CHECK, 2);
    EXPECT_EQ(driver.Ask("0\n123\n"), "0;0\n123;4\n");
    // The UPS falls silent: the proxy goes at its next poll; answering again,
    // it is found again as proxy 1.
    slave.SetFault(ModbusSlave::Fault::SILENCE);
    EXPECT_TRUE(driver.AnswersEventually("0\n326\n", "0;2\n", std::chrono::seconds(30)));
    slave.SetFault(ModbusSlave::Fault::NONE);
    EXPECT_TRUE(driver.AnswersEventually("1\n326\n", "1;0\n326;0 6\n", std::chrono::seconds(30)));
}

INSTANTIATE_TEST_SUITE_P(Child, TavoDriverChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TavoDriverChild);

TEST(TavoDriver, ServesTheTavoFamilyInAChildWithTheModemShim)
{
    TempDir files;
    // The service is built once per process: one child per scenario.
    for (const char* scenario : {"*ProbesStartsAsks*", "*ServesTheTestFamily*"}) {
        const ChildRun run = RunSelfInChild(CHILD, std::string("Child/TavoDriverChild.") + scenario,
                                            ModemShimEnvironment(files.Path()));
        EXPECT_TRUE(run.Passed()) << run.output;
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
