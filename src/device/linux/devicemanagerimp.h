#pragma once
#include <memory>
#include <string>
#include <vector>

#include "device/devicemanagerbase.h"
#include "device/linux/dev.h"
#include "device/linux/deviceinformation.h"
#include "device/linux/dynamic_load_usb.h"
#include "system/mutex.h"

namespace veltranova {
namespace device {
namespace linux {

// The folders the node scan reads, in this order (constant-initialised, so
// usable during the start-up of the program).
extern const char* const dev_path[3];

// The Linux device manager: serial tty nodes, hiddev nodes and the maker's
// USB-to-serial bridges.
class DeviceManagerImp : public DeviceManagerBase {
public:
    // Scans dev_path and reaches bridges through LoadLibUSB::Instance().
    DeviceManagerImp();
    // Scans the given folders, in order, and reaches bridges through usb.
    DeviceManagerImp(std::vector<std::string> folders, LoadLibUSB& usb);
    ~DeviceManagerImp() override;

    // Loads the USB library, stores the location and enumerates; answers the
    // enumeration's result. Called once, before other threads use the
    // manager.
    bool Initialize(const std::string& location);

    LockedDevices GetDevices() const override;
    // Lists the serial nodes in scan order, then the bridges, then the hiddev
    // nodes in scan order, deleting the devices of the previous enumeration
    // first; then calls the notices with DEVICE_EVENT_ENUMERATED.
    bool EnumerateDevice() override;
    void CleanDevice() override;
    std::string GetConnectLocation() const override;
    void SetConnectLocation(const std::string& location) override;
    void Clean(const Device* device) override;

    // Marks the device invalid; it stays listed until a clean.
    void RemoveDevice(Device* device);
    // Appends the device to the list.
    void InsertDevice(std::unique_ptr<Device> device);
    // Makes the device an enumeration record describes and appends it;
    // records of an unknown type add nothing.
    void AddNewDevice(const DEVICE_INFORMATION& information);
    // Deletes every device and node record and unloads the USB libraries.
    void Finalize();

private:
    void FindSerialHidDev();
    void EnumerateSerialDevice(EnumerateCallback& callback);
    void EnumerateHidDevice(EnumerateCallback& callback);

    const std::vector<std::string> m_folders;
    DeviceList m_devices;
    std::unique_ptr<system::Mutex> m_listLock;  // over m_devices
    LoadLibUSB& m_usb;
    std::vector<Dev> m_nodes;
    std::string m_location;
    std::unique_ptr<system::Mutex> m_locationLock;  // over m_location
};

// The enumeration callback that adds every record to the manager.
class All : public EnumerateCallback {
public:
    explicit All(DeviceManagerImp& manager) : m_manager(manager) {}
    bool operator()(const DEVICE_INFORMATION& information) override;

private:
    DeviceManagerImp& m_manager;
};

}  // namespace linux
}  // namespace device
}  // namespace veltranova
