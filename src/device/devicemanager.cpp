#include "device/devicemanager.h"

#include "device/linux/devicemanagerimp.h"
#include "system/lifelong.h"

namespace veltranova {
namespace device {

DeviceManager& DeviceManager::Instance()
{
    // Never destroyed: the driver's threads may still use it while the
    // process exits.
    static system::Lifelong<linux::DeviceManagerImp> manager;
    return *manager;
}

bool DeviceManager::EnumerateDevice()
{
    return true;
}

}  // namespace device
}  // namespace veltranova
