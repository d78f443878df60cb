#pragma once
#include <atomic>
#include <cstdint>

#include "system/waitable.h"

namespace veltranova {
namespace system {

// A thread of the operating system, made by System::CreateThread.
class Thread : public Waitable {
public:
    using Routine = int (*)(void*);
    using Priority = int;

    // Values of the state word.
    enum { THREAD_IDLE = 0, THREAD_RUNNING = 2, THREAD_CREATE_FAILED = 3 };

    ~Thread() override = default;

    // Starts a thread running routine(argument). Returns false (state 3)
    // when the thread could not be started. The flag has no effect.
    virtual bool Create(Routine routine, void* argument, bool flag) = 0;
    virtual bool Resume() = 0;
    virtual bool Suspend() = 0;
    // Cancels the thread without its cooperation; 0 when accepted.
    virtual int Stop() = 0;
    // Joins the thread; only WAIT_INFINITE is supported, any other value
    // returns false at once.
    virtual bool Wait(std::uint32_t milliseconds) = 0;
    virtual bool SetPriority(Priority priority) = 0;
    virtual Priority GetPriority() = 0;
    virtual std::uintptr_t GetThreadId() = 0;
    virtual int GetExitCode() = 0;
    virtual bool _Sleep(std::uint32_t seconds, std::uint32_t milliseconds, std::uint32_t microseconds) = 0;
    // Set only by a ThreadAdaptor that deletes itself when its thread ends.
    virtual void SetAutoDelete(bool autoDelete) = 0;
    virtual bool IsAutoDelete() const = 0;

    int GetState() const { return m_state.load(); }

    // The common delay of the program: sleeps for the sum of the three
    // amounts; false when the sleep was interrupted.
    static bool Sleep(std::uint32_t seconds, std::uint32_t milliseconds, std::uint32_t microseconds);

protected:
    std::atomic<int> m_state{THREAD_IDLE};
};

}  // namespace system
}  // namespace veltranova
