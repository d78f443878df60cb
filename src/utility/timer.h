#pragma once
#include <cstdint>

namespace veltranova {
namespace utility {

// What a timer calls. OnTimeout and NoLonger run on the timer thread.
// A timerable handed to the timer service must stay valid until the service
// has called its NoLonger for that timer: after the last expiry of a one-shot
// or counted timer, once a removed timer can no longer fire, or when the
// service itself is destroyed with the timer still present.
class Timerable {
public:
    virtual ~Timerable() = default;
    virtual void OnTimeout(int id) = 0;
    // The timer with this id will never call this timerable again.
    virtual void NoLonger(int id) {}
};

// The process-wide timer service: one thread fires all one-shot and
// periodic timers. Times are milliseconds of a monotonic clock, so setting
// the wall clock does not move any expiry.
class Timer {
public:
    // The service, made on first call and never destroyed: proxies may still
    // use it while the process exits.
    static Timer& Instance();

    virtual ~Timer() = default;
    // Fires first after delay ms, then every period ms (0: once) until it
    // fired count times (0: without limit). Returns the timer id: 0 for the
    // first timer of the process, then 1, 2, ... without reuse; -1, with no
    // timer added, when the timer thread could not be created (the next
    // call tries again). Callable from any thread, also from a timer
    // callback.
    virtual int AddTimer(Timerable* timerable, std::uint32_t delay, std::uint32_t period,
                         std::uint32_t count) = 0;
    // Ends the timer; false when no timer has the id. Once it has returned,
    // no callback of that timer runs any more: a callback of it running on
    // the timer thread is waited for, unless RemoveTimer is called on the
    // timer thread itself. The timerable is then told NoLonger, when called
    // from the timer's own callback right after that callback returns.
    virtual bool RemoveTimer(int id) = 0;
};

}  // namespace utility
}  // namespace veltranova
