#pragma once
#include "system/system.h"

namespace veltranova {
namespace system {
namespace posix {

// The factory of the POSIX variants of every operating-system object.
class SystemImp : public System {
public:
    std::unique_ptr<Thread> CreateThread() override;
    std::unique_ptr<Process> CreateProcess() override;
    std::unique_ptr<Mutex> CreateMutex() override;
    std::unique_ptr<Mutex> CreateMutexLight() override;
    std::unique_ptr<Synchronize> CreateSynchronize(bool autoReset) override;
    Information& GetInformation() override;
    std::unique_ptr<Wait> CreateWait() override;
};

}  // namespace posix
}  // namespace system
}  // namespace veltranova
