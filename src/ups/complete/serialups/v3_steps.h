#pragma once
// The step runner shared by the start-up reading and the status poll: each
// step sees the result flag of the step before and leaves the result of its
// own exchange in it (a step that makes no exchange leaves it as it is). A
// step that ends with the flag false runs again; the third failure in a row
// ends the run, and so does a failure at the link's read deadline or under a
// stop. Proxy thread only.
#include <cstddef>

#include "ups/protocol/protocol.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

class V3Ups;

using V3Step = void (*)(V3Ups& ups, bool& flag);

constexpr int V3_STEP_TRIES = 3;

template <std::size_t N>
bool RunV3Steps(V3Ups& ups, const rs232::Comm* link, const V3Step (&steps)[N])
{
    bool flag = false;
    for (const V3Step step : steps) {
        int failures = 0;
        for (;;) {
            step(ups, flag);
            if (flag) {
                break;
            }
            if (++failures == V3_STEP_TRIES || protocol::NoFurtherTry(link)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
