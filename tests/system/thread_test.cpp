/*
 * Runs ThreadImp and Thread::Sleep on real threads and checks what a caller can observe: handles,
 * states, return values and elapsed time. Several thread tests share GatedRun, whose routine
 * announces itself through atomics and then blocks until its gate opens, so a test can look at a
 * thread known to be running. The usual order is Create, poll with Eventually, look, open the
 * gate, then Wait to join. The join has to come before the test returns, because the routine works
 * on objects on the test's stack.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "system/posix/subject.h"
#include "system/posix/synchronizeimp.h"
#include "system/posix/threadimp.h"
#include "system/system.h"
#include "systemtesthelpers.h"

namespace veltranova {
namespace system {
namespace {

using posix::SynchronizeImp;
using posix::ThreadImp;
using testing::Eventually;
using testing::Stopwatch;

// Runs until its gate opens; records the handle it runs on.
struct GatedRun {
    SynchronizeImp gate{false};
    std::atomic<std::uintptr_t> self{0};
    std::atomic<int> runs{0};

    static int Routine(void* argument) {
        auto& run = *static_cast<GatedRun*>(argument);
        // The handle is stored before the count goes up, so a test that has seen runs at 1 can
        // rely on self being set.
        run.self.store(static_cast<std::uintptr_t>(pthread_self()));
        run.runs.fetch_add(1);
        run.gate.Wait(WAIT_INFINITE);
        return 0;
    }
};

TEST(ThreadImp, IdIsTheObjectsOwnThreadNotTheCallers) {
    ThreadImp first;
    ThreadImp second;
    EXPECT_EQ(first.Id(), 0u);
    EXPECT_EQ(first.GetThreadId(), 0u);

    GatedRun runFirst;
    GatedRun runSecond;
    ASSERT_TRUE(first.Create(&GatedRun::Routine, &runFirst, false));
    ASSERT_TRUE(second.Create(&GatedRun::Routine, &runSecond, false));
    // Create can return before the routine has run, so the handles are polled for; zero stands for
    // not recorded yet.
    ASSERT_TRUE(Eventually([&] { return runFirst.self.load() != 0 && runSecond.self.load() != 0; }));

    EXPECT_EQ(first.Id(), runFirst.self.load());
    EXPECT_EQ(first.GetThreadId(), runFirst.self.load());
    EXPECT_EQ(second.Id(), runSecond.self.load());
    EXPECT_NE(first.Id(), second.Id());
    EXPECT_NE(first.Id(), static_cast<std::uintptr_t>(pthread_self()));
    EXPECT_EQ(first.Internal()->Context(), first.Id());
    EXPECT_EQ(first.Internal()->Type(), WaitInternal::TYPE_THREAD);

    // Both gates open before the joins, since an infinite Wait on a thread behind a closed gate
    // would never return.
    runFirst.gate.Active();
    runSecond.gate.Active();
    EXPECT_TRUE(first.Wait(WAIT_INFINITE));
    EXPECT_TRUE(second.Wait(WAIT_INFINITE));
}

TEST(ThreadImp, CreateThatCannotStartAThreadReturnsFalseWithState3) {
    ThreadImp thread;
    GatedRun run;
    {
        // The default attributes belong to the whole process, so the block is kept to this scope
        // and ends before the checks below.
        testing::ThreadCreationBlocked blocked;
        EXPECT_FALSE(thread.Create(&GatedRun::Routine, &run, false));
    }
    EXPECT_EQ(thread.GetState(), Thread::THREAD_CREATE_FAILED);
    EXPECT_EQ(thread.Id(), 0u);
    // With no thread to join, even an infinite Wait comes back false and does not hang.
    EXPECT_FALSE(thread.Wait(WAIT_INFINITE));
    EXPECT_EQ(run.runs.load(), 0);
}

TEST(ThreadImp, TimedWaitReturnsAtOnceWithoutJoining) {
    ThreadImp thread;
    GatedRun run;
    ASSERT_TRUE(thread.Create(&GatedRun::Routine, &run, false));
    EXPECT_EQ(thread.GetState(), Thread::THREAD_RUNNING);
    // A second thread on a running object would lose the first one's handle.
    EXPECT_FALSE(thread.Create(&GatedRun::Routine, &run, false));

    const Stopwatch watch;
    // A finite time-out is not waited out: asked for 1000 ms, the call must be back within 500 ms,
    // and the state must still read running.
    EXPECT_FALSE(thread.Wait(1000));
    EXPECT_LT(watch.Milliseconds(), 500);
    EXPECT_EQ(thread.GetState(), Thread::THREAD_RUNNING);

    run.gate.Active();
    EXPECT_TRUE(thread.Wait(WAIT_INFINITE));
    EXPECT_EQ(run.runs.load(), 1);
}

TEST(ThreadImp, EndedThreadReadsIdleBeforeJoinAndCanBeStartedAgain) {
    ThreadImp thread;
    GatedRun run;
    run.gate.Active();  // manual reset: every run passes
    ASSERT_TRUE(thread.Create(&GatedRun::Routine, &run, false));
    ASSERT_TRUE(Eventually([&] { return thread.GetState() == Thread::THREAD_IDLE; }));
    EXPECT_TRUE(thread.Wait(WAIT_INFINITE));

    ASSERT_TRUE(thread.Create(&GatedRun::Routine, &run, false));
    EXPECT_TRUE(thread.Wait(WAIT_INFINITE));
    EXPECT_EQ(thread.GetState(), Thread::THREAD_IDLE);
    EXPECT_EQ(run.runs.load(), 2);
}

// Records what it is told, and the state of the thread at that moment.
class RecordingObserver : public posix::Observer {
public:
    explicit RecordingObserver(Thread& thread) : m_thread(thread) {}
    void Notify(posix::Subject* subject) override {
        m_subject = subject;
        // The plain fields are written before the atomic count and read by the test after the
        // join, so they need no lock.
        m_stateAtNotify = m_thread.GetState();
        m_calls.fetch_add(1);
    }
    posix::Subject* m_subject = nullptr;
    int m_stateAtNotify = -1;
    std::atomic<int> m_calls{0};

private:
    Thread& m_thread;
};

TEST(ThreadImp, RoutineThatThrowsStillEndsTheThreadAndNotifies) {
    ThreadImp thread;
    RecordingObserver observer(thread);
    auto& subject = static_cast<posix::WaitInternalBase*>(thread.Internal())->GetSubject();
    subject.RegisterObject(&observer);
    subject.RegisterObject(&observer);  // kept once

    // The return type is spelled out because a body that only throws would deduce void and not fit
    // the routine's signature.
    auto throwing = [](void*) -> int { throw std::runtime_error("routine failed"); };
    ASSERT_TRUE(thread.Create(throwing, nullptr, false));
    ASSERT_TRUE(thread.Wait(WAIT_INFINITE));
    EXPECT_EQ(observer.m_calls.load(), 1);
    EXPECT_EQ(observer.m_subject, &subject);
    // Observers are told while the state still reads running; it turns idle afterwards.
    EXPECT_EQ(observer.m_stateAtNotify, Thread::THREAD_RUNNING);
    EXPECT_EQ(thread.GetState(), Thread::THREAD_IDLE);
}

TEST(ThreadImp, StopCancelsABlockedThreadAndLeavesItsSignalUsable) {
    ThreadImp thread;
    GatedRun run;
    ASSERT_TRUE(thread.Create(&GatedRun::Routine, &run, false));
    // Once the run is counted, the routine is at or just before a gate nobody opens, so only the
    // cancellation can end it.
    ASSERT_TRUE(Eventually([&] { return run.runs.load() == 1; }));
    EXPECT_EQ(thread.Stop(), 0);
    EXPECT_EQ(thread.GetState(), Thread::THREAD_IDLE);
    EXPECT_TRUE(thread.Wait(WAIT_INFINITE));

    // The cancelled waiter gave the signal's mutex back.
    run.gate.Active();
    EXPECT_EQ(run.gate.Wait(0), Synchronize::SIGNALED);
}

struct SleepRow {
    std::uint32_t seconds, milliseconds, microseconds;
    // The sum of the three amounts in milliseconds, rounded: 1 s, 999 ms and 999999 us give 1000 +
    // 999 + 999.999, so 2999.
    std::int64_t expectedMilliseconds;
};

TEST(ThreadSleep, AllThreeAmountsAddUp) {
    const std::vector<SleepRow> rows = {
        {0, 1500, 0, 1500},
        {0, 0, 1500000, 1500},
        {1, 999, 999999, 2999},
        {0, 120, 0, 120},
    };
    // The rows sleep side by side, which also has Sleep called from several
    // threads at its first use.
    std::vector<std::int64_t> slept(rows.size());
    std::vector<int> results(rows.size());  // one word each: written side by side
    std::vector<std::thread> sleepers;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // The row is captured by value because the loop moves on while the thread runs; the
        // vectors are shared, each thread writing its own element.
        sleepers.emplace_back([&, row] {
            const Stopwatch watch;
            results[row] = Thread::Sleep(rows[row].seconds, rows[row].milliseconds, rows[row].microseconds);
            slept[row] = watch.Milliseconds();
        });
    }
    for (auto& sleeper : sleepers) {
        sleeper.join();
    }
    for (std::size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(results[row]);
        EXPECT_GE(slept[row], rows[row].expectedMilliseconds - 10);
        EXPECT_LE(slept[row], rows[row].expectedMilliseconds + 1000);
    }
}

// The handler has to exist although it does nothing: the default action of SIGUSR1 would end the
// process, and an ignored signal would not interrupt the sleep.
void IgnoreSignal(int) {}

TEST(ThreadSleep, InterruptedSleepReturnsFalseEarly) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = &IgnoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> done{false};
    bool result = true;
    std::int64_t slept = 0;
    std::thread sleeper([&] {
        const Stopwatch watch;
        result = Thread::Sleep(10, 0, 0);
        slept = watch.Milliseconds();
        done.store(true);
    });
    // Repeated, in case the first signal arrives before the sleep began.
    EXPECT_TRUE(Eventually([&] {
        if (!done.load()) {
            // The handle stays valid until the join below, so a signal sent just after the sleeper
            // finished does no harm.
            pthread_kill(sleeper.native_handle(), SIGUSR1);
            Thread::Sleep(0, 20, 0);
        }
        return done.load();
    }));
    sleeper.join();
    // Restored after the join, when no signal can still be on its way to the sleeper and meet the
    // default action.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_FALSE(result);
    EXPECT_LT(slept, 5000);
}

}  // namespace
}  // namespace system
}  // namespace veltranova
