// A line that keeps sending bytes without ever ending a reply (noise, a
// wrong rate, another device on the port) while the v2e proxy or its probe
// waits for a reply: every read ends at its deadline, so a request, a stop
// and a probe are held for about one deadline per exchange, never for the
// minutes the stream could last.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "rs232/comm.h"
#include "support/childrun.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "support/v2esim.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/v2eups.h"

namespace veltranova {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using ups::complete::serialups::V2eUps;

// The deadline of a read at the link's default expiry of 500 ms.
constexpr milliseconds DEADLINE(rs232::READ_DEADLINE_EXPIRIES * 500);
// What the noise sends: one byte every 200 ms, never a CR.
constexpr milliseconds NOISE_GAP(200);

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// The v2e simulator, except that a command set to trickle gets no reply:
// the line sends noise instead until the next command comes.
class TricklingUps : public V2eSim {
public:
    using V2eSim::V2eSim;

    // The next time `command` (without its CR) comes, or every time.
    void TrickleOn(const std::string& command, bool everyTime)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_command = command + "\r";
        m_everyTime = everyTime;
    }

    std::string Answer(const std::string& command) override
    {
        const std::string reply = V2eSim::Answer(command);  // logs it
        std::lock_guard<std::mutex> hold(m_lock);
        m_streaming = !m_command.empty() && command == m_command;
        if (!m_streaming) {
            return reply;
        }
        if (!m_everyTime) {
            m_command.clear();
        }
        m_lastByte = Clock::now();
        return std::string();
    }

    std::string Unsolicited() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_streaming || Clock::now() - m_lastByte < NOISE_GAP) {
            return std::string();
        }
        m_lastByte = Clock::now();
        return "7";
    }

private:
    std::mutex m_lock;
    std::string m_command;
    bool m_everyTime = false;
    bool m_streaming = false;
    Clock::time_point m_lastByte{};
};

// They run in a child with the modem-line shim: the v2e probe sets pins,
// which a bare pty refuses.
const char* const CHILD = "v2edeadline";
class V2eDeadlineChild : public ::testing::TestWithParam<int> {};

TEST_P(V2eDeadlineChild, NoiseOnAStatusPollHoldsARequestAndAStopForOneDeadline)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    TricklingUps sim(V2eProfile20());
    V2ePtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    ProxyHarness<V2eUps> harness(pty.Slave());
    ASSERT_TRUE(harness.opened);
    ASSERT_TRUE(harness.Probe());
    ASSERT_TRUE(harness.Start());

    // A request that comes while a poll reads noise.
    const std::size_t polls = sim.CountOf("D\r");
    sim.TrickleOn("D", false);
    ASSERT_TRUE(sim.WaitForCommand("D\r", std::chrono::seconds(20), polls + 1));
    Clock::time_point asked = Clock::now();
    const kelo::driver::Statement answer = harness.Ask(0);
    const long long answered = MsSince(asked);
    std::printf("request answered after %lld ms\n", answered);
    EXPECT_EQ(kelo::driver::DRV_ERR_SUCCESS, answer.status);
    // The rest of the noisy read, then the poll's retry and the request;
    // the polls come every 2 s, and the bounds leave a busy machine room.
    EXPECT_LT(answered, (DEADLINE + milliseconds(6000)).count());
    EXPECT_EQ(ups::complete::PROXY_RUNNING, harness.State());

    // A stop while a poll reads noise.
    const std::size_t later = sim.CountOf("D\r");
    sim.TrickleOn("D", false);
    ASSERT_TRUE(sim.WaitForCommand("D\r", std::chrono::seconds(20), later + 1));
    asked = Clock::now();
    harness.Stop();
    const long long stopped = MsSince(asked);
    std::printf("stop returned after %lld ms\n", stopped);
    EXPECT_LT(stopped, (DEADLINE + milliseconds(4000)).count());
}

TEST_P(V2eDeadlineChild, NoiseOnTheIdentityQueryHoldsTheProbeForOneDeadlinePerQuery)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    TricklingUps sim(V2eProfile20());
    sim.TrickleOn("P4", true);
    V2ePtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    ProxyHarness<V2eUps> harness(pty.Slave());
    ASSERT_TRUE(harness.opened);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(harness.Probe());
    const long long took = MsSince(start);
    std::printf("probe gave up after %lld ms\n", took);
    // The identity is asked twice, each read ends at its deadline.
    EXPECT_EQ(2u, sim.CountOf("P4\r"));
    EXPECT_GE(took, (2 * DEADLINE).count() - 100);
    EXPECT_LT(took, (2 * DEADLINE + milliseconds(6000)).count());
}

INSTANTIATE_TEST_SUITE_P(Child, V2eDeadlineChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(V2eDeadlineChild);

TEST(V2eDeadline, NoiseOnTheLineHoldsNothingLongerThanItsDeadline)
{
    TempDir files;
    // Both scenarios in one child: they run one after the other.
    const ChildRun run =
        RunSelfInChild(CHILD, "Child/V2eDeadlineChild.*", ModemShimEnvironment(files.Path()));
    EXPECT_TRUE(run.Passed()) << run.output;
    std::printf("%s", run.output.c_str());
}

}  // namespace
}  // namespace test
}  // namespace veltranova
