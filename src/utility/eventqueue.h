#pragma once
#include <memory>

#include "utility/event.h"
#include "utility/eventhandler.h"

namespace veltranova {
namespace utility {

// A queue of named events run by its owner's thread. The registering
// operations use only the name of the event given to them.
class EventQueue {
public:
    // Deletes the handler bound to the prototype's name; false when none.
    virtual bool Unregister(const Event& prototype) = 0;
    // Hands each posted event, in posting order, to the handler of its name
    // on the calling thread until a "StopQueueEvent" is taken.
    virtual void Run() = 0;
    // Appends the event (from any thread); the queue owns it from now on and
    // deletes it after its handler ran. False for a null event.
    virtual bool InvolkPost(std::unique_ptr<Event> event) = 0;
    // Binds the prototype's name to the handler, which the queue owns; a
    // handler bound to the name before is deleted. False for a null handler.
    virtual bool InvolkRegister(const Event& prototype, std::unique_ptr<EventHandler> handler) = 0;
    virtual ~EventQueue() = default;
    // Posts the stop of the run, as a "StopQueueEvent" posted now would end
    // it, from any thread, without allocating: a stop never fails. A stop
    // posted this way and not taken yet stands; posting again changes
    // nothing.
    virtual void PostStop() noexcept = 0;
};

}  // namespace utility
}  // namespace veltranova
