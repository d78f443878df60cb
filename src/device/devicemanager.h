#pragma once
#include <string>

#include "device/device.h"
#include "device/devicenotice.h"
#include "device/lockeddevices.h"

namespace veltranova {
namespace device {

// The process-wide owner of the candidate devices of the machine: it lists
// them (an enumeration), hands the list out under its lock, remembers the
// connect location the agent wants and calls its notices when an
// enumeration has completed.
class DeviceManager {
public:
    // The one manager of the process, made on first call and never destroyed.
    static DeviceManager& Instance();

    virtual ~DeviceManager() = default;
    // The device list, locked until the view is released.
    virtual LockedDevices GetDevices() const = 0;
    // Rebuilds the device list. Only one other thread may use the manager
    // meanwhile, and it must hold neither a view nor a device of the list.
    virtual bool EnumerateDevice();
    // Deletes every device that is no longer valid.
    virtual void CleanDevice() = 0;
    // Stores a copy of the notice and answers its id; when an enumeration has
    // completed already, the copy is called at once with
    // DEVICE_EVENT_ENUMERATED (under the registry lock: it must not register
    // or unregister notices from that call).
    virtual unsigned RegisterNotice(const DeviceNotice& notice) = 0;
    virtual bool UnregisterNotice(unsigned id) = 0;
    // The connect location: a device's ConnectLocation(), or empty for any.
    virtual std::string GetConnectLocation() const = 0;
    virtual void SetConnectLocation(const std::string& location) = 0;
    // Deletes the device when it is in the list and no longer valid.
    virtual void Clean(const Device* device) = 0;
};

}  // namespace device
}  // namespace veltranova
