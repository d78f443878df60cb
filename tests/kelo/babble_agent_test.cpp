// A served UPS whose line starts babbling (one byte now and then, never the
// end of a reply), end to end through the agent's Java class: a proxy
// request made 3 s into the babble is answered once the poll's read in
// flight has reached its deadline (status 2, or the cached answer, never a
// malformed text), a management request behind it at once, and `stop`
// within one deadline and a second. For v2e (10 s deadline) and v3 (2 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rs232/comm.h"
#include "support/signwatcher.h"
#include "support/simagent.h"
#include "support/tempdir.h"
#include "support/v2esim.h"
#include "support/v3sim.h"
#include "ups/protocol/v3.h"

namespace veltranova {
namespace test {
namespace {

// The script: served, then babble; the bounds with a margin for a busy
// machine. cached is the answer of statement 0 from the proxy's cache.
std::string BabbleScript(const std::string& babble, const std::string& cached, int deadlineMs)
{
    const std::string ms = std::to_string(deadlineMs + 2000);
    return "deadline 40000\n"
           "start ttyUSB0\n"
           "expectint 1\n"
           "poll 20000 0\\n0\\n\n"
           "expect 0;0\\n0;0 " + cached + "\\n\n"
           "touch " + babble + "\n"
           "sleep 3000\n"
           "request 0\\n0\\n\n"
           "match 0;2\\n|0;0\\n0;0 " + cached + "\\n\n"
           "within " + ms + "\n"
           "request -1\\n328\\n\n"
           "match -1;0\\n328;0 [01]\\n\n"
           "within 2000\n"
           "stop\n"
           "expectint 1\n"
           "within " + std::to_string(deadlineMs + 1000) + "\n";
}

// A request of two tests on a line that babbles from the first test's
// command on: answered once that one read has failed at its deadline, both
// tests failed, the second never written.
std::string TwoTestsScript(const std::string& arm, int deadlineMs)
{
    return "deadline 40000\n"
           "start ttyUSB0\n"
           "expectint 1\n"
           "poll 20000 0\\n0\\n\n"
           "expect 0;0\\n0;0 230000\\n\n"
           "touch " + arm + "\n"
           "sleep 500\n"
           "request 0\\n121\\n126\\n\n"
           "expect 0;0\\n121;2\\n126;2\\n\n"
           "within " + std::to_string(deadlineMs + 2000) + "\n"
           "stop\n"
           "expectint 1\n"
           "within " + std::to_string(deadlineMs + 1000) + "\n";
}

using V2eBabbleAgent = SimAgent<V2eSim>;
using V3BabbleAgent = SimAgent<V3Sim>;

TEST_F(V2eBabbleAgent, RequestsAndStopOnABabblingLineWaitForOneDeadline)
{
    ASSERT_NO_FATAL_FAILURE(Serve(V2eProfile20()));
    TempDir signs;
    const std::string babble = signs / "babble";
    SignWatcher watcher({{babble, [this] { m_sim->Babble(200); }}});
    const int deadline = rs232::READ_DEADLINE_EXPIRIES * 500;
    ASSERT_NO_FATAL_FAILURE(RunScript(signs.MakeFile("babble.txt", BabbleScript(babble, "230000", deadline))));
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(1u, watcher.Done());
}

TEST_F(V2eBabbleAgent, ARequestEndsAtItsFirstDeadlineFailure)
{
    ASSERT_NO_FATAL_FAILURE(Serve(V2eProfile20()));
    TempDir signs;
    const std::string arm = signs / "arm";
    SignWatcher watcher({{arm, [this] { m_sim->BabbleFromCommand("TB\r", 200); }}});
    const int deadline = rs232::READ_DEADLINE_EXPIRIES * 500;
    ASSERT_NO_FATAL_FAILURE(RunScript(signs.MakeFile("twotests.txt", TwoTestsScript(arm, deadline))));
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(1u, watcher.Done());
    EXPECT_EQ(1u, m_sim->CountOf("TB\r"));
    const std::vector<std::string> commands = m_sim->CommandTexts();
    const auto test = std::find(commands.begin(), commands.end(), "TB\r");
    ASSERT_NE(commands.end(), test);
    // After the buzzer test at most the babbled polls' status commands.
    for (auto later = test + 1; later != commands.end(); ++later) {
        EXPECT_EQ("D\r", *later) << ::testing::PrintToString(commands);
    }
}

TEST_F(V3BabbleAgent, RequestsAndStopOnABabblingLineWaitForOneDeadline)
{
    ASSERT_NO_FATAL_FAILURE(Serve(V3DefaultProfile()));
    TempDir signs;
    const std::string babble = signs / "babble";
    SignWatcher watcher({{babble, [this] { m_sim->Babble(30); }}});
    const int deadline = rs232::READ_DEADLINE_EXPIRIES * ups::protocol::v3::Request::READ_EXPIRE_MS;
    ASSERT_NO_FATAL_FAILURE(RunScript(signs.MakeFile("babble.txt", BabbleScript(babble, "220200", deadline))));
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(1u, watcher.Done());
}

}  // namespace
}  // namespace test
}  // namespace veltranova
