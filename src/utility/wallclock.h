#pragma once
// The wall clock the UPS families read: dates they send or check, and
// periods measured in calendar time. One seam for all of them, so a test can
// put a fixed or moving clock in place of the system's.
#include <cstdint>
#include <ctime>
#include <functional>

namespace veltranova {
namespace utility {

// Milliseconds since the epoch (the test clock when one is set).
std::int64_t WallClockMs();

// Whole seconds since the epoch (the test clock's, rounded down).
std::time_t WallClockNow();

// Puts a clock giving milliseconds since the epoch in place of the system's;
// an empty function restores the system's. Safe from any thread.
void SetWallClock(std::function<std::int64_t()> clock);

}  // namespace utility
}  // namespace veltranova
