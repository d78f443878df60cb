#pragma once
#include <cstdint>

namespace veltranova {
namespace utility {

// The system uptime in milliseconds, to the second (the kernel's count of
// whole seconds since boot).
std::int64_t GetUpTime();

// Milliseconds of an uptime in whole seconds, computed in 64 bits so long
// uptimes neither wrap nor turn negative where long has 32 bits.
std::int64_t UpTimeFromSeconds(long seconds);

}  // namespace utility
}  // namespace veltranova
