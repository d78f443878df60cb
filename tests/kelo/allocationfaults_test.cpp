// Failed allocations on the paths that every start, stop and probing pass
// takes, each scenario in a child of its own (the service is built once per
// process), side by side. The driver's threads are made exempt from the
// fault injector where a scenario aims at one thread's allocations, and each
// scenario fails every allocation of that work in turn, one run each (k = 1,
// 2, ... until the work makes fewer than k, or each of a counted run's):
//   - a stop while a start's UPS is in its start-up reading (the stop joins
//     the entry points' queue and raises the stop of the start's pass): the
//     stop returns, the start it called off returns 1 and leaves no driver,
//     a second stop returns at once (no turn is left in the queue), and a
//     fresh start serves the UPS;
//   - a stop of a served UPS (the driver's destructor, which must not
//     throw): the stop returns and leaves no driver, and a fresh start serves
//     the UPS;
//   - a restarted driver whose enumeration meets the failure (the device
//     manager's notices included): the start returns 0 or a driver that
//     serves the UPS, and the next stop and start serve it again;
//   - the probing passes of a running driver, one failure per pass (from the
//     pass's last allocation to its first), with a silent line's probe
//     still running while a pass unwinds: every probe thread is joined (the
//     sanitizer sees no freed memory used), and the probing thread goes on
//     to its next pass, which probes again.
// A call that does not return within its bound is a hang: the child says so
// and ends at once, which fails the scenario.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/device.h"
#include "device/devicenotice.h"
#include "kelo/driver/driver.h"
#include "kelo/driver/familytable.h"
#include "kelo/driverdoubles.h"
#include "support/childrun.h"
#include "support/faultinjector/faultinjector.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "system/stopflag.h"

namespace veltranova {
namespace test {
namespace {

using std::chrono::milliseconds;

// Every call here returns well within this (a stop waits for no exchange:
// the test family has none).
constexpr milliseconds CALL_BOUND(10000);

// A call on a thread of its own. Finish waits for its return up to a bound;
// one that has not returned by then is a hang, and since nothing after it
// (the driver's own clean-up included) could return either, the child says
// so and ends at once.
class Running {
public:
    template <class Call>
    explicit Running(Call call) : m_thread([this, call] {
          call();
          const std::lock_guard<std::mutex> hold(m_lock);
          m_returned = true;
          m_done.notify_all();
      })
    {
    }
    ~Running() { Finish("a call"); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    void Finish(const char* what, milliseconds limit = CALL_BOUND)
    {
        if (!m_thread.joinable()) {
            return;
        }
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (!m_done.wait_for(hold, limit, [this] { return m_returned; })) {
                std::printf("HANG: %s did not return within %lld ms\n", what, static_cast<long long>(limit.count()));
                std::fflush(stdout);
                std::_Exit(3);
            }
        }
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_returned = false;
    std::thread m_thread;
};

template <class Call>
void Within(const char* what, Call call)
{
    Running(call).Finish(what);
}

// A count a test waits for.
class Sign {
public:
    void Give()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        ++m_count;
        m_given.notify_all();
    }
    bool WaitFor(int count, milliseconds limit = CALL_BOUND)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_given.wait_for(hold, limit, [this, count] { return m_count >= count; });
    }
    int Count()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_given;
    int m_count = 0;
};

// The test family: its probe recognises any line at once, without an
// exchange; its proxy is the fake of the driver tests. While start-ups are
// held, a start-up reading lasts until the proxy's stop, as a slow UPS's
// would, and then fails.
constexpr unsigned PROXY_TYPE_TEST = 100;
std::atomic<bool> g_holdStartUps{false};
Sign g_startUps;

class StartUpProxy : public kelo::test::FakeProxy {
public:
    StartUpProxy(device::Device*, const ups::complete::ExtraInfo&) {}
    ~StartUpProxy() override { Stop(); }

protected:
    bool OnInit() override
    {
        g_startUps.Give();
        return !g_holdStartUps.load() || system::PauseUnlessStopped(60000);
    }
};

bool Recognises(device::Device*, ups::complete::ExtraInfo&) { return true; }

kelo::driver::FamilyTable TestFamily(kelo::driver::Family::Probe probe = &Recognises)
{
    return {{PROXY_TYPE_TEST, std::move(probe), &kelo::driver::MakeProxy<StartUpProxy>}};
}

// A start whose threads (and those they make) the injector leaves alone.
bool StartExempt(TextLevelDriver& driver)
{
    bool started = false;
    Within("a start", [&] {
        const faults::Exempt exempt;
        started = driver.Start("");
    });
    return started;
}

void StopWithin(TextLevelDriver& driver)
{
    Within("a stop", [&] { driver.Stop(); });
}

// A stop whose thread's k-th allocation fails; whether it did.
bool StopFailingAt(TextLevelDriver& driver, long k)
{
    bool fired = false;
    Within("the stop that meets the failure", [&] {
        faults::Arm(faults::Kind::ALLOCATION, k);
        driver.Stop();
        faults::Disarm();
        fired = faults::Fired();
    });
    return fired;
}

bool Serves(TextLevelDriver& driver)
{
    std::string listed;
    const bool served = driver.AnswersEventually(
        "-1\n137\n", [](const std::string& answer) { return answer.find(" ttyUSB0\n") != std::string::npos; },
        listed, std::chrono::seconds(30));
    EXPECT_TRUE(served) << listed;
    return served;
}

const char* const CHILD = "allocationfaults";
class AllocationFaultsChild : public ::testing::TestWithParam<int> {};

TEST_P(AllocationFaultsChild, StopDuringAStartUpReading)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    TextLevelDriver driver(TestFamily(), pty.Slave());
    ASSERT_TRUE(driver.Installed());
    long k = 1;
    for (bool fired = true; fired; ++k) {
        g_holdStartUps = true;
        const int startUps = g_startUps.Count();
        std::atomic<bool> started{false};
        Running start([&] {
            const faults::Exempt exempt;
            started = driver.Start("");
        });
        ASSERT_TRUE(g_startUps.WaitFor(startUps + 1));
        fired = StopFailingAt(driver, k);
        start.Finish("the start that the stop called off");
        // Waits for every turn still queued.
        StopWithin(driver);
        EXPECT_TRUE(started) << "k " << k;
        EXPECT_FALSE(IsDriverCreated()) << "k " << k;

        g_holdStartUps = false;
        EXPECT_TRUE(StartExempt(driver)) << "k " << k;
        EXPECT_TRUE(Serves(driver)) << "k " << k;
        StopWithin(driver);
    }
    std::printf("stop during a start-up reading: the stop's thread made %ld allocations\n", k - 2);
}

TEST_P(AllocationFaultsChild, StopOfAServedUps)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    TextLevelDriver driver(TestFamily(), pty.Slave());
    ASSERT_TRUE(driver.Installed());
    long k = 1;
    for (bool fired = true; fired; ++k) {
        ASSERT_TRUE(StartExempt(driver)) << "k " << k;
        ASSERT_TRUE(Serves(driver)) << "k " << k;
        fired = StopFailingAt(driver, k);
        EXPECT_FALSE(IsDriverCreated()) << "k " << k;
        if (IsDriverCreated()) {
            StopWithin(driver);  // for the sweep to go on
        }
    }
    EXPECT_TRUE(StartExempt(driver));
    EXPECT_TRUE(Serves(driver));
    StopWithin(driver);
    std::printf("stop of a served UPS: the stop's thread made %ld allocations\n", k - 2);
}

// Keeps how many allocations had been counted when an enumeration completed.
std::atomic<long> g_enumeratedAt{0};

class EnumerationMark : public device::DeviceNotice {
public:
    void operator()(unsigned, int event, device::Device*) override
    {
        if (event == device::DEVICE_EVENT_ENUMERATED) {
            g_enumeratedAt = faults::Counted();
        }
    }
    std::unique_ptr<device::DeviceNotice> Clone() const override { return std::make_unique<EnumerationMark>(); }
};

TEST_P(AllocationFaultsChild, RestartWhoseEnumerationFails)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    TextLevelDriver driver(TestFamily(), pty.Slave());
    ASSERT_TRUE(driver.Installed());
    // The first driver builds the service, whose proxy manager's notice
    // every later enumeration calls; the mark comes after it.
    ASSERT_TRUE(StartExempt(driver));
    ASSERT_TRUE(Serves(driver));
    StopWithin(driver);
    driver.Devices().RegisterNotice(EnumerationMark());

    // The starting thread enumerates before any other thread of the start
    // runs: its first allocations, up to the mark's, are the enumeration's.
    long enumeration = 0;
    Within("the counted start", [&] {
        faults::Count(faults::Kind::ALLOCATION);
        driver.Start("");
        faults::Disarm();
        enumeration = g_enumeratedAt.load();
    });
    StopWithin(driver);
    ASSERT_GT(enumeration, 0);

    for (long k = 1; k <= enumeration; ++k) {
        bool started = false;
        bool fired = false;
        Within("the start that meets the failure", [&] {
            faults::Arm(faults::Kind::ALLOCATION, k);
            started = driver.Start("");
            faults::Disarm();
            fired = faults::Fired();
        });
        EXPECT_TRUE(fired) << "k " << k;
        // A driver it made works.
        if (started) {
            EXPECT_TRUE(Serves(driver)) << "k " << k;
        }
        StopWithin(driver);
        EXPECT_TRUE(StartExempt(driver)) << "k " << k;
        EXPECT_TRUE(Serves(driver)) << "k " << k;
        StopWithin(driver);
    }
    std::printf("restart: the enumeration made %ld allocations\n", enumeration);
}

// The probes of the passes: ttyUSB0 is a silent line whose probe takes
// SILENT_PROBE_MS; none recognises its line. The probe threads are exempt.
constexpr std::uint32_t SILENT_PROBE_MS = 150;
Sign g_probes;

bool ProbeOfASilentLine(device::Device* device, ups::complete::ExtraInfo&)
{
    const faults::Exempt exempt;
    g_probes.Give();
    if (device->ConnectLocation() == "ttyUSB0") {
        system::PauseUnlessStopped(SILENT_PROBE_MS);
    }
    return false;
}

// What the enumeration hook does at the start of each re-enumerating pass,
// on the probing thread: ends what was armed for the pass before; counts the
// allocations of one pass (to the next pass's start), then fails each of
// them in turn, one pass each, from the last to the first.
struct PassSweep {
    enum Phase { IDLE, COUNT_NEXT, COUNTING, SWEEPING, DONE };

    std::mutex lock;
    std::condition_variable changed;
    Phase phase = IDLE;
    long total = 0;  // allocations of the counted pass
    long k = 0;      // armed for the pass under way
    int passes = 0;  // passes begun
    int probesAtLastPass = 0;

    void OnPass()
    {
        const std::lock_guard<std::mutex> hold(lock);
        faults::Disarm();
        if (phase == COUNT_NEXT) {
            phase = COUNTING;
            faults::Count(faults::Kind::ALLOCATION);
        } else if (phase == COUNTING) {
            total = faults::Counted();
            k = total;
            phase = k > 0 ? SWEEPING : DONE;
        } else if (phase == SWEEPING) {
            phase = --k > 0 ? SWEEPING : DONE;
        }
        if (phase == SWEEPING) {
            faults::Arm(faults::Kind::ALLOCATION, k);
        }
        ++passes;
        probesAtLastPass = g_probes.Count();
        changed.notify_all();
    }
    // Waits for the next pass to begin; false when none begins within the
    // bound (the probing thread has ended).
    bool NextPass(std::unique_lock<std::mutex>& hold)
    {
        const int seen = passes;
        return changed.wait_for(hold, CALL_BOUND, [this, seen] { return passes > seen; });
    }
};

TEST_P(AllocationFaultsChild, ProbingPassesMeetingAFailure)
{
    Pty silent;
    Pty other;
    ASSERT_TRUE(silent.Ok() && other.Ok());
    TextLevelDriver driver(TestFamily(&ProbeOfASilentLine), std::vector<std::string>{silent.Slave(), other.Slave()},
                           20);
    ASSERT_TRUE(driver.Installed());
    PassSweep sweep;
    driver.SetEnumerationHook([&sweep] { sweep.OnPass(); });
    // Not exempt: the probing thread is counted. Nothing is recognised, so
    // the driver probes pass after pass.
    bool started = false;
    Within("the start", [&] { started = driver.Start(""); });
    ASSERT_TRUE(started);

    {
        std::unique_lock<std::mutex> hold(sweep.lock);
        sweep.phase = PassSweep::COUNT_NEXT;
        while (sweep.phase != PassSweep::DONE) {
            const long failing = sweep.phase == PassSweep::SWEEPING ? sweep.k : 0;
            if (!sweep.NextPass(hold)) {
                ADD_FAILURE() << "no pass began after the one whose allocation " << failing << " failed";
                break;
            }
        }
        // The passes go on, and probe.
        const int probes = sweep.probesAtLastPass;
        EXPECT_TRUE(sweep.NextPass(hold) && sweep.NextPass(hold));
        EXPECT_GT(sweep.probesAtLastPass, probes);
    }
    StopWithin(driver);
    std::printf("probing passes: each of the %ld allocations of a pass failed in turn\n", sweep.total);
}

INSTANTIATE_TEST_SUITE_P(Child, AllocationFaultsChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AllocationFaultsChild);

TEST(AllocationFaults, EachScenarioInAChildOfItsOwn)
{
    const std::vector<std::string> scenarios = {"StopDuringAStartUpReading", "StopOfAServedUps",
                                                "RestartWhoseEnumerationFails", "ProbingPassesMeetingAFailure"};
    const std::vector<ChildRun> runs = RunScenariosInChildren(CHILD, "AllocationFaultsChild", scenarios);
    ExpectScenariosPassed(runs, scenarios);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
