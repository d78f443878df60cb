#pragma once
#include <memory>

#include "utility/timer.h"

namespace veltranova {
namespace utility {

// A timerable that can be copied into an event and run on another thread.
class TimerableHandlerBase : public Timerable {
public:
    virtual std::unique_ptr<TimerableHandlerBase> Clone() const = 0;
    // Runs the handler's routine for an expiry of the timer.
    virtual void InvokeTimeoutRoutine(int id) = 0;
};

// Delivers the expiries of a timer to a member function of its owner, on the
// owner's queue thread. T derives from TimerEventAdaptor2. The handler is
// made on the heap and handed to Timer::AddTimer, which owns it from then on:
// NoLonger deletes it.
template <class T>
class TimerableHandler : public TimerableHandlerBase {
public:
    using Routine = void (T::*)(int id);

    TimerableHandler(T* owner, Routine routine) : m_owner(owner), m_routine(routine) {}

    // Timer thread: posts the expiry, with a clone of this handler, to the
    // owner's queue.
    void OnTimeout(int id) override { m_owner->DispatchTimerEvent(id, *this); }
    void NoLonger(int id) override { delete this; }
    std::unique_ptr<TimerableHandlerBase> Clone() const override {
        return std::make_unique<TimerableHandler>(*this);
    }
    void InvokeTimeoutRoutine(int id) override { (m_owner->*m_routine)(id); }

private:
    T* m_owner;
    Routine m_routine;
};

}  // namespace utility
}  // namespace veltranova
