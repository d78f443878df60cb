#pragma once
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "system/mutex.h"
#include "system/synchronize.h"
#include "system/threadadaptor.h"
#include "utility/timer.h"

namespace veltranova {
namespace utility {

// The timer service: a heap of timers, earliest expiry first, and one thread
// that sleeps on its wake-up signal until the earliest expiry (or until the
// heap changes) and then runs the due callback with no lock held.
class TimerImp : public Timer, private system::ThreadAdaptor {
public:
    TimerImp();
    // Ends and joins the timer thread, then tells every timerable still
    // present NoLonger.
    ~TimerImp() override;
    TimerImp(const TimerImp&) = delete;
    TimerImp& operator=(const TimerImp&) = delete;

    int AddTimer(Timerable* timerable, std::uint32_t delay, std::uint32_t period, std::uint32_t count) override;
    bool RemoveTimer(int id) override;

    struct TimerEntry {
        std::uint64_t expiry;  // monotonic milliseconds
        std::uint32_t fired;   // expiries that re-armed the timer so far
        std::int32_t id;
        Timerable* timerable;  // not owned
        std::uint64_t created;
        std::uint32_t delay;
        std::uint32_t period;  // 0: one-shot
        std::uint32_t count;   // 0: without limit
    };

private:
    // Next expiry after one that fired at the given expiry, at time now:
    // one period later, or, when that has passed already, the last period
    // boundary not after now (missed periods are skipped, and the timer
    // fires once at once to catch up).
    static std::uint64_t NextExpiry(std::uint64_t expiry, std::uint32_t period, std::uint64_t now);
    // Milliseconds of the monotonic clock, the time base of every timer.
    static std::uint64_t Now();

    int OnRun() override;

    void Push(const TimerEntry& entry);
    // Activates the signals of the RemoveTimer calls that wait for the
    // callback in progress. Called under the heap lock.
    void ReleaseWaiters();

    std::unique_ptr<system::Synchronize> m_wakeup;  // auto-reset
    std::vector<TimerEntry> m_heap;
    std::unique_ptr<system::Mutex> m_lock;  // over everything below and the heap

    std::int32_t m_nextId = 0;
    bool m_started = false;
    bool m_exit = false;
    std::thread::id m_timerThread;
    // The timer whose callback (or final NoLonger) runs on the timer
    // thread; it is out of the heap meanwhile.
    bool m_firing = false;
    std::int32_t m_firingId = 0;
    bool m_firingRemoved = false;  // by RemoveTimer during its callback
    bool m_firingEnding = false;   // its NoLonger runs
    // Signals of RemoveTimer calls waiting for the callback in progress.
    std::vector<system::Synchronize*> m_waiters;
};

}  // namespace utility
}  // namespace veltranova
