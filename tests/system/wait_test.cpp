#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "system/posix/subject.h"
#include "system/posix/synchronizeimp.h"
#include "system/posix/threadimp.h"
#include "system/posix/waitimp.h"
#include "system/system.h"
#include "system/threadadaptor.h"
#include "systemtesthelpers.h"

namespace veltranova {
namespace system {
namespace {

using posix::SynchronizeImp;
using posix::ThreadImp;
using posix::WaitImp;
using testing::Stopwatch;

Waitable* AsWaitable(std::intptr_t result) { return reinterpret_cast<Waitable*>(result); }

// Set when the thread that touched it has finished, after its routine and
// after everything the thread did once the routine had returned.
struct ExitMarker {
    std::atomic<bool>* finished = nullptr;
    ~ExitMarker() {
        if (finished != nullptr) {
            Thread::Sleep(0, 50, 0);
            finished->store(true);
        }
    }
};
thread_local ExitMarker t_exitMarker;

// A thread that ends when its gate opens. Unless a wait has handed it over
// (and so joined it), it is joined when it is destroyed.
class GatedThread : public ThreadAdaptor {
public:
    GatedThread() = default;
    ~GatedThread() override {
        m_gate.Active();
        if (!m_collected) {
            JoinThread();
        }
    }
    using ThreadAdaptor::OwnThread;
    using ThreadAdaptor::StartThread;

    SynchronizeImp m_gate{false};
    std::atomic<bool> m_finished{false};
    bool m_collected = false;

protected:
    int OnRun() override {
        t_exitMarker.finished = &m_finished;
        m_gate.Wait(WAIT_INFINITE);
        return 0;
    }
};

TEST(WaitImp, EmptyWaitTimesOutAtOnceWhateverTheTimeOut) {
    WaitImp wait;
    for (std::uint32_t timeout : {0u, 1000u, WAIT_INFINITE}) {
        SCOPED_TRACE(timeout);
        const Stopwatch watch;
        EXPECT_EQ(wait.ForOne(timeout), Wait::TIMED_OUT);
        EXPECT_LT(watch.Milliseconds(), 500);  // well under the time-out, with room for a busy machine
    }
}

TEST(WaitImp, ThreadAndSignalEachReturnWhenReadyAndTheThreadComesBackJoined) {
    // The objects outlive the wait that holds them.
    auto signal = System::Instance().CreateSynchronize(true);
    GatedThread thread;
    auto wait = System::Instance().CreateWait();
    ASSERT_TRUE(wait->Add(&thread));
    ASSERT_TRUE(wait->Add(signal.get()));
    ASSERT_TRUE(thread.StartThread());

    EXPECT_EQ(wait->ForOne(50), Wait::TIMED_OUT);
    signal->Active();
    EXPECT_EQ(AsWaitable(wait->ForOne(WAIT_INFINITE)), signal.get());

    thread.m_gate.Active();
    ASSERT_EQ(AsWaitable(wait->ForOne(WAIT_INFINITE)), &thread);
    thread.m_collected = true;
    EXPECT_TRUE(thread.m_finished.load());  // joined: the thread has gone entirely

    // The signal becomes ready again on its next Active; the thread does not.
    std::thread activator([&] {
        Thread::Sleep(0, 150, 0);
        signal->Active();
    });
    const Stopwatch watch;
    EXPECT_EQ(AsWaitable(wait->ForOne(WAIT_INFINITE)), signal.get());
    EXPECT_GE(watch.Milliseconds(), 140);
    activator.join();
    EXPECT_EQ(wait->ForOne(50), Wait::TIMED_OUT);
    EXPECT_TRUE(wait->Remove(&thread));
}

TEST(WaitImp, AddingTwiceKeepsOneEntry) {
    SynchronizeImp signal(false);
    WaitImp wait;
    ASSERT_TRUE(wait.Add(&signal));
    ASSERT_TRUE(wait.Add(&signal));
    signal.Active();
    EXPECT_EQ(AsWaitable(wait.ForOne(0)), &signal);
    EXPECT_EQ(wait.ForOne(50), Wait::TIMED_OUT);
    signal.Active();
    EXPECT_EQ(wait.ForAll(50), 1);
}

TEST(WaitImp, RemovedOrDestroyedWaitIsNoLongerNotified) {
    SynchronizeImp removed(false);
    SynchronizeImp kept(false);
    {
        WaitImp wait;
        ASSERT_TRUE(wait.Add(&removed));
        ASSERT_TRUE(wait.Add(&kept));
        ASSERT_TRUE(wait.Remove(&removed));
        removed.Active();
        EXPECT_EQ(wait.ForOne(50), Wait::TIMED_OUT);
        ASSERT_TRUE(wait.Remove(&kept));
        EXPECT_EQ(wait.ForOne(WAIT_INFINITE), Wait::TIMED_OUT);  // nothing held
        ASSERT_TRUE(wait.Add(&kept));
    }
    // The wait is gone; a notification reaching it would touch freed memory.
    kept.Active();
    EXPECT_EQ(kept.Wait(0), Synchronize::SIGNALED);
}

TEST(WaitImp, NotificationLeftByARemovedEntryDoesNotEndALaterForOne) {
    SynchronizeImp removed(false);
    SynchronizeImp later(false);
    WaitImp wait;
    ASSERT_TRUE(wait.Add(&removed));
    ASSERT_TRUE(wait.Add(&later));
    removed.Active();  // notifies the wait, which nobody asks before the removal
    ASSERT_TRUE(wait.Remove(&removed));

    const Stopwatch watch;
    EXPECT_EQ(wait.ForOne(100), Wait::TIMED_OUT);
    EXPECT_GE(watch.Milliseconds(), 90);
    std::thread activator([&] {
        Thread::Sleep(0, 50, 0);
        later.Active();
    });
    EXPECT_EQ(AsWaitable(wait.ForOne(WAIT_INFINITE)), &later);
    activator.join();
}

TEST(WaitImp, ForAllReturnsTheCountOnceEveryThreadEnded) {
    GatedThread first;
    GatedThread second;
    WaitImp wait;
    ASSERT_TRUE(wait.Add(&first));
    ASSERT_TRUE(wait.Add(&second));
    ASSERT_TRUE(first.StartThread());
    ASSERT_TRUE(second.StartThread());
    std::thread opener([&] {
        Thread::Sleep(0, 50, 0);
        second.m_gate.Active();
        Thread::Sleep(0, 50, 0);
        first.m_gate.Active();
    });
    const std::intptr_t result = wait.ForAll(5000);
    opener.join();
    ASSERT_EQ(result, 2);
    first.m_collected = second.m_collected = true;
    EXPECT_TRUE(first.m_finished.load());
    EXPECT_TRUE(second.m_finished.load());
}

TEST(WaitImp, ForAllTimesOutOnAThreadThatDoesNotEnd) {
    GatedThread thread;
    WaitImp wait;
    ASSERT_TRUE(wait.Add(&thread));
    ASSERT_TRUE(thread.StartThread());
    const Stopwatch watch;
    EXPECT_EQ(wait.ForAll(50), Wait::TIMED_OUT);
    EXPECT_GE(watch.Milliseconds(), 45);
    EXPECT_LT(watch.Milliseconds(), 1000);
    ASSERT_TRUE(wait.Remove(&thread));  // the destructor joins it
}

// Short threads that start before or after the collector looks, end in any
// order and are each handed over exactly once, already joined.
TEST(WaitImp, CollectsEveryEndingThreadExactlyOnce) {
    constexpr int kRounds = 10;
    constexpr int kThreads = 12;
    for (int round = 0; round < kRounds; ++round) {
        auto wait = System::Instance().CreateWait();
        std::vector<std::unique_ptr<Thread>> threads;
        auto quick = [](void*) { return 0; };
        for (int index = 0; index < kThreads; ++index) {
            threads.push_back(System::Instance().CreateThread());
            ASSERT_TRUE(wait->Add(threads.back().get()));
        }
        for (auto& thread : threads) {
            ASSERT_TRUE(thread->Create(quick, nullptr, false));
        }
        std::set<Waitable*> collected;
        for (int index = 0; index < kThreads; ++index) {
            const std::intptr_t result = wait->ForOne(WAIT_INFINITE);
            ASSERT_NE(result, Wait::FAILED);
            ASSERT_NE(result, Wait::TIMED_OUT);
            EXPECT_TRUE(collected.insert(AsWaitable(result)).second);
            ASSERT_TRUE(wait->Remove(AsWaitable(result)));
        }
        EXPECT_EQ(wait->ForOne(WAIT_INFINITE), Wait::TIMED_OUT);
    }
}

// A plain list matched by Id, to see what Remove takes out.
class ListWait : public WaitBase {
public:
    std::intptr_t ForOne(std::uint32_t) override { return TIMED_OUT; }
    std::intptr_t ForAll(std::uint32_t) override { return TIMED_OUT; }
    const std::vector<Waitable*>& Objects() const { return m_objects; }
};

TEST(WaitBase, RemoveTakesOutTheEntryWithTheSameId) {
    GatedThread first;
    GatedThread second;
    ASSERT_TRUE(first.StartThread());
    ASSERT_TRUE(second.StartThread());
    ListWait wait;
    ASSERT_TRUE(wait.Add(&first));
    ASSERT_TRUE(wait.Add(&second));
    ASSERT_TRUE(wait.Remove(&second));
    ASSERT_EQ(wait.Objects().size(), 1u);
    EXPECT_EQ(wait.Objects().front(), &first);
    EXPECT_FALSE(wait.Remove(&second));
}

}  // namespace
}  // namespace system
}  // namespace veltranova
