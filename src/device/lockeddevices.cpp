/*
 * Ties access to the device list to ownership of its mutex. A move hands the pending unlock to the
 * target, and a null lock pointer marks a view that owes none. Release and the destructor can
 * therefore both run, in either case with one unlock.
 */
#include "device/lockeddevices.h"

#include "system/lifelong.h"

namespace veltranova {
namespace device {

LockedDevices::LockedDevices(const DeviceList& devices, system::Mutex& lock) : m_devices(&devices), m_lock(&lock)
{
    m_lock->Lock();
}

LockedDevices::~LockedDevices()
{
    Release();
}

LockedDevices::LockedDevices(LockedDevices&& other) noexcept : m_devices(other.m_devices), m_lock(other.m_lock)
{
    other.m_devices = nullptr;
    other.m_lock = nullptr;
}

LockedDevices& LockedDevices::operator=(LockedDevices&& other) noexcept
{
    if (this != &other) {
        // Gives back the lock this view may still hold; overwriting m_lock first would leave that
        // mutex locked.
        Release();
        m_devices = other.m_devices;
        m_lock = other.m_lock;
        other.m_devices = nullptr;
        other.m_lock = nullptr;
    }
    return *this;
}

void LockedDevices::Release()
{
    if (m_lock != nullptr) {
        system::Mutex* lock = m_lock;
        m_lock = nullptr;
        m_devices = nullptr;
        lock->Unlock();
    }
}

const DeviceList& LockedDevices::Devices() const
{
    // Never destroyed: probes may still look at their devices while the
    // process exits.
    static const system::Lifelong<DeviceList> none;
    return m_devices != nullptr ? *m_devices : *none;
}

}  // namespace device
}  // namespace veltranova
