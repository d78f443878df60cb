#pragma once
#include <cstdint>
#include <string>

#include "device/device.h"
#include "device/linux/dynamic_load_usb.h"

namespace veltranova {
namespace device {
namespace linux {

// One of the maker's USB-to-serial bridges, reached through libusb. Its name
// (and dir) is the text of the library device object that the enumeration
// listed; opening finds the bridge's HID interface, takes it over from the
// kernel and claims it. Every call picks the newer or the older API by the
// table's initialised flag.
class H2cDeviceImp : public Device {
public:
    H2cDeviceImp(int type, const std::string& dir, const std::string& name, const std::string& location,
                 std::uint32_t inMaxPacket, std::uint32_t outMaxPacket, LoadLibUSB& usb);
    ~H2cDeviceImp() override;
    H2cDeviceImp(const H2cDeviceImp&) = delete;
    H2cDeviceImp& operator=(const H2cDeviceImp&) = delete;

    // Both arguments are ignored. Opening an open bridge is not refused; close
    // it first.
    bool Open(unsigned mode, bool flag) override;
    // Releases the interface, resets the device and closes its handle.
    void Close() override;
    const std::string& ConnectLocation() const override;
    int Type() const override;
    bool IsOpen() const override;
    const std::string& Name() const override;
    bool IsValid() const override;
    void SetInvalid() override;

    // What the bridge links use while the bridge is open.
    usb_dev_handle* getDeviceHandleLibusb01() const;
    libusb_device_handle* getDeviceHandleLibusb10() const;
    int EndpointIn() const;   // -1 when the chosen setting has no interrupt IN endpoint
    int EndpointOut() const;  // -1 when it has no interrupt OUT endpoint
    std::uint32_t EndInMaxPacketSize() const;
    std::uint32_t EndOutMaxPacketSize() const;
    // The USB library table the bridge was listed and opened through.
    LoadLibUSB& Usb() const { return m_usb; }
    int InterfaceNumber() const;  // the chosen interface's index; -1 after Close

    // A setting qualifies when it has exactly two endpoints of which at least
    // one is an interrupt endpoint; its interrupt endpoints are recorded by
    // direction.
    bool have_ein_eout(const usb_interface_descriptor* setting, int count);
    bool have_ein_eout_libusb10(const libusb_interface_descriptor* setting, int count);
    // Detaches the kernel driver from the recorded interface, up to three
    // times; false when the bridge is not open.
    bool detach_hid_driver();
    // Find the first qualifying setting of the device and record it.
    bool get_hid_data(struct usb_device* device);
    bool get_hid_data_libusb10(libusb_device* device);

private:
    bool RecordEndpoint(std::uint8_t address, std::uint8_t attributes);
    template <typename Setting>
    bool RecordSetting(const Setting* setting, int count);
    bool OpenLibusb10(libusb_device* device);
    bool OpenLibusb01(struct usb_device* device);

    const int m_type;
    const std::string m_dir;
    const std::string m_name;
    const std::string m_connectLocation;
    usb_dev_handle* m_handle01 = nullptr;
    libusb_device_handle* m_handle10 = nullptr;
    bool m_valid = true;
    int m_endpointIn = -1;
    int m_endpointOut = -1;
    int m_interfaceNumber = -1;
    int m_configIndex = 0;
    int m_altSettingIndex = 0;
    const std::uint32_t m_inMaxPacket;
    const std::uint32_t m_outMaxPacket;
    LoadLibUSB& m_usb;
};

}  // namespace linux
}  // namespace device
}  // namespace veltranova
