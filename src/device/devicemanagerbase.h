#pragma once
#include <map>
#include <memory>

#include "device/devicemanager.h"
#include "system/mutex.h"

namespace veltranova {
namespace device {

// The notice registry shared by the device managers.
class DeviceManagerBase : public DeviceManager {
public:
    DeviceManagerBase();
    ~DeviceManagerBase() override;
    DeviceManagerBase(const DeviceManagerBase&) = delete;
    DeviceManagerBase& operator=(const DeviceManagerBase&) = delete;

    // Ids grow by one from 0 and are never reused.
    unsigned RegisterNotice(const DeviceNotice& notice) override;
    bool UnregisterNotice(unsigned id) override;

    // Calls every notice, in id order, each through a fresh copy made under
    // the registry lock and called outside it: a notice may register or
    // unregister notices from its call, and one registered meanwhile with a
    // greater id is called in the same walk.
    void InvokeNotice(int event, Device* device);

protected:
    // Records that an enumeration has completed.
    void SetEnumerated();

private:
    bool m_enumerated;
    unsigned m_nextId;
    std::map<unsigned, std::unique_ptr<DeviceNotice>> m_notices;
    std::unique_ptr<system::Mutex> m_lock;  // over the three above
};

}  // namespace device
}  // namespace veltranova
