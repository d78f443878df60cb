#pragma once
#include <pthread.h>

#include "system/mutex.h"

namespace veltranova {
namespace system {
namespace posix {

// A POSIX mutex with default attributes: not recursive, so a thread that
// locks it twice blocks itself. The lock every class of the program uses.
class MutexLightImp : public Mutex {
public:
    MutexLightImp();
    ~MutexLightImp() override;
    MutexLightImp(const MutexLightImp&) = delete;
    MutexLightImp& operator=(const MutexLightImp&) = delete;

    int Lock() override;
    int Unlock() override;

private:
    pthread_mutex_t m_mutex;
};

}  // namespace posix
}  // namespace system
}  // namespace veltranova
