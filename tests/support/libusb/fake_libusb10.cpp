// The libusb-1.0 double. Built in three variants: complete; without
// libusb_detach_kernel_driver (KELOFAKE_NO_DETACH); and one whose
// libusb_init fails for the default context while contexts of their own
// still initialise (KELOFAKE_DEFAULT_INIT_FAILS), as a library that is
// usable only for looking devices up.
#include <libusb-1.0/libusb.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

#include "double_store.h"

// libusb leaves this type opaque to its callers, so the double is free to define it. Nothing reads
// the member; a context matters only through its address, which Context() looks up among the live
// ones.
struct libusb_context {
    int unused = 0;
};

// The index is the device's position both in the store's device list and in Newer::objects, so the
// two must grow and be cleared together.
struct libusb_device {
    int index = 0;
};

// A handle carries just the index of the device it was opened on. Its memory is gone after
// libusb_close, so the index may be read only once the handle is known to be open.
struct libusb_device_handle {
    int index = 0;
};

namespace kelofake __attribute__((visibility("hidden"))) {
namespace {

// One configuration descriptor as libusb_get_config_descriptor hands it out;
// the descriptor is the first member, so the driver's pointer is the holder's.
struct ConfigHolder {
    // Must stay the first member: libusb_free_config_descriptor turns the address of this member
    // back into the holder's address.
    libusb_config_descriptor config{};
    std::vector<libusb_interface> interfaces;
    // A deque leaves its existing elements in place when it grows at the end, so references and
    // data() pointers taken for one interface stay valid while the next ones are added.
    std::deque<std::vector<libusb_interface_descriptor>> settings;
    std::deque<std::vector<libusb_endpoint_descriptor>> endpoints;
};
static_assert(std::is_standard_layout<ConfigHolder>::value, "the descriptor must start the holder");

// The state particular to this library, next to the shared store. The Outstanding members hold
// what the driver has been given and not yet given back, which is how a second free or a closed
// handle is told from a valid pointer.
struct Newer {
    // Owned through pointers, so a libusb_device* given out earlier stays valid when more devices
    // are added and the vector reallocates.
    std::vector<std::unique_ptr<libusb_device>> objects;  // by device index
    Outstanding lists;
    Outstanding configs;
    Outstanding handles;
    Outstanding contexts;
    // A count and not a flag, because the default context may be initialised several times and
    // each success needs its own libusb_exit.
    int defaultContextUsers = 0;
};

Newer& TheNewer()
{
    static Newer newer;
    return newer;
}

// Compares addresses without following the argument, so a null or stale pointer reaches Misuse
// instead of being read. Misuse ends the process, hence no return after it.
int IndexOf(const char* function, const libusb_device* device)
{
    for (const auto& object : TheNewer().objects) {
        if (object.get() == device) {
            return object->index;
        }
    }
    Misuse(function, "not a device of this library");
}

// The reference points into the store, so it is good only while the caller holds the lock and adds
// no device.
const kelofake_device& DeviceOf(const char* function, const libusb_device* device)
{
    return TheStore().devices[static_cast<size_t>(IndexOf(function, device))];
}

// The membership test has to come before the read of handle->index, because a closed handle has
// been deleted.
int IndexOf(const char* function, const libusb_device_handle* handle)
{
    if (!TheNewer().handles.Contains(handle)) {
        Misuse(function, "not an open device handle");
    }
    return handle->index;
}

// Both checks a context and yields the word that stands for it in the call record. A null context
// is accepted only while the default context has at least one user.
std::string Context(const char* function, libusb_context* context)
{
    if (context == nullptr) {
        if (TheNewer().defaultContextUsers == 0) {
            Misuse(function, "the default context is not initialised");
        }
        return "default";
    }
    if (!TheNewer().contexts.Contains(context)) {
        Misuse(function, "not a context of this library");
    }
    return "own";
}

// Copies the test's description into one heap block that owns every array the descriptor points
// to, so a single delete releases it all. The caller must register the holder and pass on
// ownership.
ConfigHolder* BuildConfig(const kelofake_config& source, int index)
{
    auto holder = new ConfigHolder();
    libusb_config_descriptor& config = holder->config;
    config.bLength = LIBUSB_DT_CONFIG_SIZE;
    config.bDescriptorType = LIBUSB_DT_CONFIG;
    config.bNumInterfaces = static_cast<uint8_t>(source.interface_count);
    // Configuration values start at 1, since 0 means "not configured" in USB: index 0 gives value
    // 1, index 1 gives value 2.
    config.bConfigurationValue = static_cast<uint8_t>(index + 1);
    config.bmAttributes = 0x80;
    // Sized once before the loop, so the entries can be filled by index and the array does not
    // move afterwards.
    holder->interfaces.resize(static_cast<size_t>(source.interface_count));
    for (int i = 0; i < source.interface_count; ++i) {
        const kelofake_interface& interface = source.interfaces[i];
        // The vector is created at its full length with zeroed descriptors, so fields not assigned
        // below, such as the string index and the extra bytes, read as 0 or null.
        std::vector<libusb_interface_descriptor>& settings = holder->settings.emplace_back(
            static_cast<size_t>(interface.altsetting_count));
        for (int alt = 0; alt < interface.altsetting_count; ++alt) {
            const kelofake_altsetting& setting = interface.altsettings[alt];
            std::vector<libusb_endpoint_descriptor>& endpoints = holder->endpoints.emplace_back(
                static_cast<size_t>(setting.endpoint_count));
            for (int e = 0; e < setting.endpoint_count; ++e) {
                endpoints[e].bLength = LIBUSB_DT_ENDPOINT_SIZE;
                endpoints[e].bDescriptorType = LIBUSB_DT_ENDPOINT;
                endpoints[e].bEndpointAddress = setting.endpoints[e].address;
                endpoints[e].bmAttributes = setting.endpoints[e].attributes;
                endpoints[e].wMaxPacketSize = setting.endpoints[e].max_packet;
                endpoints[e].bInterval = 10;
            }
            libusb_interface_descriptor& descriptor = settings[alt];
            descriptor.bLength = LIBUSB_DT_INTERFACE_SIZE;
            descriptor.bDescriptorType = LIBUSB_DT_INTERFACE;
            descriptor.bInterfaceNumber = static_cast<uint8_t>(i);
            descriptor.bAlternateSetting = static_cast<uint8_t>(alt);
            descriptor.bNumEndpoints = static_cast<uint8_t>(setting.endpoint_count);
            descriptor.bInterfaceClass = LIBUSB_CLASS_HID;
            // Taken when the endpoint vector already has its final size; resizing it later would
            // leave this pointer dangling.
            descriptor.endpoint = endpoints.data();
        }
        holder->interfaces[i].altsetting = settings.data();
        holder->interfaces[i].num_altsetting = interface.altsetting_count;
    }
    config.interface = holder->interfaces.data();
    return holder;
}

// Control transfers answer the bytes moved, interrupt transfers 0 (the bytes
// moved go to *transferred).
const TransferCodes NEWER_CODES{LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_OVERFLOW, true};
const TransferCodes NEWER_INTERRUPT_CODES{LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_OVERFLOW, false};

}  // namespace
}  // namespace kelofake

using namespace kelofake;

extern "C" {

// Clears the devices and their objects under one lock, so indexes start at 0 again in both. Lists,
// descriptors, handles and contexts still held by the driver stay registered and can be given back
// afterwards, but device pointers from before the reset no longer count as devices.
void kelofake_usb_reset(void)
{
    auto lock = Lock();
    ResetStore();
    TheNewer().objects.clear();
}

int kelofake_usb_add_device(const struct kelofake_device* device)
{
    auto lock = Lock();
    // Read before the push, so it is the new device's own position: the first device gets 0, the
    // second 1.
    const int index = static_cast<int>(TheStore().devices.size());
    TheStore().devices.push_back(*device);
    auto object = std::make_unique<libusb_device>();
    object->index = index;
    TheNewer().objects.push_back(std::move(object));
    return index;
}

void* kelofake_usb_device_object(int index)
{
    auto lock = Lock();
    // An index below 0 or past the last device gives null rather than Misuse, so a test may probe
    // for a device.
    return index >= 0 && static_cast<size_t>(index) < TheNewer().objects.size()
               ? TheNewer().objects[static_cast<size_t>(index)].get()
               : nullptr;
}

int libusb_init(libusb_context** context)
{
    auto lock = Lock();
    // Recorded before anything is decided, so failed initialisations show up in the call log too.
    // A queued result leaves *context untouched and creates nothing.
    if (const auto queued = Record(__func__, context == nullptr ? "default" : "own")) {
        return *queued;
    }
    if (context == nullptr) {
#ifdef KELOFAKE_DEFAULT_INIT_FAILS
        // The user count stays 0 here, so a later call with a null context ends in Misuse.
        return LIBUSB_ERROR_OTHER;
#else
        // Two initialisations followed by one exit leave a count of 1, and the default context is
        // still usable; the second exit brings it to 0.
        ++TheNewer().defaultContextUsers;
        return 0;
#endif
    }
    *context = new libusb_context();
    TheNewer().contexts.Add(*context);
    return 0;
}

void libusb_exit(libusb_context* context)
{
    auto lock = Lock();
    // Context() rejects an uninitialised default context, which keeps the count below from going
    // negative. A queued result has no effect, as the function returns nothing.
    Record(__func__, Context(__func__, context));
    if (context == nullptr) {
        --TheNewer().defaultContextUsers;
        return;
    }
    TheNewer().contexts.Take(context);
    delete context;
}

ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list)
{
    auto lock = Lock();
    if (const auto queued = Record(__func__, Context(__func__, context))) {
        return *queued;
    }
    const auto& objects = TheNewer().objects;
    // One slot more than there are devices, zeroed by calloc, gives the null terminator that
    // libusb promises: two devices need three slots and the call answers 2. With no devices the
    // list is still allocated and must be freed.
    auto devices = static_cast<libusb_device**>(std::calloc(objects.size() + 1, sizeof(libusb_device*)));
    for (size_t i = 0; i < objects.size(); ++i) {
        devices[i] = objects[i].get();
    }
    TheNewer().lists.Add(devices);
    *list = devices;
    return static_cast<ssize_t>(objects.size());
}

void libusb_free_device_list(libusb_device** list, int unref_devices)
{
    auto lock = Lock();
    // unref_devices is only recorded. Devices have no reference count here; they belong to
    // Newer::objects until the reset.
    Record(__func__, std::to_string(unref_devices));
    if (list == nullptr) {
        return;
    }
    // Taking the list off the register first means that a second free is reported before std::free
    // sees the pointer.
    if (!TheNewer().lists.Take(list)) {
        Misuse(__func__, "not a device list of this library, or freed already");
    }
    std::free(list);
}

uint8_t libusb_get_bus_number(libusb_device* device)
{
    auto lock = Lock();
    // Validates the pointer before device->index is read on the next line; the other device
    // getters keep the same order.
    const kelofake_device& configured = DeviceOf(__func__, device);
    Record(__func__, Device(device->index));
    return configured.bus;
}

uint8_t libusb_get_port_number(libusb_device* device)
{
    auto lock = Lock();
    const kelofake_device& configured = DeviceOf(__func__, device);
    Record(__func__, Device(device->index));
    return configured.port;
}

int libusb_get_port_path(libusb_context* context, libusb_device* device, uint8_t* path, uint8_t path_length)
{
    auto lock = Lock();
    const kelofake_device& configured = DeviceOf(__func__, device);
    if (const auto queued = Record(__func__, Join({Context(__func__, context), Device(device->index)}))) {
        return *queued;
    }
    // The path is a single port number, so one byte of room is enough and only a length of 0
    // overflows.
    if (path_length < 1) {
        return LIBUSB_ERROR_OVERFLOW;
    }
    path[0] = configured.port;
    return 1;
}

uint8_t libusb_get_device_address(libusb_device* device)
{
    auto lock = Lock();
    const kelofake_device& configured = DeviceOf(__func__, device);
    Record(__func__, Device(device->index));
    return configured.address;
}

int libusb_get_device_descriptor(libusb_device* device, struct libusb_device_descriptor* descriptor)
{
    auto lock = Lock();
    const kelofake_device& configured = DeviceOf(__func__, device);
    if (const auto queued = Record(__func__, Device(device->index))) {
        return *queued;
    }
    // Tested after the queued result, which therefore wins. On either failure the caller's
    // descriptor is left unwritten.
    if (configured.descriptor_unreadable) {
        return LIBUSB_ERROR_IO;
    }
    *descriptor = libusb_device_descriptor{};
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->bcdUSB = 0x0200;
    descriptor->bMaxPacketSize0 = 8;
    descriptor->idVendor = configured.vendor;
    descriptor->idProduct = configured.product;
    descriptor->bcdDevice = configured.release;
    descriptor->bNumConfigurations = static_cast<uint8_t>(configured.config_count);
    return 0;
}

int libusb_get_config_descriptor(libusb_device* device, uint8_t config_index, struct libusb_config_descriptor** config)
{
    auto lock = Lock();
    const kelofake_device& configured = DeviceOf(__func__, device);
    if (const auto queued = Record(__func__, Join({Device(device->index), std::to_string(config_index)}))) {
        return *queued;
    }
    // Valid indexes run from 0 to config_count - 1: with one configuration, index 1 answers not
    // found.
    if (config_index >= configured.config_count) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    if (configured.configs[config_index].unreadable) {
        return LIBUSB_ERROR_IO;
    }
    ConfigHolder* holder = BuildConfig(configured.configs[config_index], config_index);
    // Registered by the holder's address, yet looked up on free by the descriptor's; the two match
    // because the descriptor is the first member. Each call builds a fresh copy that needs its own
    // free.
    TheNewer().configs.Add(holder);
    *config = &holder->config;
    return 0;
}

void libusb_free_config_descriptor(struct libusb_config_descriptor* config)
{
    auto lock = Lock();
    Record(__func__, "");
    if (config == nullptr) {
        return;
    }
    if (!TheNewer().configs.Take(config)) {
        Misuse(__func__, "not a configuration descriptor of this library, or freed already");
    }
    // The cast back is needed for the holder's destructor to run and release the interface,
    // setting and endpoint arrays.
    delete reinterpret_cast<ConfigHolder*>(config);
}

int libusb_open(libusb_device* device, libusb_device_handle** handle)
{
    auto lock = Lock();
    const int index = IndexOf(__func__, device);
    if (const auto queued = Record(__func__, Device(index))) {
        return *queued;
    }
    *handle = new libusb_device_handle();
    (*handle)->index = index;
    // Every successful open makes a separate handle, so one device can be open several times and
    // each handle is closed on its own.
    TheNewer().handles.Add(*handle);
    return 0;
}

void libusb_close(libusb_device_handle* handle)
{
    auto lock = Lock();
    // IndexOf must run before Take, as it accepts only handles that are still registered; a second
    // close thus ends in Misuse.
    Record(__func__, Device(IndexOf(__func__, handle)));
    TheNewer().handles.Take(handle);
    delete handle;
}

int libusb_reset_device(libusb_device_handle* handle)
{
    auto lock = Lock();
    // Answers the queued result if there is one, else 0 for success. The calls below that use
    // value_or work alike and keep no state: claiming an interface twice succeeds both times
    // unless the test queues a failure.
    return Record(__func__, Device(IndexOf(__func__, handle))).value_or(0);
}

int libusb_set_configuration(libusb_device_handle* handle, int configuration)
{
    auto lock = Lock();
    return Record(__func__, Join({Device(IndexOf(__func__, handle)), std::to_string(configuration)})).value_or(0);
}

int libusb_claim_interface(libusb_device_handle* handle, int interface_number)
{
    auto lock = Lock();
    return Record(__func__, Join({Device(IndexOf(__func__, handle)), std::to_string(interface_number)})).value_or(0);
}

int libusb_set_interface_alt_setting(libusb_device_handle* handle, int interface_number, int alternate_setting)
{
    auto lock = Lock();
    return Record(__func__, Join({Device(IndexOf(__func__, handle)), std::to_string(interface_number),
                                  std::to_string(alternate_setting)}))
        .value_or(0);
}

int libusb_release_interface(libusb_device_handle* handle, int interface_number)
{
    auto lock = Lock();
    return Record(__func__, Join({Device(IndexOf(__func__, handle)), std::to_string(interface_number)})).value_or(0);
}

#ifndef KELOFAKE_NO_DETACH
// Left out of the variant without it, so a lookup of this symbol by name finds nothing there.
int libusb_detach_kernel_driver(libusb_device_handle* handle, int interface_number)
{
    auto lock = Lock();
    return Record(__func__, Join({Device(IndexOf(__func__, handle)), std::to_string(interface_number)})).value_or(0);
}
#endif

int libusb_control_transfer(libusb_device_handle* handle, uint8_t request_type, uint8_t bRequest, uint16_t wValue,
                            uint16_t wIndex, unsigned char* data, uint16_t wLength, unsigned int timeout)
{
    auto lock = Lock();
    const int index = IndexOf(__func__, handle);
    // Bit 7 of the request type gives the direction: 0xA1 is a read, 0x21 a write.
    const bool in = (request_type & LIBUSB_ENDPOINT_IN) != 0;
    // For a read the buffer has not been filled yet, so its length is recorded instead of its
    // contents.
    const std::string payload = in ? std::to_string(wLength) : Bytes(data, wLength);
    const auto queued = Record(__func__, Join({Device(index), Hex(request_type), Hex(bRequest), Hex(wValue),
                                               std::to_string(wIndex), payload, std::to_string(timeout)}));
    // Called even when a result is queued, so that the transfer still enters the log. It receives
    // the lock because a waiting read must release it meanwhile; the device index was therefore
    // copied out beforehand.
    const TransferResult result = ControlTransfer(lock, queued, NEWER_CODES, index, request_type, bRequest, wValue,
                                                  wIndex, data, wLength, timeout);
    if (queued) {
        return *queued;
    }
    // One return value carries both outcomes: a negative error as it is, otherwise the byte count,
    // so 8 bytes moved without error answer 8.
    return result.error < 0 ? result.error : result.moved;
}

int libusb_interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                              int* transferred, unsigned int timeout)
{
    auto lock = Lock();
    const int index = IndexOf(__func__, handle);
    const bool in = (endpoint & LIBUSB_ENDPOINT_IN) != 0;
    const std::string payload = in ? std::to_string(length) : Bytes(data, length);
    *transferred = 0;
    const auto queued = Record(__func__, Join({Device(index), Hex(endpoint), payload, std::to_string(timeout)}));
    // Runs with the lock passed in, since waiting for a packet or a time-out happens unlocked. If
    // a result was queued, the return below leaves *transferred at the 0 set above.
    const TransferResult result = InterruptTransfer(lock, queued, NEWER_INTERRUPT_CODES, index, endpoint, data, length,
                                                    timeout);
    if (queued) {
        return *queued;
    }
    *transferred = result.moved;
    // The count and the error travel separately here, so the caller gets the number of bytes moved
    // even when the call answers an error.
    return result.error;
}

}  // extern "C"
