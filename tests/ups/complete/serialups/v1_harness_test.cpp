// The V1 proxy as its callers meet it: on a pseudo-terminal through the
// caller harness, and at the text level through the driver over a family
// table that holds only the V1 family. The probe sets pins, which a bare
// pty refuses, so both run in a child with the modem-line shim.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kelo/driver/familytable.h"
#include "support/childrun.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "support/tempdir.h"
#include "support/v1sim.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/v1ups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using namespace std::chrono_literals;

const char* const CHILD = "v1harness";

test::V1Profile Profile()
{
    test::V1Profile profile;
    profile.model = "KJ500";
    profile.eeprom[61] = 0x10;
    return profile;
}

class V1HarnessChild : public ::testing::TestWithParam<int> {};

TEST_P(V1HarnessChild, ProbesServesAndLosesTheUps)
{
    test::Pty pty;
    ASSERT_TRUE(pty.Ok());
    test::V1Sim sim(Profile());
    test::PtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    test::ProxyHarness<V1Ups> harness(pty.Slave());
    ASSERT_TRUE(harness.opened);
    ASSERT_TRUE(harness.Probe());
    EXPECT_EQ("KJ500", harness.info.model);
    ASSERT_TRUE(harness.Start());
    const auto answers = harness.AskAll({{0, {}}, {52, {}}, {326, {}}});
    EXPECT_EQ(std::vector<std::int32_t>{124000}, answers[0].values);
    EXPECT_EQ(std::vector<std::string>{"KJ500"}, answers[1].strings);
    EXPECT_EQ(std::vector<std::int32_t>{2}, answers[2].values);
    // The line was set as the family wants it: DTR raised.
    std::ifstream log(std::string(std::getenv("KELO_MODEM_LOG")));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find(" DTR 1")) << text.str();
    // The removal of another device changes nothing; its own stops it.
    test::StubDevice other;
    harness.RemoveDevice(other);
    EXPECT_EQ(PROXY_RUNNING, harness.State());
    harness.RemoveDevice();
    EXPECT_EQ(PROXY_STOPPED, harness.State());
    harness.Stop();
}

TEST_P(V1HarnessChild, ServesTheUpsAtTheTextLevel)
{
    test::Pty pty;
    ASSERT_TRUE(pty.Ok());
    test::V1Sim sim(Profile());
    test::PtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    test::TextLevelDriver driver({{7, &V1Ups::Probe, &kelo::driver::MakeProxy<V1Ups>}}, pty.Slave());
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start());
    EXPECT_EQ("0;0\n0;0 124000\n52;0 KJ500\n", driver.Ask("0\n0\n52\n"));
    // The UPS vanishes: the proxy goes; answering again, it is proxy 1.
    test::V1Faults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    EXPECT_TRUE(driver.AnswersEventually("0\n0\n", "0;2\n"));
    sim.SetFaults(test::V1Faults());
    EXPECT_TRUE(driver.AnswersEventually("1\n0\n", "1;0\n0;0 124000\n"));
}

TEST_P(V1HarnessChild, NeverServesAModelOutsideTheRegistry)
{
    test::Pty pty;
    ASSERT_TRUE(pty.Ok());
    test::V1Profile profile = Profile();
    profile.model = "XX900";
    test::V1Sim sim(profile);
    test::PtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    test::TextLevelDriver driver({{7, &V1Ups::Probe, &kelo::driver::MakeProxy<V1Ups>}}, pty.Slave());
    ASSERT_TRUE(driver.Start());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ("-1;0\n137;0\n", driver.Ask("-1\n137\n"));
}

INSTANTIATE_TEST_SUITE_P(Child, V1HarnessChild, ::testing::ValuesIn(test::OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(V1HarnessChild);

TEST(V1Harness, RunsInChildrenWithTheModemShim)
{
    // The service is built once per process: one child per scenario.
    for (const char* scenario : {"*ProbesServes*", "*TextLevel*", "*OutsideTheRegistry*"}) {
        test::TempDir files;
        const test::ChildRun run = test::RunSelfInChild(CHILD, std::string("Child/V1HarnessChild.") + scenario,
                                                        test::ModemShimEnvironment(files.Path()));
        EXPECT_TRUE(run.Passed()) << scenario << "\n" << run.output;
    }
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
