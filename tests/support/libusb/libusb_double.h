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
 * Transfer script (control and interrupt transfers of both APIs):
 * - Every transfer is also logged as a kelofake_transfer: its kind, setup
 *   fields or endpoint, the buffer length, the time-out, what the call
 *   answered, the bytes it moved, the bytes sent (OUT: the whole buffer the
 *   driver passed, padding included) or delivered (IN) and when it started.
 * - A control read that is a HID GET_REPORT (bmRequestType class, bRequest
 *   0x01) is answered by the next reply queued for its report id (the low
 *   byte of wValue; kelofake_usb_queue_report), else by the report's standing
 *   reply (kelofake_usb_set_report), else by the endpoint 0 input.
 * - An interrupt read takes the next packet queued for its endpoint; a packet
 *   longer than the buffer fills the buffer and the call answers overflow
 *   (-8 in libusb-1.0, -75 in libusb-0.1).
 * - kelofake_usb_queue_outcome scripts the next transfer of a kind whose key
 *   matches (report id for control transfers, endpoint address for interrupt
 *   transfers, KELOFAKE_ANY_KEY for any): a negative result makes the call
 *   fail with that code and move nothing (time-out -7 / -110, pipe -9 / -32,
 *   overflow -8 / -75, try again -11, or any other code); a result of 0 or
 *   more makes an OUT transfer report that many bytes moved (at most its
 *   length) and lets an IN transfer run as unscripted. KELOFAKE_PASS lets a
 *   transfer of any kind run as unscripted.
 * - A read that finds nothing times out at once, or after its time-out when
 *   kelofake_usb_wait_timeouts(1) was called (the store is not locked while
 *   the call waits).
 * - An interrupt IN transfer that finds a packet waits the packet gap first
 *   (kelofake_usb_packet_gap, 0 at first; unlocked), as a bridge that passes
 *   on a slow line does.
 * A result queued by function name (kelofake_usb_queue_result) still comes
 * first; such a transfer is logged with that result and 0 bytes moved.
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

/* Kinds of transfer, in the transfer log and in scripted outcomes. */
#define KELOFAKE_CONTROL_OUT 0
#define KELOFAKE_CONTROL_IN 1
#define KELOFAKE_INTERRUPT_OUT 2
#define KELOFAKE_INTERRUPT_IN 3
/* Keys and results of kelofake_usb_queue_outcome. */
#define KELOFAKE_ANY_KEY (-1)
#define KELOFAKE_PASS 0x7fffffff
/* Bytes of a transfer kept in its log entry. */
#define KELOFAKE_MAX_TRANSFER_DATA 256

struct kelofake_transfer {
    int device;         /* index of the device */
    int kind;           /* KELOFAKE_CONTROL_OUT ... KELOFAKE_INTERRUPT_IN */
    int request_type;   /* control: bmRequestType; interrupt: -1 */
    int request;        /* control: bRequest; interrupt: -1 */
    int value;          /* control: wValue; interrupt: -1 */
    int index;          /* control: wIndex; interrupt: -1 */
    int endpoint;       /* interrupt: endpoint address; control: 0 */
    int length;         /* wLength or the buffer length */
    unsigned timeout;   /* milliseconds */
    int result;         /* what the call answered */
    int moved;          /* bytes sent or delivered */
    int data_length;    /* bytes in data */
    unsigned char data[KELOFAKE_MAX_TRANSFER_DATA];
    long long when_us;  /* start, in microseconds of the monotonic clock */
};

/* Forgets every device, record, queued result and queued input, the
 * transfer log, scripted outcomes and reports, and stops waiting time-outs. */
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
/* Scripts the next transfer of a kind whose key matches (see above). */
void kelofake_usb_queue_outcome(int kind, int key, int result);
/* Queues the reply of one GET_REPORT of a report of a device. */
void kelofake_usb_queue_report(int device, int report_id, const unsigned char* data, int length);
/* The reply of every GET_REPORT of the report that finds none queued;
 * a length below 1 removes it. */
void kelofake_usb_set_report(int device, int report_id, const unsigned char* data, int length);
/* 1: a read that finds nothing waits its time-out; 0: it times out at once. */
void kelofake_usb_wait_timeouts(int on);
/* Milliseconds every interrupt IN packet takes to come (0: at once). */
void kelofake_usb_packet_gap(int ms);
size_t kelofake_usb_transfer_count(void);
/* Copies log entry number index; 0 when there is none. */
int kelofake_usb_transfer(size_t index, struct kelofake_transfer* transfer);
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

// One entry of the transfer log.
struct Transfer {
    int device = 0;
    int kind = 0;
    int requestType = -1;
    int request = -1;
    int value = -1;
    int index = -1;
    int endpoint = 0;
    int length = 0;
    unsigned timeout = 0;
    int result = 0;
    int moved = 0;
    std::vector<unsigned char> data;  // sent (the whole buffer) or delivered
    long long whenUs = 0;
};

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
                           Lookup(library, "kelofake_usb_count", result.m_count) &&
                           Lookup(library, "kelofake_usb_queue_outcome", result.m_queueOutcome) &&
                           Lookup(library, "kelofake_usb_queue_report", result.m_queueReport) &&
                           Lookup(library, "kelofake_usb_set_report", result.m_setReport) &&
                           Lookup(library, "kelofake_usb_wait_timeouts", result.m_waitTimeouts) &&
                           Lookup(library, "kelofake_usb_packet_gap", result.m_packetGap) &&
                           Lookup(library, "kelofake_usb_transfer_count", result.m_transferCount) &&
                           Lookup(library, "kelofake_usb_transfer", result.m_transfer);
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

    // The transfer script.
    void QueueOutcome(int kind, int key, int result) const { m_queueOutcome(kind, key, result); }
    void QueueReport(int device, int reportId, const std::vector<unsigned char>& data) const
    {
        m_queueReport(device, reportId, data.data(), static_cast<int>(data.size()));
    }
    void SetReport(int device, int reportId, const std::vector<unsigned char>& data) const
    {
        m_setReport(device, reportId, data.data(), static_cast<int>(data.size()));
    }
    void WaitTimeouts(bool on) const { m_waitTimeouts(on ? 1 : 0); }
    void PacketGap(int ms) const { m_packetGap(ms); }
    std::vector<Transfer> Transfers() const
    {
        std::vector<Transfer> transfers;
        const size_t count = m_transferCount();
        for (size_t i = 0; i < count; ++i) {
            kelofake_transfer entry{};
            if (m_transfer(i, &entry) == 0) {
                break;
            }
            Transfer& transfer = transfers.emplace_back();
            transfer.device = entry.device;
            transfer.kind = entry.kind;
            transfer.requestType = entry.request_type;
            transfer.request = entry.request;
            transfer.value = entry.value;
            transfer.index = entry.index;
            transfer.endpoint = entry.endpoint;
            transfer.length = entry.length;
            transfer.timeout = entry.timeout;
            transfer.result = entry.result;
            transfer.moved = entry.moved;
            transfer.data.assign(entry.data, entry.data + entry.data_length);
            transfer.whenUs = entry.when_us;
        }
        return transfers;
    }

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
    decltype(&kelofake_usb_queue_outcome) m_queueOutcome = nullptr;
    decltype(&kelofake_usb_queue_report) m_queueReport = nullptr;
    decltype(&kelofake_usb_set_report) m_setReport = nullptr;
    decltype(&kelofake_usb_wait_timeouts) m_waitTimeouts = nullptr;
    decltype(&kelofake_usb_packet_gap) m_packetGap = nullptr;
    decltype(&kelofake_usb_transfer_count) m_transferCount = nullptr;
    decltype(&kelofake_usb_transfer) m_transfer = nullptr;
};

}  // namespace test
}  // namespace veltranova
#endif
