#include "system/posix/muteximp.h"

#include <cerrno>

namespace veltranova {
namespace system {
namespace posix {

MutexImp::MutexImp() { sem_init(&m_semaphore, 0, 1); }

MutexImp::~MutexImp() { sem_destroy(&m_semaphore); }

int MutexImp::Lock() {
    // A signal handler run by this thread interrupts the wait; the lock is
    // still wanted, so wait again.
    while (sem_wait(&m_semaphore) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int MutexImp::Unlock() { return sem_post(&m_semaphore) == 0 ? 0 : errno; }

}  // namespace posix
}  // namespace system
}  // namespace veltranova
