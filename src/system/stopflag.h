#pragma once
// The stop flag of long work on a thread: a proxy's thread or a probing
// pass's threads. The owner raises it from any thread (Set) when the work is
// to be given up; the working thread binds it while it runs (StopScope), and
// everything below that thread asks for it without being handed it: an
// exchange is not begun once the flag is up, and a long pause ends at once.
// Work on a thread with no flag bound is never stopped this way.
#include <atomic>
#include <cstdint>
#include <memory>

#include "system/synchronize.h"

namespace veltranova {
namespace system {

class StopFlag {
public:
    StopFlag();
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    // Any thread. Raises the flag and ends every pause waiting on it.
    void Set();
    // Any thread. Lowers it again, for the owner's next run.
    void Clear();
    bool IsSet() const { return m_set.load(std::memory_order_acquire); }
    // Waits milliseconds unless the flag is raised first; false when it was
    // (at once when it is up already).
    bool Pause(std::uint32_t milliseconds);

private:
    std::atomic<bool> m_set{false};
    const std::unique_ptr<Synchronize> m_raised;  // manual reset
};

// Binds a flag to the calling thread while it lives (scopes nest: the inner
// one is in force until it ends).
class StopScope {
public:
    explicit StopScope(StopFlag& flag);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    StopFlag* const m_outer;
};

// True when the flag bound to the calling thread is raised, or when the
// thread's operation has ended at a read deadline (operationscope.h).
bool StopRequested();
// The pause of long work: milliseconds, cut short when the calling thread's
// flag is raised; false when it was, or when the thread's operation has
// ended (then the work ends there). Without a bound flag a plain sleep.
bool PauseUnlessStopped(std::uint32_t milliseconds);

}  // namespace system
}  // namespace veltranova
