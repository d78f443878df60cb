#pragma once
// What the whole-driver tests of babbling lines measure with: the steady
// clock, the read deadline at the serial link's usual 500 ms expiry, and a
// babble of one byte every 200 ms, well inside that expiry.
#include <chrono>

#include "rs232/comm.h"

namespace veltranova {
namespace test {
namespace babble {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds DEADLINE(rs232::READ_DEADLINE_EXPIRIES * 500);
constexpr int BABBLE_GAP_MS = 200;

// Milliseconds since start.
inline long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

}  // namespace babble
}  // namespace test
}  // namespace veltranova
