#include "system/system.h"

#include "system/lifelong.h"
#include "system/posix/systemimp.h"

namespace veltranova {
namespace system {

System& System::Instance() {
    // Never destroyed: the driver's threads may still use it while the
    // process exits.
    static Lifelong<posix::SystemImp> factory;
    return *factory;
}

}  // namespace system
}  // namespace veltranova
