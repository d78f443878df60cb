#pragma once
// The lists of allowed setting values that the families build from limits
// a device declares: first, first + step, ... up to last. Whatever limits a
// device declares, a list holds at most MAX_RANGE_ENTRIES entries; the
// steps are taken in 64 bits, so nothing wraps.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltranova {
namespace ups {
namespace complete {

constexpr std::size_t MAX_RANGE_ENTRIES = 1000;

// Appends the steps to list while they stay at most last and the list
// shorter than MAX_RANGE_ENTRIES; step must be positive.
inline void AppendSteps(std::vector<int>& list, std::int64_t first, std::int64_t last, std::int64_t step)
{
    for (std::int64_t v = first; v <= last && list.size() < MAX_RANGE_ENTRIES; v += step) {
        list.push_back(static_cast<int>(v));
    }
}

}  // namespace complete
}  // namespace ups
}  // namespace veltranova
