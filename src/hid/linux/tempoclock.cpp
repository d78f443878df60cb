#include "hid/linux/tempoclock.h"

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

// Never destroyed: operators on threads that outlive static destruction may
// still use it.
union ClockHolder {
    ClockHolder() : clock() {}
    ~ClockHolder() {}
    SystemTempoClock clock;
};

}  // namespace

TempoClock& TempoClock::System()
{
    static ClockHolder holder;
    return holder.clock;
}

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
