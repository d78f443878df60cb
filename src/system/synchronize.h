#pragma once
#include <cstdint>

#include "system/waitable.h"

namespace veltranova {
namespace system {

// An auto- or manual-reset signal with a timed wait.
class Synchronize : public Waitable {
public:
    // Results of Wait.
    enum { TIMED_OUT = 0, FAILED = 1, SIGNALED = 2 };

    ~Synchronize() override = default;
    virtual void Reset() {}
    // Sets the signal, releases every thread waiting on it and notifies the
    // multi-object waits it belongs to.
    virtual void Active() = 0;
    // SIGNALED, TIMED_OUT or FAILED; WAIT_INFINITE waits without limit.
    virtual int Wait(std::uint32_t milliseconds) = 0;
};

}  // namespace system
}  // namespace veltranova
