#pragma once
#include "utility/event.h"

namespace veltranova {
namespace ups {
namespace complete {

// Tells the proxy thread that a transaction waits in the proxy's list of
// received transactions. The transaction itself stays in that list, so one
// that the queue never reaches (it stopped first) is still found and
// answered when the thread ends.
class ReceiveConverseEvent : public utility::Event {
public:
    ReceiveConverseEvent() : Event("ReceiveConverseEvent") {}
};

// The proxy's device has gone: the handler marks the proxy stopped and then
// activates the signal (not owned by the event).
class NotifyDeviceRemovedEvent : public utility::SynchronizeEvent {
public:
    explicit NotifyDeviceRemovedEvent(system::Synchronize* signal) : SynchronizeEvent(0, signal) {}
};

}  // namespace complete
}  // namespace ups
}  // namespace veltranova
