/*
 * Moves timer expiries from the timer thread to the owner's queue. Each constructor registers a
 * handler for its event; an expiry then posts an event with the timer id, and the handler calls
 * either the virtual OnTimer or the routine held by a cloned handler.
 */
#include "utility/timereventadaptor.h"

#include <memory>

namespace veltranova {
namespace utility {

TimerEventAdaptor::TimerEventAdaptor(EventQueueAdaptor& owner) : m_queue(owner.Queue()) {
    // This event serves to register the handler; its id -1 belongs to no timer, as ids start at 0.
    m_queue.InvolkRegister(TimerEvent(-1),
                           std::make_unique<MethodEventHandler<TimerEventAdaptor>>(this, &TimerEventAdaptor::OnTimerEvent));
}

TimerEventAdaptor::~TimerEventAdaptor() = default;

int TimerEventAdaptor::AddTimer(std::uint32_t delay, std::uint32_t period, std::uint32_t count) {
    return Timer::Instance().AddTimer(this, delay, period, count);
}

// An event posted before the removal may still be waiting, so OnTimer can run for this id
// afterwards.
bool TimerEventAdaptor::RemoveTimer(int id) { return Timer::Instance().RemoveTimer(id); }

void TimerEventAdaptor::OnTimeout(int id) { m_queue.InvolkPost(std::make_unique<TimerEvent>(id)); }

void TimerEventAdaptor::OnTimerEvent(Event* event) {
    // Events are matched by name: another class may carry the same name.
    if (auto* timerEvent = dynamic_cast<TimerEvent*>(event)) {
        OnTimer(timerEvent->Id());
    }
}

TimerEventAdaptor2::TimerEventAdaptor2(EventQueueAdaptor& owner) : m_queue(owner.Queue()) {
    m_queue.InvolkRegister(TimerEvent2(-1, nullptr), std::make_unique<MethodEventHandler<TimerEventAdaptor2>>(
                                                         this, &TimerEventAdaptor2::OnTimerEvent));
}

void TimerEventAdaptor2::DispatchTimerEvent(int id, const TimerableHandlerBase& handler) {
    // The clone is needed because the timer thread may delete the original first: with count 1,
    // NoLonger follows directly after OnTimeout.
    m_queue.InvolkPost(std::make_unique<TimerEvent2>(id, handler.Clone()));
}

void TimerEventAdaptor2::OnTimerEvent(Event* event) {
    auto* timerEvent = dynamic_cast<TimerEvent2*>(event);
    if (timerEvent == nullptr) {
        return;
    }
    // The clone is freed when it has run.
    if (std::unique_ptr<TimerableHandlerBase> handler = timerEvent->TakeHandler()) {
        handler->InvokeTimeoutRoutine(timerEvent->Id());
    }
}

}  // namespace utility
}  // namespace veltranova
