#pragma once
#include <memory>

namespace veltranova {
namespace device {

class Device;

// Events a DeviceNotice is called with.
enum {
    DEVICE_EVENT_ENUMERATED = 0,  // an enumeration has completed; the device is null
    DEVICE_EVENT_ARRIVED = 1,     // a device has arrived
    DEVICE_EVENT_REMOVED = 3,     // a device has gone
};

// A listener of the device manager. The manager keeps its own copies (Clone)
// and calls a fresh copy for every event, so a notice keeps any state it
// wants to share outside itself.
class DeviceNotice {
public:
    virtual ~DeviceNotice() = default;
    virtual void operator()(unsigned id, int event, Device* device) = 0;
    virtual std::unique_ptr<DeviceNotice> Clone() const = 0;
};

}  // namespace device
}  // namespace veltranova
