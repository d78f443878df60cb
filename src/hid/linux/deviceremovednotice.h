#pragma once
#include <memory>

#include "device/devicenotice.h"
#include "system/mutex.h"
#include "system/synchronize.h"

namespace veltranova {
namespace hid {
namespace linux {

class HidOperatorImp;

// The device manager's notice of an operator: for DEVICE_EVENT_REMOVED of
// the operator's own device it lets the operator enter the error state. The
// manager calls copies of the notice on its own thread, so the copies reach
// the operator through a shared Target that the operator detaches before it
// is destroyed.
class DeviceRemovedNotice : public device::DeviceNotice {
public:
    // The operator as the notices see it.
    class Target {
    public:
        explicit Target(HidOperatorImp* owner);
        ~Target();
        Target(const Target&) = delete;
        Target& operator=(const Target&) = delete;

        // Calls the operator's OnDeviceRemovedNotice, without a lock held,
        // unless the operator has been detached.
        void Deliver(unsigned id);
        // From now on no call reaches the operator; waits for the calls
        // under way to return.
        void Detach();

    private:
        HidOperatorImp* m_owner;
        int m_calls = 0;                          // calls under way
        std::unique_ptr<system::Mutex> m_lock;    // over m_owner and m_calls
        std::unique_ptr<system::Synchronize> m_callEnded;
    };

    DeviceRemovedNotice(const device::Device* device, std::shared_ptr<Target> target);

    void operator()(unsigned id, int event, device::Device* device) override;
    std::unique_ptr<device::DeviceNotice> Clone() const override;

private:
    const device::Device* m_device;
    std::shared_ptr<Target> m_target;
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
