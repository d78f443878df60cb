#pragma once
#include <linux/hiddev.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hid/linux/hiddevio.h"

namespace veltranova {
namespace test {

// ---- device profiles ----
//
// A simulated USB HID device is described by data: a HiddevModel with its
// identity, its top-level applications, its collections, its reports (each
// with fields, each field with its usages, collections, limits, unit and
// current values) and its string table. Profiles are built as brace-
// initialised tables, for example
//
//   HiddevModel ups = HiddevModel::Ups();
//   ups.reports = {
//       {HID_REPORT_TYPE_FEATURE, 1, {
//           //  usages        application  physical    logical  logical  physical unit        exp values
//           {{0x00840030}, {0x00840004, 0x00840024, 0}, {0, 255}, {0, 255}, 0x00F0D121, 7, {230}},
//       }},
//   };
//
// so the HID UPS family reuses the simulator with a profile of its own.

// One collection of the report descriptor.
struct HiddevCollection {
    std::uint32_t usage = 0;
    std::uint32_t type = 1;  // 1 application, 0 physical, 2 logical
    std::uint32_t level = 0;
};

// The collections a field belongs to, by usage (0: none), as the kernel
// reports them in the field's information.
struct HiddevFieldCollections {
    std::uint32_t application = 0;
    std::uint32_t physical = 0;
    std::uint32_t logical = 0;
};

// A closed range of a field.
struct HiddevLimits {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
};

// One field of a report: one usage per usage index.
struct HiddevField {
    std::vector<std::uint32_t> usages;
    HiddevFieldCollections collections;
    HiddevLimits logical;
    HiddevLimits physical;
    std::uint32_t unit = 0;
    std::uint32_t unitExponent = 0;  // as the kernel hands it out
    // The device's values, by usage index; missing ones are 0.
    std::vector<std::int32_t> values;
    std::uint32_t flags = 0x002;  // HID_MAIN_ITEM_VARIABLE
};

// One report of the device.
struct HiddevReport {
    std::uint32_t type = HID_REPORT_TYPE_FEATURE;  // the kernel's: 1 input, 2 output, 3 feature
    std::uint32_t id = 0;
    std::vector<HiddevField> fields;
};

// What a simulated hiddev node answers.
struct HiddevModel {
    std::vector<std::uint32_t> applications;  // application usages, by index
    std::uint32_t bustype = 3;                // BUS_USB
    std::uint32_t busnum = 1;
    std::uint32_t devnum = 2;
    std::uint32_t ifnum = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t version = 0;
    std::vector<HiddevCollection> collections;  // by index
    std::string name;                           // the device name string
    // Reports in descriptor order; the kernel walks each type in this order.
    std::vector<HiddevReport> reports;
    // USB string descriptors by index; other indexes are refused.
    std::map<int, std::string> strings;
    // Whether the kernel holds the device's values from the start, as after
    // an initial report fetch; otherwise its copies read 0 until a report is
    // fetched.
    bool reportsFetched = false;
    // Whether the device's interrupt input reaches the host; when false,
    // Interrupt still changes the values, but neither it nor QueueEvent
    // delivers records, as on the kernel releases where the operator uses no
    // interrupt input.
    bool interruptInput = true;
    // Requests, by request number (_IOC_NR), that fail with EIO.
    std::set<unsigned> failing;

    // Makes the request fail.
    HiddevModel& Fail(unsigned long request);

    // The maker's HID UPS: one UPS application, the maker's vendor id,
    // product 0x0501, an application and a physical collection; no reports.
    static HiddevModel Ups();
};

// ---- records of what the driver did ----

// One request made on a node.
struct HiddevRequest {
    unsigned long request = 0;
    std::uint32_t reportType = 0;  // for report, field and usage requests
    std::uint32_t reportId = 0;
    std::uint32_t usage = 0;       // for usage requests: the usage code
    std::int32_t value = 0;        // for usage requests: the value read or set
    bool failed = false;
    std::chrono::steady_clock::time_point answered;  // when the answer was given
};

// One report sent to the device (HIDIOCSREPORT): every usage of the report
// with the value sent, in field and usage order.
struct HiddevWrite {
    std::uint32_t reportType = 0;
    std::uint32_t reportId = 0;
    std::vector<std::pair<std::uint32_t, std::int32_t>> values;

    // The value sent for the usage; INT32_MIN when the report has no such
    // usage.
    std::int32_t Value(std::uint32_t usage) const;
};

// A stand-in for the hiddev system calls: nodes are paths mapped to models,
// descriptors are numbers far above the ones the kernel hands out, and every
// request is answered from the model the way the kernel answers it (the
// kernel's copy of each report is fetched from and sent to the device by
// HIDIOCGREPORT and HIDIOCSREPORT). Every request is recorded, failures can
// be injected, the device can disappear, and interrupt input reaches each
// open descriptor through a pipe as hiddev_event or hiddev_usage_ref records
// (as the descriptor's HIDIOCSFLAG chose). Making one installs it as
// hid::linux::HiddevIo::Current(); destroying it puts back the one it
// replaced. Safe to call from several threads.
class HiddevSim : public hid::linux::HiddevIo {
public:
    static constexpr int FIRST_DESCRIPTOR = 1 << 20;

    HiddevSim();
    ~HiddevSim() override;
    HiddevSim(const HiddevSim&) = delete;
    HiddevSim& operator=(const HiddevSim&) = delete;

    // A node at path (for example the full path of a plain file named
    // hiddev0 in a scanned folder) that answers as the model says; replaces
    // the node there before, with its records.
    void Attach(const std::string& path, HiddevModel model);

    // ---- the device ----
    // The device disappears: every request fails with ENODEV, and waits on
    // its descriptors see a hang-up.
    void Remove(const std::string& path);
    // After skip further requests of this number succeed, the next count
    // fail with EIO (by _IOC_NR, like HiddevModel::Fail).
    void FailNext(const std::string& path, unsigned long request, int count = 1, int skip = 0);
    // The device now holds the value for the usage in its report of the
    // kernel type (the kernel learns it at the next fetch of the report).
    // False when the device has no such usage.
    bool SetDeviceValue(const std::string& path, std::uint32_t reportType, std::uint32_t usage, std::int32_t value);
    // The device's value of the usage; INT32_MIN when it has none.
    std::int32_t DeviceValue(const std::string& path, std::uint32_t reportType, std::uint32_t usage) const;
    // The same for the usage in the report of the kernel type and id, for
    // devices that have a usage in several reports of a type.
    bool SetReportValue(const std::string& path, std::uint32_t reportType, std::uint32_t reportId,
                        std::uint32_t usage, std::int32_t value);
    std::int32_t ReportValue(const std::string& path, std::uint32_t reportType, std::uint32_t reportId,
                             std::uint32_t usage) const;
    // The device sends its input report id with the changed values: the
    // device and the kernel hold them, and every open descriptor receives
    // one record per changed usage. False when a usage is not in the report.
    bool Interrupt(const std::string& path, std::uint32_t reportId,
                   const std::vector<std::pair<std::uint32_t, std::int32_t>>& changes);
    // Delivers one record naming any usage and report id, whatever the
    // device holds.
    void QueueEvent(const std::string& path, std::uint32_t usage, std::int32_t value, std::uint32_t reportId = 0);

    // ---- records ----
    std::vector<HiddevRequest> Requests(const std::string& path) const;
    // Requests of the number (all of them, or those naming the report type
    // and id).
    int Count(const std::string& path, unsigned long request) const;
    int Count(const std::string& path, unsigned long request, std::uint32_t reportType, std::uint32_t reportId) const;
    std::vector<HiddevWrite> Writes(const std::string& path) const;
    // Forgets the requests and writes recorded so far.
    void ClearLog(const std::string& path);
    // Threads waiting in WaitInput on a descriptor of the node now.
    int Waiting(const std::string& path) const;
    // Reads of interrupt input that handed out records so far.
    int Reads(const std::string& path) const;

    int OpenDescriptors() const;  // descriptors open now
    int Opens() const;            // successful opens so far
    int Closes() const;           // successful closes so far
    int LastOpenFlags() const;    // flags of the last open, -1 before one

    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    // Reads whole records of the descriptor's format; EAGAIN when none is
    // waiting, ENODEV when the device is gone, EINVAL when size holds no
    // whole record.
    ssize_t Read(int fd, void* buffer, std::size_t size) override;
    int WaitReadable(int fd, int timeoutMs) override;
    int WaitInput(int fd, int wakeFd, int timeoutMs) override;

private:
    // The values of one report, by field and usage index.
    using ReportValues = std::vector<std::vector<std::int32_t>>;
    struct FailurePlan {
        int skip = 0;
        int count = 0;
    };
    struct Node {
        HiddevModel model;
        std::vector<ReportValues> device;  // by report index
        std::vector<ReportValues> kernel;  // the kernel's copies
        std::map<unsigned, FailurePlan> plans;
        bool gone = false;
        std::vector<HiddevRequest> requests;
        std::vector<HiddevWrite> writes;
        int reads = 0;
    };
    // An open descriptor. Its interrupt-input pipe is made when input is
    // first waited for or delivered, so descriptors that never see any use
    // no descriptor of the process.
    struct Descriptor {
        std::string path;
        int readEnd = -1;
        int writeEnd = -1;  // -1 once the device is gone or the descriptor closed
        int flags = 0;      // HIDIOCSFLAG
        int waiters = 0;    // threads in WaitInput on it
    };

    // Answers a request on an open node; sets errno and answers -1 on failure.
    int Answer(Node& node, Descriptor& descriptor, unsigned long request, void* arg);
    // The index of the report of the kernel type and id, following the
    // HID_REPORT_ID_FIRST and HID_REPORT_ID_NEXT flags; -1 when none.
    static int Lookup(const HiddevModel& model, std::uint32_t type, std::uint32_t id);
    // Writes the record, in each descriptor's format, to every open
    // descriptor of the node.
    void Deliver(const std::string& path, const hiddev_usage_ref& record);
    // Makes the descriptor's pipe when it has none; false when that fails.
    bool MakePipe(Descriptor& descriptor);
    Node* Find(const std::string& path);
    const Node* Find(const std::string& path) const;

    hid::linux::HiddevIo* m_previous;
    mutable std::mutex m_mutex;
    std::map<std::string, Node> m_nodes;      // by path
    std::map<int, Descriptor> m_open;     // by descriptor
    // Descriptors closed while a thread waited on them: the read end is
    // closed when the last one returns, so it is not reused meanwhile.
    std::map<int, Descriptor> m_closing;
    int m_nextDescriptor = FIRST_DESCRIPTOR;
    int m_opens = 0;
    int m_closes = 0;
    int m_lastFlags = -1;
};

}  // namespace test
}  // namespace veltranova
