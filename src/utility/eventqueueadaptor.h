#pragma once
#include <memory>

#include "utility/eventqueue.h"

namespace veltranova {
namespace utility {

// Gives its owner an event queue of its own (an EventQueueImp). Classes
// derived from it use the queue's operations directly; destroying the
// adaptor destroys the queue with its pending events and its handlers.
class EventQueueAdaptor {
public:
    EventQueueAdaptor();
    virtual ~EventQueueAdaptor();
    EventQueueAdaptor(const EventQueueAdaptor&) = delete;
    EventQueueAdaptor& operator=(const EventQueueAdaptor&) = delete;

    EventQueue& Queue() const { return *m_queue; }

protected:
    const std::unique_ptr<EventQueue> m_queue;
};

}  // namespace utility
}  // namespace veltranova
