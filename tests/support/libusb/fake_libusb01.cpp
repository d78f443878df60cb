// The libusb-0.1 double. The driver walks the library's bus and descriptor
// tree in place, so the tree is laid out with the real <usb.h> structures.
#include <usb.h>

#include <cstdio>
#include <deque>
#include <vector>

#include "double_store.h"

// The index is the device's position in the order of adding, which is also its key in the shared
// store.
struct usb_dev_handle {
    int index = 0;
};

// The bus list of the last scan, as the real library exports it.
struct usb_bus* usb_busses = nullptr;

namespace kelofake __attribute__((visibility("hidden"))) {
namespace {

// One device of the tree with the storage of its descriptors. Stored in a
// deque, so the addresses handed to the driver never move.
struct OlderDevice {
    // Zeroed, so links and fields that are not filled in below read as null or 0.
    struct usb_device device {};
    std::vector<usb_config_descriptor> configs;
    // One inner vector per configuration here, per interface in settings and per alternate setting
    // in endpoints. The descriptors hold raw pointers into these vectors, so an inner vector must
    // not be resized once its address is stored. Adding further vectors to the deque leaves the
    // earlier ones in place.
    std::deque<std::vector<usb_interface>> interfaces;
    std::deque<std::vector<usb_interface_descriptor>> settings;
    std::deque<std::vector<usb_endpoint_descriptor>> endpoints;
};

// The devices run parallel to the shared store's devices, so one index serves both. Devices point
// at their bus and buses at their devices, which is why both lists are deques.
struct Older {
    std::deque<OlderDevice> devices;  // by device index
    std::deque<usb_bus> buses;        // in the order they first appear
    Outstanding handles;
    bool bussesFound = false;  // usb_find_busses since the last change
    bool devicesFound = false; // usb_find_devices since the last change
};

Older& TheOlder()
{
    static Older older;
    return older;
}

// Fills the tree from the inside out: endpoints, settings, interfaces, configurations, then the
// device. At each level the storage gets its final size before a pointer to it is stored. It
// appends to the deques, so it is meant to run once on a fresh entry. A count of 0 leaves an empty
// vector at that level.
void BuildDescriptors(OlderDevice& older, const kelofake_device& source)
{
    older.configs.resize(static_cast<size_t>(source.config_count));
    for (int c = 0; c < source.config_count; ++c) {
        const kelofake_config& config = source.configs[c];
        std::vector<usb_interface>& interfaces =
            older.interfaces.emplace_back(static_cast<size_t>(config.interface_count));
        for (int i = 0; i < config.interface_count; ++i) {
            const kelofake_interface& interface = config.interfaces[i];
            std::vector<usb_interface_descriptor>& settings =
                older.settings.emplace_back(static_cast<size_t>(interface.altsetting_count));
            for (int alt = 0; alt < interface.altsetting_count; ++alt) {
                const kelofake_altsetting& setting = interface.altsettings[alt];
                std::vector<usb_endpoint_descriptor>& endpoints =
                    older.endpoints.emplace_back(static_cast<size_t>(setting.endpoint_count));
                for (int e = 0; e < setting.endpoint_count; ++e) {
                    endpoints[e].bLength = USB_DT_ENDPOINT_SIZE;
                    endpoints[e].bDescriptorType = USB_DT_ENDPOINT;
                    endpoints[e].bEndpointAddress = setting.endpoints[e].address;
                    endpoints[e].bmAttributes = setting.endpoints[e].attributes;
                    endpoints[e].wMaxPacketSize = setting.endpoints[e].max_packet;
                    endpoints[e].bInterval = 10;
                }
                usb_interface_descriptor& descriptor = settings[alt];
                descriptor.bLength = USB_DT_INTERFACE_SIZE;
                descriptor.bDescriptorType = USB_DT_INTERFACE;
                // Interface and alternate setting numbers are simply the positions in the
                // configured arrays, counted from 0.
                descriptor.bInterfaceNumber = static_cast<uint8_t>(i);
                descriptor.bAlternateSetting = static_cast<uint8_t>(alt);
                descriptor.bNumEndpoints = static_cast<uint8_t>(setting.endpoint_count);
                descriptor.bInterfaceClass = USB_CLASS_HID;
                descriptor.endpoint = endpoints.empty() ? nullptr : endpoints.data();
            }
            interfaces[i].altsetting = settings.data();
            interfaces[i].num_altsetting = interface.altsetting_count;
        }
        usb_config_descriptor& descriptor = older.configs[c];
        descriptor.bLength = USB_DT_CONFIG_SIZE;
        descriptor.bDescriptorType = USB_DT_CONFIG;
        descriptor.bNumInterfaces = static_cast<uint8_t>(config.interface_count);
        // Configurations count from 1, because USB uses the value 0 for a device that is not
        // configured: the first of two gets 1, the second 2.
        descriptor.bConfigurationValue = static_cast<uint8_t>(c + 1);
        descriptor.bmAttributes = 0x80;
        descriptor.interface = interfaces.data();
    }

    struct usb_device& device = older.device;
    // The address becomes a three-digit name, so 5 gives "005".
    std::snprintf(device.filename, sizeof device.filename, "%03u", source.address);
    device.descriptor.bLength = USB_DT_DEVICE_SIZE;
    device.descriptor.bDescriptorType = USB_DT_DEVICE;
    device.descriptor.bcdUSB = 0x0200;
    device.descriptor.bMaxPacketSize0 = 8;
    device.descriptor.idVendor = source.vendor;
    device.descriptor.idProduct = source.product;
    device.descriptor.bcdDevice = source.release;
    device.descriptor.bNumConfigurations = static_cast<uint8_t>(source.config_count);
    device.config = older.configs.empty() ? nullptr : older.configs.data();
    device.devnum = source.address;
}

// Links the buses and, within each, its devices in the order they were added.
void LinkTree()
{
    // Sets all links anew on each run, so it can follow every added device. Devices are matched to
    // a bus by address, so the bus pointer of a device must be set beforehand. With A and C on one
    // bus and B on another, the first list is A, C and the second B alone.
    Older& older = TheOlder();
    for (size_t b = 0; b < older.buses.size(); ++b) {
        usb_bus& bus = older.buses[b];
        bus.prev = b > 0 ? &older.buses[b - 1] : nullptr;
        bus.next = b + 1 < older.buses.size() ? &older.buses[b + 1] : nullptr;
        bus.devices = nullptr;
        struct usb_device* last = nullptr;
        for (OlderDevice& entry : older.devices) {
            if (entry.device.bus != &bus) {
                continue;
            }
            // The next link is closed here and reopened only if a later device of the same bus
            // follows.
            entry.device.prev = last;
            entry.device.next = nullptr;
            if (last != nullptr) {
                last->next = &entry.device;
            } else {
                bus.devices = &entry.device;
            }
            last = &entry.device;
        }
    }
}

// Finds the bus by its number or appends a new one, so buses keep the order of first use. The
// reference stays valid while more buses are added, and devices rely on that.
usb_bus& BusOf(uint8_t number)
{
    for (usb_bus& bus : TheOlder().buses) {
        if (bus.location == number) {
            return bus;
        }
    }
    usb_bus& bus = TheOlder().buses.emplace_back();
    std::snprintf(bus.dirname, sizeof bus.dirname, "%03u", number);
    bus.location = number;
    return bus;
}

// Compares addresses without reading through the pointer, so a foreign pointer ends in Misuse
// instead of being followed. Misuse does not return, so no value is needed after the loop.
int IndexOf(const char* function, const struct usb_device* device)
{
    int index = 0;
    for (const OlderDevice& entry : TheOlder().devices) {
        if (&entry.device == device) {
            return index;
        }
        ++index;
    }
    Misuse(function, "not a device of this library");
}

int IndexOf(const char* function, const usb_dev_handle* handle)
{
    // The handle is looked up before it is read, because a closed one has already been freed.
    if (!TheOlder().handles.Contains(handle)) {
        Misuse(function, "not an open device handle");
    }
    return handle->index;
}

// Every transfer answers the bytes moved or a negative code: -110 for a
// time-out, -75 (EOVERFLOW) when the device offered more than the buffer.
const TransferCodes OLDER_CODES{-110, -75, true};

int Answer(const std::optional<int>& queued, const TransferResult& result)
{
    // The queued value has to win here: a queued 5 comes back from the transfer as error 0 and
    // moved 0, and would otherwise be answered as 0.
    if (queued) {
        return *queued;
    }
    return result.error < 0 ? result.error : result.moved;
}

}  // namespace
}  // namespace kelofake

using namespace kelofake;

extern "C" {

// Handles still open stay registered, so a test can close them after the reset. usb_busses must be
// cleared because the buses it points to are destroyed here.
void kelofake_usb_reset(void)
{
    auto lock = Lock();
    ResetStore();
    TheOlder().devices.clear();
    TheOlder().buses.clear();
    TheOlder().bussesFound = false;
    TheOlder().devicesFound = false;
    usb_busses = nullptr;
}

int kelofake_usb_add_device(const struct kelofake_device* device)
{
    auto lock = Lock();
    // Taken before the push, so the first device gets 0.
    const int index = static_cast<int>(TheStore().devices.size());
    TheStore().devices.push_back(*device);
    OlderDevice& older = TheOlder().devices.emplace_back();
    // The bus has to be set before LinkTree, which sorts devices by this pointer.
    older.device.bus = &BusOf(device->bus);
    BuildDescriptors(older, *device);
    LinkTree();
    // A new device shows only after the next scan.
    TheOlder().bussesFound = false;
    TheOlder().devicesFound = false;
    usb_busses = nullptr;
    return index;
}

// Gives the address the driver meets when it walks the tree, even before a scan. An index out of
// range gives null.
void* kelofake_usb_device_object(int index)
{
    auto lock = Lock();
    return index >= 0 && static_cast<size_t>(index) < TheOlder().devices.size()
               ? &TheOlder().devices[static_cast<size_t>(index)].device
               : nullptr;
}

void usb_init(void)
{
    auto lock = Lock();
    // A result queued for this function is used up but has no effect, as there is nothing to
    // return.
    Record(__func__, "");
}

int usb_find_busses(void)
{
    auto lock = Lock();
    // A queued result ends the call before the scan is marked, so even a queued 0 finds no buses.
    if (const auto queued = Record(__func__, "")) {
        return *queued;
    }
    TheOlder().bussesFound = true;
    return 0;
}

int usb_find_devices(void)
{
    auto lock = Lock();
    if (const auto queued = Record(__func__, "")) {
        return *queued;
    }
    // Devices appear only if usb_find_busses ran first since the last change. Called alone after a
    // device was added, this function leaves usb_busses null.
    TheOlder().devicesFound = TheOlder().bussesFound;
    if (TheOlder().devicesFound && !TheOlder().buses.empty()) {
        usb_busses = &TheOlder().buses.front();
    }
    return 0;
}

// Null until both scans have run in order, and also when no device was added.
struct usb_bus* usb_get_busses(void)
{
    auto lock = Lock();
    Record(__func__, "");
    return usb_busses;
}

usb_dev_handle* usb_open(struct usb_device* device)
{
    auto lock = Lock();
    // The pointer is checked before the call is recorded, so a wrong one stops the process even if
    // a result is queued.
    const int index = IndexOf(__func__, device);
    if (Record(__func__, Device(index))) {
        return nullptr;  // any queued result makes the open fail
    }
    auto handle = new usb_dev_handle();
    handle->index = index;
    // From here on IndexOf accepts the handle; usb_close ends that.
    TheOlder().handles.Add(handle);
    return handle;
}

// The handle is freed even when a queued error is answered, so the driver must not use or close it
// again after a failed close.
int usb_close(usb_dev_handle* handle)
{
    auto lock = Lock();
    const auto queued = Record(__func__, Device(IndexOf(__func__, handle)));
    TheOlder().handles.Take(handle);
    delete handle;
    return queued.value_or(0);
}

// The handle stays registered whatever the answer, so it still has to be closed.
int usb_reset(usb_dev_handle* handle)
{
    auto lock = Lock();
    return Record(__func__, Device(IndexOf(__func__, handle))).value_or(0);
}

// Only recorded, for example as "usb_set_configuration(d0,1)". The number is not compared with the
// descriptors.
int usb_set_configuration(usb_dev_handle* handle, int configuration)
{
    auto lock = Lock();
    return Record(__func__, Join({Device(IndexOf(__func__, handle)), std::to_string(configuration)})).value_or(0);
}

// Claims are not tracked: transfers work without one, and a test that cares about the order reads
// it from the call records.
int usb_claim_interface(usb_dev_handle* handle, int interface)
{
    auto lock = Lock();
    return Record(__func__, Join({Device(IndexOf(__func__, handle)), std::to_string(interface)})).value_or(0);
}

int usb_set_altinterface(usb_dev_handle* handle, int alternate)
{
    auto lock = Lock();
    return Record(__func__, Join({Device(IndexOf(__func__, handle)), std::to_string(alternate)})).value_or(0);
}

int usb_release_interface(usb_dev_handle* handle, int interface)
{
    auto lock = Lock();
    return Record(__func__, Join({Device(IndexOf(__func__, handle)), std::to_string(interface)})).value_or(0);
}

int usb_detach_kernel_driver_np(usb_dev_handle* handle, int interface)
{
    auto lock = Lock();
    return Record(__func__, Join({Device(IndexOf(__func__, handle)), std::to_string(interface)})).value_or(0);
}

int usb_interrupt_write(usb_dev_handle* handle, int ep, const char* bytes, int size, int timeout)
{
    auto lock = Lock();
    const int index = IndexOf(__func__, handle);
    // An OUT transfer only reads the buffer.
    const auto data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes));
    // The record shows the bytes themselves, such as "usb_interrupt_write(d0,0x02,[01 ff],1000)".
    const auto queued = Record(__func__, Join({Device(index), Hex(static_cast<unsigned>(ep)), Bytes(data, size),
                                               std::to_string(timeout)}));
    // The queued result goes to both: the transfer logs it and moves nothing, and Answer returns
    // it unchanged.
    return Answer(queued, InterruptTransfer(lock, queued, OLDER_CODES, index, static_cast<uint8_t>(ep), data, size,
                                            static_cast<unsigned>(timeout)));
}

int usb_interrupt_read(usb_dev_handle* handle, int ep, char* bytes, int size, int timeout)
{
    auto lock = Lock();
    const int index = IndexOf(__func__, handle);
    // The record is made before the read, so it holds the buffer size, not data:
    // "usb_interrupt_read(d0,0x81,8,1000)".
    const auto queued = Record(__func__, Join({Device(index), Hex(static_cast<unsigned>(ep)), std::to_string(size),
                                               std::to_string(timeout)}));
    return Answer(queued, InterruptTransfer(lock, queued, OLDER_CODES, index, static_cast<uint8_t>(ep),
                                            reinterpret_cast<unsigned char*>(bytes), size,
                                            static_cast<unsigned>(timeout)));
}

int usb_control_msg(usb_dev_handle* handle, int requesttype, int request, int value, int index, char* bytes, int size,
                    int timeout)
{
    auto lock = Lock();
    // Named device because index is already the request's own index parameter.
    const int device = IndexOf(__func__, handle);
    const bool in = (requesttype & USB_ENDPOINT_IN) != 0;
    const auto data = reinterpret_cast<unsigned char*>(bytes);
    // For a read the buffer has no content yet, so only its size is recorded.
    const std::string payload = in ? std::to_string(size) : Bytes(data, size);
    const auto queued = Record(__func__, Join({Device(device), Hex(static_cast<unsigned>(requesttype)),
                                               Hex(static_cast<unsigned>(request)), Hex(static_cast<unsigned>(value)),
                                               std::to_string(index), payload, std::to_string(timeout)}));
    // The casts cut the arguments to the field widths of a control request, while the call record
    // above keeps the full values. The lock is passed on so that a waited time-out can release it.
    return Answer(queued, ControlTransfer(lock, queued, OLDER_CODES, device, static_cast<uint8_t>(requesttype),
                                          static_cast<uint8_t>(request), static_cast<uint16_t>(value),
                                          static_cast<uint16_t>(index), data, size, static_cast<unsigned>(timeout)));
}

char* usb_strerror(void)
{
    // Static, since the caller keeps the pointer after the return. The text is the same after any
    // error, and the call is not recorded.
    static char text[] = "libusb double error";
    return text;
}

}  // extern "C"
