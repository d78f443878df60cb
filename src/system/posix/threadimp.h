#pragma once
#include <pthread.h>

#include <cstdint>

#include "system/posix/subject.h"
#include "system/thread.h"

namespace veltranova {
namespace system {
namespace posix {

// A joinable POSIX thread. When its routine has returned, the thread
// notifies the observers on its subject (the multi-object waits it belongs
// to), then its state reads THREAD_IDLE.
class ThreadImp : public Thread {
public:
    ThreadImp() = default;
    // Does not stop or join the thread: the owner joins it first.
    ~ThreadImp() override = default;
    ThreadImp(const ThreadImp&) = delete;
    ThreadImp& operator=(const ThreadImp&) = delete;

    // The POSIX handle of this object's thread; 0 before it was ever started.
    std::uintptr_t Id() override;
    WaitInternal* Internal() override { return &m_internal; }

    // False, with the state THREAD_CREATE_FAILED, when the thread could not
    // be started; also false, changing nothing, while the object's thread is
    // still running.
    bool Create(Routine routine, void* argument, bool flag) override;
    bool Resume() override { return true; }
    bool Suspend() override { return true; }
    int Stop() override;
    bool Wait(std::uint32_t milliseconds) override;
    bool SetPriority(Priority) override { return true; }
    Priority GetPriority() override { return 3; }
    std::uintptr_t GetThreadId() override { return Id(); }
    int GetExitCode() override { return 0; }
    bool _Sleep(std::uint32_t seconds, std::uint32_t milliseconds, std::uint32_t microseconds) override;
    // An auto-delete object deletes itself when its routine has returned and
    // detaches its thread; such a thread must not be joined or waited for.
    void SetAutoDelete(bool autoDelete) override { m_autoDelete = autoDelete; }
    bool IsAutoDelete() const override { return m_autoDelete; }

private:
    // The part a multi-object wait registers on; its context is the handle.
    class WaitInternalImp : public WaitInternalBase {
    public:
        explicit WaitInternalImp(ThreadImp& thread) : m_thread(thread) {}
        std::uintptr_t Context() override { return m_thread.Id(); }
        int Type() override { return TYPE_THREAD; }

    private:
        ThreadImp& m_thread;
    };

    static void* ThreadRoutine(void* self);

    bool m_autoDelete = false;
    pthread_t m_handle{};
    Routine m_routine = nullptr;
    void* m_argument = nullptr;
    WaitInternalImp m_internal{*this};
};

}  // namespace posix
}  // namespace system
}  // namespace veltranova
