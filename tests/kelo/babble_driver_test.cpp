// The whole driver on lines that babble from their first byte (one byte
// every 200 ms, never a CR): `start` runs its first probing pass, and a
// `stop` from another thread 3 s into it ends that pass between two
// exchanges; `start` returns and the driver goes within one read deadline
// and a second. Started again once the first line answers, the driver
// serves its UPS. On one line and on eight, each in a child of its own (the
// service is built once per process), side by side.
#include <chrono>
#include <cstdio>
#include <memory>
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

// One simulated v2e UPS on a pty, babbling from the start.
struct Line {
    Line() : sim(V2eProfile20()), server(sim, pty.Master()) { sim.Babble(BABBLE_GAP_MS); }
    Pty pty;
    V2eSim sim;
    PtyServer server;
};

const char* const CHILD = "babbledriver";
class BabbleDriverChild : public ::testing::TestWithParam<int> {};

TEST_P(BabbleDriverChild, StopDuringStartEndsThePassBetweenExchanges)
{
    const int count = GetParam();
    std::vector<std::unique_ptr<Line>> lines;
    std::vector<std::string> slaves;
    for (int n = 0; n < count; ++n) {
        lines.push_back(std::make_unique<Line>());
        ASSERT_TRUE(lines.back()->pty.Ok());
        ASSERT_TRUE(lines.back()->server.Start());
        slaves.push_back(lines.back()->pty.Slave());
    }
    TextLevelDriver driver(kelo::driver::ProductionFamilies(), slaves, 100);
    ASSERT_TRUE(driver.Installed());

    const Clock::time_point started = Clock::now();
    long long startTook = -1;
    std::thread start([&] {
        driver.Start("");
        startTook = MsSince(started);
    });
    std::this_thread::sleep_until(started + milliseconds(3000));
    const Clock::time_point stopping = Clock::now();
    driver.Stop();
    const long long stopTook = MsSince(stopping);
    start.join();
    std::printf("%d line(s): start returned after %lld ms, stop 3000 ms into it after %lld ms\n", count, startTook,
                stopTook);
    EXPECT_LT(stopTook, (DEADLINE + milliseconds(1000)).count());
    // The exchange in flight, a wake-up read of babble, ran to its deadline.
    EXPECT_GE(startTook, DEADLINE.count() - 100);

    // The first line answers now: a new driver serves it.
    lines.front()->sim.Babble(0);
    ASSERT_TRUE(driver.Start(""));
    EXPECT_TRUE(driver.AnswersEventually("-1\n137\n", "-1;0\n137;0 0 ttyUSB0\n", std::chrono::seconds(30)));
    EXPECT_TRUE(driver.AnswersEventually("0\n52\n", "0;0\n52;0 " + V2eProfile20().model + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Child, BabbleDriverChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {1, 8})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BabbleDriverChild);

TEST(BabbleDriver, StopDuringStartOnBabblingLines)
{
    TempDir oneFiles;
    TempDir eightFiles;
    ChildRun one;
    ChildRun eight;
    std::thread first([&] {
        one = RunSelfInChild(CHILD, "Child/BabbleDriverChild.*/0", ModemShimEnvironment(oneFiles.Path()));
    });
    eight = RunSelfInChild(CHILD, "Child/BabbleDriverChild.*/1", ModemShimEnvironment(eightFiles.Path()));
    first.join();
    EXPECT_TRUE(one.Passed()) << one.output;
    EXPECT_TRUE(eight.Passed()) << eight.output;
    std::printf("%s%s", one.output.c_str(), eight.output.c_str());
}

}  // namespace
}  // namespace test
}  // namespace veltranova
