// A simulated v2e UPS on /dev/ttyUSB0 of the device rig, served end to end
// through the agent's Java class.
//  - Served, followed, lost and found again: the driver probes the line,
//    reads the UPS and polls it; the script reads statements, follows a
//    change of the UPS's input voltage, sees the UPS vanish and finds it
//    again.
//  - Changed: two settings read back through their queries (and a value the
//    UPS does not offer refused), a battery test whose running flag shows in
//    the next polls and clears again, a scheduled turn-off and its cancel,
//    and the change list of a setting made on the UPS's own panel.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/simagent.h"
#include "support/signwatcher.h"
#include "support/tempdir.h"
#include "support/v2esim.h"

namespace veltranova {
namespace test {
namespace {

// The device rig with a simulated v2e UPS serving /dev/ttyUSB0, and the run
// of one agent script against it.
using V2eAgent = SimAgent<V2eSim>;

TEST_F(V2eAgent, ServesFollowsLosesAndFindsTheUpsAgain)
{
    ASSERT_NO_FATAL_FAILURE(Serve(V2eProfile20()));
    V2eSim& sim = *m_sim;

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
    ASSERT_NO_FATAL_FAILURE(RunScript(script));
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(3u, watcher.Done());
}

TEST_F(V2eAgent, SettingsTestsAndSchedulesReachTheUps)
{
    ASSERT_NO_FATAL_FAILURE(Serve(V2eProfile27()));
    V2eSim& sim = *m_sim;

    TempDir signs;
    const std::string panel = signs / "panel";
    SignWatcher watcher({
        // The output voltage changed on the UPS's own panel; the UPS
        // announces item 1, sub-item 1 in its next status record.
        {panel, [&sim] { sim.SetSetting("P1", "220,264,170,20,300", "P1.1"); }},
    });

    const std::string script = signs.MakeFile(
        "v2e_settings.txt",
        "deadline 40000\n"
        "start ttyUSB0\n"
        "expectint 1\n"
        "poll 20000 -1\\n137\\n\n"
        "expect -1;0\\n137;0 0 ttyUSB0\\n\n"
        // The start-up reading's trial setups are announced and read again
        // by the first polls: the change counter has moved, nothing changed.
        "request 0\\n52\\n37\\n66\\n56\\n183\\n\n"
        "match 0;0\\n52;0 " + V2eProfile27().model + "\\n37;0 34013184\\n66;0 230\\n56;0 220 230 240\\n183;0 [0-9]+\\n\n"
        // The alarm on and off, each read back at once.
        "request 0\\n109 1\\n76\\n\n"
        "expect 0;0\\n109 1;0\\n76;0 1\\n\n"
        "request 0\\n109 0\\n76\\n\n"
        "expect 0;0\\n109 0;0\\n76;0 0\\n\n"
        // An output voltage the UPS offers, then one it does not.
        "request 0\\n98 240\\n66\\n\n"
        "expect 0;0\\n98 240;0\\n66;0 240\\n\n"
        "request 0\\n98 235\\n66\\n\n"
        "expect 0;0\\n98 235;4\\n66;0 240\\n\n"
        // A quick battery test: running in the next polls, then done.
        "request 0\\n123\\n\n"
        "expect 0;0\\n123;0\\n\n"
        "poll 5000 0\\n15\\n\n"
        "expect 0;0\\n15;0 1\\n\n"
        "poll 10000 0\\n15\\n\n"
        "expect 0;0\\n15;0 0\\n\n"
        // A turn-off in two minutes is pending until it is cancelled; a
        // delay longer than the command carries is refused.
        "request 0\\n128 3600\\n\n"
        "expect 0;0\\n128 3600;4\\n\n"
        "request 0\\n128 120\\n\n"
        "expect 0;0\\n128 120;0\\n\n"
        "poll 5000 0\\n16\\n\n"
        "expect 0;0\\n16;0 1\\n\n"
        "request 0\\n131\\n\n"
        "expect 0;0\\n131;0\\n\n"
        "poll 5000 0\\n16\\n\n"
        "expect 0;0\\n16;0 0\\n\n"
        // The settings made through the driver are in the cache already, so
        // the UPS's announcements of them change nothing; the panel's
        // change is read again and listed.
        "touch " + panel + "\n"
        "poll 5000 0\\n66\\n\n"
        "expect 0;0\\n66;0 220\\n\n"
        "request 0\\n184 1\\n184 4294967295\\n\n"
        "expect 0;0\\n184 1;0 66\\n184 4294967295;0\\n\n"
        "stop\n"
        "expectint 1\n");
    ASSERT_NO_FATAL_FAILURE(RunScript(script));
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(1u, watcher.Done());
    // What reached the UPS: the accepted settings and commands, and nothing
    // for the refused ones.
    const std::vector<std::string> sent = sim.CommandTexts();
    const auto count = [&sent](const std::string& text) {
        std::size_t n = 0;
        for (const std::string& command : sent) {
            n += command == text ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(1u, count("C7:1\r"));
    EXPECT_EQ(1u, count("C7:0\r"));
    EXPECT_EQ(1u, count("C1:240\r"));
    EXPECT_EQ(0u, count("C1:235\r"));
    EXPECT_EQ(1u, count("T\r"));
    EXPECT_EQ(1u, count("S02\r"));
    EXPECT_EQ(1u, count("C\r"));
}

}  // namespace
}  // namespace test
}  // namespace veltranova
