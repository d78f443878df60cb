// A line that starts babbling (one byte now and then, never the end of a
// reply: a wrong rate, a floating receive line, another device on the port)
// under a served proxy or its probe. The read in flight ends at its
// deadline, and with it the operation: the poll makes no further try (the
// proxy stops), the probe gives up (at the wake-up, or at the identity
// query after an answered wake-up); a stop waits for that one exchange at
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
// When the v2e request comes after the babbled poll's status command, and
// the stop after the babble began.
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

// The last time `text` came, from the simulator's log.
Clock::time_point LastArrival(const CommandLog& log, const std::string& text)
{
    Clock::time_point at{};
    for (const CommandLog::Command& command : log.Commands()) {
        if (command.text == text) {
            at = command.at;
        }
    }
    return at;
}

// A poll as the simulator's log shows it.
struct Poll {
    std::string status;  // its status command, the first it sends
    std::string last;    // its last command
    milliseconds into;   // how long after the status command the request comes
};

// The proxy's poll reads babble: a request that comes meanwhile is answered
// once that one read has reached its deadline (counted from the poll's
// status command), and the poll sent its status command once and nothing
// after it: no further try, no further step.
template <typename Ups, typename Sim>
void RequestDuringBabble(Served<Ups, Sim>& served, int gapMs, milliseconds deadline, const Poll& poll,
                         const char* name)
{
    ASSERT_TRUE(served.Start()) << name;
    // The babble begins between two polls: after one has ended and its
    // reply has been read, before the next.
    ASSERT_TRUE(served.sim.WaitForCommand(poll.last, std::chrono::seconds(20), served.sim.CountOf(poll.last) + 1))
        << name;
    std::this_thread::sleep_for(milliseconds(500));
    const std::size_t before = served.sim.CountOf(poll.status);
    served.sim.Babble(gapMs);
    ASSERT_TRUE(served.sim.WaitForCommand(poll.status, std::chrono::seconds(20), before + 1))
        << name << ": " << ::testing::PrintToString(served.sim.CommandTexts());
    const std::size_t commands = served.sim.Commands().size();
    const Clock::time_point polled = LastArrival(served.sim, poll.status);
    std::this_thread::sleep_until(polled + poll.into);
    served.harness.Ask(0);
    const long long held = std::chrono::duration_cast<milliseconds>(Clock::now() - polled).count();
    std::printf("%s: request %lld ms into the babbled poll answered %lld ms after its status command\n", name,
                static_cast<long long>(poll.into.count()), held);
    EXPECT_GE(held, (deadline - milliseconds(100)).count()) << name;
    EXPECT_LT(held, (deadline + milliseconds(2000)).count()) << name;
    EXPECT_EQ(before + 1, served.sim.CountOf(poll.status)) << name;
    EXPECT_EQ(commands, served.sim.Commands().size()) << name;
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

// A v2e UPS whose line starts babbling when `from` comes: that command is
// heard and logged, its reply and every later one lost in the babble.
class BabbleFrom : public V2eSim {
public:
    BabbleFrom(std::string from, int gapMs) : V2eSim(V2eProfile20()), m_from(std::move(from)), m_gapMs(gapMs) {}

    std::string Answer(const std::string& command) override
    {
        if (command == m_from) {
            Babble(m_gapMs);
        }
        return V2eSim::Answer(command);
    }

private:
    const std::string m_from;
    const int m_gapMs;
};

// The v2e probe on a line that babbles from one of its commands on: that
// command's read reaches its deadline and the probe gives up there, having
// sent `sent` and nothing more.
void ProbeIntoBabble(const std::string& from, const std::vector<std::string>& sent, const char* name)
{
    Pty pty;
    BabbleFrom sim(from, V2E_BABBLE_GAP_MS);
    PtyServer server(sim, pty.Master());
    ASSERT_TRUE(pty.Ok() && server.Start()) << name;
    ProxyHarness<V2eUps> harness(pty.Slave());
    ASSERT_TRUE(harness.opened) << name;
    EXPECT_FALSE(harness.Probe()) << name;
    const long long held = MsSince(LastArrival(sim, from));
    std::printf("v2e: probe babbled from %s gave up %lld ms after it\n", name, held);
    EXPECT_EQ(sent, sim.CommandTexts()) << name;
    EXPECT_GE(held, V2E_DEADLINE.count() - 100) << name;
    EXPECT_LT(held, (V2E_DEADLINE + milliseconds(3000)).count()) << name;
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

    const std::vector<std::function<void()>> cases = {
        [&] {
            RequestDuringBabble(v2eRequest, V2E_BABBLE_GAP_MS, V2E_DEADLINE, Poll{"D\r", "D\r", INTO_THE_BABBLE},
                                "v2e");
        },
        [&] { StopDuringBabble(v2eStop, V2E_BABBLE_GAP_MS, V2E_DEADLINE, INTO_THE_BABBLE, "v2e"); },
        [&] {
            // The v3 poll is a walk of steps, each a request packet in the
            // log: the status command 0x24 first, the notice 0x09 last.
            RequestDuringBabble(v3Request, V3_BABBLE_GAP_MS, V3_DEADLINE,
                                Poll{V3Sim::RequestPacket("\x24"), V3Sim::RequestPacket("\x09"), milliseconds(1000)},
                                "v3");
        },
        [&] { StopDuringBabble(v3Stop, V3_BABBLE_GAP_MS, V3_DEADLINE, milliseconds(1000), "v3"); },
        [&] { ProbeIntoBabble("\r", {"\r"}, "the wake-up"); },
        [&] { ProbeIntoBabble("P4\r", {"\r", "P4\r"}, "the identity query"); },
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
