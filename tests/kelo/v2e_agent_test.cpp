// A simulated v2e UPS on /dev/ttyUSB0 of the device rig, served end to end:
// the agent's Java class starts the driver, which probes the line, reads the
// UPS and polls it; the script then reads statements, follows a change of the
// UPS's input voltage, sees the UPS vanish and finds it again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/agentrig/agentrig.h"
#include "support/tempdir.h"
#include "support/signwatcher.h"
#include "support/v2esim.h"

namespace veltranova {
namespace test {
namespace {

TEST(V2eAgent, ServesFollowsLosesAndFindsTheUpsAgain)
{
    const std::string unavailable = AgentRigUnavailable();
    if (!unavailable.empty()) {
        GTEST_SKIP() << unavailable;
    }
    DeviceRig rig({0});
    ASSERT_TRUE(rig.Ready());
    V2eSim sim(V2eProfile20());
    V2ePtyServer server(sim, rig.Master(0));
    ASSERT_TRUE(server.Start());

    TempDir signs;
    const std::string changed = signs / "changed";
    const std::string vanish = signs / "vanish";
    const std::string back = signs / "back";
    SignWatcher watcher({
        {changed, [&sim] { sim.SetStatusValue('I', "231.5"); }},
        {vanish, [&sim] {
             V2eFaults silent;
             silent.silent = true;
             sim.SetFaults(silent);
         }},
        {back, [&sim] { sim.SetFaults(V2eFaults()); }},
    });

    const std::string script = signs.MakeFile(
        "v2e.txt",
        "deadline 40000\n"
        "start ttyUSB0\n"
        "expectint 1\n"
        "request -1\\n137\\n\n"
        "expect -1;0\\n137;0 0 ttyUSB0\\n\n"
        "request 0\\n52\\n\n"
        "expect 0;0\\n52;0 " + V2eProfile20().model + "\\n\n"
        "request 0\\n0\\n3\\n8\\n37\\n\n"
        "expect 0;0\\n0;0 230000\\n3;0 100000\\n8;0 2520\\n37;0 33554432\\n\n"
        "touch " + changed + "\n"
        // The next poll brings the new value: within one poll period and the
        // time of one exchange.
        "poll 2600 0\\n0\\n\n"
        "expect 0;0\\n0;0 231500\\n\n"
        "touch " + vanish + "\n"
        // Four silent status requests end the proxy; the driver drops it at
        // once (a request for it names no proxy) and is reconnecting until
        // its next probing pass, 10 s later.
        "poll 20000 0\\n0\\n\n"
        "expect 0;2\\n\n"
        "request -1\\n328\\n\n"
        "expect -1;0\\n328;0 1\\n\n"
        "touch " + back + "\n"
        // The driver searches again after its 10 s wait and serves the UPS as
        // proxy 1.
        "poll 30000 -1\\n137\\n\n"
        "expect -1;0\\n137;0 1 ttyUSB0\\n\n"
        "request 1\\n0\\n\n"
        "expect 1;0\\n0;0 231500\\n\n"
        "stop\n"
        "expectint 1\n");
    const RigRun run = RunAgentScript(rig, script, std::chrono::seconds(120));
    if (!run.unavailable.empty()) {
        GTEST_SKIP() << run.unavailable;
    }
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(" passed, 0 failed")) << run.output;
    EXPECT_EQ(3u, watcher.Done());
}

}  // namespace
}  // namespace test
}  // namespace veltranova
