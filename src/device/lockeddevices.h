#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "device/device.h"
#include "system/mutex.h"

namespace veltranova {
namespace device {

// The device list of the manager, in enumeration order; the manager owns the
// devices.
using DeviceList = std::vector<std::unique_ptr<Device>>;

// A view of the device list that holds the list lock from the moment it is
// made until it is released, once: by Release() or by its destructor,
// whichever comes first. It can be moved (the lock goes with it) but not
// copied. A released view shows an empty list.
class LockedDevices {
public:
    // Locks the list lock.
    LockedDevices(const DeviceList& devices, system::Mutex& lock);
    ~LockedDevices();
    LockedDevices(LockedDevices&& other) noexcept;
    LockedDevices& operator=(LockedDevices&& other) noexcept;
    LockedDevices(const LockedDevices&) = delete;
    LockedDevices& operator=(const LockedDevices&) = delete;

    // Unlocks the list lock; later calls do nothing.
    void Release();
    bool IsReleased() const { return m_lock == nullptr; }

    const DeviceList& Devices() const;
    DeviceList::const_iterator begin() const { return Devices().begin(); }
    DeviceList::const_iterator end() const { return Devices().end(); }
    std::size_t size() const { return Devices().size(); }
    bool empty() const { return Devices().empty(); }

private:
    const DeviceList* m_devices;
    system::Mutex* m_lock;  // null once released
};

}  // namespace device
}  // namespace veltranova
