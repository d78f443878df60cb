/*
 * Every Create call builds a new POSIX object and passes sole ownership to the caller as a
 * unique_ptr to the abstract interface, while the information object is one shared instance
 * returned by reference.
 */
#include "system/posix/systemimp.h"

#include "system/posix/informationimp.h"
#include "system/posix/muteximp.h"
#include "system/posix/mutexlightimp.h"
#include "system/posix/processimp.h"
#include "system/posix/synchronizeimp.h"
#include "system/posix/threadimp.h"
#include "system/posix/waitimp.h"

namespace veltranova {
namespace system {
namespace posix {

std::unique_ptr<Thread> SystemImp::CreateThread() { return std::make_unique<ThreadImp>(); }

std::unique_ptr<Process> SystemImp::CreateProcess() { return std::make_unique<ProcessImp>(); }

std::unique_ptr<Mutex> SystemImp::CreateMutex() { return std::make_unique<MutexImp>(); }

std::unique_ptr<Mutex> SystemImp::CreateMutexLight() { return std::make_unique<MutexLightImp>(); }

std::unique_ptr<Synchronize> SystemImp::CreateSynchronize(bool autoReset) {
    // With true, one Wait consumes the signal, as WaitImp relies on; with false it stays raised
    // until Reset, as StopFlag needs.
    return std::make_unique<SynchronizeImp>(autoReset);
}

Information& SystemImp::GetInformation() { return InformationImp::Instance(); }

std::unique_ptr<Wait> SystemImp::CreateWait() { return std::make_unique<WaitImp>(); }

}  // namespace posix
}  // namespace system
}  // namespace veltranova
