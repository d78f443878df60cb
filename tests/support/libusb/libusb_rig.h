#pragma once
// Running driver code against a chosen libusb double, and building the USB
// devices the doubles list.
//
// The dynamic loader's state is process-wide, so each variant runs in a child
// process: a test of the parent calls RunInLibraryVariant, which starts this
// same test program again with the variant's folders first on
// LD_LIBRARY_PATH and a test filter (support/childrun.h).
// Tests meant for a child are parameterised by OnlyInLibraryVariant, so they
// exist in that child only.

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "device/linux/deviceinformation.h"
#include "support/childrun.h"
#include "support/libusb/libusb_double.h"

namespace veltranova {
namespace test {

// The variants: which double folders go first on the search path.
//   full      complete libusb-1.0 and libusb-0.1
//   nodetach  libusb-1.0 without libusb_detach_kernel_driver, libusb-0.1
//   initfail  libusb-1.0 whose default context does not initialise, libusb-0.1
//   real      nothing: the machine's own libraries
inline std::string LibraryVariantPath(const std::string& variant)
{
#ifdef KELO_LIBUSB_DOUBLE_DIR
    const std::string dir = KELO_LIBUSB_DOUBLE_DIR;
#else
    const std::string dir = ".";
#endif
    if (variant == "full") {
        return dir + "/libusb10:" + dir + "/libusb01";
    }
    if (variant == "nodetach") {
        return dir + "/libusb10-nodetach:" + dir + "/libusb01";
    }
    if (variant == "initfail") {
        return dir + "/libusb10-initfail:" + dir + "/libusb01";
    }
    return std::string();
}

inline bool InLibraryVariant(const char* variant) { return InChild(variant); }

// The parameter values of tests that run in the variant's child: the given
// values there, none in any other process.
template <typename Value>
std::vector<Value> OnlyInLibraryVariant(const char* variant, std::vector<Value> values)
{
    return OnlyInChild(variant, std::move(values));
}

// Runs the tests matching the filter in a child with the variant's libraries.
inline ChildRun RunInLibraryVariant(const std::string& variant, const std::string& filter)
{
    return RunSelfInChild(variant, filter, {PrependLibraryPath(LibraryVariantPath(variant))});
}

// Endpoint attributes.
constexpr uint8_t BULK = 2;
constexpr uint8_t INTERRUPT = 3;

inline kelofake_altsetting Setting(std::initializer_list<kelofake_endpoint> endpoints)
{
    kelofake_altsetting setting{};
    for (const kelofake_endpoint& endpoint : endpoints) {
        setting.endpoints[setting.endpoint_count++] = endpoint;
    }
    return setting;
}

inline kelofake_interface Interface(std::initializer_list<kelofake_altsetting> settings)
{
    kelofake_interface interface{};
    for (const kelofake_altsetting& setting : settings) {
        interface.altsettings[interface.altsetting_count++] = setting;
    }
    return interface;
}

inline kelofake_config Config(std::initializer_list<kelofake_interface> interfaces)
{
    kelofake_config config{};
    for (const kelofake_interface& interface : interfaces) {
        config.interfaces[config.interface_count++] = interface;
    }
    return config;
}

// A USB device with the given configurations.
inline kelofake_device UsbDevice(uint16_t vendor, uint16_t product, uint16_t release, uint8_t bus, uint8_t port,
                                 uint8_t address, std::initializer_list<kelofake_config> configs)
{
    kelofake_device device{};
    device.vendor = vendor;
    device.product = product;
    device.release = release;
    device.bus = bus;
    device.port = port;
    device.address = address;
    for (const kelofake_config& config : configs) {
        device.configs[device.config_count++] = config;
    }
    return device;
}

// A bridge as the maker builds it: one HID interface with an interrupt IN
// endpoint (64 bytes) and an interrupt OUT endpoint (32 bytes).
inline kelofake_device Bridge(uint16_t product, uint16_t release, uint8_t bus, uint8_t port, uint8_t address,
                              uint16_t vendor = KELO_USB_VENDOR_ID)
{
    return UsbDevice(vendor, product, release, bus, port, address,
                     {Config({Interface({Setting({{0x81, INTERRUPT, 64}, {0x02, INTERRUPT, 32}})})})});
}

// Collects the records of an enumeration.
class RecordList : public device::linux::EnumerateCallback {
public:
    bool operator()(const device::linux::DEVICE_INFORMATION& information) override
    {
        records.push_back(information);
        return true;
    }
    std::vector<device::linux::DEVICE_INFORMATION> records;
};

}  // namespace test
}  // namespace veltranova
