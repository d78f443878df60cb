// A thread creation that fails does not lose its thread's work for good. In
// the first cycle of a process (start on a simulated v2e UPS, a request,
// stop) each thread creation in turn fails once, with EAGAIN, each in a
// child process of its own: the channel's receive threads, the probing
// thread, its probe threads, the proxy's thread, the timer thread and the
// service thread are all made in that cycle, and all but the last live as
// long as the process. The cycle ends within its bound, and the next start
// finds the UPS again and polls it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/familytable.h"
#include "support/boundedcall.h"
#include "support/childrun.h"
#include "support/faultinjector/faultinjector.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "support/v2esim.h"

namespace veltranova {
namespace test {
namespace {

using std::chrono::seconds;

const char* const CHILD = "failedthread";
const char* const FAILING = "KELO_FAILING_THREAD";
const std::string LIST = "-1\n137\n";

// Whether the answer to LIST names the UPS's line, under any proxy id: ids
// grow with every proxy the process makes.
bool Lists(const std::string& answer)
{
    const std::string head = "-1;0\n137;0 ";
    const std::string tail = " ttyUSB0\n";
    return answer.size() > head.size() + tail.size() && answer.compare(0, head.size(), head) == 0 &&
           answer.compare(answer.size() - tail.size(), tail.size(), tail) == 0;
}

class FailedThreadChild : public ::testing::TestWithParam<int> {};

TEST_P(FailedThreadChild, TheNextStartServesTheUps)
{
    const char* failing = std::getenv(FAILING);
    ASSERT_NE(failing, nullptr);
    const long k = std::atol(failing);
    Pty pty;
    V2eSim sim(V2eProfile20());
    PtyServer server(sim, pty.Master());
    {
        // The simulator's thread is no thread of the driver.
        const faults::Exempt exempt;
        ASSERT_TRUE(pty.Ok() && server.Start());
    }
    TextLevelDriver driver(kelo::driver::ProductionFamilies(), pty.Slave());
    ASSERT_TRUE(driver.Installed());

    bool started = false;
    std::string answer;
    WithinOrEnd("the cycle with a failed thread creation", seconds(120), [&] {
        faults::Arm(faults::Kind::THREAD, k);
        started = driver.Start();
        answer = driver.Ask(LIST);
        driver.Stop();
        faults::Disarm();
    });
    std::printf("thread creation %ld %s: start %d, answer \"%s\"\n", k, faults::Fired() ? "failed" : "not made",
                started ? 1 : 0, answer.substr(0, answer.find('\n')).c_str());
    if (!faults::Fired()) {
        std::printf("no thread creation left to fail\n");
    }

    WithinOrEnd("the next start", seconds(60), [&] { started = driver.Start(); });
    EXPECT_TRUE(started);
    bool found = false;
    std::string last;
    WithinOrEnd("finding the UPS", seconds(60), [&] {
        found = driver.AnswersEventually(
            LIST, [](const std::string& listed) { return Lists(listed); }, last, seconds(30));
    });
    EXPECT_TRUE(found) << "thread creation " << k << ": " << last;
    sim.ClearLog();
    EXPECT_TRUE(sim.WaitForCommand("D\r", seconds(20))) << "thread creation " << k << ": the UPS is not polled";
    WithinOrEnd("the last stop", seconds(30), [&] { driver.Stop(); });
}

INSTANTIATE_TEST_SUITE_P(Child, FailedThreadChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FailedThreadChild);

// Children at once: each waits mostly on its simulated line.
constexpr int AT_ONCE = 4;
// More than the first cycle makes; the sweep ends at the first child whose
// failure was never reached.
constexpr long MOST = 40;

TEST(FailedThread, EveryThreadCreationOfTheFirstCycleFailingInTurn)
{
    long tried = 0;
    bool beyond = false;
    for (long first = 1; first <= MOST && !beyond; first += AT_ONCE) {
        std::vector<ChildRun> runs(AT_ONCE);
        std::vector<TempDir> files(AT_ONCE);
        std::vector<std::thread> children;
        for (int i = 0; i < AT_ONCE; ++i) {
            std::vector<std::string> environment = ModemShimEnvironment(files[i].Path());
            environment.push_back(std::string(FAILING) + "=" + std::to_string(first + i));
            children.emplace_back([&runs, i, environment] {
                runs[i] = RunSelfInChild(CHILD, "Child/FailedThreadChild.*", environment);
            });
        }
        for (std::thread& child : children) {
            child.join();
        }
        for (int i = 0; i < AT_ONCE; ++i) {
            EXPECT_TRUE(runs[i].Passed()) << "thread creation " << first + i << ":\n" << runs[i].output;
            const std::string::size_type said = runs[i].output.find("thread creation ");
            if (said != std::string::npos) {
                std::printf("%s\n", runs[i].output.substr(said, runs[i].output.find('\n', said) - said).c_str());
            }
            if (runs[i].output.find("no thread creation left to fail") != std::string::npos) {
                beyond = true;
            } else {
                ++tried;
            }
        }
    }
    std::printf("%ld thread creations of the first cycle failed in turn\n", tried);
    EXPECT_TRUE(beyond);
    EXPECT_GT(tried, 3);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
