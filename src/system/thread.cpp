#include "system/thread.h"

#include <memory>

#include "system/lifelong.h"
#include "system/system.h"

namespace veltranova {
namespace system {

bool Thread::Sleep(std::uint32_t seconds, std::uint32_t milliseconds, std::uint32_t microseconds) {
    // The thread object that lends its _Sleep: never started, made on the
    // first call, and never destroyed, so that sleeping stays possible while
    // the process exits.
    static const Lifelong<std::unique_ptr<Thread>> sleeper{System::Instance().CreateThread()};
    return (*sleeper)->_Sleep(seconds, milliseconds, microseconds);
}

}  // namespace system
}  // namespace veltranova
