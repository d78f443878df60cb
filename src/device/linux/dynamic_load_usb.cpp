#include "device/linux/dynamic_load_usb.h"

#include <dlfcn.h>

#include <utility>

#include "system/lifelong.h"

namespace veltranova {
namespace device {
namespace linux {

namespace {

// Resolves one entry from a loaded file. An entry is missing when the loader
// returns no address or reports an error. The entry is written only when its
// address changed, so resolving again on every enumeration does not write
// entries that other threads may be calling through.
template <typename Function>
bool Resolve(void* library, const char* name, Function& entry)
{
    if (library == nullptr) {
        return false;  // dlsym would search the whole process instead
    }
    dlerror();
    void* address = dlsym(library, name);
    if (dlerror() != nullptr || address == nullptr) {
        return false;
    }
    const auto resolved = reinterpret_cast<Function>(address);
    if (entry != resolved) {
        entry = resolved;
    }
    return true;
}

bool OpenFile(const std::string& file, void*& library)
{
    if (library == nullptr) {
        library = dlopen(file.c_str(), RTLD_LAZY);
    }
    return library != nullptr;
}

void CloseFile(void*& library)
{
    if (library != nullptr) {
        dlclose(library);
        library = nullptr;
    }
}

}  // namespace

#define KELO_RESOLVE(library, entry) Resolve(library, #entry, entry)

LoadLibUSB& LoadLibUSB::Instance()
{
    // Never destroyed: devices and links of other threads may still call
    // through the table while the process ends.
    static system::Lifelong<LoadLibUSB> table;
    return *table;
}

LoadLibUSB::LoadLibUSB(std::string newerFile, std::string olderFile)
    : m_newerFile(std::move(newerFile)), m_olderFile(std::move(olderFile))
{
}

LoadLibUSB::~LoadLibUSB()
{
    close_usb_library();
}

bool LoadLibUSB::init_usb_library()
{
    if (open_libusb10_library()) {
        if (check_libusb10_function_available()) {
            if (libusb_init(nullptr) == 0) {
                m_libusb10Initiated = true;
                return true;
            }
            // The file stays loaded: the older API's enumeration asks it for
            // port numbers.
        } else {
            close_usb10_library();
        }
    }
    if (!open_libusb01_library()) {
        return false;
    }
    if (check_libusb01_function_available()) {
        usb_init();
        return true;
    }
    CloseFile(m_olderLibrary);
    close_usb10_library();
    return false;
}

bool LoadLibUSB::check_libusb10_function_available()
{
    void* const library = m_newerLibrary;
    return KELO_RESOLVE(library, libusb_init) && KELO_RESOLVE(library, libusb_exit) &&
           KELO_RESOLVE(library, libusb_open) && KELO_RESOLVE(library, libusb_close) &&
           KELO_RESOLVE(library, libusb_reset_device) && KELO_RESOLVE(library, libusb_get_device_list) &&
           KELO_RESOLVE(library, libusb_get_device_address) && KELO_RESOLVE(library, libusb_get_bus_number) &&
           KELO_RESOLVE(library, libusb_get_port_number) && KELO_RESOLVE(library, libusb_get_port_path) &&
           KELO_RESOLVE(library, libusb_free_device_list) && KELO_RESOLVE(library, libusb_get_device_descriptor) &&
           KELO_RESOLVE(library, libusb_get_config_descriptor) &&
           KELO_RESOLVE(library, libusb_free_config_descriptor) && KELO_RESOLVE(library, libusb_set_configuration) &&
           KELO_RESOLVE(library, libusb_claim_interface) &&
           KELO_RESOLVE(library, libusb_set_interface_alt_setting) &&
           KELO_RESOLVE(library, libusb_release_interface) && KELO_RESOLVE(library, libusb_control_transfer) &&
           KELO_RESOLVE(library, libusb_interrupt_transfer) && KELO_RESOLVE(library, libusb_detach_kernel_driver);
}

bool LoadLibUSB::check_libusb01_function_available()
{
    void* const library = m_olderLibrary;
    return KELO_RESOLVE(library, usb_detach_kernel_driver_np) && KELO_RESOLVE(library, usb_open) &&
           KELO_RESOLVE(library, usb_close) && KELO_RESOLVE(library, usb_init) && KELO_RESOLVE(library, usb_reset) &&
           KELO_RESOLVE(library, usb_find_busses) && KELO_RESOLVE(library, usb_find_devices) &&
           KELO_RESOLVE(library, usb_get_busses) && KELO_RESOLVE(library, usb_set_configuration) &&
           KELO_RESOLVE(library, usb_claim_interface) && KELO_RESOLVE(library, usb_release_interface) &&
           KELO_RESOLVE(library, usb_set_altinterface) && KELO_RESOLVE(library, usb_interrupt_write) &&
           KELO_RESOLVE(library, usb_interrupt_read) && KELO_RESOLVE(library, usb_control_msg) &&
           KELO_RESOLVE(library, usb_strerror);
}

#undef KELO_RESOLVE

bool LoadLibUSB::check_libusb10_initiated() const
{
    return m_libusb10Initiated;
}

bool LoadLibUSB::library_available() const
{
    return m_newerLibrary != nullptr || m_olderLibrary != nullptr;
}

bool LoadLibUSB::library_libusb10_supported() const
{
    return m_newerLibrary != nullptr;
}

bool LoadLibUSB::library_libusb01_supported() const
{
    return m_olderLibrary != nullptr;
}

bool LoadLibUSB::open_libusb10_library()
{
    return OpenFile(m_newerFile, m_newerLibrary);
}

bool LoadLibUSB::open_libusb01_library()
{
    return OpenFile(m_olderFile, m_olderLibrary);
}

void LoadLibUSB::close_usb10_library()
{
    release_libusb10_device_list();
    CloseFile(m_newerLibrary);
}

void LoadLibUSB::close_usb_library()
{
    CloseFile(m_olderLibrary);
    close_usb10_library();
}

void LoadLibUSB::keep_libusb10_device_list(libusb_device** list)
{
    if (list != m_deviceList) {
        release_libusb10_device_list();
        m_deviceList = list;
    }
}

void LoadLibUSB::release_libusb10_device_list()
{
    if (m_deviceList != nullptr) {
        // Only a list got through the loaded newer file is ever kept.
        libusb_free_device_list(m_deviceList, 1);
        m_deviceList = nullptr;
    }
}

}  // namespace linux
}  // namespace device
}  // namespace veltranova
