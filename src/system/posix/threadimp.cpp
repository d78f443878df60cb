#include "system/posix/threadimp.h"

#include <cxxabi.h>
#include <sys/select.h>

#include <cerrno>

namespace veltranova {
namespace system {
namespace posix {

std::uintptr_t ThreadImp::Id() { return static_cast<std::uintptr_t>(m_handle); }

bool ThreadImp::Create(Routine routine, void* argument, bool) {
    if (m_state.load() == THREAD_RUNNING) {
        return false;
    }
    m_routine = routine;
    m_argument = argument;
    // Running before the thread exists: a short routine may end, and set the
    // state back to idle, before pthread_create returns here.
    m_state.store(THREAD_RUNNING);
    // The handle is written straight into the member, before the new thread
    // runs, so whoever the ending thread notifies can join it.
    const pthread_t previous = m_handle;
    if (pthread_create(&m_handle, nullptr, &ThreadImp::ThreadRoutine, this) != 0) {
        m_handle = previous;
        m_state.store(THREAD_CREATE_FAILED);
        return false;
    }
    return true;
}

namespace {

// Runs the routine; nothing it throws leaves the thread, the routine then
// counts as failed (-1). Cancellation by Stop unwinds through here as a
// foreign exception and must go on; the handler's reference to it is bound
// to no C++ object, which the undefined-behaviour sanitizer would stop.
__attribute__((no_sanitize_undefined)) int RunRoutine(Thread::Routine routine, void* argument) {
    try {
        return routine(argument);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return -1;
    }
}

}  // namespace

void* ThreadImp::ThreadRoutine(void* self) {
    ThreadImp& thread = *static_cast<ThreadImp*>(self);
    const int result = RunRoutine(thread.m_routine, thread.m_argument);
    // Read before the state turns idle: from then on an owner that is done
    // with a thread object may delete it.
    const bool autoDelete = thread.m_autoDelete;
    thread.m_internal.GetSubject().NotifyObservers();
    thread.m_state.store(THREAD_IDLE);
    if (autoDelete) {
        // Nobody joins an auto-delete thread: detached, its resources are
        // released when it ends.
        pthread_detach(pthread_self());
        delete &thread;
    }
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

int ThreadImp::Stop() {
    if (m_handle == pthread_t{}) {
        return ESRCH;
    }
    const int result = pthread_cancel(m_handle);
    m_state.store(THREAD_IDLE);
    return result;
}

bool ThreadImp::Wait(std::uint32_t milliseconds) {
    if (milliseconds != WAIT_INFINITE || m_handle == pthread_t{}) {
        return false;
    }
    if (pthread_join(m_handle, nullptr) != 0) {
        return false;
    }
    m_state.store(THREAD_IDLE);
    return true;
}

bool ThreadImp::_Sleep(std::uint32_t seconds, std::uint32_t milliseconds, std::uint32_t microseconds) {
    // All three amounts add up; whole seconds of the smaller units carry over.
    std::uint64_t wholeSeconds = std::uint64_t{seconds} + milliseconds / 1000u + microseconds / 1000000u;
    std::uint64_t restMicroseconds = microseconds % 1000000u + std::uint64_t{milliseconds % 1000u} * 1000u;
    wholeSeconds += restMicroseconds / 1000000u;
    restMicroseconds %= 1000000u;
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(wholeSeconds);
    timeout.tv_usec = static_cast<suseconds_t>(restMicroseconds);
    // A select on no descriptors sleeps on the kernel's monotonic time and
    // ends early, with -1, when a signal handler interrupts it.
    return select(0, nullptr, nullptr, nullptr, &timeout) == 0;
}

}  // namespace posix
}  // namespace system
}  // namespace veltranova
