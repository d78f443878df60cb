// A line that starts babbling (one byte now and then, never the end of a
// reply: a wrong rate, a floating receive line, another device on the port)
// under a served proxy or its probe. The read in flight ends at its
// deadline, and with it the operation: the poll makes no further try (the
// proxy stops), the probe gives up; a stop waits for that one exchange at
// most. For v2e (500 ms expiry, 10 s deadline) and v3 (100 ms, 2 s). The
// cases run side by side, each on a pty of its own.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "rs232/comm.h"
#include "support/childrun.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "support/v2esim.h"
#include "support/v3sim.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/complete/serialups/v3ups.h"
#include "ups/protocol/v3.h"

namespace veltranova {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using ups::complete::serialups::V2eUps;
using ups::complete::serialups::V3Ups;

// The read deadlines at each family's read expiry.
constexpr milliseconds V2E_DEADLINE(rs232::READ_DEADLINE_EXPIRIES * 500);
constexpr milliseconds V3_DEADLINE(rs232::READ_DEADLINE_EXPIRIES * ups::protocol::v3::Request::READ_EXPIRE_MS);
// The babble: a byte well inside each family's read expiry.
constexpr int V2E_BABBLE_GAP_MS = 200;
constexpr int V3_BABBLE_GAP_MS = 30;
// When the request or the stop comes, after the babble began.
constexpr milliseconds INTO_THE_BABBLE(3000);

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// One family's served proxy on a pty with its simulator.
template <typename Ups, typename Sim>
struct Served {
    template <typename... Args>
    explicit Served(Args&&... args) : sim(std::forward<Args>(args)...), server(sim, pty.Master()), harness(pty.Slave())
    {
    }

    bool Start() { return pty.Ok() && server.Start() && harness.opened && harness.Probe() && harness.Start(); }

    Pty pty;
    Sim sim;
    PtyServer server;
    ProxyHarness<Ups> harness;
};

// The proxy's poll reads babble: a request that comes meanwhile is answered
// once that one read has reached its deadline, and the poll sent its status
// command once, not four times.
template <typename Ups, typename Sim>
void RequestDuringBabble(Served<Ups, Sim>& served, int gapMs, milliseconds deadline, const std::string& poll,
                         const char* name)
{
    ASSERT_TRUE(served.Start()) << name;
    // The babble begins between two polls: after one has ended, before the
    // next.
    ASSERT_TRUE(served.sim.WaitForCommand(poll, std::chrono::seconds(20), served.sim.CountOf(poll) + 1)) << name;
    std::this_thread::sleep_for(milliseconds(500));
    const std::size_t before = served.sim.CountOf(poll);
    const Clock::time_point babble = Clock::now();
    served.sim.Babble(gapMs);
    ASSERT_TRUE(served.sim.WaitForCommand(poll, std::chrono::seconds(20), before + 1))
        << name << ": " << ::testing::PrintToString(served.sim.CommandTexts());
    std::this_thread::sleep_until(babble + INTO_THE_BABBLE);
    const Clock::time_point asked = Clock::now();
    served.harness.Ask(0);
    const long long answered = MsSince(asked);
    std::printf("%s: request %lld ms into the babble answered after %lld ms\n", name,
                static_cast<long long>(INTO_THE_BABBLE.count()), answered);
    // The poll's read began after the babble did and holds until its deadline.
    EXPECT_GE(answered, (deadline - INTO_THE_BABBLE).count() - 100) << name;
    EXPECT_LT(answered, (deadline + milliseconds(2000)).count()) << name;
    EXPECT_EQ(before + 1, served.sim.CountOf(poll)) << name;
    EXPECT_EQ(ups::complete::PROXY_STOPPED, served.harness.State()) << name;
}

// A stop while the poll reads babble returns within that one read.
template <typename Ups, typename Sim>
void StopDuringBabble(Served<Ups, Sim>& served, int gapMs, milliseconds deadline, milliseconds into, const char* name)
{
    ASSERT_TRUE(served.Start()) << name;
    const Clock::time_point babble = Clock::now();
    served.sim.Babble(gapMs);
    std::this_thread::sleep_until(babble + into);
    const Clock::time_point asked = Clock::now();
    served.harness.Stop();
    const long long stopped = MsSince(asked);
    std::printf("%s: stop %lld ms into the babble returned after %lld ms\n", name,
                static_cast<long long>(into.count()), stopped);
    EXPECT_LT(stopped, (deadline + milliseconds(1000)).count()) << name;
}

// They run in a child with the modem-line shim: the probes set pins, which
// a bare pty refuses.
const char* const CHILD = "babbledeadline";
class BabbleChild : public ::testing::TestWithParam<int> {};

TEST_P(BabbleChild, ABabblingLineHoldsARequestAStopAndAProbeForOneDeadline)
{
    Served<V2eUps, V2eSim> v2eRequest(V2eProfile20());
    Served<V2eUps, V2eSim> v2eStop(V2eProfile20());
    Served<V3Ups, V3Sim> v3Request;
    Served<V3Ups, V3Sim> v3Stop;
    Pty probed;
    V2eSim probedSim(V2eProfile20());
    PtyServer probedServer(probedSim, probed.Master());

    const std::vector<std::function<void()>> cases = {
        [&] { RequestDuringBabble(v2eRequest, V2E_BABBLE_GAP_MS, V2E_DEADLINE, "D\r", "v2e"); },
        [&] { StopDuringBabble(v2eStop, V2E_BABBLE_GAP_MS, V2E_DEADLINE, INTO_THE_BABBLE, "v2e"); },
        [&] {
            // The v3 poll is a walk of several exchanges: its status command
            // is the first byte of a packet, so the command log counts the
            // polls that reached the line.
            ASSERT_TRUE(v3Request.Start());
            const Clock::time_point babble = Clock::now();
            v3Request.sim.Babble(V3_BABBLE_GAP_MS);
            std::this_thread::sleep_until(babble + milliseconds(1000));
            const Clock::time_point asked = Clock::now();
            v3Request.harness.Ask(0);
            const long long answered = MsSince(asked);
            std::printf("v3: request 1000 ms into the babble answered after %lld ms\n", answered);
            EXPECT_LT(answered, (V3_DEADLINE + milliseconds(2000)).count());
            EXPECT_EQ(ups::complete::PROXY_STOPPED, v3Request.harness.State());
        },
        [&] { StopDuringBabble(v3Stop, V3_BABBLE_GAP_MS, V3_DEADLINE, milliseconds(1000), "v3"); },
        [&] {
            // Babble from the first byte: the wake-up's read reaches its
            // deadline and the probe gives up there.
            ASSERT_TRUE(probed.Ok());
            probedSim.Babble(V2E_BABBLE_GAP_MS);
            ASSERT_TRUE(probedServer.Start());
            ProxyHarness<V2eUps> harness(probed.Slave());
            ASSERT_TRUE(harness.opened);
            const Clock::time_point start = Clock::now();
            EXPECT_FALSE(harness.Probe());
            const long long took = MsSince(start);
            std::printf("v2e: probe on a babbling line gave up after %lld ms\n", took);
            EXPECT_EQ(std::vector<std::string>{"\r"}, probedSim.CommandTexts());
            EXPECT_GE(took, V2E_DEADLINE.count() - 100);
            EXPECT_LT(took, (V2E_DEADLINE + milliseconds(3000)).count());
        },
    };
    std::vector<std::thread> threads;
    for (const std::function<void()>& run : cases) {
        threads.emplace_back(run);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

INSTANTIATE_TEST_SUITE_P(Child, BabbleChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BabbleChild);

TEST(BabbleDeadline, ABabblingLineHoldsNothingLongerThanOneDeadline)
{
    TempDir files;
    const ChildRun run = RunSelfInChild(CHILD, "Child/BabbleChild.*", ModemShimEnvironment(files.Path()));
    EXPECT_TRUE(run.Passed()) << run.output;
    std::printf("%s", run.output.c_str());
}

}  // namespace
}  // namespace test
}  // namespace veltranova
