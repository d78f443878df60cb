#pragma once
#include <sys/time.h>

namespace veltranova {
namespace hid {
namespace linux {

// The time of day and the short pause of the burst tempo (CtrlRequestDelay);
// tests put a clock of their own in its place.
class TempoClock {
public:
    virtual ~TempoClock() = default;
    // The current time of day.
    virtual timeval Now() = 0;
    // Pauses the calling thread for the microseconds.
    virtual void Sleep(long microseconds) = 0;

    // The system's clock: gettimeofday and the program's common delay.
    static TempoClock& System();
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
