#pragma once
#include <memory>

#include "system/thread.h"

namespace veltranova {
namespace system {

// Base of every class that runs its own OnRun on a thread of its own.
// Destroying the adaptor neither stops nor joins the thread: the owner makes
// OnRun return and joins (JoinThread) before it is destroyed.
class ThreadAdaptor : public Waitable {
public:
    explicit ThreadAdaptor(bool autoDelete = false);
    ~ThreadAdaptor() override;

    std::uintptr_t Id() override;
    WaitInternal* Internal() override;

    // The thread routine handed to Thread::Create: runs OnRun of the adaptor.
    static int _Run(void* adaptor);

protected:
    virtual int OnRun() = 0;

    // Starts the thread unless it runs: from idle (state 0), and again after
    // a failed creation (state 3). True when it runs.
    bool StartThread();
    // Joins the thread (from another thread); true when joined.
    bool JoinThread();

    Thread& OwnThread() { return *m_thread; }

private:
    std::unique_ptr<Thread> m_thread;
};

}  // namespace system
}  // namespace veltranova
