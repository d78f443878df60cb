#pragma once
#include <cstdint>

#include "utility/event.h"
#include "utility/eventqueue.h"
#include "utility/eventqueueadaptor.h"
#include "utility/timer.h"
#include "utility/timerablehandler.h"

namespace veltranova {
namespace utility {

// Turns the expiries of its timers into "TimerEvent"s on the owner's queue,
// so the owner's OnTimer runs on the owner's thread. The owner removes its
// timers (or lets them end) before it is destroyed.
class TimerEventAdaptor : private Timerable {
public:
    // Registers the "TimerEvent" handler on the owner's queue.
    explicit TimerEventAdaptor(EventQueueAdaptor& owner);
    ~TimerEventAdaptor() override;

    // Timer::Instance's AddTimer and RemoveTimer with this adaptor as the
    // timerable.
    int AddTimer(std::uint32_t delay, std::uint32_t period, std::uint32_t count);
    bool RemoveTimer(int id);

protected:
    // Queue thread: an expiry of one of the adaptor's timers.
    virtual void OnTimer(int id) {}

private:
    // Timer thread: posts a TimerEvent with the id.
    void OnTimeout(int id) override;
    void OnTimerEvent(Event* event);

    EventQueue& m_queue;
};

// Delivers the expiries of TimerableHandler timers of its owner as
// "TimerEvent2"s on the owner's queue; each runs the handler's member
// function on the owner's thread. Not deleted through this class.
class TimerEventAdaptor2 {
public:
    // Registers the "TimerEvent2" handler on the owner's queue.
    explicit TimerEventAdaptor2(EventQueueAdaptor& owner);
    TimerEventAdaptor2(const TimerEventAdaptor2&) = delete;
    TimerEventAdaptor2& operator=(const TimerEventAdaptor2&) = delete;

    // Timer thread: posts a TimerEvent2 with the id and a clone of the
    // handler.
    void DispatchTimerEvent(int id, const TimerableHandlerBase& handler);

protected:
    ~TimerEventAdaptor2() = default;

private:
    void OnTimerEvent(Event* event);

    EventQueue& m_queue;
};

}  // namespace utility
}  // namespace veltranova
