#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>

#include "system/posix/subject.h"
#include "system/posix/synchronizeimp.h"
#include "system/threadadaptor.h"
#include "systemtesthelpers.h"

namespace veltranova {
namespace system {
namespace {

using posix::SynchronizeImp;

// An owner of a thread whose OnRun waits for its gate and returns a value.
class GatedAdaptor : public ThreadAdaptor {
public:
    explicit GatedAdaptor(int result, bool autoDelete = false) : ThreadAdaptor(autoDelete), m_result(result) {}

    using ThreadAdaptor::JoinThread;
    using ThreadAdaptor::OwnThread;
    using ThreadAdaptor::StartThread;

    SynchronizeImp m_gate{false};
    std::atomic<int> m_runs{0};

protected:
    int OnRun() override {
        m_runs.fetch_add(1);
        m_gate.Wait(WAIT_INFINITE);
        return m_result;
    }

private:
    const int m_result;
};

// Records the thread's state when it is told that the thread ended.
class StateObserver : public posix::Observer {
public:
    explicit StateObserver(Thread& thread) : m_thread(thread) {}
    void Notify(posix::Subject*) override { m_state.store(m_thread.GetState()); }
    std::atomic<int> m_state{-1};

private:
    Thread& m_thread;
};

TEST(ThreadAdaptor, OnRunResultIsTheExitValueAndObserversComeFirst) {
    GatedAdaptor adaptor(7);
    EXPECT_EQ(adaptor.Internal(), adaptor.OwnThread().Internal());
    StateObserver observer(adaptor.OwnThread());
    static_cast<posix::WaitInternalBase*>(adaptor.Internal())->GetSubject().RegisterObject(&observer);

    ASSERT_TRUE(adaptor.StartThread());
    EXPECT_EQ(adaptor.Id(), adaptor.OwnThread().GetThreadId());
    EXPECT_NE(adaptor.Id(), 0u);
    adaptor.m_gate.Active();

    void* exitValue = nullptr;
    ASSERT_EQ(pthread_join(static_cast<pthread_t>(adaptor.Internal()->Context()), &exitValue), 0);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(exitValue), 7);
    EXPECT_EQ(observer.m_state.load(), Thread::THREAD_RUNNING);
    EXPECT_EQ(adaptor.OwnThread().GetState(), Thread::THREAD_IDLE);
}

TEST(ThreadAdaptor, StartThreadStartsOnlyAnIdleThread) {
    GatedAdaptor adaptor(0);
    ASSERT_TRUE(adaptor.StartThread());
    ASSERT_TRUE(testing::Eventually([&] { return adaptor.m_runs.load() == 1; }));
    EXPECT_TRUE(adaptor.StartThread());  // running: reported, not started again
    adaptor.m_gate.Active();
    EXPECT_TRUE(adaptor.JoinThread());
    EXPECT_EQ(adaptor.m_runs.load(), 1);

    ASSERT_TRUE(adaptor.StartThread());  // ended: started again
    EXPECT_TRUE(adaptor.JoinThread());
    EXPECT_EQ(adaptor.m_runs.load(), 2);
}

TEST(ThreadAdaptor, ThreadWhoseCreationFailedIsCreatedAtTheNextStart) {
    GatedAdaptor adaptor(0);
    {
        testing::ThreadCreationBlocked blocked;
        EXPECT_FALSE(adaptor.StartThread());
        EXPECT_EQ(adaptor.OwnThread().GetState(), Thread::THREAD_CREATE_FAILED);
        EXPECT_FALSE(adaptor.StartThread());  // still short: fails again
    }
    EXPECT_EQ(adaptor.m_runs.load(), 0);
    ASSERT_TRUE(adaptor.StartThread());
    ASSERT_TRUE(testing::Eventually([&] { return adaptor.m_runs.load() == 1; }));
    adaptor.m_gate.Active();
    EXPECT_TRUE(adaptor.JoinThread());
    EXPECT_EQ(adaptor.m_runs.load(), 1);
}

// Deletes itself, with its thread object, when its OnRun has returned.
class SelfDeletingAdaptor : public ThreadAdaptor {
public:
    explicit SelfDeletingAdaptor(Synchronize& deleted) : ThreadAdaptor(true), m_deleted(deleted) {}
    ~SelfDeletingAdaptor() override { m_deleted.Active(); }
    using ThreadAdaptor::OwnThread;
    using ThreadAdaptor::StartThread;

protected:
    int OnRun() override { return 0; }

private:
    Synchronize& m_deleted;
};

TEST(ThreadAdaptor, AutoDeleteAdaptorDeletesItselfAndItsThreadObject) {
    SynchronizeImp deleted(false);
    auto adaptor = std::make_unique<SelfDeletingAdaptor>(deleted);
    ASSERT_TRUE(adaptor->OwnThread().IsAutoDelete());
    ASSERT_TRUE(adaptor->StartThread());
    // From here the adaptor belongs to its thread. A thread object left
    // behind shows as a leak in the sanitized build.
    static_cast<void>(adaptor.release());
    EXPECT_EQ(deleted.Wait(5000), Synchronize::SIGNALED);
}

}  // namespace
}  // namespace system
}  // namespace veltranova
