#pragma once
#include <memory>

#include "system/information.h"
#include "system/mutex.h"
#include "system/process.h"
#include "system/synchronize.h"
#include "system/thread.h"
#include "system/wait.h"

namespace veltranova {
namespace system {

// The process-wide factory of every operating-system object. The caller owns
// what it makes; the Information object is shared and never deleted.
class System {
public:
    static System& Instance();

    virtual ~System() = default;
    virtual std::unique_ptr<Thread> CreateThread() = 0;
    virtual std::unique_ptr<Process> CreateProcess() = 0;
    // A semaphore-based lock that another thread may release.
    virtual std::unique_ptr<Mutex> CreateMutex() = 0;
    // The light (non-recursive) lock every class of the program uses.
    virtual std::unique_ptr<Mutex> CreateMutexLight() = 0;
    virtual std::unique_ptr<Synchronize> CreateSynchronize(bool autoReset) = 0;
    virtual Information& GetInformation() = 0;
    virtual std::unique_ptr<Wait> CreateWait() = 0;
};

}  // namespace system
}  // namespace veltranova
