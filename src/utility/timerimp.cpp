#include "utility/timerimp.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "system/lifelong.h"
#include "system/system.h"

namespace veltranova {
namespace utility {

namespace {

// Heap order: the entry with the earliest expiry is the root.
bool LaterExpiry(const TimerImp::TimerEntry& a, const TimerImp::TimerEntry& b) { return a.expiry > b.expiry; }

// The longest bounded wait of a signal (WAIT_INFINITE itself means forever).
constexpr std::uint64_t LONGEST_WAIT = 0xFFFFFFFEu;

}  // namespace

Timer& Timer::Instance() {
    // Never destroyed: proxies may still add and remove their timers while
    // the process exits. Its thread then simply ends with the process.
    static system::Lifelong<TimerImp> instance;
    return *instance;
}

TimerImp::TimerImp()
    : m_wakeup(system::System::Instance().CreateSynchronize(true)),
      m_lock(system::System::Instance().CreateMutexLight()) {}

TimerImp::~TimerImp() {
    bool join = false;
    {
        system::MutexGuard guard(*m_lock);
        m_exit = true;
        join = m_started && m_timerThread != std::this_thread::get_id();
    }
    m_wakeup->Active();
    if (join) {
        JoinThread();
    }
    // Every timer ends with the service.
    std::vector<TimerEntry> remaining;
    {
        system::MutexGuard guard(*m_lock);
        remaining.swap(m_heap);
    }
    for (const TimerEntry& entry : remaining) {
        entry.timerable->NoLonger(entry.id);
    }
}

std::uint64_t TimerImp::Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::uint64_t TimerImp::NextExpiry(std::uint64_t expiry, std::uint32_t period, std::uint64_t now) {
    std::uint64_t next = expiry + period;
    if (period != 0 && next < now) {
        next += (now - next) / period * period;
    }
    return next;
}

void TimerImp::Push(const TimerEntry& entry) {
    m_heap.push_back(entry);
    std::push_heap(m_heap.begin(), m_heap.end(), LaterExpiry);
}

int TimerImp::AddTimer(Timerable* timerable, std::uint32_t delay, std::uint32_t period, std::uint32_t count) {
    if (timerable == nullptr) {
        return -1;
    }
    int id;
    {
        system::MutexGuard guard(*m_lock);
        if (!m_started && !m_exit) {
            // A thread whose creation failed is tried again by the next
            // timer added.
            m_started = StartThread();
            if (!m_started) {
                // Nothing would fire it: the caller learns it has no timer.
                return -1;
            }
        }
        id = m_nextId++;
        const std::uint64_t now = Now();
        Push(TimerEntry{now + delay, 0, id, timerable, now, delay, period, count});
    }
    m_wakeup->Active();
    return id;
}

void TimerImp::ReleaseWaiters() {
    // Activated under the heap lock: a waiter takes the lock once after its
    // wait, so its signal is not in use any more when it destroys it.
    for (system::Synchronize* waiter : m_waiters) {
        waiter->Active();
    }
    m_waiters.clear();
}

bool TimerImp::RemoveTimer(int id) {
    bool removed = false;
    Timerable* released = nullptr;
    std::unique_ptr<system::Synchronize> done;
    bool waitForFiring = false;
    {
        system::MutexGuard guard(*m_lock);
        auto found = std::find_if(m_heap.begin(), m_heap.end(), [id](const TimerEntry& e) { return e.id == id; });
        if (found != m_heap.end()) {
            released = found->timerable;
            m_heap.erase(found);
            std::make_heap(m_heap.begin(), m_heap.end(), LaterExpiry);
            removed = true;
        } else if (m_firing && m_firingId == id) {
            // Its callback runs (or its NoLonger, when it has just ended):
            // the timer thread tells it NoLonger once the callback returned.
            if (!m_firingRemoved && !m_firingEnding) {
                m_firingRemoved = true;
                removed = true;
            }
            // The timer thread itself must not wait for its own callback.
            if (m_timerThread != std::this_thread::get_id()) {
                waitForFiring = true;
                // Woken by a signal of its own; without one (no memory
                // for it) the wait looks again every millisecond instead,
                // so that a removal never fails halfway.
                try {
                    done = system::System::Instance().CreateSynchronize(true);
                    m_waiters.push_back(done.get());
                } catch (...) {
                    done.reset();
                }
            }
        }
    }
    m_wakeup->Active();
    if (released != nullptr) {
        // Out of the heap and not firing: nothing can call it any more.
        released->NoLonger(id);
    }
    if (done) {
        // The timer thread activates the signal under the lock and takes it
        // off the list; taking the lock after the wait also lets that Active
        // finish before the signal goes.
        for (;;) {
            done->Wait(system::WAIT_INFINITE);
            system::MutexGuard guard(*m_lock);
            if (std::find(m_waiters.begin(), m_waiters.end(), done.get()) == m_waiters.end()) {
                break;
            }
        }
    } else if (waitForFiring) {
        for (;;) {
            {
                system::MutexGuard guard(*m_lock);
                if (!m_firing || m_firingId != id) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return removed;
}

int TimerImp::OnRun() {
    {
        system::MutexGuard guard(*m_lock);
        m_timerThread = std::this_thread::get_id();
    }
    for (;;) {
        TimerEntry entry{};
        std::uint32_t wait = system::WAIT_INFINITE;
        bool due = false;
        {
            system::MutexGuard guard(*m_lock);
            if (m_exit) {
                return 0;
            }
            if (!m_heap.empty()) {
                const std::uint64_t now = Now();
                const std::uint64_t expiry = m_heap.front().expiry;
                if (expiry <= now) {
                    std::pop_heap(m_heap.begin(), m_heap.end(), LaterExpiry);
                    entry = m_heap.back();
                    m_heap.pop_back();
                    m_firing = true;
                    m_firingId = entry.id;
                    m_firingRemoved = false;
                    m_firingEnding = false;
                    due = true;
                } else {
                    wait = static_cast<std::uint32_t>(std::min(expiry - now, LONGEST_WAIT));
                }
            }
        }
        if (!due) {
            // Woken by the expiry, or earlier by a change of the heap or the
            // end of the service: either way the root is read again.
            m_wakeup->Wait(wait);
            continue;
        }

        try {
            entry.timerable->OnTimeout(entry.id);
        } catch (...) {
            // Nothing thrown by a callback may end the timer thread.
        }

        bool ended = true;
        {
            system::MutexGuard guard(*m_lock);
            if (!m_firingRemoved && entry.period != 0) {
                ++entry.fired;
                if (entry.count == 0 || entry.fired < entry.count) {
                    entry.expiry = NextExpiry(entry.expiry, entry.period, Now());
                    Push(entry);
                    ended = false;
                }
            }
            if (ended) {
                m_firingEnding = true;
            } else {
                m_firing = false;
                ReleaseWaiters();
            }
        }
        if (ended) {
            // Last expiry, or removed during its callback: the callback has
            // returned, so the timerable may now be released.
            try {
                entry.timerable->NoLonger(entry.id);
            } catch (...) {
            }
            system::MutexGuard guard(*m_lock);
            m_firing = false;
            m_firingRemoved = false;
            m_firingEnding = false;
            ReleaseWaiters();
        }
    }
}

}  // namespace utility
}  // namespace veltranova
