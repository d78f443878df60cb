#pragma once
#include <cstdint>
#include <string>

namespace veltranova {
namespace ups {
namespace complete {

// Bits of ExtraInfo::mask; each names the field it makes valid.
enum : std::uint32_t {
    EXTRA_MODEL = 0x1,
    EXTRA_FIRMWARE = 0x2,
    EXTRA_SERIAL = 0x4,
    EXTRA_SEND_INTERVAL = 0x8,
    EXTRA_PORT_NAME = 0x20,     // always set together with EXTRA_WRITE_EXPIRE
    EXTRA_WRITE_EXPIRE = 0x40,
    EXTRA_USB_VENDOR = 0x80,
    EXTRA_USB_PRODUCT = 0x100,
    EXTRA_USB_RELEASE = 0x200,
    EXTRA_MODBUS_MODE = 0x400,
    EXTRA_FIRMWARE_TEXT = 0x800,
    EXTRA_CHECKSUM = 0x1000,
};

// What a family's probe learned about a device while recognising it. The
// probing thread keeps one per device, the family that recognises the device
// fills it, and that family's proxy keeps a copy. A field holds a value only
// while its bit is set in mask.
struct ExtraInfo {
    std::uint32_t mask = 0;
    std::string model;         // EXTRA_MODEL: the model name as the UPS reports it
    std::string serial;        // EXTRA_SERIAL
    std::string portName;      // EXTRA_PORT_NAME: name of the probed device
    std::string firmwareText;  // EXTRA_FIRMWARE_TEXT
    // EXTRA_FIRMWARE: packed like ups::protocol::FirmwareVersion, major part
    // in bits 31-24, then one byte for each further part.
    std::uint32_t firmware = 0;
    int sendInterval = 0;    // EXTRA_SEND_INTERVAL: ms between characters sent
    int writeExpire = 0;     // EXTRA_WRITE_EXPIRE: ms, the link's write time-out
    int usbVendor = 0;       // EXTRA_USB_VENDOR
    int usbProduct = 0;      // EXTRA_USB_PRODUCT
    int usbRelease = 0;      // EXTRA_USB_RELEASE
    int modbusMode = 0;      // EXTRA_MODBUS_MODE: 1 RTU, 2 ASCII
    int checksumMethod = 0;  // EXTRA_CHECKSUM: check method of the v3 packet link
};

}  // namespace complete
}  // namespace ups
}  // namespace veltranova
