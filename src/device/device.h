#pragma once
#include <string>

namespace veltranova {
namespace device {

// Kinds of candidate device, as Device::Type() answers them.
enum {
    DEVICE_TYPE_H2C_EX = 0,   // USB-to-serial bridge, product 0x0601, release major not 2
    DEVICE_TYPE_H2C = 1,      // USB-to-serial bridge, product 0x0005
    DEVICE_TYPE_SERIAL = 2,   // serial tty node
    DEVICE_TYPE_HID = 3,      // hiddev node of a HID UPS
    DEVICE_TYPE_H2C_EX2 = 4,  // USB-to-serial bridge, product 0x0601, release major 2
};

// Protocol classes a device can carry (IsProtocolCompatiable).
enum {
    PROTOCOL_CLASS_SERIAL = 0,  // the serial-link protocols, spoken through rs232::Comm
    PROTOCOL_CLASS_HID = 1,
};

// Open modes.
enum { OPEN_MODE_READ = 1, OPEN_MODE_WRITE = 2, OPEN_MODE_READ_WRITE = 3 };

// One candidate device, owned by the device manager.
class Device {
public:
    virtual ~Device() = default;
    // Mode 3 read and write, 2 write only, anything else read only (bridges
    // ignore it); the flag is not used by any kind.
    virtual bool Open(unsigned mode, bool flag) = 0;
    virtual void Close() = 0;
    virtual const std::string& ConnectLocation() const = 0;
    virtual int Type() const = 0;
    bool IsProtocolCompatiable(unsigned protocol) const;
    virtual bool IsOpen() const = 0;
    virtual const std::string& Name() const = 0;
    virtual bool IsValid() const = 0;
    virtual void SetInvalid() = 0;
};

}  // namespace device
}  // namespace veltranova
