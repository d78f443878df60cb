#pragma once

#include "utility/event.h"

namespace veltranova {
namespace utility {

// Called by a queue, on the queue's thread, with an event it delivers. The
// queue deletes the event when the handler returns: a handler copies what it
// needs or takes over owned payload.
class EventHandler {
public:
    virtual void operator()(Event* event) = 0;
    virtual ~EventHandler() = default;
};

// Does nothing.
class DefaultEventHandler : public EventHandler {
public:
    void operator()(Event* event) override {}
};

// Calls a member function of an object with the event.
template <class T>
class MethodEventHandler : public EventHandler {
public:
    using Method = void (T::*)(Event* event);

    MethodEventHandler(T* object, Method method) : m_object(object), m_method(method) {}
    void operator()(Event* event) override { (m_object->*m_method)(event); }

private:
    T* m_object;
    Method m_method;
};

}  // namespace utility
}  // namespace veltranova
