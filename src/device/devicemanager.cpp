#include "device/devicemanager.h"

#include "device/linux/devicemanagerimp.h"

namespace veltranova {
namespace device {

namespace {

// Storage for the manager whose destructor never runs: threads that are still
// running while the process exits may go on using it.
union ManagerHolder {
    ManagerHolder() : manager() {}
    ~ManagerHolder() {}
    linux::DeviceManagerImp manager;
};

}  // namespace

DeviceManager& DeviceManager::Instance()
{
    static ManagerHolder holder;
    return holder.manager;
}

bool DeviceManager::EnumerateDevice()
{
    return true;
}

}  // namespace device
}  // namespace veltranova
