// The whole driver, a UPS on a pty whose line starts babbling (one byte
// every 200 ms, never a CR) in the middle of an operation. The read in
// flight fails at its deadline and ends that operation: the rest of a
// request is answered at once and never written, a start-up reading fails
// (`start` returns with no UPS served, its stopped proxy gone within a few
// seconds, and once the line is sound the next pass serves it). Each case in a child of its own (the service is built
// once per process), side by side.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/familytable.h"
#include "rs232/comm.h"
#include "support/babbletiming.h"
#include "support/childrun.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/simcore.h"
#include "support/tempdir.h"
#include "support/v2esim.h"

namespace veltranova {
namespace test {
namespace {

using namespace babble;

const char* const NO_PROXY = "-1;0\n137;0\n";
const char* const SERVED = "-1;0\n137;0 0 ttyUSB0\n";

// One simulated UPS on a pty, served by the whole driver.
struct Line {
    explicit Line(V2eProfile profile) : sim(std::move(profile)), server(sim, pty.Master()) {}
    bool Ready() { return pty.Ok() && server.Start(); }
    Pty pty;
    V2eSim sim;
    PtyServer server;
};

// The start-up reading's read of `from` fails at its deadline: `start`
// returns after that one deadline with nothing served and nothing written
// after it; the sound line is served by a later pass.
void StartUpReadingFails(const V2eProfile& profile, const std::string& from, const char* name)
{
    Line line(profile);
    ASSERT_TRUE(line.Ready());
    line.sim.BabbleFromCommand(from, BABBLE_GAP_MS);
    TextLevelDriver driver(kelo::driver::ProductionFamilies(), line.pty.Slave(), 100);
    ASSERT_TRUE(driver.Installed());

    const Clock::time_point started = Clock::now();
    EXPECT_TRUE(driver.Start(""));
    const long long took = MsSince(started);
    std::printf("%s: start with the start-up reading babbling from %s returned after %lld ms\n", name,
                ::testing::PrintToString(from).c_str(), took);
    EXPECT_GE(took, DEADLINE.count() - 100) << name;
    EXPECT_LT(took, 30000) << name;
    // The proxy of the failed reading may still be listed until the proxy
    // manager removes it, stopped: its requests answer 3 (2 once it is
    // gone). Within a few seconds there is no proxy.
    const Clock::time_point returned = Clock::now();
    std::string listed = driver.Ask("-1\n137\n");
    while (listed != NO_PROXY && MsSince(returned) < 5000) {
        EXPECT_EQ("-1;0\n137;0 0 ttyUSB0\n", listed) << name;
        const std::string asked = driver.Ask("0\n52\n");
        EXPECT_TRUE(asked == "0;3\n" || asked == "0;2\n") << name << ": " << asked;
        std::this_thread::sleep_for(milliseconds(20));
        listed = driver.Ask("-1\n137\n");
    }
    EXPECT_EQ(NO_PROXY, listed) << name;
    const std::vector<std::string> commands = line.sim.CommandTexts();
    ASSERT_FALSE(commands.empty()) << name;
    EXPECT_EQ(from, commands.back()) << name << ": " << ::testing::PrintToString(commands);

    // The proxy of the failed reading had id 0; the one serving the sound
    // line is the next.
    line.sim.Babble(0);
    EXPECT_TRUE(driver.AnswersEventually("-1\n137\n", "-1;0\n137;0 1 ttyUSB0\n", std::chrono::seconds(40)))
        << name << ": " << ::testing::PrintToString(line.sim.CommandTexts());
    EXPECT_TRUE(driver.AnswersEventually("1\n52\n", "1;0\n52;0 " + profile.model + "\n")) << name;
}

// A request of two tests on a served v2e UPS whose line babbles from the
// request's first command: answered once that read has failed, the second
// test unwritten.
void RequestEndsAtItsFirstDeadlineFailure()
{
    Line line(V2eProfile20());
    ASSERT_TRUE(line.Ready());
    TextLevelDriver driver(kelo::driver::ProductionFamilies(), line.pty.Slave(), 100);
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start("ttyUSB0"));
    ASSERT_TRUE(driver.AnswersEventually("-1\n137\n", SERVED, std::chrono::seconds(30)));

    // The babble begins with the buzzer test's command ("TB").
    line.sim.ClearLog();
    line.sim.BabbleFromCommand("TB\r", BABBLE_GAP_MS);
    const Clock::time_point asked = Clock::now();
    const std::string answer = driver.Ask("0\n121\n126\n");
    const long long took = MsSince(asked);
    std::printf("v2e: request of 121 and 126 on a babbling line answered after %lld ms: %s\n", took,
                ::testing::PrintToString(answer).c_str());
    EXPECT_GE(took, DEADLINE.count() - 100);
    EXPECT_LT(took, (DEADLINE + milliseconds(2000)).count());
    EXPECT_EQ(0u, answer.find("0;0\n121;")) << answer;
    EXPECT_EQ(std::string::npos, answer.find("121;0\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\n126;")) << answer;
    EXPECT_EQ(std::string::npos, answer.find("126;0\n")) << answer;
    // Of the request only the buzzer test reached the line; after it at
    // most the polls' status commands, the cancel test never.
    const std::vector<std::string> commands = line.sim.CommandTexts();
    const auto buzzer = std::find(commands.begin(), commands.end(), "TB\r");
    ASSERT_NE(commands.end(), buzzer) << ::testing::PrintToString(commands);
    for (auto later = buzzer + 1; later != commands.end(); ++later) {
        EXPECT_EQ("D\r", *later) << ::testing::PrintToString(commands);
    }
}

const char* const CHILD = "babbleoperation";
class BabbleOperationChild : public ::testing::TestWithParam<int> {};

TEST_P(BabbleOperationChild, ADeadlineFailureEndsTheOperation)
{
    switch (GetParam()) {
        case 0:
            StartUpReadingFails(V2eProfile20(), "P19\r", "v2e");
            break;
        case 1:
            StartUpReadingFails(V2eODMProfileBasic(), "B\r", "v2eODM");
            break;
        default:
            RequestEndsAtItsFirstDeadlineFailure();
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Child, BabbleOperationChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0, 1, 2})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BabbleOperationChild);

TEST(BabbleOperation, ADeadlineFailureEndsTheRequestOrTheStartUpReading)
{
    const char* const filters[] = {"Child/BabbleOperationChild.*/0", "Child/BabbleOperationChild.*/1",
                                   "Child/BabbleOperationChild.*/2"};
    std::vector<TempDir> files(3);
    std::vector<ChildRun> runs(3);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < 3; ++k) {
        threads.emplace_back([&, k] { runs[k] = RunSelfInChild(CHILD, filters[k], ModemShimEnvironment(files[k].Path())); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const ChildRun& run : runs) {
        EXPECT_TRUE(run.Passed()) << run.output;
        std::printf("%s", run.output.c_str());
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
