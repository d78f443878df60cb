#include "utility/eventqueueimp.h"

#include <utility>

#include "system/system.h"

namespace veltranova {
namespace utility {

namespace {
const char* const STOP_QUEUE_EVENT = "StopQueueEvent";
}

EventQueueImp::EventQueueImp()
    : m_queueLock(system::System::Instance().CreateMutexLight()),
      m_handlerLock(system::System::Instance().CreateMutexLight()),
      m_wakeup(system::System::Instance().CreateSynchronize(true)) {
    m_handlers[STOP_QUEUE_EVENT] = std::make_unique<DefaultEventHandler>();
}

EventQueueImp::~EventQueueImp() {
    m_pending.clear();
    m_handlers.clear();
}

bool EventQueueImp::Unregister(const Event& prototype) {
    std::unique_ptr<EventHandler> removed;  // deleted after the lock is released
    {
        system::MutexGuard guard(*m_handlerLock);
        auto found = m_handlers.find(prototype.Name());
        if (found == m_handlers.end()) {
            return false;
        }
        removed = std::move(found->second);
        m_handlers.erase(found);
    }
    return true;
}

bool EventQueueImp::InvolkRegister(const Event& prototype, std::unique_ptr<EventHandler> handler) {
    if (!handler) {
        return false;
    }
    std::unique_ptr<EventHandler> replaced;  // deleted after the lock is released
    {
        system::MutexGuard guard(*m_handlerLock);
        std::unique_ptr<EventHandler>& slot = m_handlers[prototype.Name()];
        replaced = std::move(slot);
        slot = std::move(handler);
    }
    return true;
}

bool EventQueueImp::InvolkPost(std::unique_ptr<Event> event) {
    if (!event) {
        return false;
    }
    {
        system::MutexGuard guard(*m_queueLock);
        m_pending.push_back(std::move(event));
    }
    m_wakeup->Active();
    return true;
}

void EventQueueImp::PostStop() noexcept {
    {
        system::MutexGuard guard(*m_queueLock);
        if (!m_stopPosted) {
            m_stopPosted = true;
            m_stopAhead = m_pending.size();
        }
    }
    m_wakeup->Active();
}

void EventQueueImp::Run() {
    for (;;) {
        // A post made before Run started, or while events were handled,
        // left the signal set, so this returns at once then.
        m_wakeup->Wait(system::WAIT_INFINITE);
        for (;;) {
            std::unique_ptr<Event> event;
            {
                system::MutexGuard guard(*m_queueLock);
                if (m_stopPosted && m_stopAhead == 0) {
                    // Events posted after the stop stay pending.
                    m_stopPosted = false;
                    return;
                }
                if (m_pending.empty()) {
                    break;
                }
                event = std::move(m_pending.front());
                m_pending.pop_front();
                if (m_stopPosted) {
                    --m_stopAhead;
                }
            }
            if (event->Name() == STOP_QUEUE_EVENT) {
                // Events posted after the stop event stay pending.
                return;
            }
            // One event's failure ends at that event: the queue goes on with
            // the next, and the event, with all it carries, is deleted.
            try {
                system::MutexGuard guard(*m_handlerLock);
                auto found = m_handlers.find(event->Name());
                if (found != m_handlers.end()) {
                    (*found->second)(event.get());
                }
            } catch (...) {
            }
            // The event is deleted here, after its handler returned.
        }
    }
}

}  // namespace utility
}  // namespace veltranova
