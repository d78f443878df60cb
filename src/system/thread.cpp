#include "system/thread.h"

#include <memory>

#include "system/system.h"

namespace veltranova {
namespace system {

namespace {

// The thread object that lends its _Sleep to Thread::Sleep: never started,
// and never destroyed, so that sleeping stays possible while the process exits.
union SleeperHolder {
    SleeperHolder() : sleeper(System::Instance().CreateThread()) {}
    ~SleeperHolder() {}
    std::unique_ptr<Thread> sleeper;
};

}  // namespace

bool Thread::Sleep(std::uint32_t seconds, std::uint32_t milliseconds, std::uint32_t microseconds) {
    // Made on the first call; concurrent first calls make one object.
    static SleeperHolder holder;
    return holder.sleeper->_Sleep(seconds, milliseconds, microseconds);
}

}  // namespace system
}  // namespace veltranova
