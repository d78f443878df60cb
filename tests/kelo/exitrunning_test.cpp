// The host exits with the driver running and no stop first (the agent's
// System.exit, a host program returning from main). The library's static
// destructors run then, while its probing and proxy threads go on until
// the process ends; none of those threads may meet a destroyed object.
//
// Each state runs in a child of its own: an exit handler registered before
// the first entry call holds the exit for a few seconds (a host with slow
// exit work), long enough for the driver's threads to go on through the
// probe, the start-up reading and the start of polling. The child must end
// with status 0 and, in the sanitizer flavour, without a report:
//   - exit during a probing pass, its start still under way;
//   - exit during the start-up reading;
//   - exit while the driver serves the UPS;
//   - exit during the probing of a second start, after a stop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/childrun.h"
#include "support/simline.h"

namespace veltranova {
namespace test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// How long the exit handler holds the exit.
constexpr milliseconds HOLD(3000);

void HoldTheExit()
{
    std::this_thread::sleep_for(HOLD);
    std::printf("the exit was held for %lld ms\n", static_cast<long long>(HOLD.count()));
    std::fflush(stdout);
}

// The line and the driver's harness are kept until the process ends: the
// test leaves the driver running when it returns.
V2eLine* g_kept = nullptr;

// Registers the exit handler before anything else of the driver is made,
// then makes the line.
V2eLine& HeldExitAndLine()
{
    EXPECT_EQ(std::atexit(&HoldTheExit), 0);
    g_kept = new V2eLine;
    return *g_kept;
}

// A start on a thread of its own, left running when the test returns.
void StartInTheBackground(V2eLine& v2e)
{
    std::thread([&v2e] { v2e.driver.Start(); }).detach();
}

void ServeTheUps(V2eLine& v2e)
{
    ASSERT_TRUE(v2e.driver.Start());
    ASSERT_TRUE(v2e.driver.AnswersEventually("-1\n137\n", "-1;0\n137;0 0 ttyUSB0\n", seconds(30)));
}

const char* const CHILD = "exitrunning";
class ExitRunningChild : public ::testing::TestWithParam<int> {};

TEST_P(ExitRunningChild, DuringProbing)
{
    V2eLine& v2e = HeldExitAndLine();
    ASSERT_TRUE(v2e.Ready());
    StartInTheBackground(v2e);
    ASSERT_TRUE(v2e.line.sim.WaitForCommands(1, seconds(30)));
}

TEST_P(ExitRunningChild, DuringTheStartUpReading)
{
    V2eLine& v2e = HeldExitAndLine();
    ASSERT_TRUE(v2e.Ready());
    StartInTheBackground(v2e);
    // The fourth command of the start-up reading.
    ASSERT_TRUE(v2e.line.sim.WaitForCommand("P1\r", seconds(30)));
}

TEST_P(ExitRunningChild, WhileServing)
{
    V2eLine& v2e = HeldExitAndLine();
    ASSERT_TRUE(v2e.Ready());
    ASSERT_NO_FATAL_FAILURE(ServeTheUps(v2e));
}

TEST_P(ExitRunningChild, DuringTheProbingOfASecondStart)
{
    V2eLine& v2e = HeldExitAndLine();
    ASSERT_TRUE(v2e.Ready());
    ASSERT_NO_FATAL_FAILURE(ServeTheUps(v2e));
    v2e.driver.Stop();
    v2e.line.sim.ClearLog();
    StartInTheBackground(v2e);
    ASSERT_TRUE(v2e.line.sim.WaitForCommands(1, seconds(30)));
}

INSTANTIATE_TEST_SUITE_P(Child, ExitRunningChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExitRunningChild);

// Every state in a child of its own, side by side.
TEST(ExitRunning, TheProcessExitsCleanlyFromEveryState)
{
    const std::vector<std::string> states = {"DuringProbing", "DuringTheStartUpReading", "WhileServing",
                                             "DuringTheProbingOfASecondStart"};
    const std::vector<ChildRun> runs = RunScenariosInChildren(CHILD, "ExitRunningChild", states);
    for (std::size_t n = 0; n < runs.size(); ++n) {
        EXPECT_TRUE(runs[n].Passed()) << states[n] << " (status " << runs[n].status << "):\n" << runs[n].output;
        EXPECT_NE(runs[n].output.find("the exit was held"), std::string::npos) << states[n];
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
