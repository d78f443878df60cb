#include "system/threadadaptor.h"

#include "system/system.h"

namespace veltranova {
namespace system {

ThreadAdaptor::ThreadAdaptor(bool autoDelete) : m_thread(System::Instance().CreateThread()) {
    m_thread->SetAutoDelete(autoDelete);
}

ThreadAdaptor::~ThreadAdaptor() {
    // An auto-delete thread object deletes itself once its routine has
    // returned (this destructor runs inside that routine); leave it alone.
    if (m_thread && m_thread->IsAutoDelete()) {
        static_cast<void>(m_thread.release());
    }
}

std::uintptr_t ThreadAdaptor::Id() { return m_thread->Id(); }

WaitInternal* ThreadAdaptor::Internal() { return m_thread->Internal(); }

int ThreadAdaptor::_Run(void* adaptor) {
    ThreadAdaptor* self = static_cast<ThreadAdaptor*>(adaptor);
    const int result = self->OnRun();
    if (self->m_thread->IsAutoDelete()) {
        delete self;
    }
    return result;
}

bool ThreadAdaptor::StartThread() {
    // A thread whose creation failed (state 3) is created again: the thread
    // objects of the driver live as long as the process, and a creation
    // that once met a shortage would otherwise lose their work for good.
    if (m_thread->GetState() == Thread::THREAD_RUNNING) {
        return true;
    }
    return m_thread->Create(&ThreadAdaptor::_Run, this, false);
}

bool ThreadAdaptor::JoinThread() { return m_thread->Wait(WAIT_INFINITE); }

}  // namespace system
}  // namespace veltranova
