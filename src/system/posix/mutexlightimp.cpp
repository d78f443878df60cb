/*
 * Ties a pthread mutex's lifetime to its object and forwards locking to it.
 */
#include "system/posix/mutexlightimp.h"

namespace veltranova {
namespace system {
namespace posix {

MutexLightImp::MutexLightImp() { pthread_mutex_init(&m_mutex, nullptr); }

MutexLightImp::~MutexLightImp() { pthread_mutex_destroy(&m_mutex); }

// The pthread call returns the error number itself, so errno is not read.
int MutexLightImp::Lock() { return pthread_mutex_lock(&m_mutex); }

int MutexLightImp::Unlock() { return pthread_mutex_unlock(&m_mutex); }

}  // namespace posix
}  // namespace system
}  // namespace veltranova
