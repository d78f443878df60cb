#pragma once
#include <pthread.h>

#include <cstdint>

#include "system/posix/subject.h"
#include "system/synchronize.h"

namespace veltranova {
namespace system {
namespace posix {

// An auto- or manual-reset signal built on a POSIX mutex and condition
// variable. Timed waits run on the monotonic clock, so a change of the wall
// clock neither lengthens nor shortens them.
class SynchronizeImp : public Synchronize {
public:
    // Values of the state word; Wait's results are Synchronize::SIGNALED,
    // TIMED_OUT and FAILED, which the state shares.
    enum { STATE_RESET = -1 };

    explicit SynchronizeImp(bool autoReset);
    ~SynchronizeImp() override;
    SynchronizeImp(const SynchronizeImp&) = delete;
    SynchronizeImp& operator=(const SynchronizeImp&) = delete;

    std::uintptr_t Id() override { return 0; }
    WaitInternal* Internal() override { return &m_internal; }
    void Reset() override;
    void Active() override;
    int Wait(std::uint32_t milliseconds) override;

    // The state word, read under the signal's mutex: STATE_RESET, SIGNALED,
    // TIMED_OUT (the last timed wait expired) or FAILED (the last unbounded
    // wait failed).
    int GetState();

private:
    // The part a multi-object wait registers on; its context is the signal.
    class WaitInternalImp : public WaitInternalBase {
    public:
        explicit WaitInternalImp(SynchronizeImp& signal) : m_signal(signal) {}
        std::uintptr_t Context() override { return reinterpret_cast<std::uintptr_t>(&m_signal); }
        int Type() override { return TYPE_SIGNAL; }

    private:
        SynchronizeImp& m_signal;
    };

    pthread_mutex_t m_mutex;
    pthread_cond_t m_condition;
    const bool m_autoReset;
    int m_state = STATE_RESET;
    // Counts the Active calls, so that every thread that was waiting at an
    // Active returns SIGNALED even when an auto-reset has already cleared the
    // state, and a wake-up without an Active is told apart.
    std::uint64_t m_activations = 0;
    WaitInternalImp m_internal{*this};
};

}  // namespace posix
}  // namespace system
}  // namespace veltranova
