/*
 * Opens and closes one bridge through whichever libusb generation is in use, and holds the handle,
 * endpoints and interface that its users need for transfers. Open turns the name back into the
 * library's device object, searches its descriptors for a qualifying setting, opens a handle,
 * detaches the kernel driver and then configures and claims the interface. The search must come
 * first, since the later steps use the indices it records. Close undoes this and also cleans up
 * after an opening that failed halfway. The two handle members tell the state: both are null while
 * the bridge is closed.
 */
#include "device/linux/h2cdeviceimp.h"

#include "device/linux/enumerateh2c.h"

namespace veltranova {
namespace device {
namespace linux {

namespace {

constexpr std::uint8_t ENDPOINT_TYPE_MASK = 0x03;
constexpr std::uint8_t ENDPOINT_TYPE_INTERRUPT = 0x03;
constexpr std::uint8_t ENDPOINT_DIRECTION_IN = 0x80;
// The kernel driver is detached at most this many times.
constexpr int DETACH_ATTEMPTS = 3;

}  // namespace

// Only stores its arguments; the bus is not touched until Open. The table is held by reference and
// must outlive the bridge, because the destructor may call through it.
H2cDeviceImp::H2cDeviceImp(int type, const std::string& dir, const std::string& name, const std::string& location,
                           std::uint32_t inMaxPacket, std::uint32_t outMaxPacket, LoadLibUSB& usb)
    : m_type(type),
      m_dir(dir),
      m_name(name),
      m_connectLocation(location),
      m_inMaxPacket(inMaxPacket),
      m_outMaxPacket(outMaxPacket),
      m_usb(usb)
{
}

H2cDeviceImp::~H2cDeviceImp()
{
    // After an earlier Close both handles are null, so this makes no library call then.
    H2cDeviceImp::Close();
}

bool H2cDeviceImp::Open(unsigned, bool)
{
    // The address is used without asking whether the object still exists, so Open must come before
    // the next enumeration frees the list. The cast below depends on the table's flag, which must
    // therefore stand as it did when the bridge was listed.
    void* const object = DeviceObjectFromName(m_name);
    if (object == nullptr) {
        return false;
    }
    if (m_usb.check_libusb10_initiated()) {
        return OpenLibusb10(static_cast<libusb_device*>(object));
    }
    return OpenLibusb01(static_cast<struct usb_device*>(object));
}

bool H2cDeviceImp::OpenLibusb10(libusb_device* device)
{
    // Reading descriptors needs no handle, so a device without a qualifying setting is turned away
    // with nothing to close.
    if (!get_hid_data_libusb10(device)) {
        return false;
    }
    if (m_usb.libusb_open(device, &m_handle10) != 0 || m_handle10 == nullptr) {
        m_handle10 = nullptr;
        return false;
    }
    // Comes before the claim, which libusb refuses while a kernel driver holds the interface. The
    // result is ignored: having no driver to detach is a normal case.
    detach_hid_driver();
    // The recorded index counts from 0 and the value sent from 1, so index 0 asks for
    // configuration 1; a value of 0 would mean unconfigured. The order of the three calls matters,
    // as an alternate setting can be chosen only on a claimed interface.
    if (m_usb.libusb_set_configuration(m_handle10, m_configIndex + 1) < 0 ||
        m_usb.libusb_claim_interface(m_handle10, m_interfaceNumber) < 0 ||
        m_usb.libusb_set_interface_alt_setting(m_handle10, m_interfaceNumber, m_altSettingIndex) < 0) {
        // Whichever of the three calls failed, the handle is open here, and Close gives it back
        // and clears it so that IsOpen() is false.
        Close();
        return false;
    }
    return true;
}

bool H2cDeviceImp::OpenLibusb01(struct usb_device* device)
{
    if (!get_hid_data(device)) {
        return false;
    }
    m_handle01 = m_usb.usb_open(device);
    if (m_handle01 == nullptr) {
        return false;
    }
    detach_hid_driver();
    // usb_set_altinterface takes no interface number: it acts on the interface last claimed on the
    // handle, so the claim has to precede it.
    if (m_usb.usb_set_configuration(m_handle01, m_configIndex + 1) < 0 ||
        m_usb.usb_claim_interface(m_handle01, m_interfaceNumber) < 0 ||
        m_usb.usb_set_altinterface(m_handle01, m_altSettingIndex) < 0) {
        Close();
        return false;
    }
    return true;
}

void H2cDeviceImp::Close()
{
    // The handles are tested rather than the table's flag, so a handle is closed by the API that
    // opened it. A second Close finds both null and calls nothing.
    if (m_handle10 != nullptr) {
        if (m_interfaceNumber != -1) {
            m_usb.libusb_release_interface(m_handle10, m_interfaceNumber);
        }
        // A reset can make the device enumerate anew and leave the handle useless, so closing it
        // is the only call that follows.
        m_usb.libusb_reset_device(m_handle10);
        m_usb.libusb_close(m_handle10);
    }
    if (m_handle01 != nullptr) {
        if (m_interfaceNumber != -1) {
            m_usb.usb_release_interface(m_handle01, m_interfaceNumber);
        }
        m_usb.usb_reset(m_handle01);
        m_usb.usb_close(m_handle01);
    }
    // Cleared last, since the releases above need the number. The endpoint addresses stay until
    // the next search resets them.
    m_interfaceNumber = -1;
    m_handle10 = nullptr;
    m_handle01 = nullptr;
}

const std::string& H2cDeviceImp::ConnectLocation() const
{
    return m_connectLocation;
}

int H2cDeviceImp::Type() const
{
    return m_type;
}

bool H2cDeviceImp::IsOpen() const
{
    return m_handle10 != nullptr || m_handle01 != nullptr;
}

const std::string& H2cDeviceImp::Name() const
{
    return m_name;
}

bool H2cDeviceImp::IsValid() const
{
    return m_valid;
}

void H2cDeviceImp::SetInvalid()
{
    // Nothing in this class sets the flag back to true. Marking a bridge invalid does not close
    // it, and Open does not look at the flag.
    m_valid = false;
}

usb_dev_handle* H2cDeviceImp::getDeviceHandleLibusb01() const
{
    return m_handle01;
}

libusb_device_handle* H2cDeviceImp::getDeviceHandleLibusb10() const
{
    return m_handle10;
}

int H2cDeviceImp::EndpointIn() const
{
    return m_endpointIn;
}

int H2cDeviceImp::EndpointOut() const
{
    return m_endpointOut;
}

std::uint32_t H2cDeviceImp::EndInMaxPacketSize() const
{
    // The size given at construction, which opening does not read again.
    return m_inMaxPacket;
}

std::uint32_t H2cDeviceImp::EndOutMaxPacketSize() const
{
    return m_outMaxPacket;
}

int H2cDeviceImp::InterfaceNumber() const
{
    return m_interfaceNumber;
}

bool H2cDeviceImp::RecordEndpoint(std::uint8_t address, std::uint8_t attributes)
{
    if ((attributes & ENDPOINT_TYPE_MASK) != ENDPOINT_TYPE_INTERRUPT) {
        return false;
    }
    // The address is stored whole, with its direction bit, as libusb's transfer calls expect it:
    // 0x81 is kept as 129, 0x02 as 2.
    if (address & ENDPOINT_DIRECTION_IN) {
        m_endpointIn = address;
    } else {
        m_endpointOut = address;
    }
    return true;
}

template <typename Setting>
bool H2cDeviceImp::RecordSetting(const Setting* setting, int count)
{
    // The count guards the two reads below, which take endpoints 0 and 1 without a further check.
    if (setting == nullptr || count != 2 || setting->endpoint == nullptr) {
        return false;
    }
    // Both results are stored before they are combined. Calling RecordEndpoint inside the "or"
    // would skip the second endpoint whenever the first is an interrupt one, and its address would
    // be lost.
    const bool first = RecordEndpoint(setting->endpoint[0].bEndpointAddress, setting->endpoint[0].bmAttributes);
    const bool second = RecordEndpoint(setting->endpoint[1].bEndpointAddress, setting->endpoint[1].bmAttributes);
    return first || second;
}

bool H2cDeviceImp::have_ein_eout(const usb_interface_descriptor* setting, int count)
{
    return RecordSetting(setting, count);
}

bool H2cDeviceImp::have_ein_eout_libusb10(const libusb_interface_descriptor* setting, int count)
{
    return RecordSetting(setting, count);
}

bool H2cDeviceImp::detach_hid_driver()
{
    if (m_handle10 != nullptr) {
        for (int attempt = 0; attempt < DETACH_ATTEMPTS; ++attempt) {
            // A success leads to another try, and the first failure, such as no driver being
            // attached, ends the loop. The true returned afterwards says only that a handle was
            // open, not that a driver was detached.
            if (m_usb.libusb_detach_kernel_driver(m_handle10, m_interfaceNumber) < 0) {
                break;
            }
        }
        return true;
    }
    if (m_handle01 != nullptr) {
        for (int attempt = 0; attempt < DETACH_ATTEMPTS; ++attempt) {
            if (m_usb.usb_detach_kernel_driver_np(m_handle01, m_interfaceNumber) < 0) {
                break;
            }
        }
        return true;
    }
    return false;
}

bool H2cDeviceImp::get_hid_data(struct usb_device* device)
{
    // Clears what an earlier search recorded. Settings that do not qualify leave both at -1,
    // because RecordSetting returns false only when it recorded nothing.
    m_endpointIn = -1;
    m_endpointOut = -1;
    if (device == nullptr || device->config == nullptr) {
        return false;
    }
    // The older API keeps the whole descriptor tree in the device object.
    for (int config = 0; config < device->descriptor.bNumConfigurations; ++config) {
        const usb_config_descriptor& configuration = device->config[config];
        for (int i = 0; i < configuration.bNumInterfaces && configuration.interface != nullptr; ++i) {
            const usb_interface& interface = configuration.interface[i];
            for (int alt = 0; alt < interface.num_altsetting; ++alt) {
                const usb_interface_descriptor& setting = interface.altsetting[alt];
                if (have_ein_eout(&setting, setting.bNumEndpoints)) {
                    // The first match ends the search. A bridge whose second interface qualifies
                    // in its first setting records 0, 1, 0, and Open then asks for configuration
                    // 1, interface 1, setting 0.
                    m_configIndex = config;
                    m_interfaceNumber = i;
                    m_altSettingIndex = alt;
                    return true;
                }
            }
        }
    }
    return false;
}

bool H2cDeviceImp::get_hid_data_libusb10(libusb_device* device)
{
    m_endpointIn = -1;
    m_endpointOut = -1;
    libusb_device_descriptor descriptor{};
    if (device == nullptr || m_usb.libusb_get_device_descriptor(device, &descriptor) != 0) {
        return false;
    }
    for (int config = 0; config < descriptor.bNumConfigurations; ++config) {
        libusb_config_descriptor* configuration = nullptr;
        if (m_usb.libusb_get_config_descriptor(device, static_cast<std::uint8_t>(config), &configuration) != 0 ||
            configuration == nullptr) {
            continue;
        }
        // A flag instead of a return inside the loops, so that the configuration descriptor,
        // allocated by the library for each request, is freed on a match as well.
        bool found = false;
        for (int i = 0; i < configuration->bNumInterfaces && !found; ++i) {
            const libusb_interface& interface = configuration->interface[i];
            for (int alt = 0; alt < interface.num_altsetting && !found; ++alt) {
                const libusb_interface_descriptor& setting = interface.altsetting[alt];
                if (have_ein_eout_libusb10(&setting, setting.bNumEndpoints)) {
                    m_configIndex = config;
                    m_interfaceNumber = i;
                    m_altSettingIndex = alt;
                    found = true;
                }
            }
        }
        // The indices and endpoint addresses are all that opening needs.
        m_usb.libusb_free_config_descriptor(configuration);
        if (found) {
            return true;
        }
    }
    return false;
}

}  // namespace linux
}  // namespace device
}  // namespace veltranova
