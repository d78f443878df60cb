#include "system/posix/waitimp.h"

#include <pthread.h>
#include <time.h>

#include "system/system.h"

namespace veltranova {
namespace system {
namespace posix {

namespace {

std::uint64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

WaitImp::WaitImp()
    : m_signal(System::Instance().CreateSynchronize(true)),
      m_callLock(System::Instance().CreateMutexLight()),
      m_stateLock(System::Instance().CreateMutexLight()) {}

WaitImp::~WaitImp() {
    // One entry at a time, taken out under the state lock and unregistered
    // without it (a subject's lock comes before it), so that nothing is
    // allocated here. Once every subject has let go of the observer, nothing
    // calls Notify any more; a notification meanwhile finds no entry.
    for (;;) {
        Subject* subject = nullptr;
        {
            MutexGuard state(*m_stateLock);
            if (m_entries.empty()) {
                break;
            }
            subject = m_entries.begin()->first;
            m_entries.erase(m_entries.begin());
        }
        subject->UnregisterObject(&m_observer);
    }
}

Subject* WaitImp::SubjectOf(Waitable* object) {
    if (object == nullptr) {
        return nullptr;
    }
    auto* internal = dynamic_cast<WaitInternalBase*>(object->Internal());
    return internal == nullptr ? nullptr : &internal->GetSubject();
}

bool WaitImp::Add(Waitable* object) {
    Subject* subject = SubjectOf(object);
    if (subject == nullptr) {
        return false;
    }
    {
        MutexGuard state(*m_stateLock);
        if (!m_entries.emplace(subject, WaitContext{WaitContext::WAITING, object}).second) {
            return true;
        }
    }
    // The entry exists before the observer is registered, so no notification
    // can arrive for an entry that is not there yet.
    subject->RegisterObject(&m_observer);
    return true;
}

bool WaitImp::Remove(Waitable* object) {
    Subject* subject = SubjectOf(object);
    if (subject == nullptr) {
        return false;
    }
    // Unregistered first: afterwards no notification of this subject is under
    // way, and the entry can go.
    subject->UnregisterObject(&m_observer);
    MutexGuard state(*m_stateLock);
    m_entries.erase(subject);
    return true;
}

void WaitImp::Notify(Subject* subject) {
    bool found = false;
    {
        MutexGuard state(*m_stateLock);
        const auto entry = m_entries.find(subject);
        if (entry != m_entries.end()) {
            entry->second.state = WaitContext::READY;
            found = true;
        }
    }
    if (found) {
        m_signal->Active();
    }
}

std::intptr_t WaitImp::ActiveWaitable() {
    MutexGuard state(*m_stateLock);
    for (auto& entry : m_entries) {
        WaitContext& context = entry.second;
        if (context.state != WaitContext::READY) {
            continue;
        }
        WaitInternal* internal = context.object->Internal();
        if (internal->Type() == WaitInternal::TYPE_THREAD) {
            // The thread has returned from its routine and is ending: joined
            // here, so the caller receives it finished.
            pthread_join(static_cast<pthread_t>(internal->Context()), nullptr);
        }
        context.state = WaitContext::RETURNED;
        return reinterpret_cast<std::intptr_t>(context.object);
    }
    return FAILED;
}

std::intptr_t WaitImp::ForOne(std::uint32_t milliseconds) {
    MutexGuard call(*m_callLock);
    {
        MutexGuard state(*m_stateLock);
        if (m_entries.empty()) {
            return TIMED_OUT;
        }
    }
    const bool unbounded = milliseconds == WAIT_INFINITE;
    const std::uint64_t deadline = unbounded ? 0 : MonotonicMilliseconds() + milliseconds;
    std::intptr_t ready = ActiveWaitable();
    if (ready != FAILED) {
        // The notification that made the entry ready is consumed with it.
        m_signal->Reset();
        return ready;
    }
    for (;;) {
        std::uint32_t timeout = WAIT_INFINITE;
        if (!unbounded) {
            const std::uint64_t now = MonotonicMilliseconds();
            timeout = now >= deadline ? 0u : static_cast<std::uint32_t>(deadline - now);
        }
        switch (m_signal->Wait(timeout)) {
            case Synchronize::TIMED_OUT:
                return TIMED_OUT;
            case Synchronize::SIGNALED:
                ready = ActiveWaitable();
                if (ready != FAILED) {
                    return ready;
                }
                // A notification left over from an entry that is no longer
                // ready: one an earlier call returned (marked ready just
                // before that call looked, the signal activated just after)
                // or one removed since. Keep waiting for the rest of the
                // time-out.
                break;
            default:
                return FAILED;
        }
    }
}

std::intptr_t WaitImp::ForAll(std::uint32_t milliseconds) {
    std::size_t count = 0;
    {
        MutexGuard state(*m_stateLock);
        count = m_entries.size();
    }
    for (std::size_t round = 0; round < count; ++round) {
        bool pending = false;
        {
            MutexGuard state(*m_stateLock);
            for (const auto& entry : m_entries) {
                pending = pending || entry.second.state != WaitContext::RETURNED;
            }
        }
        if (pending) {
            const std::intptr_t result = ForOne(milliseconds);
            if (result == FAILED || result == TIMED_OUT) {
                return result;
            }
        }
    }
    MutexGuard state(*m_stateLock);
    return static_cast<std::intptr_t>(m_entries.size());
}

}  // namespace posix
}  // namespace system
}  // namespace veltranova
