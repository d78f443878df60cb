#pragma once
#include <cstdint>
#include <string>

#include "device/linux/deviceinformation.h"
#include "device/linux/dynamic_load_usb.h"

namespace veltranova {
namespace device {
namespace linux {

// Product ids of the maker's USB-to-serial bridges.
constexpr std::uint16_t H2C_PRODUCT_ID = 0x0005;
constexpr std::uint16_t H2C_EX_PRODUCT_ID = 0x0601;

// The device kind of a USB device, from its descriptor's ids and release
// number (bcdDevice); -1 when it is not one of the maker's bridges.
int H2cDeviceType(std::uint16_t vendor, std::uint16_t product, std::uint16_t release);

// The text by which a bridge names its library device object ("0x" and
// lower-case hexadecimal digits), and the way back; nullptr when the text is
// not a whole hexadecimal number that fits a pointer.
std::string DeviceObjectName(const void* object);
void* DeviceObjectFromName(const std::string& name);

// Hands one record per bridge of the maker to the callback, in the library's
// order, through the newer API when it was initialised, else through the
// older one; false when neither API can be used. Frees the newer API's device
// list of the previous enumeration first, so every device made from that
// enumeration must be gone.
bool EnumerateH2cDevice(LoadLibUSB& usb, EnumerateCallback& callback);

// The port number (8 bits) of the device at the given bus number and device
// address, asked of the newer library through a context of its own; -1 when
// the library cannot be initialised or lists no such device.
int getDevicePortNumber(LoadLibUSB& usb, int bus, int address);

}  // namespace linux
}  // namespace device
}  // namespace veltranova
