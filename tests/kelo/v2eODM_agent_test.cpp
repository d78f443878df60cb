// A simulated v2eODM UPS on /dev/ttyUSB0 of the device rig, served end to
// end through the agent's Java class.
//  - The test build of the library (the tests' handshake values, which the
//    simulator speaks) serves it: identity and measurements, a change on
//    the UPS's panel followed through the change counter and list, the UPS
//    lost and found again as the next proxy.
//  - The delivered library (the build's placeholder values) never serves
//    it: every pass ends at the handshake's answer and the v2e probe runs on
//    the line.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/agentrig/agentrig.h"
#include "support/signwatcher.h"
#include "support/tempdir.h"
#include "support/v2esim.h"

namespace veltranova {
namespace test {
namespace {

class V2eODMAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string unavailable = AgentRigUnavailable();
        if (!unavailable.empty()) {
            GTEST_SKIP() << unavailable;
        }
    }

    void Serve(V2eProfile profile)
    {
        ASSERT_TRUE(m_rig.Ready());
        m_sim = std::make_unique<V2eSim>(std::move(profile));
        m_server = std::make_unique<PtyServer>(*m_sim, m_rig.Master(0));
        ASSERT_TRUE(m_server->Start());
    }

    void RunScript(const std::string& script, AgentLibrary library)
    {
        const RigRun run = RunAgentScript(m_rig, script, std::chrono::seconds(120), library);
        if (!run.unavailable.empty()) {
            GTEST_SKIP() << run.unavailable;
        }
        ASSERT_TRUE(run.error.empty()) << run.error;
        EXPECT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(0, run.status) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(" passed, 0 failed")) << run.output;
    }

    DeviceRig m_rig{{0}};
    std::unique_ptr<V2eSim> m_sim;
    std::unique_ptr<PtyServer> m_server;  // stops before the simulator goes
};

TEST_F(V2eODMAgent, TestBuildServesFollowsLosesAndFindsTheUpsAgain)
{
    ASSERT_NO_FATAL_FAILURE(Serve(V2eODMProfileBasic()));
    V2eSim& sim = *m_sim;

    TempDir signs;
    const std::string panel = signs / "panel";
    const std::string vanish = signs / "vanish";
    const std::string back = signs / "back";
    SignWatcher watcher({
        {panel, [&sim] { sim.SetSetting("X27", "220,264,170,20", "X27.1"); }},
        {vanish, [&sim] {
             V2eFaults silent;
             silent.silent = true;
             sim.SetFaults(silent);
         }},
        {back, [&sim] { sim.SetFaults(V2eFaults()); }},
    });

    const std::string script = signs.MakeFile(
        "v2eodm.txt",
        "deadline 60000\n"
        "start ttyUSB0\n"
        "expectint 1\n"
        "request -1\\n137\\n\n"
        "expect -1;0\\n137;0 0 ttyUSB0\\n\n"
        "request 0\\n52\\n0\\n3\\n8\\n326\\n\n"
        "expect 0;0\\n52;0 ODM1500\\n0;0 230000\\n3;0 100000\\n8;0 2520\\n326;0 3\\n\n"
        "touch " + panel + "\n"
        "poll 5000 0\\n183\\n184 1\\n\n"
        "expect 0;0\\n183;0 1\\n184 1;0 66\\n\n"
        "touch " + vanish + "\n"
        // Four silent status requests end the proxy; the driver is
        // reconnecting until its next probing pass, 10 s later.
        "poll 20000 0\\n0\\n\n"
        "expect 0;2\\n\n"
        "request -1\\n328\\n\n"
        "expect -1;0\\n328;0 1\\n\n"
        "touch " + back + "\n"
        "poll 30000 -1\\n137\\n\n"
        "expect -1;0\\n137;0 1 ttyUSB0\\n\n"
        "request 1\\n52\\n\n"
        "expect 1;0\\n52;0 ODM1500\\n\n"
        "stop\n"
        "expectint 1\n");
    ASSERT_NO_FATAL_FAILURE(RunScript(script, AgentLibrary::TEST_HANDSHAKE));
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(3u, watcher.Done());
}

// The statements that change the UPS, end to end: settings read back at
// once, a refused value, a battery test followed through the polls, a
// turn-off and its cancel, and a change on the UPS's panel listed.
TEST_F(V2eODMAgent, SettingsTestsAndSchedulesReachTheUps)
{
    V2eProfile profile = V2eODMProfileBasic();
    V2eSetupRule buzzer;  // accepted; the flag reply does not follow it
    buzzer.item = 60;
    profile.setups.push_back(buzzer);
    const unsigned char TEST = 0x08, SHUTDOWN = 0x04, RESTORE = 0x02;
    V2eControlRule test;
    test.prefix = "A";
    test.conditionByte = 1, test.conditionMask = TEST, test.polls = 2;
    V2eControlRule off;
    off.prefix = "M";
    off.conditionByte = 1, off.conditionMask = SHUTDOWN;
    V2eControlRule cancel;
    cancel.prefix = "K";
    cancel.conditionByte = 1, cancel.conditionMask = SHUTDOWN | RESTORE, cancel.conditionSet = false;
    profile.controls = {test, off, cancel};
    ASSERT_NO_FATAL_FAILURE(Serve(profile));
    V2eSim& sim = *m_sim;

    TempDir signs;
    const std::string panel = signs / "panel";
    SignWatcher watcher({
        {panel, [&sim] { sim.SetSetting("X27", "220,264,170,20", "X27.1"); }},
    });
    const std::string script = signs.MakeFile(
        "v2eodm_settings.txt",
        "deadline 60000\n"
        "start ttyUSB0\n"
        "expectint 1\n"
        "poll 20000 -1\\n137\\n\n"
        "expect -1;0\\n137;0 0 ttyUSB0\\n\n"
        "touch " + panel + "\n"
        "poll 5000 0\\n183\\n184 1\\n\n"
        "expect 0;0\\n183;0 1\\n184 1;0 66\\n\n"
        "request 0\\n109 1\\n76\\n\n"
        "expect 0;0\\n109 1;0\\n76;0 1\\n\n"
        "request 0\\n109 0\\n76\\n\n"
        "expect 0;0\\n109 0;0\\n76;0 0\\n\n"
        "request 0\\n98 240\\n66\\n\n"
        "expect 0;0\\n98 240;0\\n66;0 240\\n\n"
        "request 0\\n98 235\\n66\\n\n"
        "expect 0;0\\n98 235;4\\n66;0 240\\n\n"
        "request 0\\n123\\n\n"
        "expect 0;0\\n123;0\\n\n"
        "poll 5000 0\\n15\\n\n"
        "expect 0;0\\n15;0 1\\n\n"
        "poll 10000 0\\n15\\n\n"
        "expect 0;0\\n15;0 0\\n\n"
        "request 0\\n128 120\\n\n"
        "expect 0;0\\n128 120;0\\n\n"
        "poll 5000 0\\n16\\n\n"
        "expect 0;0\\n16;0 1\\n\n"
        "request 0\\n131\\n\n"
        "expect 0;0\\n131;0\\n\n"
        "poll 5000 0\\n16\\n\n"
        "expect 0;0\\n16;0 0\\n\n"
        "stop\n"
        "expectint 1\n");
    ASSERT_NO_FATAL_FAILURE(RunScript(script, AgentLibrary::TEST_HANDSHAKE));
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(1u, watcher.Done());
    EXPECT_EQ(1u, sim.CountOf("K60:0\r"));
    EXPECT_EQ(1u, sim.CountOf("K27:240\r"));
    EXPECT_EQ(0u, sim.CountOf("K27:235\r"));
    EXPECT_EQ(1u, sim.CountOf("A\r"));
    EXPECT_EQ(1u, sim.CountOf("M02\r"));
    EXPECT_EQ(1u, sim.CountOf("K\r"));
}

TEST_F(V2eODMAgent, DeliveredBuildDoesNotServeTheTestValues)
{
    ASSERT_NO_FATAL_FAILURE(Serve(V2eODMProfileBasic()));
    TempDir signs;
    const std::string script = signs.MakeFile(
        "v2eodm_delivered.txt",
        "deadline 40000\n"
        "start ttyUSB0\n"
        "expectint 1\n"
        "request -1\\n137\\n\n"
        "expect -1;0\\n137;0\\n\n"
        "stop\n"
        "expectint 1\n");
    ASSERT_NO_FATAL_FAILURE(RunScript(script, AgentLibrary::DELIVERED));
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(0u, m_sim->CountOf("X41\r"));
    EXPECT_GE(m_sim->Challenges().size(), 1u);
    EXPECT_GE(m_sim->CountOf("P4\r"), 1u);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
