/*
 * Finds the maker's bridges on the USB bus and passes a record of each to a callback.
 * EnumerateH2cDevice drops the list of the previous run, then takes the newer or the older API;
 * both paths filter devices with H2cDeviceType and fill the record through the same helpers. A
 * record carries its library device object as address text, which DeviceObjectFromName turns back
 * into a pointer later. The object must therefore outlive the record: the newer path leaves its
 * list with the library table, while the older path points into the bus tree that the library
 * owns.
 */
#include "device/linux/enumerateh2c.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/device.h"

namespace veltranova {
namespace device {
namespace linux {

namespace {

// Checked before the narrowing below, which would drop the upper bits without a word: 0x12345
// would become 0x2345 and match another maker's devices.
static_assert(KELO_USB_VENDOR_ID >= 0 && KELO_USB_VENDOR_ID <= 0xFFFF, "a USB vendor id has 16 bits");
constexpr std::uint16_t MAKER_VENDOR_ID = KELO_USB_VENDOR_ID;

// In a USB endpoint descriptor the low two bits of bmAttributes give the transfer type, and bit 7
// of the address gives the direction: 0x81 is endpoint 1 IN, 0x01 is endpoint 1 OUT.
constexpr std::uint8_t ENDPOINT_TYPE_MASK = 0x03;
constexpr std::uint8_t ENDPOINT_TYPE_INTERRUPT = 0x03;
constexpr std::uint8_t ENDPOINT_DIRECTION_IN = 0x80;

// An interrupt endpoint sets the record's packet size of its direction; later
// endpoints overwrite earlier ones.
void TakePacketSize(std::uint8_t address, std::uint8_t attributes, std::uint16_t maxPacket,
                    DEVICE_INFORMATION& information)
{
    // A bulk endpoint (attributes 0x02) leaves both sizes as they were.
    if ((attributes & ENDPOINT_TYPE_MASK) != ENDPOINT_TYPE_INTERRUPT) {
        return;
    }
    if (address & ENDPOINT_DIRECTION_IN) {
        information.inMaxPacket = maxPacket;
    } else {
        information.outMaxPacket = maxPacket;
    }
}

// Text longer than 255 characters is cut, and the field always ends in a NUL. The text goes in as
// an argument, so a percent sign in it is copied literally.
void CopyText(char (&field)[256], const std::string& text)
{
    std::snprintf(field, sizeof field, "%s", text.c_str());
}

// A record with the type, the object's name in dir and name, and the location.
DEVICE_INFORMATION MakeRecord(int type, const void* object)
{
    DEVICE_INFORMATION information;
    information.type = type;
    const std::string name = DeviceObjectName(object);
    CopyText(information.name, name);
    CopyText(information.dir, name);
    return information;
}

// Newer API: the bridges of the default context's device list.
bool EnumerateLibusb10(LoadLibUSB& usb, EnumerateCallback& callback)
{
    libusb_device** list = nullptr;
    // The null context is the default one, whose initialisation check_libusb10_initiated()
    // reports. The list holds a reference to each device, which keeps the objects alive after this
    // function returns.
    const ssize_t count = usb.libusb_get_device_list(nullptr, &list);
    if (count < 0) {
        return true;  // nothing listed: no bridges
    }
    bool listed = false;
    for (ssize_t index = 0; index < count; ++index) {
        libusb_device* const device = list[index];
        libusb_device_descriptor descriptor{};
        if (usb.libusb_get_device_descriptor(device, &descriptor) != 0) {
            continue;
        }
        const int type = H2cDeviceType(descriptor.idVendor, descriptor.idProduct, descriptor.bcdDevice);
        if (type < 0) {
            continue;
        }
        DEVICE_INFORMATION information = MakeRecord(type, device);
        const unsigned bus = usb.libusb_get_bus_number(device);
        // Every configuration, interface and alternate setting is walked, so the last interrupt
        // endpoint of a direction decides: 8 bytes in setting 0 and 64 in setting 1 give 64. A
        // configuration that cannot be read is skipped without losing the bridge.
        for (unsigned config = 0; config < descriptor.bNumConfigurations; ++config) {
            libusb_config_descriptor* configuration = nullptr;
            if (usb.libusb_get_config_descriptor(device, static_cast<std::uint8_t>(config), &configuration) != 0 ||
                configuration == nullptr) {
                continue;
            }
            for (unsigned i = 0; i < configuration->bNumInterfaces; ++i) {
                const libusb_interface& interface = configuration->interface[i];
                for (int alt = 0; alt < interface.num_altsetting; ++alt) {
                    const libusb_interface_descriptor& setting = interface.altsetting[alt];
                    for (unsigned e = 0; e < setting.bNumEndpoints; ++e) {
                        const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                        TakePacketSize(endpoint.bEndpointAddress, endpoint.bmAttributes, endpoint.wMaxPacketSize,
                                       information);
                    }
                }
            }
            // Only the packet sizes are kept: nothing refers to the descriptor.
            usb.libusb_free_config_descriptor(configuration);
        }
        const unsigned port = usb.libusb_get_port_number(device);
        // libusb reports port 0 when it does not know the port, and then the plain text "USB"
        // stands in. Bus 3 with port 2 gives "3-2"; the older path keeps the directory name's
        // zeros and gives "003-2".
        CopyText(information.location, port != 0 ? std::to_string(bus) + "-" + std::to_string(port) : "USB");
        // Set before the callback runs: even when the callback stops the walk, the record it
        // received names an object of this list, so the list must be kept.
        listed = true;
        if (!callback(information)) {
            break;
        }
    }
    if (listed) {
        usb.keep_libusb10_device_list(list);  // the bridges name its device objects
    } else {
        // No record names these devices, so the list goes at once; the 1 also drops the reference
        // held on each device.
        usb.libusb_free_device_list(list, 1);
    }
    return true;
}

// Older API: the bridges of the bus tree, walked in place.
bool EnumerateLibusb01(LoadLibUSB& usb, EnumerateCallback& callback)
{
    // Buses come first, because the device search goes through the buses already found.
    usb.usb_find_busses();
    usb.usb_find_devices();
    // With the newer file loaded (its initialisation failed) ports are asked
    // of it; the older API has none.
    const bool askPorts = usb.library_libusb10_supported() && usb.check_libusb10_function_available();
    for (usb_bus* bus = usb.usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            const usb_device_descriptor& descriptor = device->descriptor;
            const int type = H2cDeviceType(descriptor.idVendor, descriptor.idProduct, descriptor.bcdDevice);
            if (type < 0) {
                continue;
            }
            DEVICE_INFORMATION information = MakeRecord(type, device);
            // Only the first setting of the first interface and configuration is read here. The
            // older library leaves config null when it could not read the descriptors; the bridge
            // is still reported, without sizes taken from an endpoint.
            if (device->config != nullptr && descriptor.bNumConfigurations > 0 &&
                device->config[0].bNumInterfaces > 0 && device->config[0].interface != nullptr &&
                device->config[0].interface[0].num_altsetting > 0) {
                const usb_interface_descriptor& setting = device->config[0].interface[0].altsetting[0];
                for (unsigned e = 0; e < setting.bNumEndpoints; ++e) {
                    const usb_endpoint_descriptor& endpoint = setting.endpoint[e];
                    TakePacketSize(endpoint.bEndpointAddress, endpoint.bmAttributes, endpoint.wMaxPacketSize,
                                   information);
                }
            }
            // The bus directory name is the bus number in decimal ("003").
            const int busNumber = static_cast<int>(std::strtol(bus->dirname, nullptr, 10));
            // The directory name is read in base 10, so "010" is bus 10 and not octal 8. A port of
            // -1, whether not asked for or not found, gives the location "USB".
            const int port = askPorts ? getDevicePortNumber(usb, busNumber, device->devnum) : -1;
            CopyText(information.location, port >= 0 ? std::string(bus->dirname) + "-" + std::to_string(port) : "USB");
            if (!callback(information)) {
                return true;
            }
        }
    }
    return true;
}

}  // namespace

int H2cDeviceType(std::uint16_t vendor, std::uint16_t product, std::uint16_t release)
{
    if (vendor != MAKER_VENDOR_ID) {
        return -1;
    }
    switch (product) {
    case H2C_PRODUCT_ID:
        return DEVICE_TYPE_H2C;
    case H2C_EX_PRODUCT_ID:
        // bcdDevice has its major version in the high byte: 0x0200 to 0x02FF select the EX2 kind,
        // while 0x0110 or 0x0300 select EX.
        return (release >> 8) == 2 ? DEVICE_TYPE_H2C_EX2 : DEVICE_TYPE_H2C_EX;
    default:
        return -1;
    }
}

std::string DeviceObjectName(const void* object)
{
    // Room for "0x", two digits per byte of a pointer and the NUL: 19 characters with 8-byte
    // pointers.
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(object));
    return text;
}

void* DeviceObjectFromName(const std::string& name)
{
    // strtoull would also take leading blanks and a sign; a name starts with a digit.
    if (name.empty() || !std::isxdigit(static_cast<unsigned char>(name[0]))) {
        return nullptr;
    }
    // strtoull leaves errno alone on success, so an old error would otherwise make a good name
    // fail.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(name.c_str(), &end, 16);
    // The whole text must be consumed: "0x7f10" and "7f10" both give 0x7f10, but "7f10z" is
    // refused. The last test matters where pointers are narrower than unsigned long long. Only the
    // form is checked here; that the object still exists is up to the caller.
    if (errno != 0 || end == name.c_str() || *end != '\0' || value > UINTPTR_MAX) {
        return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}

bool EnumerateH2cDevice(LoadLibUSB& usb, EnumerateCallback& callback)
{
    // The devices of the previous enumeration are gone; so is every use of
    // its device list.
    usb.release_libusb10_device_list();
    // The function check resolves the entries again before the first call through them. An
    // enumeration that finds no bridge still returns true, so the older API is not tried in that
    // case.
    if (usb.check_libusb10_initiated() && usb.check_libusb10_function_available()) {
        return EnumerateLibusb10(usb, callback);
    }
    if (usb.check_libusb01_function_available()) {
        return EnumerateLibusb01(usb, callback);
    }
    return false;
}

int getDevicePortNumber(LoadLibUSB& usb, int bus, int address)
{
    // A separate context is needed because this is called on the older path, where the default
    // context of the newer library was not initialised.
    libusb_context* context = nullptr;
    if (usb.libusb_init(&context) != 0) {
        return -1;
    }
    libusb_device** list = nullptr;
    const ssize_t count = usb.libusb_get_device_list(context, &list);
    if (count < 0) {
        usb.libusb_exit(context);
        return -1;
    }
    int port = -1;
    for (ssize_t index = 0; index < count; ++index) {
        libusb_device* const device = list[index];
        // The library reports both numbers in 8 bits, so the arguments are narrowed to match. Bus
        // and address together pick out one device; an address alone can occur on several buses.
        if (usb.libusb_get_bus_number(device) == static_cast<std::uint8_t>(bus) &&
            usb.libusb_get_device_address(device) == static_cast<std::uint8_t>(address)) {
            port = usb.libusb_get_port_number(device);
            break;
        }
    }
    // The list goes before the context its devices belong to. The port is a plain number by now
    // and needs neither.
    usb.libusb_free_device_list(list, 1);
    usb.libusb_exit(context);
    return port;
}

}  // namespace linux
}  // namespace device
}  // namespace veltranova
