/*
 * Finds the reports and values of a hiddev device, keeps the values current and sends changed ones
 * to the device. Initialize builds collections, modules, capabilities and values from kernel
 * requests and then starts the polling thread. There Poll waits for a tick, a request from
 * Refresh, a device failure or interrupt input, and runs Cycle, which sends marked reports before
 * it reads marked ones. The interrupt-input thread leads to OnInputNotice, which reads the
 * affected reports at once. Raising m_error ends the polling thread and makes later refreshes
 * fail; the destructor detaches the removal notice before it ends the threads.
 */
#include "hid/linux/hidoperatorimp.h"

#include <bitset>
#include <chrono>
#include <cstring>

#include "device/devicemanager.h"
#include "device/linux/hiddeviceimp.h"
#include "hid/linux/capabilityimp.h"
#include "hid/linux/hiddevio.h"
#include "hid/linux/tempoclock.h"
#include "hid/linux/usagevalueimp.h"
#include "system/information.h"
#include "system/stopflag.h"
#include "system/system.h"
#include "system/wait.h"

namespace veltranova {
namespace hid {
namespace linux {

// The records read from the descriptor and handed to the kernel have the
// published layout, the same in 32- and 64-bit builds.
static_assert(sizeof(hiddev_event) == 8, "hiddev_event layout");
static_assert(sizeof(hiddev_usage_ref) == 24, "hiddev_usage_ref layout");
static_assert(sizeof(hiddev_report_info) == 12, "hiddev_report_info layout");
static_assert(sizeof(hiddev_field_info) == 56, "hiddev_field_info layout");
static_assert(sizeof(hiddev_collection_info) == 16, "hiddev_collection_info layout");
static_assert(sizeof(hiddev_devinfo) == 28, "hiddev_devinfo layout");
static_assert(sizeof(hiddev_string_descriptor) == 260, "hiddev_string_descriptor layout");

namespace {

// Kernel report types.
constexpr int KERNEL_INPUT = HID_REPORT_TYPE_INPUT;
constexpr int KERNEL_OUTPUT = HID_REPORT_TYPE_OUTPUT;
// The three codes are consecutive, 1 to 3: InitUsageValues counts through them, and a code minus
// one is the report type that m_reports and FindReport use.
constexpr int KERNEL_FEATURE = HID_REPORT_TYPE_FEATURE;

constexpr std::int64_t MICROSECONDS_PER_SECOND = 1000000;
// How often a caller waiting for a cycle looks whether its own work is
// being stopped.
constexpr std::uint32_t STOP_CHECK_MS = 50;

std::int64_t Microseconds(const timeval& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * MICROSECONDS_PER_SECOND + time.tv_usec;
}

// A time from microseconds; the microsecond part stays in [0, 1 s), also
// for a negative quantity.
timeval FromMicroseconds(std::int64_t microseconds)
{
    // Division truncates toward zero, so a negative quantity leaves a negative rest, which is
    // brought into range by borrowing a second: -3005000 gives -3 and -5000, which become -4 s and
    // 995000 microseconds.
    std::int64_t seconds = microseconds / MICROSECONDS_PER_SECOND;
    std::int64_t rest = microseconds % MICROSECONDS_PER_SECOND;
    if (rest < 0) {
        rest += MICROSECONDS_PER_SECOND;
        --seconds;
    }
    timeval time{};
    time.tv_sec = static_cast<decltype(time.tv_sec)>(seconds);
    time.tv_usec = static_cast<decltype(time.tv_usec)>(rest);
    return time;
}

std::uint64_t SteadyMilliseconds()
{
    // The zero point of this clock is unspecified, so only differences between two results mean
    // anything.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

UsageValueImpBase& ImpOf(UsageValue& value)
{
    // The cast is unchecked: the value must really be a UsageValueImpBase, as the ones
    // InitUsageValues puts into the reports are.
    return static_cast<UsageValueImpBase&>(value);
}

const CapabilityImp& CapabilityOf(const UsageValueImpBase& value)
{
    return static_cast<const CapabilityImp&>(*value.GetCapability());
}

}  // namespace

// The signals are made before m_input, which receives references to three of them. The threads
// start later, from Initialize, so nothing waits on a signal that does not exist yet.
HidOperatorImp::HidOperatorImp(const device::linux::HidDeviceImp& device, const HidOperatorEnvironment& environment)
    : m_device(device),
      m_manager(environment.deviceManager != nullptr ? *environment.deviceManager : device::DeviceManager::Instance()),
      m_information(environment.information != nullptr ? *environment.information
                                                       : system::System::Instance().GetInformation()),
      m_clock(environment.clock != nullptr ? *environment.clock : TempoClock::System()),
      m_tickMilliseconds(environment.tickMilliseconds),
      m_retryPauseMilliseconds(environment.retryPauseMilliseconds)
{
    system::System& factory = system::System::Instance();
    m_polledLock = factory.CreateMutexLight();
    m_valueLock = factory.CreateMutexLight();
    m_inputArrived = factory.CreateSynchronize(true);
    m_error = factory.CreateSynchronize(false);
    m_cycleRequest = factory.CreateSynchronize(true);
    m_deviceFailure = factory.CreateSynchronize(true);
    m_cycleDone = factory.CreateSynchronize(true);
    m_inputHandled = factory.CreateSynchronize(false);
    // Raised from the start: no batch of input is under way, and Poll waits without limit for this
    // signal.
    m_inputHandled->Active();
    m_threadStarted = factory.CreateSynchronize(true);
    m_pollingEnded = factory.CreateSynchronize(false);
    m_tempoLock = factory.CreateMutexLight();
    m_input = std::make_unique<InputReportNotice>(*m_deviceFailure, *m_inputArrived, *m_inputHandled,
                                                  device.FileDesc(), *this);
    m_removal = std::make_shared<DeviceRemovedNotice::Target>(this);
}

// Detaching comes before ending the threads, so that no removal notice can enter the operator
// while its threads and members go away.
HidOperatorImp::~HidOperatorImp()
{
    if (m_noticeRegistered) {
        m_manager.UnregisterNotice(m_noticeId);
    }
    // A removal notice under way on the manager's thread has raised the
    // device-failure signal; it returns once the polling thread has ended.
    m_removal->Detach();
    EndPolling();
}

void HidOperatorImp::EndPolling()
{
    // Does nothing when no thread was started or when it has been joined already, so a repeated
    // call is harmless.
    if (m_pollingStarted.load()) {
        RaiseStop();
        // The polling thread stops and joins the interrupt-input thread
        // before it ends.
        JoinThread();
        m_pollingStarted.store(false);
    }
}

// ---- kernel requests ----

int HidOperatorImp::Request(unsigned long request, void* argument) const
{
    // The instance is looked up for every request, so one installed later takes effect with the
    // next request.
    return HiddevIo::Current().Ioctl(m_device.FileDesc(), request, argument);
}

// Leaves out untouched when the request fails.
bool HidOperatorImp::FetchIdentity(Identity& out) const
{
    hiddev_devinfo info{};
    if (Request(HIDIOCGDEVINFO, &info) < 0) {
        return false;
    }
    // Signed 16-bit fields, widened with their sign.
    out.vendor = info.vendor;
    // An id of 0x8001 arrives as -32767, so the identity handed to Initialize has to use the same
    // signed form.
    out.product = info.product;
    out.version = info.version;
    return true;
}

bool HidOperatorImp::IsHidApplication(const Usage& usage)
{
    for (unsigned long index = 0;; ++index) {
        // The kernel numbers the applications from 0 and refuses the first index past the last
        // one, which is what ends the search when nothing matches.
        const int answer = HiddevIo::Current().IoctlValue(m_device.FileDesc(), HIDIOCAPPLICATION, index);
        // An answer with the top bit set counts as a failed request, as -1
        // does: the search ends there.
        if (answer < 0) {
            return false;
        }
        if (static_cast<std::uint32_t>(answer) == usage.Value()) {
            return true;
        }
    }
}

// The int held by the value is the string's index. Each index is requested once and its text kept
// in m_strings.
const std::string& HidOperatorImp::TranslateToString(const UsageValue& value)
{
    const int index = static_cast<int>(value);
    auto entry = m_strings.find(index);
    if (entry == m_strings.end()) {
        // A refused index keeps the empty text and is not asked again.
        entry = m_strings.emplace(index, std::string()).first;
        hiddev_string_descriptor descriptor{};
        descriptor.index = index;
        // The text ends at the first null byte or after 128 bytes, whichever comes first, so it
        // need not be terminated within that length.
        if (Request(HIDIOCGSTRING, &descriptor) >= 0) {
            entry->second.assign(descriptor.value, strnlen(descriptor.value, 128));
        }
    }
    return entry->second;
}

// ---- discovery ----

bool HidOperatorImp::GetCollection()
{
    // Module n stands for kernel collection n. A module is added for each index, even when the
    // usage is a repeat, so that the indices in m_collections fit m_modules: if collections 0 and
    // 2 of three share a usage, it maps to 0 and there are still three modules.
    m_collections.clear();
    m_modules.clear();
    for (std::uint32_t index = 0;; ++index) {
        hiddev_collection_info info{};
        info.index = index;
        if (Request(HIDIOCGCOLLECTIONINFO, &info) < 0) {
            break;
        }
        m_modules.push_back(std::make_unique<Module>());
        // The first collection with a usage keeps it.
        m_collections.emplace(Usage(info.usage), static_cast<int>(index));
    }
    return !m_collections.empty();
}

// Goes through types, reports, fields and usages and makes one capability and one value for each
// usage. A refused field or usage request fails the whole discovery, while a refused report
// request only ends that type. GetCollection must have succeeded before, because a value may fall
// back to module 0.
bool HidOperatorImp::InitUsageValues()
{
    for (int kernelType = KERNEL_INPUT; kernelType <= KERNEL_FEATURE; ++kernelType) {
        hiddev_report_info report{};
        report.report_type = static_cast<std::uint32_t>(kernelType);
        report.report_id = HID_REPORT_ID_FIRST;
        while (Request(HIDIOCGREPORTINFO, &report) == 0) {
            for (std::uint32_t f = 0; f < report.num_fields; ++f) {
                hiddev_field_info field{};
                field.report_type = report.report_type;
                field.report_id = report.report_id & HID_REPORT_ID_MASK;
                field.field_index = f;
                if (Request(HIDIOCGFIELDINFO, &field) < 0) {
                    return false;
                }
                for (std::uint32_t u = 0; u < field.maxusage; ++u) {
                    hiddev_usage_ref ref{};
                    ref.report_type = field.report_type;
                    ref.report_id = field.report_id;
                    ref.field_index = f;
                    ref.usage_index = u;
                    // The first request fills in the usage code, the second the value the kernel
                    // holds at present. Initialize looks at the first of these values to decide
                    // whether InitReports is needed.
                    if (Request(HIDIOCGUCODE, &ref) < 0 || Request(HIDIOCGUSAGE, &ref) < 0) {
                        return false;
                    }
                    value_cap cap;
                    cap.path.push_back(Usage(field.application));
                    cap.path.push_back(Usage(field.physical));
                    if (field.logical != 0) {
                        cap.path.push_back(Usage(field.logical));
                    }
                    cap.path.push_back(Usage(ref.usage_code));
                    cap.usageRef = ref;
                    cap.fieldInfo = field;
                    cap.collections = &m_collections;
                    auto capability = std::make_unique<CapabilityImp>(static_cast<int>(ref.report_type) - 1, cap);

                    // The value's collection: by its logical collection
                    // usage, else its physical one; an unknown usage goes to
                    // the collection of usage 0, else to collection 0.
                    const Usage key(field.logical != 0 ? field.logical : field.physical);
                    auto found = m_collections.find(key);
                    if (found == m_collections.end()) {
                        found = m_collections.find(Usage(0));
                    }
                    const int index = found != m_collections.end() ? found->second : 0;
                    Module* module = m_modules.at(static_cast<std::size_t>(index)).get();

                    auto& reports = m_reports[capability->ReportType()];
                    std::unique_ptr<Report>& slot = reports[capability->ReportId()];
                    // Values of the same type and id share one Report, because the device
                    // transfers them together.
                    if (!slot) {
                        slot = std::make_unique<Report>(this);
                    }
                    auto value = std::make_unique<UsageValueImp>(module, slot.get(), capability.get(), *m_valueLock,
                                                                 *this, static_cast<std::uint16_t>(ref.usage_code));
                    // Moving the pointer leaves the object where it is, so the address already
                    // given to the value stays valid as long as m_capabilities keeps the entry.
                    m_capabilities.push_back(std::move(capability));
                    UsageValueImp& made = *value;
                    m_values.push_back(std::move(value));
                    module->InsertUsageValue(made);
                    slot->AppendValue(&made);
                }
            }
            // The kernel has written the id it found into the record; with this flag added, the
            // next request answers the report after it. When none follows, the request is refused
            // and the loop ends.
            report.report_id |= HID_REPORT_ID_NEXT;
        }
    }
    return true;
}

bool HidOperatorImp::InitReports()
{
    // HIDIOCGREPORT fetches a whole report, so it is sent once per id: a feature report with four
    // values costs one such request and four HIDIOCGUSAGE requests.
    std::bitset<256> fetched;
    for (const auto& entry : m_capabilities) {
        if (entry->ReportType() != REPORT_TYPE_FEATURE) {
            continue;
        }
        auto& capability = static_cast<CapabilityImp&>(*entry);
        const int id = capability.ReportId() & HID_REPORT_ID_MASK;
        if (!fetched.test(static_cast<std::size_t>(id))) {
            fetched.set(static_cast<std::size_t>(id));
            CtrlRequestDelay();
            hiddev_report_info report{};
            report.report_type = KERNEL_FEATURE;
            report.report_id = static_cast<std::uint32_t>(id);
            if (Request(HIDIOCGREPORT, &report) < 0) {
                return false;
            }
        }
        // Before the threads start: the stored reference takes the value.
        if (Request(HIDIOCGUSAGE, &capability.UsageReference()) < 0) {
            return false;
        }
    }
    return true;
}

// ---- lookup ----

UsageValue* HidOperatorImp::GetValueObject(int reportType, Usage usage, const std::vector<Usage>& path)
{
    if (path.empty()) {
        return nullptr;
    }
    int index = -1;
    // Each collection on the path has to be known, but only the last one picks the module: for the
    // path A, B the value is looked up in B's module, and whether B lies inside A is not checked.
    for (const Usage collection : path) {
        const auto found = m_collections.find(collection);
        if (found == m_collections.end()) {
            return nullptr;
        }
        index = found->second;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= m_modules.size()) {
        return nullptr;
    }
    return m_modules[static_cast<std::size_t>(index)]->GetValueObject(reportType, usage);
}

bool HidOperatorImp::RegisterPolled(UsageValue* value)
{
    system::MutexGuard guard(*m_polledLock);
    // Answers false when the value was registered already.
    return m_polled.insert(value).second;
}

bool HidOperatorImp::UnregisterPolled(UsageValue* value)
{
    // MarkPolled holds the same lock while it goes through the set, so once this returns a tick no
    // longer reaches the value through m_polled.
    system::MutexGuard guard(*m_polledLock);
    return m_polled.erase(value) != 0;
}

// ---- state ----

bool HidOperatorImp::IsError(bool throwIt)
{
    // A wait of 0 only tests the signal and does not block. With throwIt the error state leaves as
    // the int 0, which NotifyRead catches among others.
    if (m_error->Wait(0) != system::Synchronize::SIGNALED) {
        return false;
    }
    if (throwIt) {
        throw 0;
    }
    return true;
}

bool HidOperatorImp::IsIntInSupported() const
{
    return m_intInSupported;
}

bool HidOperatorImp::CheckKernelVersion(const kernel_version& low, const kernel_version& high) const
{
    const kernel_version release = {static_cast<unsigned>(m_information.OSVersionBuild()),
                                    static_cast<unsigned>(m_information.OSVersionMajor()),
                                    static_cast<unsigned>(m_information.OSVersionMinor())};
    // Each part is compared on its own, so this describes a range only if low and high differ in
    // the last part alone, as in both calls from Initialize. With {2, 4, 20} and {2, 6, 5} no
    // release would pass, since no third part is both at least 20 and at most 5.
    return low.first <= release.first && release.first <= high.first && low.second <= release.second &&
           release.second <= high.second && low.third <= release.third && release.third <= high.third;
}

bool HidOperatorImp::Initialize(const Identity& wanted)
{
    if (m_initialized) {
        return false;
    }
    // Set before the work is done, so a failed attempt cannot be repeated on this object and the
    // lists are not built twice.
    m_initialized = true;

    FetchIdentity(m_identity);
    // A wanted field of -1 matches anything: vendor -1 with product 5 accepts product 5 of any
    // vendor.
    if ((wanted.vendor != -1 && wanted.vendor != m_identity.vendor) ||
        (wanted.product != -1 && wanted.product != m_identity.product) ||
        (wanted.version != -1 && wanted.version != m_identity.version)) {
        return false;
    }

    // The two ranges overlap: {2, 6, 10} sets both workarounds, {2, 6, 20} only the delay.
    if (CheckKernelVersion({2, 6, 9}, {2, 6, 11})) {
        m_workarounds |= WORKAROUND_NO_INTERRUPT_INPUT;
    }
    if (CheckKernelVersion({2, 6, 0}, {2, 6, 32})) {
        m_workarounds |= WORKAROUND_CTRL_REQUEST_DELAY;
    }
    {
        system::MutexGuard guard(*m_tempoLock);
        ClearTime(m_burstPeriod);
        ClearTime(m_previousBurstLength);
        ClearTime(m_burstAnchor);
        ClearTime(m_burstOffset);
    }

    if (!GetCollection() || !InitUsageValues() || m_capabilities.empty()) {
        return false;
    }
    const auto& first = static_cast<const CapabilityImp&>(*m_capabilities.front());
    if (first.UsageReference().value == 0 && !InitReports()) {
        return false;
    }

    // With this flag the descriptor delivers hiddev_usage_ref records instead of hiddev_event
    // records. A refusal is no failure: OnInputNotice picks the record type by m_usageRefMode.
    int flags = HIDDEV_FLAG_UREF;
    m_usageRefMode = Request(HIDIOCSFLAG, &flags) == 0;

    // Comes after the discovery, so the failures above leave nothing to unregister;
    // m_noticeRegistered tells the destructor which case it has.
    m_noticeId = m_manager.RegisterNotice(DeviceRemovedNotice(&m_device, m_removal));
    m_noticeRegistered = true;

    if ((m_workarounds & WORKAROUND_NO_INTERRUPT_INPUT) != 0) {
        m_intInSupported = false;
    }

    // Input and feature values start out marked, so that the Refresh at the end loads them before
    // Initialize answers.
    for (const auto& entry : m_reports[REPORT_TYPE_INPUT]) {
        for (UsageValue* value : entry.second->Values()) {
            ImpOf(*value).SetDirty(DIRTY_INPUT_READ);
        }
    }
    for (const auto& entry : m_reports[REPORT_TYPE_FEATURE]) {
        for (UsageValue* value : entry.second->Values()) {
            ImpOf(*value).SetDirty(DIRTY_FEATURE_READ);
        }
    }

    if (OwnThread().GetState() != system::Thread::THREAD_IDLE || !StartThread()) {
        return false;
    }
    // Must be set before Refresh, which fails without it. The wait after it lets the polling
    // thread finish its setup first.
    m_pollingStarted.store(true);
    m_threadStarted->Wait(system::WAIT_INFINITE);
    return Refresh();
}

bool HidOperatorImp::Refresh()
{
    // Has the polling thread run a cycle and waits for it. Taking the value lock lets a cycle
    // under way finish first, so the done signal comes from one that began after this call and
    // sees the marks set before it. A failing cycle does not raise the signal; OnRun does so after
    // m_error, and the last check turns that into false.
    if (!m_pollingStarted.load()) {
        return false;
    }
    {
        system::MutexGuard guard(*m_valueLock);
        // Reset before the error state is looked at: a polling thread that
        // ends after this point raises the cycle-done signal again.
        m_cycleDone->Reset();
        if (IsError(false)) {
            return false;
        }
        m_cycleRequest->Active();
    }
    // A caller whose work is being stopped (the probing thread at the proxy
    // manager's stop, the proxy thread at its own) does not wait out a retry
    // pause of the cycle: the operator is stopped, which ends the pause at
    // once and fails the cycle.
    while (m_cycleDone->Wait(STOP_CHECK_MS) != system::Synchronize::SIGNALED) {
        if (system::StopRequested()) {
            StopBackground();
            // This wait does end: the stop makes the polling thread leave Poll, and OnRun raises
            // the signal on its way out.
            m_cycleDone->Wait(system::WAIT_INFINITE);
            break;
        }
    }
    return !IsError(false);
}

bool HidOperatorImp::Flush()
{
    return Refresh();
}

bool HidOperatorImp::StopBackground()
{
    // Only signals and does not wait; EndPolling is what joins the thread.
    RaiseStop();
    return true;
}

void HidOperatorImp::RaiseStop()
{
    // Both signals are needed: m_error makes Poll return, but a pause in WithRetry waits on
    // m_deviceFailure alone.
    m_error->Active();
    // Ends a retry pause of a running cycle at once.
    m_deviceFailure->Active();
}

void HidOperatorImp::OnDeviceRemovedNotice(unsigned /*id*/)
{
    m_deviceFailure->Active();
    // Holds the manager's thread until both threads are done with the device. Without a polling
    // thread m_pollingEnded would not be raised, so the wait is skipped.
    if (m_pollingStarted.load()) {
        m_pollingEnded->Wait(system::WAIT_INFINITE);
    }
}

// ---- polling thread ----

int HidOperatorImp::OnRun()
{
    const bool interruptInput = (m_workarounds & WORKAROUND_NO_INTERRUPT_INPUT) == 0;
    std::unique_ptr<system::Wait> wait = system::System::Instance().CreateWait();
    // The wait exists before the interrupt-input thread starts, so that no
    // device failure it raises goes unseen.
    wait->Add(m_error.get());
    wait->Add(m_cycleRequest.get());
    wait->Add(m_deviceFailure.get());
    if (interruptInput) {
        wait->Add(m_inputArrived.get());
        m_input->Start();
    }
    m_threadStarted->Active();
    try {
        // m_error is raised whichever way this ends: Poll returns only on that signal, and the
        // handler raises it after an exception.
        Poll(*wait);
    } catch (...) {
        m_error->Active();
    }
    // Follows m_error, so a Refresh that is still waiting wakes up, finds the error and answers
    // false.
    m_cycleDone->Active();
    m_input->Stop();
    m_input->Join();
    wait.reset();
    // Raised last, because OnDeviceRemovedNotice returns on it: by now the interrupt-input thread
    // has been joined.
    m_pollingEnded->Active();
    return 0;
}

void HidOperatorImp::Poll(system::Wait& wait)
{
    // ForOne answers the address of the signal that is ready, as a Waitable. The cast to Waitable
    // comes first because the address of a base can differ from that of the whole object.
    const auto error = reinterpret_cast<std::intptr_t>(static_cast<system::Waitable*>(m_error.get()));
    const auto cycleRequest = reinterpret_cast<std::intptr_t>(static_cast<system::Waitable*>(m_cycleRequest.get()));
    const auto deviceFailure = reinterpret_cast<std::intptr_t>(static_cast<system::Waitable*>(m_deviceFailure.get()));
    const auto inputArrived = reinterpret_cast<std::intptr_t>(static_cast<system::Waitable*>(m_inputArrived.get()));
    std::uint64_t tick = SteadyMilliseconds();
    for (;;) {
        // The steady clock never goes back, so the time-out never exceeds
        // one tick.
        const std::uint64_t elapsed = SteadyMilliseconds() - tick;
        // Other wake-ups do not postpone the tick: with a tick of 1000 ms, a cycle request handled
        // 300 ms after the last one leaves a time-out of 700. After a cycle longer than a tick the
        // time-out is 0, which also keeps the unsigned subtraction from wrapping.
        const std::uint32_t timeout =
            elapsed >= m_tickMilliseconds ? 0u : static_cast<std::uint32_t>(m_tickMilliseconds - elapsed);
        const std::intptr_t ready = wait.ForOne(timeout);
        if (ready == system::Wait::TIMED_OUT) {
            // Taken before the marking, so the time spent on it counts toward the next tick.
            const std::uint64_t now = SteadyMilliseconds();
            MarkPolled();
            m_cycleRequest->Active();
            tick = now;
        } else if (ready == error) {
            return;
        } else if (ready == deviceFailure) {
            // Does not return here; a later pass of the loop finds m_error raised and ends.
            m_error->Active();
        } else if (ready == inputArrived) {
            // No cycle starts while interrupt input is being handled; a
            // batch that has ended already leaves the signal raised.
            m_inputHandled->Wait(system::WAIT_INFINITE);
        } else if (ready == cycleRequest) {
            if (!Cycle()) {
                m_error->Active();
            }
        }
    }
}

void HidOperatorImp::MarkPolled()
{
    system::MutexGuard guard(*m_polledLock);
    for (UsageValue* value : m_polled) {
        auto& base = static_cast<UsageValueBase&>(*value);
        const Capability* capability = base.GetCapability();
        // A value without a capability is treated as input. The marks are only set here; the cycle
        // requested right afterwards does the reading.
        base.SetDirty(capability != nullptr && capability->ReportType() == REPORT_TYPE_FEATURE ? DIRTY_FEATURE_READ
                                                                                                : DIRTY_INPUT_READ);
    }
}

// Tries three times with two pauses between, so at the default of 1000 ms a lasting failure takes
// about two seconds plus the requests themselves. The pause is a wait on m_deviceFailure, so a
// removal or a stop gives up at once.
template <class Attempt>
bool HidOperatorImp::WithRetry(Attempt attempt)
{
    for (int tries = 1;; ++tries) {
        if (attempt()) {
            return true;
        }
        if (tries == 3) {
            return false;
        }
        if (m_deviceFailure->Wait(m_retryPauseMilliseconds) == system::Synchronize::SIGNALED) {
            return false;
        }
    }
}

bool HidOperatorImp::Cycle()
{
    // The lock is held for the whole cycle, and the done signal is raised before it is released.
    // Refresh resets that signal under the same lock, so it cannot mistake the end of an earlier
    // cycle for its own.
    system::MutexGuard guard(*m_valueLock);
    if (!CycleLocked()) {
        return false;
    }
    m_cycleDone->Active();
    return true;
}

bool HidOperatorImp::CycleLocked()
{
    // Writes go first, so a report that is marked for both is read after the new value has been
    // sent. A write mark is removed only once its report has gone out.
    if (IsDirty(DIRTY_FEATURE_WRITE | DIRTY_OUTPUT_WRITE)) {
        // Writes hold the value lock, so no mark can come in meanwhile.
        if (IsDirty(DIRTY_OUTPUT_WRITE)) {
            for (const auto& entry : m_reports[REPORT_TYPE_OUTPUT]) {
                if (!entry.second->IsDirty(DIRTY_OUTPUT_WRITE)) {
                    continue;
                }
                const int id = entry.first;
                if (!WithRetry([this, id] { return OutputWrite(id); })) {
                    return false;
                }
                entry.second->UnsetDirty(DIRTY_OUTPUT_WRITE);
            }
        }
        if (IsDirty(DIRTY_FEATURE_WRITE)) {
            for (const auto& entry : m_reports[REPORT_TYPE_FEATURE]) {
                if (!entry.second->IsDirty(DIRTY_FEATURE_WRITE)) {
                    continue;
                }
                const int id = entry.first;
                if (!WithRetry([this, id] { return FeatureWrite(id); })) {
                    return false;
                }
                entry.second->UnsetDirty(DIRTY_FEATURE_WRITE);
            }
        }
        UnsetDirty(DIRTY_FEATURE_WRITE | DIRTY_OUTPUT_WRITE);
    }
    // Read marks come from the tick and from the owner without the value
    // lock: each mark is taken before the report is read, so a mark that
    // comes in meanwhile stays for the next cycle.
    if (TakeDirty(DIRTY_INPUT_READ)) {
        for (const auto& entry : m_reports[REPORT_TYPE_INPUT]) {
            if (!entry.second->TakeDirty(DIRTY_INPUT_READ)) {
                continue;
            }
            const int id = entry.first;
            if (!WithRetry([this, id] { return ReportRead(KERNEL_INPUT, id); })) {
                return false;
            }
        }
    }
    if (TakeDirty(DIRTY_FEATURE_READ)) {
        for (const auto& entry : m_reports[REPORT_TYPE_FEATURE]) {
            if (!entry.second->TakeDirty(DIRTY_FEATURE_READ)) {
                continue;
            }
            const int id = entry.first;
            if (!WithRetry([this, id] { return ReportRead(KERNEL_FEATURE, id); })) {
                return false;
            }
        }
    }
    return true;
}

bool HidOperatorImp::ReportRead(int kernelType, int id)
{
    // HIDIOCGREPORT brings the report into the kernel, and HIDIOCGUSAGE then takes single values
    // from there, so the order is fixed. A report that has no values here counts as read. The
    // cycle calls this for marked reports, OnInputNotice for reports that have just arrived.
    hiddev_report_info info{};
    info.report_type = static_cast<std::uint32_t>(kernelType);
    info.report_id = static_cast<std::uint32_t>(id);
    if (Request(HIDIOCGREPORT, &info) < 0) {
        return false;
    }
    const Report* report = FindReport(kernelType - 1, id);
    if (report == nullptr) {
        return true;
    }
    for (UsageValue* entry : report->Values()) {
        UsageValueImpBase& value = ImpOf(*entry);
        // Input values are read whether marked or not, because OnInputNotice comes here without
        // marks. Of a feature report only the marked values are read and notified: two polled
        // values out of ten cost two requests.
        if (kernelType == KERNEL_FEATURE && !value.TakeDirty(DIRTY_FEATURE_READ)) {
            continue;
        }
        // A copy of the stored reference: the polling and interrupt-input
        // threads read at the same time.
        hiddev_usage_ref ref = CapabilityOf(value).UsageReference();
        if (Request(HIDIOCGUSAGE, &ref) < 0) {
            // If A, B and C are marked and B fails, A is stored and has lost its mark already; B
            // gets its mark back here, so the retry reads B and C only.
            if (kernelType == KERNEL_FEATURE) {
                // Read again by the retry.
                value.Dirty::SetDirty(DIRTY_FEATURE_READ);
            }
            return false;
        }
        // Stored before the notice, so that the notice finds the new value.
        value.StoreRawValue(ref.value);
        NotifyRead(value);
    }
    return true;
}

bool HidOperatorImp::FeatureWrite(int id)
{
    return SendReport(KERNEL_FEATURE, id);
}

bool HidOperatorImp::OutputWrite(int id)
{
    return SendReport(KERNEL_OUTPUT, id);
}

bool HidOperatorImp::SendReport(int kernelType, int id)
{
    const Report* report = FindReport(kernelType - 1, id);
    if (report == nullptr) {
        return true;
    }
    // The report is sent after each value, so one with three values goes out three times. A
    // failure part way makes the retry start again from the first value.
    for (UsageValue* entry : report->Values()) {
        const UsageValueImpBase& value = ImpOf(*entry);
        hiddev_usage_ref ref = CapabilityOf(value).UsageReference();
        ref.value = value.RawValue();
        if (Request(HIDIOCSUSAGE, &ref) < 0) {
            return false;
        }
        // Sending the report is a control request, so a forecast burst of input is waited out
        // first.
        CtrlRequestDelay();
        hiddev_report_info info{};
        info.report_type = ref.report_type;
        info.report_id = ref.report_id;
        if (Request(HIDIOCSREPORT, &info) < 0) {
            return false;
        }
    }
    return true;
}

void HidOperatorImp::NotifyRead(UsageValue& value)
{
    // In a cycle the notice runs on the polling thread under the value lock. It must not call
    // Refresh or Flush there, as it would wait for a cycle that only this thread can run.
    try {
        InvokeNotice(&value);
    } catch (...) {
        // A notice that reads a value of an operator in error receives the
        // int 0; the error state tells the owner.
    }
}

// ---- interrupt input ----

bool HidOperatorImp::OnInputNotice()
{
    // Takes one batch from the descriptor and uses it only to learn which reports changed; the
    // values come from ReportRead. The set of fetched ids keeps a report from being read twice for
    // one batch.
    bool handled = true;
    try {
        std::bitset<256> fetched;
        const int fd = m_device.FileDesc();
        if (!m_usageRefMode) {
            hiddev_event events[64];
            const ssize_t count = HiddevIo::Current().Read(fd, events, sizeof events);
            if (count < 1) {
                handled = false;
            } else {
                InterruptInTempoForecast();
                // An incomplete record at the end is dropped: 20 bytes hold two events of 8 bytes.
                const std::size_t whole = static_cast<std::size_t>(count) / sizeof(hiddev_event);
                for (const auto& entry : m_reports[REPORT_TYPE_INPUT]) {
                    const std::size_t id = static_cast<std::size_t>(entry.first) & HID_REPORT_ID_MASK;
                    for (const UsageValue* value : entry.second->Values()) {
                        // An event carries a usage but no report id, so the report is found
                        // through its values: the first value whose usage occurs in the batch has
                        // the whole report read.
                        const std::uint32_t usage = static_cast<const UsageValueBase&>(*value).GetCapability()->UsageMin().Value();
                        for (std::size_t e = 0; e < whole && !fetched.test(id); ++e) {
                            if (events[e].hid == usage) {
                                fetched.set(id);
                                ReportRead(KERNEL_INPUT, entry.first);
                            }
                        }
                    }
                }
            }
        } else {
            // Room for 64 / 24 = 2 records. The 64 bytes read hold no more than two whole ones, so
            // the copy below stays within refs. Copying also avoids reading records out of a byte
            // buffer that may not be aligned for them.
            hiddev_usage_ref refs[64 / sizeof(hiddev_usage_ref)];
            unsigned char buffer[64];
            const ssize_t count = HiddevIo::Current().Read(fd, buffer, sizeof buffer);
            if (count < 0) {
                handled = false;
            } else {
                InterruptInTempoForecast();
                const std::size_t whole = static_cast<std::size_t>(count) / sizeof(hiddev_usage_ref);
                std::memcpy(refs, buffer, whole * sizeof(hiddev_usage_ref));
                for (std::size_t r = 0; r < whole; ++r) {
                    const std::uint32_t id = refs[r].report_id;
                    // The id is a 32-bit number from the record, and bitset's test and set throw
                    // for 256 and above, so larger ids are skipped.
                    if (id < fetched.size() && !fetched.test(id)) {
                        fetched.set(id);
                        ReportRead(KERNEL_INPUT, static_cast<int>(id));
                    }
                }
            }
        }
    } catch (...) {
        handled = false;
    }
    // Reached on failure and after an exception too, because Poll waits for this signal without
    // limit and no cycle could start otherwise.
    m_inputHandled->Active();
    return handled;
}

// ---- burst tempo ----

timeval HidOperatorImp::AddTime(const timeval& a, const timeval& b)
{
    return FromMicroseconds(Microseconds(a) + Microseconds(b));
}

timeval HidOperatorImp::SubTime(const timeval& a, const timeval& b)
{
    return FromMicroseconds(Microseconds(a) - Microseconds(b));
}

int HidOperatorImp::CompareTime(const timeval& a, const timeval& b)
{
    const std::int64_t left = Microseconds(a);
    const std::int64_t right = Microseconds(b);
    // Whole microsecond counts are compared, so the result is right even for times whose
    // microsecond part is out of range.
    return left < right ? -1 : (left > right ? 1 : 0);
}

void HidOperatorImp::ClearTime(timeval& time)
{
    // Zero has a meaning of its own for m_burstAnchor: InterruptInTempoForecast takes it as no
    // input seen yet.
    time = timeval{};
}

void HidOperatorImp::InterruptInTempoForecast()
{
    // Learns the rhythm of input bursts for CtrlRequestDelay. It runs on the interrupt-input
    // thread while the delay is computed on another, so the four times are accessed under
    // m_tempoLock.
    if ((m_workarounds & WORKAROUND_CTRL_REQUEST_DELAY) == 0) {
        return;
    }
    const timeval now = m_clock.Now();
    system::MutexGuard guard(*m_tempoLock);
    // The first input puts the anchor 3.005 s ahead: with input at 100 s it becomes 103.005 s, and
    // only input from 105.005 s on can start a new burst.
    if (CompareTime(m_burstAnchor, timeval{}) == 0) {
        m_burstAnchor = AddTime(now, FromMicroseconds(3 * MICROSECONDS_PER_SECOND + 5000));
    }
    const timeval since = SubTime(now, m_burstAnchor);
    // Input at least 2 s after the anchor begins a burst; anything earlier belongs to the current
    // one and moves its end. With the anchor at 200 s, input at 200.3 s sets the offset to 0.3 s;
    // input at 210 s then gives a period of 10 s, a previous length of 0.3 s and the anchor 210 s.
    if (CompareTime(since, FromMicroseconds(2 * MICROSECONDS_PER_SECOND)) >= 0) {
        m_burstPeriod = since;
        m_burstAnchor = now;
        m_previousBurstLength = m_burstOffset;
    } else {
        m_burstOffset = since;
    }
}

void HidOperatorImp::CtrlRequestDelay()
{
    // Holds back a control request that would fall into the burst expected next. The window runs
    // from 5 ms before the forecast start to 5 ms after the forecast end, the burst being taken to
    // last as long as the previous one.
    if ((m_workarounds & WORKAROUND_CTRL_REQUEST_DELAY) == 0) {
        return;
    }
    const timeval margin = FromMicroseconds(5000);
    timeval low{};
    timeval high{};
    {
        system::MutexGuard guard(*m_tempoLock);
        // With the anchor at 210 s, a period of 10 s and a length of 0.3 s, next is 220 s and the
        // window runs from 219.995 s to 220.305 s.
        const timeval next = AddTime(m_burstAnchor, m_burstPeriod);
        low = SubTime(next, margin);
        high = AddTime(AddTime(next, m_previousBurstLength), margin);
    }
    const timeval now = m_clock.Now();
    if (CompareTime(low, now) < 0 && CompareTime(now, high) < 0) {
        const std::int64_t remaining = Microseconds(SubTime(high, now));
        // Sleeps only when less than 100 ms of the window is left: in that window a request at
        // 220.25 s waits 55 ms, while one at 220.1 s, with 205 ms left, goes out at once. The
        // tempo lock is already released, so input can be recorded during the sleep.
        if (remaining > 0 && remaining < 100000) {
            m_clock.Sleep(static_cast<long>(remaining));
        }
    }
}

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
