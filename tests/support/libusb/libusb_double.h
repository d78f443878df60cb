#pragma once
/*
 * The libusb test double: shared objects with the real sonames
 * (libusb-1.0.so.0, libusb-0.1.so.4) that a test puts first on
 * LD_LIBRARY_PATH, so the driver's run-time loading finds them instead of the
 * machine's libraries. Each keeps an in-memory list of USB devices that the
 * test configures, and records every call of the libusb API in order.
 *
 * The test reaches a loaded double through the control functions below (all
 * prefixed kelofake_usb_): LibusbDouble::Find looks them up with dlsym in the
 * library the driver has already loaded (RTLD_NOLOAD).
 *
 * Call records read "name(arguments)", the arguments written as in the C
 * call: a device or device handle as d<index> (the index returned by
 * kelofake_usb_add_device), a context as "default" (null) or "own", numbers
 * in decimal except endpoint addresses and request types in hexadecimal
 * (0x81), data sent as [01 02] and a buffer to fill by its length.
 *
 * Results: every call first takes the next value queued for its function name
 * (kelofake_usb_queue_result) and returns it without doing anything else
 * (a transfer then reports 0 bytes moved). Without a queued value the call
 * succeeds, except that a read finds the data queued for its endpoint
 * (kelofake_usb_queue_input; endpoint 0 holds the replies of control reads)
 * and otherwise times out at once: -7 in libusb-1.0, -110 in libusb-0.1.
 *
 * Misuse (freeing a list or descriptor twice, a handle after close) aborts the
 * process with a message. Lists, descriptors, handles and contexts that the
 * driver never gives back stay visible to the leak checker.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KELOFAKE_MAX_ENDPOINTS 4
#define KELOFAKE_MAX_ALTSETTINGS 4
#define KELOFAKE_MAX_INTERFACES 4
#define KELOFAKE_MAX_CONFIGS 4

struct kelofake_endpoint {
    uint8_t address;     /* bEndpointAddress, bit 7 set for IN */
    uint8_t attributes;  /* bmAttributes: 2 bulk, 3 interrupt */
    uint16_t max_packet; /* wMaxPacketSize */
};

struct kelofake_altsetting {
    int endpoint_count;
    struct kelofake_endpoint endpoints[KELOFAKE_MAX_ENDPOINTS];
};

struct kelofake_interface {
    int altsetting_count;
    struct kelofake_altsetting altsettings[KELOFAKE_MAX_ALTSETTINGS];
};

struct kelofake_config {
    int unreadable; /* libusb_get_config_descriptor fails for it */
    int interface_count;
    struct kelofake_interface interfaces[KELOFAKE_MAX_INTERFACES];
};

struct kelofake_device {
    uint16_t vendor;  /* idVendor */
    uint16_t product; /* idProduct */
    uint16_t release; /* bcdDevice */
    uint8_t bus;      /* bus number; libusb-0.1 names the bus "%03u" */
    uint8_t port;     /* port number (libusb-1.0 only) */
    uint8_t address;  /* device address, devnum in libusb-0.1 */
    int descriptor_unreadable; /* libusb_get_device_descriptor fails */
    int config_count;
    struct kelofake_config configs[KELOFAKE_MAX_CONFIGS];
};

/* Forgets every device, record, queued result and queued input. */
void kelofake_usb_reset(void);
/* Appends a device to the library's list; answers its index. libusb-0.1
 * groups the devices by bus, buses in the order they first appear. */
int kelofake_usb_add_device(const struct kelofake_device* device);
/* The library's object of a device: libusb_device* or struct usb_device*. */
void* kelofake_usb_device_object(int index);
/* Queues the result of the next call of a function (by name). */
void kelofake_usb_queue_result(const char* function, int result);
/* Queues data for one read of an endpoint of a device (0: control reads). */
void kelofake_usb_queue_input(int device, int endpoint, const unsigned char* data, int length);
size_t kelofake_usb_call_count(void);
/* The record of call number index; valid until the next call of the double. */
const char* kelofake_usb_call(size_t index);
/* How many calls of the function were recorded. */
int kelofake_usb_count(const char* function);

#ifdef __cplusplus
}  /* extern "C" */

#include <dlfcn.h>

#include <string>
#include <vector>

namespace veltranova {
namespace test {

// The control functions of one loaded double, looked up by soname.
class LibusbDouble {
public:
    // The double loaded in this process under the soname; !Loaded() when the
    // library is not loaded or is not the double.
    static LibusbDouble Find(const char* soname)
    {
        LibusbDouble result;
        void* library = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) {
            return result;
        }
        const bool found = Lookup(library, "kelofake_usb_reset", result.m_reset) &&
                           Lookup(library, "kelofake_usb_add_device", result.m_addDevice) &&
                           Lookup(library, "kelofake_usb_device_object", result.m_deviceObject) &&
                           Lookup(library, "kelofake_usb_queue_result", result.m_queueResult) &&
                           Lookup(library, "kelofake_usb_queue_input", result.m_queueInput) &&
                           Lookup(library, "kelofake_usb_call_count", result.m_callCount) &&
                           Lookup(library, "kelofake_usb_call", result.m_call) &&
                           Lookup(library, "kelofake_usb_count", result.m_count);
        // The driver's own handle keeps the library loaded.
        dlclose(library);
        if (!found) {
            result = LibusbDouble();
        }
        return result;
    }

    bool Loaded() const { return m_reset != nullptr; }
    void Reset() const { m_reset(); }
    int AddDevice(const kelofake_device& device) const { return m_addDevice(&device); }
    void* DeviceObject(int index) const { return m_deviceObject(index); }
    void QueueResult(const std::string& function, int result) const { m_queueResult(function.c_str(), result); }
    void QueueInput(int device, int endpoint, const std::vector<unsigned char>& data) const
    {
        m_queueInput(device, endpoint, data.data(), static_cast<int>(data.size()));
    }
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> calls;
        const size_t count = m_callCount();
        for (size_t i = 0; i < count; ++i) {
            calls.emplace_back(m_call(i));
        }
        return calls;
    }
    int Count(const std::string& function) const { return m_count(function.c_str()); }

private:
    template <typename Function>
    static bool Lookup(void* library, const char* name, Function*& entry)
    {
        entry = reinterpret_cast<Function*>(dlsym(library, name));
        return entry != nullptr;
    }

    decltype(&kelofake_usb_reset) m_reset = nullptr;
    decltype(&kelofake_usb_add_device) m_addDevice = nullptr;
    decltype(&kelofake_usb_device_object) m_deviceObject = nullptr;
    decltype(&kelofake_usb_queue_result) m_queueResult = nullptr;
    decltype(&kelofake_usb_queue_input) m_queueInput = nullptr;
    decltype(&kelofake_usb_call_count) m_callCount = nullptr;
    decltype(&kelofake_usb_call) m_call = nullptr;
    decltype(&kelofake_usb_count) m_count = nullptr;
};

}  // namespace test
}  // namespace veltranova
#endif
