/*
 * Simulates hiddev devices for tests: while a HiddevSim lives it is the installed HiddevIo and
 * answers open, ioctl, read and wait calls from models attached by path. Each node holds its
 * values twice, in device for the hardware and in kernel for what the host sees, and the report
 * requests copy between the two. Input travels as records through a real pipe per descriptor, made
 * on first need, so that waiting can be a real poll. One mutex guards nodes, descriptors and
 * counters; it is released while a thread polls.
 */
#include "support/hiddevsim.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace veltranova {
namespace test {

// The simulator answers the requests and writes the records of the
// published hiddev interface; the numbers and layouts are the same in 32-
// and 64-bit builds.
static_assert(HIDIOCGVERSION == 0x80044801u, "HIDIOCGVERSION");
static_assert(HIDIOCAPPLICATION == 0x4802u, "HIDIOCAPPLICATION");
static_assert(HIDIOCGDEVINFO == 0x801C4803u, "HIDIOCGDEVINFO");
static_assert(HIDIOCGSTRING == 0x81044804u, "HIDIOCGSTRING");
static_assert(HIDIOCINITREPORT == 0x4805u, "HIDIOCINITREPORT");
// This request carries its buffer size in the number: 256 is 0x100, the 100 in 0x81004806. It
// differs with each size, so Answer cannot match it with a case label.
static_assert(HIDIOCGNAME(256) == 0x81004806u, "HIDIOCGNAME");
static_assert(HIDIOCGREPORT == 0x400C4807u, "HIDIOCGREPORT");
static_assert(HIDIOCSREPORT == 0x400C4808u, "HIDIOCSREPORT");
static_assert(HIDIOCGREPORTINFO == 0xC00C4809u, "HIDIOCGREPORTINFO");
static_assert(HIDIOCGFIELDINFO == 0xC038480Au, "HIDIOCGFIELDINFO");
static_assert(HIDIOCGUSAGE == 0xC018480Bu, "HIDIOCGUSAGE");
static_assert(HIDIOCSUSAGE == 0x4018480Cu, "HIDIOCSUSAGE");
static_assert(HIDIOCGUCODE == 0xC018480Du, "HIDIOCGUCODE");
static_assert(HIDIOCGFLAG == 0x8004480Eu, "HIDIOCGFLAG");
static_assert(HIDIOCSFLAG == 0x4004480Fu, "HIDIOCSFLAG");
static_assert(HIDIOCGCOLLECTIONINFO == 0xC0104811u, "HIDIOCGCOLLECTIONINFO");
// Records pass through the pipe as raw bytes and Read works in multiples of their size, so the
// sizes of hiddev_event and hiddev_usage_ref are part of the protocol.
static_assert(sizeof(hiddev_event) == 8, "hiddev_event");
static_assert(sizeof(hiddev_devinfo) == 28, "hiddev_devinfo");
static_assert(sizeof(hiddev_collection_info) == 16, "hiddev_collection_info");
static_assert(sizeof(hiddev_string_descriptor) == 260, "hiddev_string_descriptor");
static_assert(sizeof(hiddev_report_info) == 12, "hiddev_report_info");
static_assert(sizeof(hiddev_field_info) == 56, "hiddev_field_info");
static_assert(sizeof(hiddev_usage_ref) == 24, "hiddev_usage_ref");

namespace {

// Returned when a path, report or usage is not found. A test that uses this number as a real value
// cannot tell the two apart.
constexpr std::int32_t NO_VALUE = INT32_MIN;

// The value of every usage of every report, as the model's fields give them.
std::vector<std::vector<std::vector<std::int32_t>>> DeviceValues(const HiddevModel& model)
{
    // Indexed by report, field and usage in the order of the model, so an index from Lookup or
    // Place fits both the model and the values.
    std::vector<std::vector<std::vector<std::int32_t>>> values;
    for (const HiddevReport& report : model.reports) {
        std::vector<std::vector<std::int32_t>> fields;
        for (const HiddevField& field : report.fields) {
            // Missing values are 0 and surplus ones are dropped: three usages with the values 5
            // and 7 give 5, 7, 0.
            std::vector<std::int32_t> usages(field.usages.size(), 0);
            std::copy_n(field.values.begin(), std::min(field.values.size(), usages.size()), usages.begin());
            fields.push_back(usages);
        }
        values.push_back(fields);
    }
    return values;
}

// Where a usage lies in a report: field and usage index, or -1s.
std::pair<int, int> Place(const HiddevReport& report, std::uint32_t usage)
{
    // The first match in field order wins; a usage that occurs twice in a report is reached only
    // at its first place.
    for (std::size_t f = 0; f < report.fields.size(); ++f) {
        const auto& usages = report.fields[f].usages;
        const auto found = std::find(usages.begin(), usages.end(), usage);
        if (found != usages.end()) {
            return {static_cast<int>(f), static_cast<int>(found - usages.begin())};
        }
    }
    return {-1, -1};
}

void WriteAll(int fd, const void* bytes, std::size_t size)
{
    // -1 means that the device is gone, and the record is dropped. It is dropped too when the pipe
    // is full: the write end does not block, as blocking here would keep the mutex held.
    if (fd != -1) {
        // Records are far smaller than PIPE_BUF: each write is whole.
        const ssize_t written = ::write(fd, bytes, size);
        static_cast<void>(written);
    }
}

}  // namespace

HiddevModel& HiddevModel::Fail(unsigned long request)
{
    // Only the number part of the request is kept, so failing HIDIOCGNAME of one size fails it for
    // every size.
    failing.insert(_IOC_NR(request));
    return *this;
}

// Returned by value: a test can change its copy before handing it to Attach.
HiddevModel HiddevModel::Ups()
{
    HiddevModel model;
    model.applications = {0x00840004};
    model.vendor = KELO_USB_VENDOR_ID;
    model.product = 0x0501;
    model.version = 0x0100;
    model.collections = {{0x00840004, 1, 0}, {0x00840024, 0, 1}};
    model.name = "Kelo HID UPS";
    return model;
}

// The first entry with the usage wins, in the order of the report's fields.
std::int32_t HiddevWrite::Value(std::uint32_t usage) const
{
    for (const auto& entry : values) {
        if (entry.first == usage) {
            return entry.second;
        }
    }
    return NO_VALUE;
}

// Keeps what was installed before, for the destructor to put back. Nested simulators must
// therefore end in the reverse order of their creation.
HiddevSim::HiddevSim() : m_previous(hid::linux::HiddevIo::Install(this)) {}

HiddevSim::~HiddevSim()
{
    // Put back first, so that new calls go elsewhere before the pipes are closed. No lock is
    // taken: no thread may still be inside a call of this simulator.
    hid::linux::HiddevIo::Install(m_previous);
    for (auto* descriptors : {&m_open, &m_closing}) {
        for (auto& entry : *descriptors) {
            for (int end : {entry.second.readEnd, entry.second.writeEnd}) {
                if (end != -1) {
                    ::close(end);
                }
            }
        }
    }
}

// The caller holds the mutex. A second call for the same descriptor changes nothing and returns
// true.
bool HiddevSim::MakePipe(Descriptor& descriptor)
{
    if (descriptor.readEnd != -1) {
        return true;
    }
    int ends[2];
    // Without O_NONBLOCK an empty pipe would block Read with the mutex held. Without O_CLOEXEC a
    // program started by the test could keep a write end open, and the hang-up would not be seen.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    descriptor.readEnd = ends[0];
    descriptor.writeEnd = ends[1];
    // A descriptor may get its pipe only after Remove. Closing the write end at once makes its
    // first wait report the hang-up like the others.
    if (m_nodes.at(descriptor.path).gone) {
        ::close(descriptor.writeEnd);
        descriptor.writeEnd = -1;
    }
    return true;
}

// Takes no lock: callers hold m_mutex already, and locking a std::mutex twice on one thread is not
// allowed.
HiddevSim::Node* HiddevSim::Find(const std::string& path)
{
    const auto found = m_nodes.find(path);
    return found != m_nodes.end() ? &found->second : nullptr;
}

const HiddevSim::Node* HiddevSim::Find(const std::string& path) const
{
    const auto found = m_nodes.find(path);
    return found != m_nodes.end() ? &found->second : nullptr;
}

void HiddevSim::Attach(const std::string& path, HiddevModel model)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Node node;
    node.device = DeviceValues(model);
    node.kernel = node.device;
    // Until the host fetches a report with HIDIOCGREPORT or HIDIOCINITREPORT it reads zeros, while
    // the device copy already holds the model's values.
    if (!model.reportsFetched) {
        for (auto& report : node.kernel) {
            for (auto& field : report) {
                std::fill(field.begin(), field.end(), 0);
            }
        }
    }
    // Moved only now, as the values above are built from the model.
    node.model = std::move(model);
    // Replaces the whole node, with its log, failure plans and gone mark, so attaching again
    // brings a removed device back. Descriptors find their node by path and then refer to the new
    // one, but a pipe already hung up stays hung up.
    m_nodes[path] = std::move(node);
}

void HiddevSim::Remove(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Node* node = Find(path);
    if (node == nullptr) {
        return;
    }
    // The node is marked and not erased: its log stays readable, and open descriptors still look
    // it up with at(), which would throw if it were missing.
    node->gone = true;
    // Closing the write end wakes a thread in poll with a hang-up. Records already in the pipe can
    // still be read.
    for (auto& entry : m_open) {
        Descriptor& descriptor = entry.second;
        if (descriptor.path == path && descriptor.writeEnd != -1) {
            ::close(descriptor.writeEnd);
            descriptor.writeEnd = -1;
        }
    }
}

void HiddevSim::FailNext(const std::string& path, unsigned long request, int count, int skip)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Node* node = Find(path)) {
        // With count 2 and skip 1 the first request is answered, the second and third fail with
        // EIO and the fourth is answered again. A new plan replaces an earlier one for the same
        // request; an unknown path is ignored.
        node->plans[_IOC_NR(request)] = FailurePlan{skip, count};
    }
}

// Changes the device copy alone and delivers no record, so the host sees the value only after it
// fetches the report. Interrupt is the way to change a value and announce it.
bool HiddevSim::SetDeviceValue(const std::string& path, std::uint32_t reportType, std::uint32_t usage,
                               std::int32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Node* node = Find(path);
    if (node == nullptr) {
        return false;
    }
    // Takes the first report of the type that has the usage. When several have it, SetReportValue
    // picks one by its id.
    for (std::size_t r = 0; r < node->model.reports.size(); ++r) {
        if (node->model.reports[r].type != reportType) {
            continue;
        }
        const auto place = Place(node->model.reports[r], usage);
        if (place.first >= 0) {
            node->device[r][static_cast<std::size_t>(place.first)][static_cast<std::size_t>(place.second)] = value;
            return true;
        }
    }
    return false;
}

// Reads the device copy: a value the host set with HIDIOCSUSAGE shows up here only after
// HIDIOCSREPORT has sent it.
std::int32_t HiddevSim::DeviceValue(const std::string& path, std::uint32_t reportType, std::uint32_t usage) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* node = Find(path);
    if (node == nullptr) {
        return NO_VALUE;
    }
    for (std::size_t r = 0; r < node->model.reports.size(); ++r) {
        if (node->model.reports[r].type != reportType) {
            continue;
        }
        const auto place = Place(node->model.reports[r], usage);
        if (place.first >= 0) {
            return node->device[r][static_cast<std::size_t>(place.first)][static_cast<std::size_t>(place.second)];
        }
    }
    return NO_VALUE;
}

bool HiddevSim::SetReportValue(const std::string& path, std::uint32_t reportType, std::uint32_t reportId,
                               std::uint32_t usage, std::int32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Node* node = Find(path);
    // Lookup also understands the FIRST and NEXT flags in reportId. A null node must be caught
    // before its model is used.
    const int index = node != nullptr ? Lookup(node->model, reportType, reportId) : -1;
    if (index < 0) {
        return false;
    }
    const std::size_t r = static_cast<std::size_t>(index);
    const auto place = Place(node->model.reports[r], usage);
    if (place.first < 0) {
        return false;
    }
    node->device[r][static_cast<std::size_t>(place.first)][static_cast<std::size_t>(place.second)] = value;
    return true;
}

std::int32_t HiddevSim::ReportValue(const std::string& path, std::uint32_t reportType, std::uint32_t reportId,
                                    std::uint32_t usage) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* node = Find(path);
    const int index = node != nullptr ? Lookup(node->model, reportType, reportId) : -1;
    if (index < 0) {
        return NO_VALUE;
    }
    const std::size_t r = static_cast<std::size_t>(index);
    const auto place = Place(node->model.reports[r], usage);
    if (place.first < 0) {
        return NO_VALUE;
    }
    return node->device[r][static_cast<std::size_t>(place.first)][static_cast<std::size_t>(place.second)];
}

// Changes are applied one by one. When a usage is not in the report the result is false, but the
// changes before it stay applied and delivered. True does not mean that any descriptor was open to
// receive them.
bool HiddevSim::Interrupt(const std::string& path, std::uint32_t reportId,
                          const std::vector<std::pair<std::uint32_t, std::int32_t>>& changes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Node* node = Find(path);
    if (node == nullptr) {
        return false;
    }
    const int index = Lookup(node->model, HID_REPORT_TYPE_INPUT, reportId);
    if (index < 0) {
        return false;
    }
    const std::size_t r = static_cast<std::size_t>(index);
    for (const auto& change : changes) {
        const auto place = Place(node->model.reports[r], change.first);
        if (place.first < 0) {
            return false;
        }
        const std::size_t f = static_cast<std::size_t>(place.first);
        const std::size_t u = static_cast<std::size_t>(place.second);
        // Both copies change, so a HIDIOCGUSAGE after the event gives the new value without a
        // fetch.
        node->device[r][f][u] = change.second;
        node->kernel[r][f][u] = change.second;
        hiddev_usage_ref record{};
        record.report_type = HID_REPORT_TYPE_INPUT;
        record.report_id = reportId;
        record.field_index = static_cast<std::uint32_t>(f);
        record.usage_index = static_cast<std::uint32_t>(u);
        record.usage_code = change.first;
        record.value = change.second;
        Deliver(path, record);
    }
    return true;
}

// Sends a record and nothing else: neither copy of the values changes, and the report and usage
// need not exist in the model.
void HiddevSim::QueueEvent(const std::string& path, std::uint32_t usage, std::int32_t value, std::uint32_t reportId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    hiddev_usage_ref record{};
    record.report_type = HID_REPORT_TYPE_INPUT;
    record.report_id = reportId;
    record.field_index = HID_FIELD_INDEX_NONE;
    record.usage_code = usage;
    record.value = value;
    Deliver(path, record);
}

// The caller holds the mutex. Each open descriptor of the path gets its own copy of the record, so
// one reader does not take it from another.
void HiddevSim::Deliver(const std::string& path, const hiddev_usage_ref& record)
{
    const Node* node = Find(path);
    // A model without interrupt input drops the record here; Interrupt has by then already changed
    // the values.
    if (node == nullptr || !node->model.interruptInput) {
        return;
    }
    for (auto& entry : m_open) {
        Descriptor& descriptor = entry.second;
        // The pipe is made here if need be, so a record that arrives before the first wait or read
        // is kept for it.
        if (descriptor.path != path || !MakePipe(descriptor)) {
            continue;
        }
        // The format follows the flags at delivery, while Read goes by the flags at reading. The
        // host must set the flags before the first record arrives, or the sizes will not match.
        if ((descriptor.flags & HIDDEV_FLAG_UREF) != 0) {
            WriteAll(descriptor.writeEnd, &record, sizeof record);
        } else {
            hiddev_event event{};
            event.hid = record.usage_code;
            event.value = record.value;
            WriteAll(descriptor.writeEnd, &event, sizeof event);
        }
    }
}

// Returns a copy, which the test can walk through while other threads go on making requests.
std::vector<HiddevRequest> HiddevSim::Requests(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* node = Find(path);
    return node != nullptr ? node->requests : std::vector<HiddevRequest>();
}

int HiddevSim::Count(const std::string& path, unsigned long request) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* node = Find(path);
    if (node == nullptr) {
        return 0;
    }
    // Compares the whole request number, unlike the failure plans: HIDIOCGNAME(64) and
    // HIDIOCGNAME(256) are counted apart.
    return static_cast<int>(std::count_if(node->requests.begin(), node->requests.end(),
                                          [request](const HiddevRequest& r) { return r.request == request; }));
}

int HiddevSim::Count(const std::string& path, unsigned long request, std::uint32_t reportType,
                     std::uint32_t reportId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* node = Find(path);
    if (node == nullptr) {
        return 0;
    }
    return static_cast<int>(std::count_if(node->requests.begin(), node->requests.end(), [&](const HiddevRequest& r) {
        // These are the ids as Ioctl logged them. For a successful HIDIOCGREPORTINFO or
        // HIDIOCGFIELDINFO that is the id found, even if the host asked with HID_REPORT_ID_FIRST.
        return r.request == request && r.reportType == reportType && r.reportId == reportId;
    }));
}

std::vector<HiddevWrite> HiddevSim::Writes(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* node = Find(path);
    return node != nullptr ? node->writes : std::vector<HiddevWrite>();
}

// Empties the two logs only; values, failure plans and the count of reads stay as they are.
void HiddevSim::ClearLog(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Node* node = Find(path)) {
        node->requests.clear();
        node->writes.clear();
    }
}

// Lets a test hold back until another thread waits. The number goes up just before poll starts, so
// that thread may not be inside it yet; threads on a closed descriptor are left out.
int HiddevSim::Waiting(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int waiting = 0;
    for (const auto& entry : m_open) {
        waiting += entry.second.path == path ? entry.second.waiters : 0;
    }
    return waiting;
}

// Counts only reads that returned data, not those that found nothing.
int HiddevSim::Reads(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* node = Find(path);
    return node != nullptr ? node->reads : 0;
}

int HiddevSim::OpenDescriptors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_open.size());
}

int HiddevSim::Opens() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opens;
}

int HiddevSim::Closes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closes;
}

int HiddevSim::LastOpenFlags() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFlags;
}

int HiddevSim::Open(const std::string& path, int flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Noted before the path is checked, so the flags of a failed open are seen too. Opens counts
    // only successful ones.
    m_lastFlags = flags;
    const Node* node = Find(path);
    if (node == nullptr || node->gone) {
        errno = ENOENT;
        return -1;
    }
    // The number comes from the simulator's own counter and not from the system. It is not given
    // out again, so a closed descriptor gives EBADF and does not reach a later one. No pipe exists
    // yet.
    const int fd = m_nextDescriptor++;
    Descriptor descriptor;
    descriptor.path = path;
    m_open[fd] = descriptor;
    ++m_opens;
    return fd;
}

int HiddevSim::Close(int fd)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_open.find(fd);
        if (found == m_open.end()) {
            errno = EBADF;
            return -1;
        }
        // The hang-up wakes a thread waiting on the descriptor.
        Descriptor& descriptor = found->second;
        if (descriptor.writeEnd != -1) {
            ::close(descriptor.writeEnd);
            descriptor.writeEnd = -1;
        }
        // A waiting thread still polls the read end. Closing it now could let the system give its
        // number to another file under that poll, so the last waiter closes it in WaitInput.
        if (descriptor.waiters > 0) {
            m_closing[fd] = descriptor;
        } else if (descriptor.readEnd != -1) {
            ::close(descriptor.readEnd);
        }
        // Erased last, since descriptor refers into this entry.
        m_open.erase(found);
        ++m_closes;
    }
    return 0;
}

int HiddevSim::Ioctl(int fd, unsigned long request, void* arg)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto open = m_open.find(fd);
    if (open == m_open.end()) {
        errno = EBADF;
        return -1;
    }
    Node& node = m_nodes.at(open->second.path);
    HiddevRequest record;
    record.request = request;
    int result = -1;
    const unsigned number = _IOC_NR(request);
    auto plan = node.plans.find(number);
    // The order decides which error wins: a foreign request gives ENOTTY even on a removed device,
    // and a removed device gives ENODEV whatever failures are set.
    if (_IOC_TYPE(request) != 'H') {
        errno = ENOTTY;
    } else if (node.gone) {
        errno = ENODEV;
    } else if (node.model.failing.count(number) != 0) {
        errno = EIO;
    } else if (plan != node.plans.end() && plan->second.skip == 0 && plan->second.count > 0) {
        // A plan whose count has reached 0 stays in the map without effect.
        --plan->second.count;
        errno = EIO;
    } else {
        // Only requests that get this far use up a skip, and one that Answer then refuses does so
        // as well.
        if (plan != node.plans.end() && plan->second.skip > 0) {
            --plan->second.skip;
        }
        result = Answer(node, open->second, request, arg);
    }
    // What the request named, also when it failed.
    if (request == HIDIOCGREPORT || request == HIDIOCSREPORT || request == HIDIOCGREPORTINFO) {
        // Read after Answer, so a successful HIDIOCGREPORTINFO logs the id that Answer filled in.
        // HIDIOCGREPORT and HIDIOCSREPORT leave the argument alone, and their ids are logged as
        // passed, flags included.
        const auto* info = static_cast<const hiddev_report_info*>(arg);
        record.reportType = info->report_type;
        record.reportId = info->report_id;
    } else if (request == HIDIOCGFIELDINFO) {
        const auto* info = static_cast<const hiddev_field_info*>(arg);
        record.reportType = info->report_type;
        record.reportId = info->report_id;
    } else if (request == HIDIOCGUSAGE || request == HIDIOCSUSAGE || request == HIDIOCGUCODE) {
        const auto* ref = static_cast<const hiddev_usage_ref*>(arg);
        record.reportType = ref->report_type;
        record.reportId = ref->report_id;
        record.usage = ref->usage_code;
        // For a successful HIDIOCGUSAGE this is the value handed out, for HIDIOCSUSAGE the one the
        // host set.
        record.value = ref->value;
    }
    record.failed = result < 0;
    record.answered = std::chrono::steady_clock::now();
    // Refused requests are logged too, foreign ones among them; only those on an unknown
    // descriptor are not.
    node.requests.push_back(record);
    return result;
}

// Returns an index into model.reports, or -1. With reports 1, 3 and 7 of one type, FIRST finds 1,
// NEXT with 3 finds 7, and NEXT with 7 finds nothing, which ends a host's walk.
int HiddevSim::Lookup(const HiddevModel& model, std::uint32_t type, std::uint32_t id)
{
    const std::uint32_t flags = id & ~static_cast<std::uint32_t>(HID_REPORT_ID_MASK);
    const std::uint32_t rid = id & HID_REPORT_ID_MASK;
    // Keeps the order of the model, so NEXT means the one listed after it and not the next higher
    // id.
    std::vector<int> ofType;
    for (std::size_t r = 0; r < model.reports.size(); ++r) {
        if (model.reports[r].type == type) {
            ofType.push_back(static_cast<int>(r));
        }
    }
    const auto withId = std::find_if(ofType.begin(), ofType.end(),
                                     [&](int r) { return model.reports[static_cast<std::size_t>(r)].id == rid; });
    switch (flags) {
    case 0:
        return withId != ofType.end() ? *withId : -1;
    case HID_REPORT_ID_FIRST:
        return ofType.empty() ? -1 : ofType.front();
    case HID_REPORT_ID_NEXT:
        return withId != ofType.end() && withId + 1 != ofType.end() ? *(withId + 1) : -1;
    // Both flags together, or any other bit above the mask, match no report.
    default:
        return -1;
    }
}

// Returns what the ioctl would, with errno set on failure. The caller holds the mutex and has
// dealt with removed devices and planned failures.
int HiddevSim::Answer(Node& node, Descriptor& descriptor, unsigned long request, void* arg)
{
    const HiddevModel& model = node.model;
    // The report, field and usage a usage reference names, as the kernel
    // checks them.
    const auto usageAt = [&](const hiddev_usage_ref& ref, std::size_t& r, std::size_t& f, std::size_t& u) {
        // Each check guards the next step: the report must exist before its fields are counted,
        // and the field before its usages.
        if (ref.report_type < HID_REPORT_TYPE_MIN || ref.report_type > HID_REPORT_TYPE_MAX) {
            return false;
        }
        const int index = Lookup(model, ref.report_type, ref.report_id);
        if (index < 0) {
            return false;
        }
        r = static_cast<std::size_t>(index);
        if (ref.field_index >= model.reports[r].fields.size()) {
            return false;
        }
        f = ref.field_index;
        if (ref.usage_index >= model.reports[r].fields[f].usages.size()) {
            return false;
        }
        u = ref.usage_index;
        return true;
    };
    switch (request) {
    case HIDIOCGVERSION:
        *static_cast<int*>(arg) = HID_VERSION;
        return 0;
    case HIDIOCAPPLICATION: {
        // This request passes the index itself in the pointer argument, so arg must not be
        // dereferenced. The usage comes back as the result.
        const std::uintptr_t index = reinterpret_cast<std::uintptr_t>(arg);
        if (index >= model.applications.size()) {
            errno = EINVAL;
            return -1;
        }
        return static_cast<int>(model.applications[index]);
    }
    case HIDIOCGDEVINFO: {
        auto* info = static_cast<hiddev_devinfo*>(arg);
        info->bustype = model.bustype;
        info->busnum = model.busnum;
        info->devnum = model.devnum;
        info->ifnum = model.ifnum;
        // These members are signed 16-bit numbers: ids above 0x7FFF arrive negative and the host
        // has to cast them back.
        info->vendor = static_cast<__s16>(model.vendor);
        info->product = static_cast<__s16>(model.product);
        info->version = static_cast<__s16>(model.version);
        info->num_applications = static_cast<__u32>(model.applications.size());
        return 0;
    }
    case HIDIOCGCOLLECTIONINFO: {
        auto* info = static_cast<hiddev_collection_info*>(arg);
        if (info->index >= model.collections.size()) {
            errno = EINVAL;
            return -1;
        }
        const HiddevCollection& collection = model.collections[info->index];
        info->type = collection.type;
        info->usage = collection.usage;
        info->level = collection.level;
        return 0;
    }
    case HIDIOCGSTRING: {
        auto* descriptorArg = static_cast<hiddev_string_descriptor*>(arg);
        const auto found = model.strings.find(descriptorArg->index);
        // Index 0 is refused even if the model has a string there.
        if (descriptorArg->index <= 0 || found == model.strings.end()) {
            errno = EINVAL;
            return -1;
        }
        // Leaves room for the NUL, which the result does not count: a string of 300 bytes is cut
        // to 255 and returns 255.
        const std::size_t length = std::min(found->second.size(), static_cast<std::size_t>(HID_STRING_SIZE - 1));
        std::memcpy(descriptorArg->value, found->second.data(), length);
        descriptorArg->value[length] = '\0';
        return static_cast<int>(length);
    }
    case HIDIOCINITREPORT:
        for (std::size_t r = 0; r < model.reports.size(); ++r) {
            // Output reports are left out, so values the host has set but not yet sent survive.
            if (model.reports[r].type != HID_REPORT_TYPE_OUTPUT) {
                node.kernel[r] = node.device[r];
            }
        }
        return 0;
    case HIDIOCGREPORT:
    case HIDIOCSREPORT: {
        const auto* info = static_cast<const hiddev_report_info*>(arg);
        // The kernel fetches no output report and sends no input report.
        const std::uint32_t refused = request == HIDIOCGREPORT ? HID_REPORT_TYPE_OUTPUT : HID_REPORT_TYPE_INPUT;
        const int index = info->report_type == refused ? -1 : Lookup(model, info->report_type, info->report_id);
        if (index < 0) {
            errno = EINVAL;
            return -1;
        }
        const std::size_t r = static_cast<std::size_t>(index);
        if (request == HIDIOCGREPORT) {
            node.kernel[r] = node.device[r];
        } else {
            // The whole report is sent, not just the usages the host set. The others go out as the
            // kernel copy has them, which is 0 for a report not yet fetched.
            node.device[r] = node.kernel[r];
            HiddevWrite write;
            write.reportType = model.reports[r].type;
            // The id of the report found, also when the request named it with a flag.
            write.reportId = model.reports[r].id;
            for (std::size_t f = 0; f < model.reports[r].fields.size(); ++f) {
                const auto& usages = model.reports[r].fields[f].usages;
                for (std::size_t u = 0; u < usages.size(); ++u) {
                    write.values.emplace_back(usages[u], node.kernel[r][f][u]);
                }
            }
            node.writes.push_back(write);
        }
        return 0;
    }
    case HIDIOCGREPORTINFO: {
        auto* info = static_cast<hiddev_report_info*>(arg);
        const int index = Lookup(model, info->report_type, info->report_id);
        if (index < 0) {
            errno = EINVAL;
            return -1;
        }
        const HiddevReport& report = model.reports[static_cast<std::size_t>(index)];
        // The id replaces the flags the host passed, so it can add HID_REPORT_ID_NEXT to it and
        // ask for the following report.
        info->report_id = report.id;
        info->num_fields = static_cast<std::uint32_t>(report.fields.size());
        return 0;
    }
    case HIDIOCGFIELDINFO: {
        auto* info = static_cast<hiddev_field_info*>(arg);
        const int index = Lookup(model, info->report_type, info->report_id);
        // The index is tested first, as a negative one must not reach the reports.
        if (index < 0 || info->field_index >= model.reports[static_cast<std::size_t>(index)].fields.size()) {
            errno = EINVAL;
            return -1;
        }
        const HiddevReport& report = model.reports[static_cast<std::size_t>(index)];
        const HiddevField& field = report.fields[info->field_index];
        info->report_id = report.id;
        // The number of usages, not the highest index: valid usage indexes run from 0 to one below
        // it.
        info->maxusage = static_cast<std::uint32_t>(field.usages.size());
        info->flags = field.flags;
        info->physical = field.collections.physical;
        info->logical = field.collections.logical;
        info->application = field.collections.application;
        info->logical_minimum = field.logical.minimum;
        info->logical_maximum = field.logical.maximum;
        info->physical_minimum = field.physical.minimum;
        info->physical_maximum = field.physical.maximum;
        info->unit_exponent = field.unitExponent;
        info->unit = field.unit;
        return 0;
    }
    case HIDIOCGUCODE: {
        auto* ref = static_cast<hiddev_usage_ref*>(arg);
        std::size_t r = 0;
        std::size_t f = 0;
        std::size_t u = 0;
        if (!usageAt(*ref, r, f, u)) {
            errno = EINVAL;
            return -1;
        }
        // Only the code is filled in; the value in the reference is left as the host passed it.
        ref->usage_code = model.reports[r].fields[f].usages[u];
        return 0;
    }
    case HIDIOCGUSAGE:
    case HIDIOCSUSAGE: {
        auto* ref = static_cast<hiddev_usage_ref*>(arg);
        std::size_t r = 0;
        std::size_t f = 0;
        std::size_t u = 0;
        // The kernel sets no value of an input report.
        if (!usageAt(*ref, r, f, u) || (request == HIDIOCSUSAGE && ref->report_type == HID_REPORT_TYPE_INPUT)) {
            errno = EINVAL;
            return -1;
        }
        // Both work on the kernel copy alone. The device's values come in with HIDIOCGREPORT, and
        // what is set here goes out with HIDIOCSREPORT.
        if (request == HIDIOCGUSAGE) {
            ref->value = node.kernel[r][f][u];
        } else {
            node.kernel[r][f][u] = ref->value;
        }
        return 0;
    }
    case HIDIOCGFLAG:
        *static_cast<int*>(arg) = descriptor.flags;
        return 0;
    case HIDIOCSFLAG: {
        const int flags = *static_cast<const int*>(arg);
        // HIDDEV_FLAG_REPORT is accepted only together with HIDDEV_FLAG_UREF, and unknown bits are
        // refused. The old flags stay in force after a refusal.
        if ((flags & ~HIDDEV_FLAGS) != 0 ||
            ((flags & HIDDEV_FLAG_REPORT) != 0 && (flags & HIDDEV_FLAG_UREF) == 0)) {
            errno = EINVAL;
            return -1;
        }
        descriptor.flags = flags;
        return 0;
    }
    default:
        break;
    }
    if (_IOC_NR(request) == _IOC_NR(HIDIOCGNAME(0)) && _IOC_DIR(request) == _IOC_READ) {
        // As the kernel: the name and its NUL, cut to the request's size
        // (without a NUL when the name does not fit).
        const std::size_t size = std::min(model.name.size() + 1, static_cast<std::size_t>(_IOC_SIZE(request)));
        // "Kelo HID UPS" has 12 characters: a 256-byte request copies and returns 13, an 8-byte
        // one gets "Kelo HID" without a NUL and returns 8.
        std::memcpy(arg, model.name.c_str(), size);
        return static_cast<int>(size);
    }
    errno = EINVAL;
    return -1;
}

ssize_t HiddevSim::Read(int fd, void* buffer, std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto open = m_open.find(fd);
    if (open == m_open.end()) {
        errno = EBADF;
        return -1;
    }
    const Descriptor& descriptor = open->second;
    // Also the unit the size is rounded down to: with 24-byte references a 60-byte buffer asks for
    // 48 bytes, so no record is split between two reads.
    const std::size_t record =
        (descriptor.flags & HIDDEV_FLAG_UREF) != 0 ? sizeof(hiddev_usage_ref) : sizeof(hiddev_event);
    if (size < record) {
        errno = EINVAL;
        return -1;
    }
    // Without a pipe nothing has been delivered or waited for yet, so there is only the choice
    // between a removed device and no input.
    if (descriptor.readEnd == -1) {
        errno = m_nodes.at(descriptor.path).gone ? ENODEV : EAGAIN;
        return -1;
    }
    // Only whole records, as the kernel hands them out.
    const ssize_t count = ::read(descriptor.readEnd, buffer, size / record * record);
    // Tested before the gone mark, so records queued before Remove are handed out first and ENODEV
    // follows once the pipe is empty.
    if (count > 0) {
        ++m_nodes.at(descriptor.path).reads;
        return count;
    }
    // A count of 0 is the end of the pipe: its write end was closed. The host must see an error,
    // as a hiddev device has no end of file.
    if (count == 0 || m_nodes.at(descriptor.path).gone) {
        errno = ENODEV;
        return -1;
    }
    return -1;  // EAGAIN: nothing waiting
}

// Returns 0 on a timeout, -1 with errno on an error, and otherwise a mask of the WAIT bits.
int HiddevSim::WaitInput(int fd, int wakeFd, int timeoutMs)
{
    struct pollfd entries[2] = {};
    {
        // Held only for the set-up. With the mutex kept during poll, the Interrupt, Remove or
        // Close that should wake this thread could not run.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto open = m_open.find(fd);
        if (open == m_open.end()) {
            errno = EBADF;
            return -1;
        }
        if (!MakePipe(open->second)) {
            return -1;
        }
        entries[0].fd = open->second.readEnd;
        // Counted under the same lock that read the pipe's number, so Close cannot slip in between
        // and close the read end.
        ++open->second.waiters;
    }
    entries[0].events = POLLIN;
    // May be -1 for no wake descriptor: poll skips negative ones and reports no events for them.
    entries[1].fd = wakeFd;
    entries[1].events = POLLIN;
    const int result = ::poll(entries, 2, timeoutMs < 0 ? -1 : timeoutMs);
    // Saved because the locking and closing below may change errno.
    const int error = errno;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Looked up again, since Close may have erased the entry during the poll. It is then in
        // m_closing, and the last waiter to leave closes the read end.
        const auto open = m_open.find(fd);
        if (open != m_open.end()) {
            --open->second.waiters;
        } else {
            const auto closing = m_closing.find(fd);
            if (closing != m_closing.end() && --closing->second.waiters == 0) {
                ::close(closing->second.readEnd);
                m_closing.erase(closing);
            }
        }
    }
    if (result <= 0) {
        errno = error;
        return result < 0 ? -1 : 0;
    }
    // One of the two was not an open descriptor, such as a wake descriptor closed too early.
    if (((entries[0].revents | entries[1].revents) & POLLNVAL) != 0) {
        errno = EBADF;
        return -1;
    }
    // Bits can come together: a removed device with unread records gives WAIT_INPUT and
    // WAIT_EXCEPTION at once.
    int ready = 0;
    if ((entries[0].revents & POLLIN) != 0) {
        ready |= WAIT_INPUT;
    }
    if ((entries[0].revents & (POLLERR | POLLHUP)) != 0) {
        ready |= WAIT_EXCEPTION;
    }
    // A hang-up or error on the wake descriptor counts as a wake, so the waiting thread is let go
    // when the other end closes.
    if ((entries[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        ready |= WAIT_WAKE;
    }
    return ready;
}

int HiddevSim::WaitReadable(int fd, int timeoutMs)
{
    const int ready = WaitInput(fd, -1, timeoutMs);
    if (ready <= 0) {
        return ready;
    }
    // Input goes before a hang-up, so the caller reads the remaining records before it learns that
    // the device is gone.
    if ((ready & WAIT_INPUT) != 0) {
        return 1;
    }
    // A hang-up: the descriptor was closed or the device is gone.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Close takes the descriptor out of m_open and Remove leaves it there, which tells the two
    // causes apart.
    errno = m_open.count(fd) == 0 ? EBADF : ENODEV;
    return -1;
}

}  // namespace test
}  // namespace veltranova
