#pragma once
#include <cstdint>
#include <string>

#include "device/device.h"

namespace veltranova {
namespace device {
namespace linux {

// Identity of the maker's HID UPS as its hiddev node reports it.
constexpr std::uint32_t HID_UPS_APPLICATION_USAGE = 0x00840004;  // Power Device page, UPS
constexpr std::uint32_t HID_H2C_COLLECTION_USAGE = 0xFF01001D;   // vendor page 0xFF01, usage 0x1D
constexpr std::uint16_t HID_UPS_VENDOR_ID = KELO_USB_VENDOR_ID;
constexpr std::uint16_t HID_UPS_PRODUCT_ID = 0x0501;

// A hiddev node that must turn out to be the maker's HID UPS
// (Type() DEVICE_TYPE_HID). Every system call goes through
// hid::linux::HiddevIo::Current().
class HidDeviceImp : public Device {
public:
    HidDeviceImp(const std::string& dir, const std::string& name, const std::string& location);
    ~HidDeviceImp() override;
    HidDeviceImp(const HidDeviceImp&) = delete;
    HidDeviceImp& operator=(const HidDeviceImp&) = delete;

    // Opens dir/name with the access of the mode and keeps it open when it is
    // the maker's HID UPS (IsHidUps); refused when dir or name is empty or
    // when already open.
    bool Open(unsigned mode, bool flag) override;
    void Close() override;
    const std::string& ConnectLocation() const override { return m_location; }
    int Type() const override { return DEVICE_TYPE_HID; }
    bool IsOpen() const override { return m_fd != -1; }
    const std::string& Name() const override { return m_name; }
    bool IsValid() const override { return m_valid; }
    void SetInvalid() override { m_valid = false; }

    // The open descriptor, -1 when closed.
    int FileDesc() const { return m_fd; }

    // Helpers on an open hiddev descriptor; none of them closes it.
    // True when one of the device's applications is a UPS, the device has no
    // collection of usage HID_H2C_COLLECTION_USAGE, and its vendor and
    // product are the maker's HID UPS ones.
    static bool IsHidUps(int fd);
    // True when the device has a collection of usage HID_H2C_COLLECTION_USAGE.
    static bool IsH2cUps(int fd);
    // Copies the device's name into buffer: at most *length - 1 characters
    // and the terminating NUL; *length becomes the length of the copied text.
    // False, with nothing changed, when buffer or length is null, *length is
    // not positive or the request fails.
    static bool GetModelName(int fd, int unused, char* buffer, int* length);

private:
    std::string m_dir;
    std::string m_name;
    int m_fd;
    bool m_valid;
    std::string m_location;
};

}  // namespace linux
}  // namespace device
}  // namespace veltranova
