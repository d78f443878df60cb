#include "hid/linux/tempoclock.h"

#include "system/lifelong.h"
#include "system/thread.h"

namespace veltranova {
namespace hid {
namespace linux {

namespace {

class SystemTempoClock : public TempoClock {
public:
    timeval Now() override
    {
        timeval now{};
        gettimeofday(&now, nullptr);
        return now;
    }
    void Sleep(long microseconds) override
    {
        if (microseconds > 0) {
            system::Thread::Sleep(0, 0, static_cast<std::uint32_t>(microseconds));
        }
    }
};

}  // namespace

TempoClock& TempoClock::System()
{
    // Never destroyed: operators on threads that outlive static destruction
    // may still use it.
    static system::Lifelong<SystemTempoClock> clock;
    return *clock;
}

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
