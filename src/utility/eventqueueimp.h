#pragma once
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "system/mutex.h"
#include "system/synchronize.h"
#include "utility/eventqueue.h"

namespace veltranova {
namespace utility {

// The event queue: a first-in-first-out list of pending events, a handler per
// event name and an auto-reset wake-up signal. Posting holds the queue lock
// only while adding an event, so it never waits for a running handler.
// Handlers run under the handler lock, so a handler must not register or
// unregister handlers on its own queue. What a handler throws ends at its
// event: Run goes on with the next one.
class EventQueueImp : public EventQueue {
public:
    // Registers a DefaultEventHandler for "StopQueueEvent".
    EventQueueImp();
    // Deletes the pending events, then the handlers.
    ~EventQueueImp() override;
    EventQueueImp(const EventQueueImp&) = delete;
    EventQueueImp& operator=(const EventQueueImp&) = delete;

    bool Unregister(const Event& prototype) override;
    void Run() override;
    bool InvolkPost(std::unique_ptr<Event> event) override;
    bool InvolkRegister(const Event& prototype, std::unique_ptr<EventHandler> handler) override;
    void PostStop() noexcept override;

private:
    std::unique_ptr<system::Mutex> m_queueLock;
    std::unique_ptr<system::Mutex> m_handlerLock;
    std::unique_ptr<system::Synchronize> m_wakeup;
    std::deque<std::unique_ptr<Event>> m_pending;
    std::map<std::string, std::unique_ptr<EventHandler>> m_handlers;
    // The stop of PostStop, kept as a place in the pending events rather
    // than as an event: it is taken once the m_stopAhead events posted
    // before it have been. Under the queue lock.
    bool m_stopPosted = false;
    std::size_t m_stopAhead = 0;
};

}  // namespace utility
}  // namespace veltranova
