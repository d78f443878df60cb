#pragma once
#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "system/thread.h"

namespace veltranova {
namespace system {
namespace testing {

// Milliseconds elapsed since construction, on the steady clock.
class Stopwatch {
public:
    std::int64_t Milliseconds() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Checks the condition every millisecond until it holds or the limit passes;
// true when it held. For tests that must see a state no signal reports.
inline bool Eventually(const std::function<bool()>& condition, std::int64_t limitMilliseconds = 20000) {
    const Stopwatch watch;
    while (!condition()) {
        if (watch.Milliseconds() > limitMilliseconds) {
            return false;
        }
        Thread::Sleep(0, 1, 0);
    }
    return true;
}

// While it exists, threads created with default attributes cannot start: the
// default stack is made larger than the address space can hold.
class ThreadCreationBlocked {
public:
    ThreadCreationBlocked() {
        pthread_getattr_default_np(&m_saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        const std::size_t size = (SIZE_MAX / 16 * 15) & ~std::size_t{0xFFFF};
        pthread_attr_setstacksize(&huge, size);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadCreationBlocked() {
        pthread_setattr_default_np(&m_saved);
        pthread_attr_destroy(&m_saved);
    }
    ThreadCreationBlocked(const ThreadCreationBlocked&) = delete;
    ThreadCreationBlocked& operator=(const ThreadCreationBlocked&) = delete;

private:
    pthread_attr_t m_saved;
};

}  // namespace testing
}  // namespace system
}  // namespace veltranova
