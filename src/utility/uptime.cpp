/*
 * Reads the system uptime and scales it to milliseconds, so 90 seconds give 90000; a failed query
 * gives 0.
 */
#include "utility/uptime.h"

#include <sys/sysinfo.h>

namespace veltranova {
namespace utility {

std::int64_t UpTimeFromSeconds(long seconds) { return static_cast<std::int64_t>(seconds) * 1000; }

std::int64_t GetUpTime() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return 0;
    }
    return UpTimeFromSeconds(info.uptime);
}

}  // namespace utility
}  // namespace veltranova
