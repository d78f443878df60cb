// The whole driver's `stop` from the states around a served UPS and a
// probing pass, each in a child of its own (the service is built once per
// process), side by side:
//   - a request in flight on a line that starts babbling (a byte every
//     200 ms, never a CR) at its first command: `stop` 1 s after the
//     request returns within one read deadline and a second, and the
//     request is answered;
//   - `start("")` whose UPS answers the probe and babbles from the start-up
//     reading's fourth command ("P1") on: `stop` 4 s into the babble returns
//     within one deadline and a second, `start` before it;
//   - a restarted driver that enumerates its devices slowly, and `start`
//     racing `stop` from another thread: each returns within one exchange of
//     the probe and a second, the start cut short returns 1, and no driver
//     is left;
//   - two stops and a start, each on its own thread and in that order,
//     while a poll's read waits on a babbling line: each call joins the
//     entry points' queue at once, the second stop returns right after the
//     first, before the start, and the start then leaves its driver;
//   - the first start of the process stopped during its enumeration, before
//     the service exists: the stop returns within one exchange of the probe
//     and a second, the start returns 1 and no driver is left;
//   - a stop, a start and a stop in that order on the same babbling line,
//     each joined to the entry points' queue before the next is made: the
//     second stop calls off the start queued behind the first stop, so it
//     returns within one deadline and a second, the start returns 1 and no
//     driver is left;
//   - a Map UPS in push mode: at `stop` its proxy's destructor still lets
//     it out of push mode, the last message it has, within two exchanges and
//     a second.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/driver.h"
#include "kelo/driver/familytable.h"
#include "kelo/driver/service.h"
#include "rs232/comm.h"
#include "support/babbletiming.h"
#include "support/childrun.h"
#include "support/masim.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/simline.h"
#include "support/tempdir.h"
#include "support/v2esim.h"
#include "system/stopflag.h"
#include "ups/complete/serialups/mapups.h"

namespace veltranova {
namespace test {
namespace {

using namespace babble;

constexpr milliseconds SECOND(1000);

// A call on a thread of its own, timed from when it was made.
class TimedCall {
public:
    template <class Call>
    explicit TimedCall(Call call)
        : m_started(Clock::now()), m_thread([this, call] {
              call();
              m_ended = Clock::now();
              m_took.store(MsSince(m_started));
          })
    {
    }
    ~TimedCall() { Join(); }
    // The milliseconds the call took.
    long long Join()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_took.load();
    }
    Clock::time_point Started() const { return m_started; }
    bool Returned() const { return m_took.load() >= 0; }
    // When the call returned; read after Join.
    Clock::time_point Ended() const { return m_ended; }

private:
    const Clock::time_point m_started;
    Clock::time_point m_ended{};
    std::atomic<long long> m_took{-1};
    std::thread m_thread;
};

// A signal a test waits for.
class Sign {
public:
    void Give()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_count;
        m_given.notify_all();
    }
    bool WaitFor(int count, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_given.wait_for(hold, limit, [this, count] { return m_count >= count; });
    }
    int Count()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_given;
    int m_count = 0;
};

// How long the count of queued entry calls may take to answer. A call
// joining the queue holds its lock only to join, so the count answers at
// once; the bound leaves room for a busy machine, and a join that waited
// under the lock would hold it for an exchange (10 s).
constexpr milliseconds COUNT_ANSWERS_WITHIN(1000);

// Polls the count of queued entry calls until it is `count`, for up to 5 s.
// The slowest answer's milliseconds, and whether the count came.
struct QueueCount {
    long long slowestMs = 0;
    bool reached = false;
};

QueueCount WaitForQueued(std::size_t count)
{
    QueueCount polled;
    const Clock::time_point limit = Clock::now() + 5 * SECOND;
    while (!polled.reached && Clock::now() < limit) {
        const Clock::time_point asked = Clock::now();
        polled.reached = kelo::driver::QueuedEntryCalls() == count;
        polled.slowestMs = std::max(polled.slowestMs, MsSince(asked));
        if (!polled.reached) {
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    return polled;
}

// Starts the driver, waits until it serves the UPS and makes the next
// poll's status read babble: a stop waits for it.
void ServeAndBabbleFromTheNextPoll(V2eLine& v2e)
{
    ASSERT_TRUE(v2e.Ready());
    ASSERT_TRUE(v2e.driver.Start());
    ASSERT_TRUE(v2e.driver.AnswersEventually("-1\n137\n", "-1;0\n137;0 0 ttyUSB0\n", std::chrono::seconds(30)));
    v2e.line.sim.ClearLog();
    v2e.line.sim.BabbleFromCommand("D\r", BABBLE_GAP_MS);
    ASSERT_TRUE(v2e.line.sim.WaitForCommand("D\r", std::chrono::seconds(30)));
}

// The stand-in for a family whose probe exchanges never recognise the UPS:
// EXCHANGE_MS each, the stop checked before each one, as the exchanges of
// the protocol layer do; a whole probe takes PROBE_EXCHANGES of them.
constexpr int EXCHANGE_MS = 300;
constexpr int PROBE_EXCHANGES = 40;
Sign g_probing;

bool SlowProbe(device::Device*, ups::complete::ExtraInfo&)
{
    g_probing.Give();
    for (int exchange = 0; exchange < PROBE_EXCHANGES; ++exchange) {
        if (system::StopRequested()) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(EXCHANGE_MS));
    }
    return false;
}

// Every enumeration of the driver's devices gives `enumerating` and then
// takes 5 s, unless the stop is asked for first.
void EnumerateSlowly(TextLevelDriver& driver, Sign& enumerating)
{
    driver.SetEnumerationHook([&enumerating] {
        enumerating.Give();
        system::PauseUnlessStopped(5000);
    });
}

// Types of their own: these families are in no production table.
constexpr unsigned PROXY_TYPE_TEST_SLOW = 100;
constexpr unsigned PROXY_TYPE_TEST_MA = 101;

const char* const CHILD = "stopstates";
class StopStatesChild : public ::testing::TestWithParam<int> {};

TEST_P(StopStatesChild, RequestInFlight)
{
    V2eLine v2e;
    Line<V2eSim>& line = v2e.line;
    TextLevelDriver& driver = v2e.driver;
    line.sim.BabbleFromCommand("TB\r", BABBLE_GAP_MS);
    ASSERT_TRUE(v2e.Ready());
    ASSERT_TRUE(driver.Start());

    std::string answer;
    TimedCall request([&] { answer = driver.Ask("0\n121\n126\n"); });
    ASSERT_TRUE(line.sim.WaitForCommand("TB\r", std::chrono::seconds(30)));
    std::this_thread::sleep_until(request.Started() + SECOND);
    const Clock::time_point stopping = Clock::now();
    driver.Stop();
    const long long stopTook = MsSince(stopping);
    const long long requestTook = request.Join();
    std::printf("request in flight: stop 1 s after the request returned after %lld ms, the request after %lld ms\n",
                stopTook, requestTook);
    EXPECT_LT(stopTook, (DEADLINE + SECOND).count());
    // Answered, by the proxy (its statements failed) or as a stopped one.
    EXPECT_EQ(answer.compare(0, 2, "0;"), 0) << answer;
}

TEST_P(StopStatesChild, StartUpReading)
{
    // The start-up reading has read the identity, the protocol and the
    // status; its later steps each fail at the deadline.
    V2eLine v2e;
    Line<V2eSim>& line = v2e.line;
    TextLevelDriver& driver = v2e.driver;
    line.sim.BabbleFromCommand("P1\r", BABBLE_GAP_MS);
    ASSERT_TRUE(v2e.Ready());

    TimedCall start([&] { driver.Start(""); });
    ASSERT_TRUE(line.sim.WaitForCommand("P1\r", std::chrono::seconds(30)));
    std::this_thread::sleep_for(4 * SECOND);
    const Clock::time_point stopping = Clock::now();
    driver.Stop();
    const long long stopTook = MsSince(stopping);
    const bool startReturned = start.Returned();
    const long long startTook = start.Join();
    std::printf("start-up reading: stop 4 s into the babble returned after %lld ms, start after %lld ms\n", stopTook,
                startTook);
    EXPECT_LT(stopTook, (DEADLINE + SECOND).count());
    EXPECT_TRUE(startReturned);
    EXPECT_FALSE(IsDriverCreated());
}

TEST_P(StopStatesChild, EnumerationAndRacingStart)
{
    Pty pty;  // nobody on the line: the slow probe never reads it
    ASSERT_TRUE(pty.Ok());
    TextLevelDriver driver({{PROXY_TYPE_TEST_SLOW, &SlowProbe, nullptr}}, pty.Slave());
    ASSERT_TRUE(driver.Installed());
    const long long bound = EXCHANGE_MS + SECOND.count();

    // A stop before any start builds nothing.
    driver.Stop();
    EXPECT_FALSE(kelo::driver::Service::Exists());

    // A driver stopped during its probing pass, so that the next one is a
    // restarted driver.
    {
        TimedCall start([&] { driver.Start(""); });
        ASSERT_TRUE(g_probing.WaitFor(1));
        driver.Stop();
    }

    // The restarted driver's enumeration asks for the stop between devices
    // and takes 5 s; the stop comes 1 s into it.
    Sign enumerating;
    EnumerateSlowly(driver, enumerating);
    {
        std::atomic<bool> started{false};
        TimedCall start([&] { started = driver.Start(""); });
        ASSERT_TRUE(enumerating.WaitFor(1));
        std::this_thread::sleep_for(SECOND);
        const Clock::time_point stopping = Clock::now();
        driver.Stop();
        const long long stopTook = MsSince(stopping);
        const long long startTook = start.Join();
        std::printf("enumeration: stop 1 s into it returned after %lld ms, start after %lld ms\n", stopTook,
                    startTook);
        // Cut short, the start still made its driver, which the stop deleted.
        EXPECT_LT(stopTook, bound);
        EXPECT_LT(startTook, 1000 + bound);
        EXPECT_TRUE(started);
        EXPECT_FALSE(IsDriverCreated());
    }

    // `stop` from another thread 0 to 35 ms after `start` began its turn: in
    // an enumeration of 0 to 19 ms, in the pass. The start, cut short,
    // returns 1; the stop deletes its driver.
    constexpr int REPEATS = 40;
    long long worstStop = 0;
    long long worstStart = 0;
    for (int repeat = 0; repeat < REPEATS; ++repeat) {
        const int enumerationMs = (repeat * 7) % 20;
        Sign turn;
        driver.SetEnumerationHook([enumerationMs, &turn] {
            turn.Give();
            system::PauseUnlessStopped(enumerationMs);
        });
        std::atomic<bool> started{false};
        TimedCall start([&] { started = driver.Start(""); });
        ASSERT_TRUE(turn.WaitFor(1));
        std::this_thread::sleep_for(milliseconds((repeat * 13) % 36));
        const Clock::time_point stopping = Clock::now();
        driver.Stop();
        const long long stopTook = MsSince(stopping);
        const long long startTook = start.Join();
        EXPECT_LT(stopTook, bound) << "repeat " << repeat;
        EXPECT_LT(startTook, 40 + bound) << "repeat " << repeat;
        EXPECT_TRUE(started) << "repeat " << repeat;
        EXPECT_FALSE(IsDriverCreated()) << "repeat " << repeat;
        if (IsDriverCreated()) {
            driver.Stop();
        }
        worstStop = std::max(worstStop, stopTook);
        worstStart = std::max(worstStart, startTook);
    }
    std::printf("racing: %d repeats, stop after %lld ms at worst, start after %lld ms\n", REPEATS, worstStop,
                worstStart);
}

TEST_P(StopStatesChild, StopDuringTheFirstEnumeration)
{
    // The first start of the process: the service is built after the
    // enumeration, and its construction starts probing. A stop that comes
    // during the enumeration finds no service to stop; the start, called
    // off, abandons the pass that the construction began.
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    TextLevelDriver driver({{PROXY_TYPE_TEST_SLOW, &SlowProbe, nullptr}}, pty.Slave());
    ASSERT_TRUE(driver.Installed());
    Sign enumerating;
    EnumerateSlowly(driver, enumerating);
    std::atomic<bool> started{false};
    TimedCall start([&] { started = driver.Start(""); });
    ASSERT_TRUE(enumerating.WaitFor(1));
    ASSERT_FALSE(kelo::driver::Service::Exists());
    const Clock::time_point stopping = Clock::now();
    driver.Stop();
    const long long stopTook = MsSince(stopping);
    const long long startTook = start.Join();
    std::printf("first enumeration: stop returned after %lld ms, start after %lld ms\n", stopTook, startTook);
    EXPECT_LT(stopTook, EXCHANGE_MS + SECOND.count());
    EXPECT_TRUE(started);
    EXPECT_FALSE(IsDriverCreated());
}

TEST_P(StopStatesChild, StopsAndALaterStart)
{
    V2eLine v2e;
    Line<V2eSim>& line = v2e.line;
    TextLevelDriver& driver = v2e.driver;
    ASSERT_NO_FATAL_FAILURE(ServeAndBabbleFromTheNextPoll(v2e));

    // While the first stop deletes the driver, its read in flight, the
    // second stop and the start each join the queue at once.
    TimedCall first([&] { driver.Stop(); });
    const QueueCount deleting = WaitForQueued(1);
    std::this_thread::sleep_until(first.Started() + milliseconds(500));
    TimedCall second([&] { driver.Stop(); });
    const QueueCount secondJoined = WaitForQueued(2);
    std::this_thread::sleep_until(second.Started() + milliseconds(500));
    std::atomic<bool> started{false};
    TimedCall start([&] { started = driver.Start(""); });
    const QueueCount startJoined = WaitForQueued(3);

    const long long firstTook = first.Join();
    line.sim.Babble(0);  // a sound line for the start's pass
    const long long secondTook = second.Join();
    const long long startTook = start.Join();
    const long long secondBeforeStart =
        std::chrono::duration_cast<milliseconds>(start.Ended() - second.Ended()).count();
    std::printf("stop, stop, start: the first stop returned after %lld ms, the second after %lld ms, "
                "the start after %lld ms, %lld ms after the second stop; the queue's count answered "
                "within %lld ms\n",
                firstTook, secondTook, startTook, secondBeforeStart,
                std::max({deleting.slowestMs, secondJoined.slowestMs, startJoined.slowestMs}));
    EXPECT_TRUE(deleting.reached && secondJoined.reached && startJoined.reached);
    EXPECT_LT(secondJoined.slowestMs, COUNT_ANSWERS_WITHIN.count());
    EXPECT_LT(startJoined.slowestMs, COUNT_ANSWERS_WITHIN.count());
    EXPECT_LT(firstTook, (DEADLINE + SECOND).count());
    // The second stop waits for the first only: within one exchange and a
    // second of its call, and before the start called after it.
    EXPECT_LT(secondTook, (DEADLINE + SECOND).count());
    EXPECT_GE(secondBeforeStart, 0);
    // The start, the last call made, ran as usual and left its driver.
    EXPECT_TRUE(started);
    EXPECT_TRUE(IsDriverCreated());
    // And it serves the UPS (under the next proxy id).
    std::string listed;
    EXPECT_TRUE(driver.AnswersEventually(
        "-1\n137\n", [](const std::string& answer) { return answer.find(" ttyUSB0\n") != std::string::npos; },
        listed, std::chrono::seconds(30)))
        << listed;
}

TEST_P(StopStatesChild, StopStartStop)
{
    V2eLine v2e;
    TextLevelDriver& driver = v2e.driver;
    ASSERT_NO_FATAL_FAILURE(ServeAndBabbleFromTheNextPoll(v2e));

    // The line babbles throughout: a start that probed it would make the
    // second stop wait for a whole pass. Each call has joined the entry
    // points' queue before the next is made, so they are queued in order.
    TimedCall first([&] { driver.Stop(); });
    const QueueCount firstJoined = WaitForQueued(1);
    std::atomic<bool> started{false};
    TimedCall start([&] { started = driver.Start(""); });
    const QueueCount startJoined = WaitForQueued(2);
    TimedCall second([&] { driver.Stop(); });
    const QueueCount secondJoined = WaitForQueued(3);
    EXPECT_TRUE(firstJoined.reached && startJoined.reached && secondJoined.reached);

    const long long firstTook = first.Join();
    const long long startTook = start.Join();
    const long long secondTook = second.Join();
    std::printf("stop, start, stop: the first stop returned after %lld ms, the start after %lld ms, "
                "the second stop after %lld ms\n",
                firstTook, startTook, secondTook);
    EXPECT_LT(firstTook, (DEADLINE + SECOND).count());
    EXPECT_LT(secondTook, (DEADLINE + SECOND).count());
    // Called off, the start still made its driver, which the second stop
    // deleted.
    EXPECT_TRUE(started);
    EXPECT_FALSE(IsDriverCreated());
}

TEST_P(StopStatesChild, MapPushOff)
{
    Line<MaSim> line(MaStandardProfile());
    ASSERT_TRUE(line.Ready());
    TextLevelDriver driver(
        {{PROXY_TYPE_TEST_MA, &ups::complete::serialups::MapUps::Probe,
          &kelo::driver::MakeProxy<ups::complete::serialups::MapUps>}},
        line.pty.Slave());
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start());
    // Push mode is on and a poll has read the push stream since.
    ASSERT_TRUE(line.sim.WaitForCommand("<1>", std::chrono::seconds(20)));
    ASSERT_TRUE(line.sim.WaitForCommand("(104)", std::chrono::seconds(20), line.sim.CountOf("(104)") + 1));
    ASSERT_TRUE(line.sim.PushMode());

    const Clock::time_point stopping = Clock::now();
    driver.Stop();
    const long long stopTook = MsSince(stopping);
    std::printf("map push mode: stop returned after %lld ms\n", stopTook);
    EXPECT_LT(stopTook, (2 * DEADLINE + SECOND).count());
    const std::vector<std::string> commands = line.sim.CommandTexts();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "<0>");
    EXPECT_FALSE(line.sim.PushMode());
}

INSTANTIATE_TEST_SUITE_P(Child, StopStatesChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StopStatesChild);

TEST(StopStates, StopFromEveryStateInChildren)
{
    const std::vector<std::string> scenarios = {"RequestInFlight",
                                                "StartUpReading",
                                                "EnumerationAndRacingStart",
                                                "StopDuringTheFirstEnumeration",
                                                "StopsAndALaterStart",
                                                "StopStartStop",
                                                "MapPushOff"};
    const std::vector<ChildRun> runs = RunScenariosInChildren(CHILD, "StopStatesChild", scenarios);
    ExpectScenariosPassed(runs, scenarios);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
