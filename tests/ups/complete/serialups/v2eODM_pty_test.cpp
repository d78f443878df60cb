// The V2eODM family over a pseudo-terminal with the simulated UPS on the
// other end: the paced second probe attempt, and the whole driver at the
// text level with the production probing order (v2eODM, v2e, HID): a
// v2eODM UPS served and followed, one with other handshake values never
// served, a v2e UPS served as before.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/familytable.h"
#include "support/childrun.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "support/v2esim.h"
#include "ups/complete/serialups/v2eODMups.h"

namespace veltranova {
namespace test {
namespace {

using std::chrono::milliseconds;
using ups::complete::serialups::V2eODMUps;
using Strings = std::vector<std::string>;

// The pause before every character after the first of a paced command,
// and how late the reading end may see a command's first character (just
// under one pace); an unpaced command spans less than that.
constexpr long PACE_MS = 50;
constexpr long LATENESS_MS = PACE_MS - 5;

// Every scenario runs in a child with the modem-line shim: the probes set
// pins, which a bare pty refuses; and the service is built once per process.
const char* const CHILD = "v2eodm_pty";

class V2eODMPtyChild : public ::testing::TestWithParam<int> {
protected:
    void Serve(V2eProfile profile)
    {
        ASSERT_TRUE(pty.Ok());
        sim = std::make_unique<V2eSim>(std::move(profile));
        server = std::make_unique<PtyServer>(*sim, pty.Master());
        ASSERT_TRUE(server->Start());
    }

    Pty pty;
    std::unique_ptr<V2eSim> sim;
    std::unique_ptr<PtyServer> server;  // stops before the simulator goes
};

TEST_P(V2eODMPtyChild, IdentityFailingOnceGetsAPacedSecondAttempt)
{
    V2eProfile profile = V2eODMProfileBasic();
    profile.faults.answerFromTry = {{"X41", 2}};
    ASSERT_NO_FATAL_FAILURE(Serve(profile));
    ProxyHarness<V2eODMUps> harness(pty.Slave());
    ASSERT_TRUE(harness.opened);
    ASSERT_TRUE(harness.Probe());
    EXPECT_EQ(harness.info.sendInterval, 50);
    EXPECT_EQ(sim->CommandTexts().size(), 10u);
    const Strings challenges = sim->Challenges();
    ASSERT_EQ(challenges.size(), 2u);
    EXPECT_NE(challenges[0], challenges[1]);
    // The first attempt unpaced, the second with 50 ms before every
    // character after the first, timed over each whole command: the span
    // of a paced command of n characters is 50 * (n - 1) ms less the
    // reader's lateness for its first character.
    const auto pacedAtLeast = [](const std::string& command) {
        return static_cast<long>(PACE_MS * (command.size() - 1) - LATENESS_MS);
    };
    const struct {
        const char* command;
        std::size_t times;  // in the two attempts
    } paced[] = {{"X19\r", 4}, {"X41\r", 2}};
    for (const auto& row : paced) {
        const std::vector<long> spans = sim->CommandSpansMs(row.command);
        ASSERT_EQ(spans.size(), row.times) << row.command;
        EXPECT_LT(spans.front(), LATENESS_MS) << row.command;
        EXPECT_GE(spans.back(), pacedAtLeast(row.command)) << row.command;
    }
    const std::string challenge = "K19:" + challenges[1] + "\r";
    const std::vector<long> challengeSpans = sim->CommandSpansMs(challenge);
    ASSERT_EQ(challengeSpans.size(), 1u);
    EXPECT_EQ(challenge.size(), 21u);
    EXPECT_GE(challengeSpans[0], pacedAtLeast(challenge));
    // The proxy keeps the pacing.
    ASSERT_TRUE(harness.Start());
    const std::vector<long> statusSpans = sim->CommandSpansMs("X27\r");
    ASSERT_FALSE(statusSpans.empty());
    EXPECT_GE(statusSpans.back(), pacedAtLeast("X27\r"));
    harness.Stop();
}

TEST_P(V2eODMPtyChild, DriverServesAndFollowsAV2eODMUps)
{
    ASSERT_NO_FATAL_FAILURE(Serve(V2eODMProfileBasic()));
    TextLevelDriver driver(kelo::driver::ProductionFamilies(), pty.Slave());
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start());
    EXPECT_EQ("-1;0\n137;0 0 ttyUSB0\n", driver.Ask("-1\n137\n"));
    EXPECT_EQ("0;0\n52;0 ODM1500\n0;0 230000\n3;0 100000\n8;0 2520\n326;0 3\n", driver.Ask("0\n52\n0\n3\n8\n326\n"));
    // A change on the UPS's own panel, announced in its next record.
    sim->SetSetting("X27", "220,264,170,20", "X27.1");
    EXPECT_TRUE(driver.AnswersEventually("0\n183\n184 1\n", "0;0\n183;0 1\n184 1;0 66\n"));
    // Silence ends the proxy; answering again, the UPS is proxy 1.
    V2eFaults silent;
    silent.silent = true;
    sim->SetFaults(silent);
    EXPECT_TRUE(driver.AnswersEventually("0\n0\n", "0;2\n"));
    sim->SetFaults(V2eFaults());
    EXPECT_TRUE(driver.AnswersEventually("1\n52\n", "1;0\n52;0 ODM1500\n"));
}

TEST_P(V2eODMPtyChild, OtherHandshakeValuesAreNeverServed)
{
    V2eProfile profile = V2eODMProfileBasic();
    profile.auth.values.seeds[0] ^= 0x5A5A;
    profile.auth.values.seeds[1] ^= 0x5A5A;
    profile.auth.values.seeds[2] ^= 0x5A5A;
    profile.auth.values.seeds[3] ^= 0x5A5A;
    ASSERT_NO_FATAL_FAILURE(Serve(profile));
    TextLevelDriver driver(kelo::driver::ProductionFamilies(), pty.Slave());
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start());
    EXPECT_EQ("-1;0\n137;0\n", driver.Ask("-1\n137\n"));
    // The passes repeat, each the v2eODM handshake and then the v2e probe
    // on the same line; never the identity query of the v2eODM family.
    ASSERT_TRUE(sim->WaitForCommand("P4\r", milliseconds(20000), 4));
    EXPECT_EQ("-1;0\n137;0\n", driver.Ask("-1\n137\n"));
    const Strings commands = sim->CommandTexts();
    EXPECT_EQ(sim->CountOf("X41\r"), 0u);
    EXPECT_GE(sim->Challenges().size(), 2u);
    // Each v2eODM probe ends at its answer; the v2e probe follows with its
    // wake-up and identity.
    for (std::size_t i = 0; i + 2 < commands.size(); ++i) {
        if (commands[i].compare(0, 4, "K19:") == 0) {
            EXPECT_EQ(commands[i + 1], "X19\r");
            EXPECT_EQ(commands[i + 2], "\r");
        }
    }
    EXPECT_NE(std::find(commands.begin(), commands.end(), "P4\r"), commands.end());
}

TEST_P(V2eODMPtyChild, AV2eUpsFailsAtTheChallengeAndIsServedAsBefore)
{
    ASSERT_NO_FATAL_FAILURE(Serve(V2eProfile20()));
    TextLevelDriver driver(kelo::driver::ProductionFamilies(), pty.Slave());
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start());
    EXPECT_EQ("0;0\n52;0 VN1000A\n326;0 3\n", driver.Ask("0\n52\n326\n"));
    const Strings commands = sim->CommandTexts();
    ASSERT_GE(commands.size(), 5u);
    EXPECT_EQ(Strings(commands.begin(), commands.begin() + 2), (Strings{"\r", "X19\r"}));
    EXPECT_EQ(commands[2].compare(0, 4, "K19:"), 0);
    EXPECT_EQ(Strings(commands.begin() + 3, commands.begin() + 5), (Strings{"\r", "P4\r"}));
    EXPECT_EQ(sim->CountOf("X41\r"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Child, V2eODMPtyChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(V2eODMPtyChild);

TEST(V2eODMPty, ProbeAndDriverInChildrenWithTheModemShim)
{
    TempDir files;
    for (const char* scenario :
         {"*IdentityFailingOnce*", "*DriverServesAndFollows*", "*OtherHandshakeValues*", "*AV2eUpsFails*"}) {
        const ChildRun run = RunSelfInChild(CHILD, std::string("Child/V2eODMPtyChild.") + scenario,
                                            ModemShimEnvironment(files.Path()));
        EXPECT_TRUE(run.Passed()) << scenario << "\n" << run.output;
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
