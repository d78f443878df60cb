#pragma once
#include <cstdint>

namespace veltranova {
namespace system {

// Time-outs of the operating-system layer are unsigned milliseconds; this
// value means "without limit" for signals, joins, waits and child processes.
constexpr std::uint32_t WAIT_INFINITE = 0xFFFFFFFFu;

// The observable part of a waitable object: what a multi-object wait
// registers on and how it recognises a thread (to join it) or a signal.
class WaitInternal {
public:
    enum { TYPE_THREAD = 0, TYPE_SIGNAL = 1 };
    virtual ~WaitInternal() = default;
    // The POSIX thread handle for a thread, the signal object for a signal.
    virtual std::uintptr_t Context() = 0;
    virtual int Type() = 0;
};

// Everything a multi-object wait can wait for: threads, thread adaptors, signals.
class Waitable {
public:
    virtual ~Waitable() = default;
    virtual std::uintptr_t Id() = 0;
    virtual WaitInternal* Internal() = 0;
};

}  // namespace system
}  // namespace veltranova
