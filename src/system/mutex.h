#pragma once

namespace veltranova {
namespace system {

// A lock. Every lock of the program is a light (non-recursive) mutex.
class Mutex {
public:
    virtual ~Mutex() = default;
    virtual int Lock() = 0;    // 0 on success
    virtual int Unlock() = 0;  // 0 on success
};

// Holds a Mutex for the scope of the guard. A null mutex (one that could
// not be made) guards nothing.
class MutexGuard {
public:
    explicit MutexGuard(Mutex& mutex) : MutexGuard(&mutex) {}
    explicit MutexGuard(Mutex* mutex) : m_mutex(mutex)
    {
        if (m_mutex != nullptr) {
            m_mutex->Lock();
        }
    }
    ~MutexGuard()
    {
        if (m_mutex != nullptr) {
            m_mutex->Unlock();
        }
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    Mutex* m_mutex;
};

}  // namespace system
}  // namespace veltranova
