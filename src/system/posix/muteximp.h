#pragma once
#include <semaphore.h>

#include "system/mutex.h"

namespace veltranova {
namespace system {
namespace posix {

// A lock made of an unnamed semaphore private to the process, with the count
// 1: Lock takes the count and Unlock gives it back, so another thread than
// the one that locked may release it.
class MutexImp : public Mutex {
public:
    MutexImp();
    ~MutexImp() override;
    MutexImp(const MutexImp&) = delete;
    MutexImp& operator=(const MutexImp&) = delete;

    int Lock() override;
    int Unlock() override;

private:
    sem_t m_semaphore;
};

}  // namespace posix
}  // namespace system
}  // namespace veltranova
