#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/childrun.h"
#include "support/faultinjector/faultinjector.h"
#include "system/systemtesthelpers.h"
#include "system/system.h"
#include "utility/eventqueueadaptor.h"
#include "utility/timer.h"
#include "utility/timerablehandler.h"
#include "utility/timerimp.h"
#include "utility/timereventadaptor.h"
#include "utility/uptime.h"

namespace veltranova {
namespace utility {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<milliseconds>(to - from).count();
}

// Records the expiries and NoLonger calls of its timers; an optional action
// runs inside OnTimeout with the number of the expiry (0 first).
class Recorder : public Timerable {
public:
    void OnTimeout(int id) override {
        int number;
        {
            // Notified under the lock: a test may destroy the recorder as soon
            // as it has seen the change.
            std::lock_guard<std::mutex> lock(m_mutex);
            number = static_cast<int>(m_fires.size());
            m_fires.push_back(Clock::now());
            m_changed.notify_all();
        }
        if (action) {
            action(id, number);
        }
    }
    void NoLonger(int id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_noLonger;
        m_changed.notify_all();
    }
    bool WaitFires(size_t count, milliseconds limit = milliseconds(3000)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_fires.size() >= count; });
    }
    bool WaitNoLonger(milliseconds limit = milliseconds(3000)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_noLonger > 0; });
    }
    std::vector<Clock::time_point> Fires() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fires;
    }
    int NoLongerCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_noLonger;
    }

    std::function<void(int id, int number)> action;  // set before the timer is added

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Clock::time_point> m_fires;
    int m_noLonger = 0;
};

Timer& Service() { return Timer::Instance(); }

// ---- Expiries, counts and NoLonger -------------------------------------------

struct LimitedCase {
    const char* name;
    std::uint32_t delay, period, count;
    size_t fires;
    long long earliestFirstMs, latestFirstMs;
};

TEST(Timer, OneShotAndCountedTimersFireTheirTimesThenNoLonger) {
    const LimitedCase cases[] = {
        {"one-shot after 200 ms", 200, 0, 0, 1, 190, 1000},
        {"one-shot at once", 0, 0, 0, 1, 0, 300},
        {"three times every 50 ms", 0, 50, 3, 3, 0, 300},
        {"count ignored for a one-shot", 100, 0, 5, 1, 90, 1000},
    };
    for (const LimitedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const Clock::time_point start = Clock::now();
        const int id = Service().AddTimer(&recorder, c.delay, c.period, c.count);
        ASSERT_TRUE(recorder.WaitNoLonger());
        std::this_thread::sleep_for(milliseconds(2 * c.period + 100));

        const std::vector<Clock::time_point> fires = recorder.Fires();
        ASSERT_EQ(fires.size(), c.fires);
        EXPECT_EQ(recorder.NoLongerCalls(), 1);
        EXPECT_GE(MsBetween(start, fires[0]), c.earliestFirstMs);
        EXPECT_LE(MsBetween(start, fires[0]), c.latestFirstMs);
        for (size_t i = 1; i < fires.size(); ++i) {
            // Never before its period boundary.
            EXPECT_GE(MsBetween(start, fires[i]), static_cast<long long>(c.delay + i * c.period) - 2);
        }
        EXPECT_FALSE(Service().RemoveTimer(id));  // it has ended
    }
}

TEST(Timer, PeriodicTimerKeepsItsPeriodUntilRemovedAndIdsGrow) {
    Recorder recorder;
    Recorder other;
    const Clock::time_point start = Clock::now();
    const int id = Service().AddTimer(&recorder, 0, 100, 0);
    const int next = Service().AddTimer(&other, 60000, 0, 0);
    EXPECT_GE(id, 0);
    EXPECT_EQ(next, id + 1);
    EXPECT_TRUE(Service().RemoveTimer(next));
    EXPECT_EQ(other.NoLongerCalls(), 1);

    ASSERT_TRUE(recorder.WaitFires(4));
    EXPECT_TRUE(Service().RemoveTimer(id));
    // Released by the time RemoveTimer returned.
    EXPECT_EQ(recorder.NoLongerCalls(), 1);
    const std::vector<Clock::time_point> fires = recorder.Fires();
    EXPECT_LE(MsBetween(start, fires[0]), 300);
    for (size_t i = 1; i < fires.size(); ++i) {
        EXPECT_GE(MsBetween(start, fires[i]), static_cast<long long>(i * 100) - 2);
    }
    std::this_thread::sleep_for(milliseconds(250));
    EXPECT_EQ(recorder.Fires().size(), fires.size());
    EXPECT_EQ(recorder.NoLongerCalls(), 1);
    EXPECT_EQ(other.Fires().size(), 0u);
}

TEST(Timer, BlockedPeriodicCallbackCatchesUpOnceThenKeepsItsBoundaries) {
    // Period 200 ms, five expiries; the second callback blocks for 1050 ms.
    Recorder recorder;
    Clock::time_point released;
    recorder.action = [&](int, int number) {
        if (number == 1) {
            std::this_thread::sleep_for(milliseconds(1050));
            released = Clock::now();  // read after the timer has ended
        }
    };
    const Clock::time_point start = Clock::now();
    Service().AddTimer(&recorder, 0, 200, 5);
    ASSERT_TRUE(recorder.WaitNoLonger(milliseconds(5000)));

    // Fired five times: the skipped periods do not count as expiries.
    const std::vector<Clock::time_point> fires = recorder.Fires();
    ASSERT_EQ(fires.size(), 5u);
    // The missed boundaries are made up for by one expiry at once ...
    EXPECT_LE(MsBetween(released, fires[2]), 100);
    // ... and the next ones keep to the period boundaries (1400, 1600 ms),
    // with no burst of the skipped ones.
    EXPECT_GE(MsBetween(fires[2], fires[3]), 100);
    EXPECT_GE(MsBetween(start, fires[3]), 1398);
    EXPECT_GE(MsBetween(start, fires[4]), 1598);
}

TEST(Timer, RemovingOneOfTenStopsOnlyThatOne) {
    Recorder recorders[10];
    int ids[10];
    for (int i = 0; i < 10; ++i) {
        ids[i] = Service().AddTimer(&recorders[i], 0, 50, 0);
    }
    for (Recorder& recorder : recorders) {
        ASSERT_TRUE(recorder.WaitFires(1));
    }
    EXPECT_FALSE(Service().RemoveTimer(ids[9] + 1000));
    EXPECT_FALSE(Service().RemoveTimer(-1));
    ASSERT_TRUE(Service().RemoveTimer(ids[4]));
    EXPECT_EQ(recorders[4].NoLongerCalls(), 1);
    EXPECT_FALSE(Service().RemoveTimer(ids[4]));
    const size_t removedFires = recorders[4].Fires().size();
    std::vector<size_t> before;
    for (Recorder& recorder : recorders) {
        before.push_back(recorder.Fires().size());
    }
    for (int i = 0; i < 10; ++i) {
        if (i != 4) {
            EXPECT_TRUE(recorders[i].WaitFires(before[i] + 3)) << i;
        }
    }
    EXPECT_EQ(recorders[4].Fires().size(), removedFires);
    for (int i = 0; i < 10; ++i) {
        if (i != 4) {
            EXPECT_TRUE(Service().RemoveTimer(ids[i]));
        }
        EXPECT_EQ(recorders[i].NoLongerCalls(), 1) << i;
    }
}

// ---- Removal while a callback runs -------------------------------------------

// Makes the recorder's first callback take 300 ms, and tells when it has
// begun.
struct SlowFirstCallback {
    explicit SlowFirstCallback(Recorder& recorder) {
        recorder.action = [this](int, int number) {
            if (number == 0) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    inCallback = true;
                }
                entered.notify_all();
                std::this_thread::sleep_for(milliseconds(300));
                done = true;
            }
        };
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return entered.wait_for(lock, milliseconds(3000), [this] { return inCallback; });
    }
    std::mutex mutex;
    std::condition_variable entered;
    bool inCallback = false;
    std::atomic<bool> done{false};
};

TEST(Timer, RemoveFromAnotherThreadWaitsForTheRunningCallback) {
    Recorder recorder;
    SlowFirstCallback slow(recorder);
    const int id = Service().AddTimer(&recorder, 0, 50, 0);
    ASSERT_TRUE(slow.WaitEntered());
    const Clock::time_point before = Clock::now();
    EXPECT_TRUE(Service().RemoveTimer(id));
    EXPECT_TRUE(slow.done);
    EXPECT_GE(MsBetween(before, Clock::now()), 150);
    EXPECT_EQ(recorder.NoLongerCalls(), 1);

    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(recorder.Fires().size(), 1u);
    EXPECT_EQ(recorder.NoLongerCalls(), 1);
}

// Removes its own timer from its second callback and then still uses its
// members; deletes itself in NoLonger, as TimerableHandler does, so a NoLonger
// while the callback is on the stack is a use after free.
class SelfRemover : public Timerable {
public:
    struct Probe {
        std::mutex mutex;
        std::condition_variable changed;
        bool removeResult = false;
        int noLongerInCallback = -1;
        int noLongerCalls = 0;
        int fires = 0;
    };
    explicit SelfRemover(Probe* probe) : m_probe(probe) {}

    void OnTimeout(int id) override {
        std::lock_guard<std::mutex> lock(m_probe->mutex);
        if (++m_probe->fires == 2) {
            m_probe->removeResult = Timer::Instance().RemoveTimer(id);
            m_probe->noLongerInCallback = m_probe->noLongerCalls;
        }
        m_lastId = id;
    }
    void NoLonger(int id) override {
        {
            std::lock_guard<std::mutex> lock(m_probe->mutex);
            ++m_probe->noLongerCalls;
            EXPECT_EQ(m_lastId, id);
            m_probe->changed.notify_all();
        }
        delete this;
    }

private:
    Probe* m_probe;
    int m_lastId = -1;
};

// Without memory for the signal it would wait on, a removal from another
// thread still waits for the running callback, and still removes the timer.
TEST(Timer, RemoveWithoutMemoryForItsSignalStillWaitsForTheRunningCallback) {
    Recorder recorder;
    SlowFirstCallback slow(recorder);
    const int id = Service().AddTimer(&recorder, 0, 50, 0);
    ASSERT_TRUE(slow.WaitEntered());
    // The timer thread sleeps in the callback: the removal's signal is the
    // first allocation made.
    test::faults::Arm(test::faults::Kind::ALLOCATION, 1);
    const bool removed = Service().RemoveTimer(id);
    test::faults::Disarm();
    EXPECT_TRUE(test::faults::Fired());
    EXPECT_TRUE(removed);
    EXPECT_TRUE(slow.done);
    EXPECT_EQ(recorder.NoLongerCalls(), 1);

    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(recorder.Fires().size(), 1u);
    EXPECT_EQ(recorder.NoLongerCalls(), 1);
}

TEST(Timer, RemoveFromItsOwnCallbackReleasesAfterTheCallback) {
    SelfRemover::Probe probe;
    auto remover = std::make_unique<SelfRemover>(&probe);
    Service().AddTimer(remover.release(), 0, 50, 0);  // the service owns it now
    {
        std::unique_lock<std::mutex> lock(probe.mutex);
        ASSERT_TRUE(probe.changed.wait_for(lock, milliseconds(3000), [&] { return probe.noLongerCalls > 0; }));
    }
    std::this_thread::sleep_for(milliseconds(200));
    std::lock_guard<std::mutex> lock(probe.mutex);
    EXPECT_TRUE(probe.removeResult);
    EXPECT_EQ(probe.noLongerInCallback, 0);
    EXPECT_EQ(probe.noLongerCalls, 1);
    EXPECT_EQ(probe.fires, 2);
}

TEST(Timer, AFailedTimerThreadIsCreatedByTheNextTimerAdded) {
    Recorder refused;
    Recorder added;
    // A service of its own, whose thread has not been created yet.
    TimerImp timer;
    {
        const system::testing::ThreadCreationBlocked blocked;
        // Nothing would fire it: no timer.
        EXPECT_EQ(timer.AddTimer(&refused, 0, 0, 1), -1);
    }
    const int id = timer.AddTimer(&added, 0, 0, 1);
    EXPECT_GE(id, 0);
    EXPECT_TRUE(added.WaitFires(1));
    EXPECT_TRUE(added.WaitNoLonger());
    EXPECT_TRUE(refused.Fires().empty());
    EXPECT_EQ(refused.NoLongerCalls(), 0);
}

TEST(Timer, CallbackAddingATimerWithoutDelay) {
    Recorder added;
    Recorder adding;
    adding.action = [&](int, int number) {
        if (number == 0) {
            Service().AddTimer(&added, 0, 0, 0);
        }
    };
    Service().AddTimer(&adding, 0, 100, 2);
    ASSERT_TRUE(added.WaitNoLonger());
    ASSERT_TRUE(adding.WaitNoLonger());
    const std::vector<Clock::time_point> addedFires = added.Fires();
    const std::vector<Clock::time_point> addingFires = adding.Fires();
    ASSERT_EQ(addedFires.size(), 1u);
    ASSERT_EQ(addingFires.size(), 2u);
    // The new timer fired before the adding one came round again.
    EXPECT_LT(addedFires[0], addingFires[1]);
}

// ---- Expiries as events on the owner's queue ---------------------------------

// Runs its queue on a thread of its own.
class QueueThread {
public:
    explicit QueueThread(EventQueue& queue) : m_queue(queue), m_thread([this] { m_queue.Run(); }) {}
    ~QueueThread() {
        m_queue.InvolkPost(std::make_unique<StopQueueEvent>());
        m_thread.join();
    }
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    EventQueue& m_queue;
    std::thread m_thread;
};

struct Tick {
    int id;
    std::thread::id thread;
};

class TickLog {
public:
    void Add(int id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ticks.push_back({id, std::this_thread::get_id()});
        m_changed.notify_all();
    }
    std::vector<Tick> WaitTicks(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, milliseconds(3000), [&] { return m_ticks.size() >= count; });
        return m_ticks;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Tick> m_ticks;
};

class HandlerOwner : public EventQueueAdaptor, public TimerEventAdaptor2 {
public:
    HandlerOwner() : TimerEventAdaptor2(static_cast<EventQueueAdaptor&>(*this)) {}
    void OnTick(int id) { log.Add(id); }
    TickLog log;
};

TEST(TimerEventAdaptor2, ExpiriesRunTheMemberFunctionOnTheOwnersQueueThread) {
    HandlerOwner owner;
    std::thread::id queueThread;
    {
        QueueThread runner(owner.Queue());
        queueThread = runner.Id();
        // The handler belongs to the service from here on; it deletes it in
        // NoLonger after the third expiry.
        auto handler = std::make_unique<TimerableHandler<HandlerOwner>>(&owner, &HandlerOwner::OnTick);
        const int id = Service().AddTimer(handler.release(), 0, 50, 3);
        const std::vector<Tick> ticks = owner.log.WaitTicks(3);
        ASSERT_EQ(ticks.size(), 3u);
        for (const Tick& tick : ticks) {
            EXPECT_EQ(tick.id, id);
            EXPECT_EQ(tick.thread, queueThread);
        }
        // Waits for a callback of the timer that may still be posting.
        Service().RemoveTimer(id);
    }
    // An expiry left pending when the owner goes: its handler clone is
    // freed with the event.
    TimerableHandler<HandlerOwner> handler(&owner, &HandlerOwner::OnTick);
    owner.DispatchTimerEvent(99, handler);
}

class EventOwner : public EventQueueAdaptor, public TimerEventAdaptor {
public:
    EventOwner() : TimerEventAdaptor(static_cast<EventQueueAdaptor&>(*this)) {}
    TickLog log;

private:
    void OnTimer(int id) override { log.Add(id); }
};

TEST(TimerEventAdaptor, ExpiriesReachOnTimerOnTheOwnersQueueThread) {
    EventOwner owner;
    QueueThread runner(owner.Queue());
    const int id = owner.AddTimer(0, 0, 0);
    const std::vector<Tick> ticks = owner.log.WaitTicks(1);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].id, id);
    EXPECT_EQ(ticks[0].thread, runner.Id());
    // Its NoLonger may still be about to run on the timer thread.
    owner.RemoveTimer(id);
}

// ---- Uptime ------------------------------------------------------------------

TEST(UpTime, CountsWholeSecondsInMillisecondsWithoutWrapping) {
    EXPECT_EQ(UpTimeFromSeconds(30L * 86400), 2592000000LL);
    const std::int64_t upTime = GetUpTime();
    EXPECT_GT(upTime, 0);
    EXPECT_EQ(upTime % 1000, 0);
}

// ---- The wall clock going back -----------------------------------------------

// The wall clock as the program reads it (through the preload shim when the
// test runs under it).
long long WallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec);
}

// Runs only in the child started by the test below, with the clock shim
// preloaded: the shim sets the wall clock back one hour 300 ms after start.
class TimerUnderClockShift : public ::testing::TestWithParam<int> {};

TEST_P(TimerUnderClockShift, PeriodicTimerAndTimedWaitIgnoreTheWallClock) {
    const long long wallAtStart = WallSeconds();
    Recorder recorder;
    const int id = Service().AddTimer(&recorder, 0, 100, 0);
    // Wait for the shift (reading the wall clock every 10 ms, at most 3 s).
    const Clock::time_point limit = Clock::now() + milliseconds(3000);
    while (WallSeconds() > wallAtStart - 1800 && Clock::now() < limit) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_LE(WallSeconds(), wallAtStart - 1800) << "the wall clock was not set back";

    const size_t firesAtShift = recorder.Fires().size();
    std::this_thread::sleep_for(milliseconds(600));
    const size_t firesAfter = recorder.Fires().size() - firesAtShift;
    EXPECT_GE(firesAfter, 3u);
    EXPECT_LE(firesAfter, 8u);
    EXPECT_TRUE(Service().RemoveTimer(id));

    std::unique_ptr<system::Synchronize> signal = system::System::Instance().CreateSynchronize(true);
    const Clock::time_point before = Clock::now();
    EXPECT_EQ(signal->Wait(200), system::Synchronize::TIMED_OUT);
    const long long waited = MsBetween(before, Clock::now());
    EXPECT_GE(waited, 190);
    EXPECT_LE(waited, 1500);
}

INSTANTIATE_TEST_SUITE_P(Child, TimerUnderClockShift, ::testing::ValuesIn(test::OnlyInChild<int>("clockshift", {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TimerUnderClockShift);

TEST(Timer, KeepsTimeWhenTheWallClockIsSetBack) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The shim is preloaded ahead of the sanitizer runtime.
    const std::string asanOptions =
        std::string(asan != nullptr ? asan : "") + (asan != nullptr && *asan ? ":" : "") + "verify_asan_link_order=0";
    const test::ChildRun run = test::RunSelfInChild(
        "clockshift", "Child/TimerUnderClockShift.*",
        {"KELO_CLOCKSHIFT_AFTER_MS=300", "ASAN_OPTIONS=" + asanOptions, "LD_PRELOAD=" KELO_CLOCKSHIFT_LIBRARY});
    EXPECT_TRUE(run.Passed()) << run.output;
}

}  // namespace
}  // namespace utility
}  // namespace veltranova
