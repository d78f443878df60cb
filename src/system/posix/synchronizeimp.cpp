#include "system/posix/synchronizeimp.h"

#include <cerrno>
#include <ctime>

namespace veltranova {
namespace system {
namespace posix {

namespace {

// The moment that lies the given milliseconds after now on the monotonic clock.
timespec DeadlineAfter(std::uint32_t milliseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr long kNanosecondsPerSecond = 1000000000L;
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(milliseconds / 1000u);
    deadline.tv_nsec = now.tv_nsec + static_cast<long>(milliseconds % 1000u) * 1000000L;
    if (deadline.tv_nsec >= kNanosecondsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosecondsPerSecond;
    }
    return deadline;
}

// Holds the signal's mutex for a scope. It is also released when a waiting
// thread is cancelled (cancellation unwinds the stack after the condition
// wait has taken the mutex back), so the signal stays usable.
class Locked {
public:
    explicit Locked(pthread_mutex_t& mutex) : m_mutex(mutex) { pthread_mutex_lock(&m_mutex); }
    ~Locked() { pthread_mutex_unlock(&m_mutex); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pthread_mutex_t& m_mutex;
};

}  // namespace

SynchronizeImp::SynchronizeImp(bool autoReset) : m_autoReset(autoReset) {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

SynchronizeImp::~SynchronizeImp() {
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

void SynchronizeImp::Reset() {
    Locked locked(m_mutex);
    m_state = STATE_RESET;
}

void SynchronizeImp::Active() {
    Locked locked(m_mutex);
    m_state = SIGNALED;
    ++m_activations;
    pthread_cond_broadcast(&m_condition);
    // The waits this signal belongs to learn of it on this thread, with the
    // signal's mutex held: the mutex comes before their own locks.
    m_internal.GetSubject().NotifyObservers();
}

int SynchronizeImp::Wait(std::uint32_t milliseconds) {
    Locked locked(m_mutex);
    int result = SIGNALED;
    if (m_state == SIGNALED) {
        // Raised while nobody waited: the next Wait sees it.
        if (m_autoReset) {
            m_state = STATE_RESET;
        }
    } else {
        if (m_state == TIMED_OUT) {
            m_state = STATE_RESET;
        }
        const std::uint64_t activations = m_activations;
        const bool unbounded = milliseconds == WAIT_INFINITE;
        const timespec deadline = unbounded ? timespec{} : DeadlineAfter(milliseconds);
        int error = 0;
        // A wake-up without an Active goes back to waiting until the deadline.
        while (m_activations == activations && error == 0) {
            error = unbounded ? pthread_cond_wait(&m_condition, &m_mutex)
                              : pthread_cond_timedwait(&m_condition, &m_mutex, &deadline);
        }
        if (m_activations != activations) {
            // An Active came while this thread waited (possibly just at the
            // deadline); the thread counts as released by it.
            if (m_autoReset) {
                m_state = STATE_RESET;
            }
        } else if (error == ETIMEDOUT) {
            m_state = TIMED_OUT;
            result = TIMED_OUT;
        } else {
            m_state = FAILED;
            result = FAILED;
        }
    }
    return result;
}

int SynchronizeImp::GetState() {
    Locked locked(m_mutex);
    return m_state;
}

}  // namespace posix
}  // namespace system
}  // namespace veltranova
