#pragma once
#include <string>

// Only the types and prototypes of the two libusb generations are used: the
// driver never links either library, it resolves the functions by name.
#include <libusb-1.0/libusb.h>
#include <usb.h>

namespace veltranova {
namespace device {
namespace linux {

// The process-wide table through which every USB operation of the driver
// calls libusb. It loads one of the two generations at run time: the newer
// API (libusb-1.0) or, failing that, the older one (libusb-0.1). Each USB
// operation picks its path at the time of the call by
// check_libusb10_initiated().
class LoadLibUSB {
public:
    // The table of the driver: made on first call (thread-safe) and never
    // destroyed, since bridges keep calling through it until the process ends.
    static LoadLibUSB& Instance();

    // A table of its own, loading the given library files (tests use names
    // that do not exist to get a machine without libusb).
    explicit LoadLibUSB(std::string newerFile = "libusb-1.0.so.0", std::string olderFile = "libusb-0.1.so.4");
    // Releases the kept device list and closes both files.
    ~LoadLibUSB();
    LoadLibUSB(const LoadLibUSB&) = delete;
    LoadLibUSB& operator=(const LoadLibUSB&) = delete;

    // Loads and initialises the newer API, or else the older one; false when
    // neither can be used.
    bool init_usb_library();
    // Resolve the entries of one API afresh from its loaded file; false at the
    // first entry that is missing (the ones before it stay resolved).
    bool check_libusb10_function_available();
    bool check_libusb01_function_available();
    // Whether libusb_init of the newer API succeeded for the default context.
    bool check_libusb10_initiated() const;
    bool library_available() const;
    bool library_libusb10_supported() const;
    bool library_libusb01_supported() const;
    bool open_libusb10_library();
    bool open_libusb01_library();
    // Releases the kept device list, then closes the newer file.
    void close_usb10_library();
    // Closes the older file, then the newer one. The initialised flag is left
    // as it is.
    void close_usb_library();

    // The newer API's device list of the last bridge enumeration: the bridges
    // made from it name its device objects, so it lives until the next
    // enumeration starts or the newer file is closed. Keeping a new list
    // releases the one kept before.
    void keep_libusb10_device_list(libusb_device** list);
    // Frees the kept list, dropping the references to its devices.
    void release_libusb10_device_list();

    // Entries of the older API.
    decltype(&::usb_open) usb_open = nullptr;
    decltype(&::usb_close) usb_close = nullptr;
    decltype(&::usb_init) usb_init = nullptr;
    decltype(&::usb_reset) usb_reset = nullptr;
    decltype(&::usb_find_busses) usb_find_busses = nullptr;
    decltype(&::usb_find_devices) usb_find_devices = nullptr;
    decltype(&::usb_get_busses) usb_get_busses = nullptr;
    decltype(&::usb_set_configuration) usb_set_configuration = nullptr;
    decltype(&::usb_claim_interface) usb_claim_interface = nullptr;
    decltype(&::usb_set_altinterface) usb_set_altinterface = nullptr;
    decltype(&::usb_release_interface) usb_release_interface = nullptr;
    decltype(&::usb_interrupt_write) usb_interrupt_write = nullptr;
    decltype(&::usb_interrupt_read) usb_interrupt_read = nullptr;
    decltype(&::usb_control_msg) usb_control_msg = nullptr;
    decltype(&::usb_detach_kernel_driver_np) usb_detach_kernel_driver_np = nullptr;
    decltype(&::usb_strerror) usb_strerror = nullptr;

    // Entries of the newer API.
    decltype(&::libusb_init) libusb_init = nullptr;
    decltype(&::libusb_exit) libusb_exit = nullptr;
    decltype(&::libusb_open) libusb_open = nullptr;
    decltype(&::libusb_close) libusb_close = nullptr;
    decltype(&::libusb_reset_device) libusb_reset_device = nullptr;
    decltype(&::libusb_get_device_list) libusb_get_device_list = nullptr;
    decltype(&::libusb_get_device_address) libusb_get_device_address = nullptr;
    decltype(&::libusb_get_bus_number) libusb_get_bus_number = nullptr;
    decltype(&::libusb_get_port_number) libusb_get_port_number = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    decltype(&::libusb_get_port_path) libusb_get_port_path = nullptr;
#pragma GCC diagnostic pop
    decltype(&::libusb_free_device_list) libusb_free_device_list = nullptr;
    decltype(&::libusb_get_device_descriptor) libusb_get_device_descriptor = nullptr;
    decltype(&::libusb_get_config_descriptor) libusb_get_config_descriptor = nullptr;
    decltype(&::libusb_free_config_descriptor) libusb_free_config_descriptor = nullptr;
    decltype(&::libusb_set_configuration) libusb_set_configuration = nullptr;
    decltype(&::libusb_claim_interface) libusb_claim_interface = nullptr;
    decltype(&::libusb_set_interface_alt_setting) libusb_set_interface_alt_setting = nullptr;
    decltype(&::libusb_release_interface) libusb_release_interface = nullptr;
    decltype(&::libusb_control_transfer) libusb_control_transfer = nullptr;
    decltype(&::libusb_interrupt_transfer) libusb_interrupt_transfer = nullptr;
    decltype(&::libusb_detach_kernel_driver) libusb_detach_kernel_driver = nullptr;

private:
    const std::string m_newerFile;
    const std::string m_olderFile;
    void* m_olderLibrary = nullptr;
    void* m_newerLibrary = nullptr;
    bool m_libusb10Initiated = false;
    libusb_device** m_deviceList = nullptr;
};

}  // namespace linux
}  // namespace device
}  // namespace veltranova
