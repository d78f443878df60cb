#include "utility/wallclock.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "system/lifelong.h"

namespace veltranova {
namespace utility {

namespace {

std::mutex& ClockLock()
{
    static std::mutex lock;
    return lock;
}

// Shared, so a caller keeps the clock it read even while a test replaces it.
// Never destroyed: the driver's threads may still read the clock while the
// process exits.
std::shared_ptr<const std::function<std::int64_t()>>& ClockSlot()
{
    static system::Lifelong<std::shared_ptr<const std::function<std::int64_t()>>> slot;
    return *slot;
}

}  // namespace

std::int64_t WallClockMs()
{
    std::shared_ptr<const std::function<std::int64_t()>> clock;
    {
        std::lock_guard<std::mutex> hold(ClockLock());
        clock = ClockSlot();
    }
    if (clock) {
        return (*clock)();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::time_t WallClockNow()
{
    const std::int64_t ms = WallClockMs();
    // Rounds towards minus infinity, so a clock before the epoch stays right.
    return static_cast<std::time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
}

void SetWallClock(std::function<std::int64_t()> clock)
{
    std::shared_ptr<const std::function<std::int64_t()>> slot;
    if (clock) {
        slot = std::make_shared<const std::function<std::int64_t()>>(std::move(clock));
    }
    std::lock_guard<std::mutex> hold(ClockLock());
    ClockSlot() = std::move(slot);
}

}  // namespace utility
}  // namespace veltranova
