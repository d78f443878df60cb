/*
 * Pairs an atomic flag for cheap polling with a manual-reset signal that wakes pauses. A scope
 * stores the flag in a thread-local pointer, where the free functions find it.
 */
#include "system/stopflag.h"

#include "system/operationscope.h"
#include "system/system.h"
#include "system/thread.h"

namespace veltranova {
namespace system {

namespace {

thread_local StopFlag* t_bound = nullptr;

}  // namespace

StopFlag::StopFlag() : m_raised(System::Instance().CreateSynchronize(false)) {}

void StopFlag::Set()
{
    // Stored before Active, so a pause woken by the signal already reads the flag as set.
    m_set.store(true, std::memory_order_release);
    m_raised->Active();
}

void StopFlag::Clear()
{
    m_set.store(false, std::memory_order_release);
    m_raised->Reset();
}

bool StopFlag::Pause(std::uint32_t milliseconds)
{
    if (IsSet()) {
        return false;
    }
    // The second check catches a Set that has stored the flag but not yet activated the signal
    // when the wait times out.
    return m_raised->Wait(milliseconds) != Synchronize::SIGNALED && !IsSet();
}

StopScope::StopScope(StopFlag& flag) : m_outer(t_bound) { t_bound = &flag; }

StopScope::~StopScope() { t_bound = m_outer; }

bool StopRequested()
{
    const StopFlag* flag = t_bound;
    return (flag != nullptr && flag->IsSet()) || OperationEnded();
}

bool PauseUnlessStopped(std::uint32_t milliseconds)
{
    if (OperationEnded()) {
        return false;
    }
    StopFlag* flag = t_bound;
    if (flag == nullptr) {
        Thread::Sleep(0, milliseconds, 0);
        return true;
    }
    return flag->Pause(milliseconds);
}

}  // namespace system
}  // namespace veltranova
