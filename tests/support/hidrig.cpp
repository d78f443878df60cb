/*
 * Supplies the surroundings an operator is tested in: a sample power device, a clock moved by
 * hand, a registry of device notices, a counter of input notices and the rig that joins them to a
 * simulated node. A test attaches a model first, which opens the device, and then makes operators
 * that get pointers to the rig's own doubles. Clock, registry and counter each guard their state
 * with a mutex, so the test can look at them while other threads use them.
 */
#include "support/hidrig.h"

#include "system/system.h"

namespace veltranova {
namespace hidtest {

using test::HiddevModel;

HiddevModel PowerDevice()
{
    // Keeps the identity from Ups() but replaces its collections, because the fields below also
    // name INPUT and BATTERY.
    HiddevModel model = HiddevModel::Ups();
    model.collections = {{UPS, 1, 0}, {POWER_SUMMARY, 0, 1}, {INPUT, 0, 1}, {BATTERY, 0, 1}};
    // PERCENT_LOAD has different logical and physical ranges, so scaling shows: a raw 50 of 0..100
    // corresponds to 500 of 0..1000. The shutdown field lists no values and therefore starts at 0.
    model.reports = {
        //  usages                   application physical      logical  logical   physical   unit  exp  values
        {HID_REPORT_TYPE_INPUT, STATUS_REPORT,
         {{{AC_PRESENT, CHARGING}, {UPS, POWER_SUMMARY, 0}, {0, 1}, {0, 0}, 0, 0, {1, 0}}}},
        {HID_REPORT_TYPE_INPUT, CAPACITY_REPORT,
         {{{REMAINING_CAPACITY}, {UPS, BATTERY, 0}, {0, 100}, {0, 0}, 0, 0, {80}}}},
        {HID_REPORT_TYPE_FEATURE, INPUT_REPORT,
         {{{VOLTAGE}, {UPS, INPUT, 0}, {0, 255}, {0, 255}, VOLT, 7, {230}},
          {{PERCENT_LOAD}, {UPS, INPUT, 0}, {0, 100}, {0, 1000}, 0, 0, {50}}}},
        {HID_REPORT_TYPE_FEATURE, PRODUCT_REPORT,
         {{{I_PRODUCT}, {UPS, POWER_SUMMARY, 0}, {0, 255}, {0, 0}, 0, 0, {2}}}},
        {HID_REPORT_TYPE_OUTPUT, SHUTDOWN_REPORT,
         {{{DELAY_BEFORE_SHUTDOWN}, {UPS, POWER_SUMMARY, 0}, {-1, 32767}, {0, 0}, 0, 0, {}}}},
    };
    // The index has to match the 2 that the I_PRODUCT field holds above.
    model.strings = {{2, "Kelo 1500"}};
    return model;
}

// ---- FakeClock ----

timeval FakeClock::Now()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    timeval now{};
    // Splits the microsecond count: 1500000 becomes 1 second and 500000 microseconds.
    now.tv_sec = static_cast<decltype(now.tv_sec)>(m_now / 1000000);
    now.tv_usec = static_cast<decltype(now.tv_usec)>(m_now % 1000000);
    return now;
}

void FakeClock::Sleep(long microseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleeps.push_back(microseconds);
    if (!m_still) {
        m_now += microseconds;
    }
}

void FakeClock::StandStill()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_still = true;
}

void FakeClock::Set(std::int64_t microseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = microseconds;
}

std::int64_t FakeClock::Get() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

std::vector<long> FakeClock::Sleeps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

// ---- FakeDeviceManager ----

FakeDeviceManager::FakeDeviceManager() : m_listLock(system::System::Instance().CreateMutexLight()) {}

device::LockedDevices FakeDeviceManager::GetDevices() const
{
    // The list has a lock separate from m_mutex, so notices can be registered while a caller holds
    // the devices.
    return device::LockedDevices(m_none, *m_listLock);
}

unsigned FakeDeviceManager::RegisterNotice(const device::DeviceNotice& notice)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ids start at 0, so 0 is a valid id, and the counter does not step back when a notice is
    // unregistered.
    const unsigned id = m_nextId++;
    m_notices[id] = notice.Clone();
    return id;
}

bool FakeDeviceManager::UnregisterNotice(unsigned id)
{
    // Declared before the lock so that it is destroyed after the mutex is released; a notice whose
    // destructor calls back into the manager then does not deadlock.
    std::unique_ptr<device::DeviceNotice> removed;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_notices.find(id);
    if (found == m_notices.end()) {
        return false;
    }
    removed = std::move(found->second);
    m_notices.erase(found);
    return true;
}

int FakeDeviceManager::Registered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_notices.size());
}

void FakeDeviceManager::Raise(int event, device::Device* device)
{
    // The calls go to copies, so a notice may register or unregister while it runs. One removed
    // during the round is still called: if notice 0 unregisters notice 1, the copy of 1 runs all
    // the same.
    std::vector<std::pair<unsigned, std::unique_ptr<device::DeviceNotice>>> copies;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_notices) {
            copies.emplace_back(entry.first, entry.second->Clone());
        }
    }
    for (auto& copy : copies) {
        (*copy.second)(copy.first, event, device);
    }
}

// ---- NoticeCounter ----

void NoticeCounter::Notice::operator()(hid::UsageValue& value)
{
    // Counts before the action runs, so a thread woken from WaitFor may get ahead of the action's
    // effects. Tests that depend on those need a wait of their own.
    m_counter->Called();
    if (m_action) {
        m_action(value);
    }
}

void NoticeCounter::Called()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_calls;
        m_lastThread = std::this_thread::get_id();
    }
    // Notifies after the mutex is released, so woken waiters need not block on it again.
    m_changed.notify_all();
}

int NoticeCounter::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::thread::id NoticeCounter::LastThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastThread;
}

bool NoticeCounter::WaitFor(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before sleeping, so calls made earlier count too, and spurious
    // wakeups do not end the wait.
    return m_changed.wait_for(lock, limit, [&] { return m_calls >= count; });
}

// ---- HidRig ----

HidRig::~HidRig() = default;

bool HidRig::Attach(HiddevModel model)
{
    // The earlier device goes while its node still exists, before Attach replaces the node.
    // Operators still using that device must be gone by now.
    device.reset();
    sim.Attach(PATH, std::move(model));
    device = std::make_unique<device::linux::HidDeviceImp>(DIR, NAME, "USB");
    if (!device->Open(device::OPEN_MODE_READ_WRITE, false)) {
        return false;
    }
    // Drops the requests made while opening, so that tests count only what follows. After a failed
    // open the log is kept.
    sim.ClearLog(PATH);
    return true;
}

hid::linux::HidOperatorEnvironment HidRig::Environment(std::uint32_t tickMs, std::uint32_t retryPauseMs)
{
    // Holds plain pointers to members of the rig, so the rig must outlive the operators made with
    // it.
    hid::linux::HidOperatorEnvironment environment;
    environment.deviceManager = &manager;
    environment.information = &release;
    environment.clock = &clock;
    environment.tickMilliseconds = tickMs;
    environment.retryPauseMilliseconds = retryPauseMs;
    return environment;
}

std::unique_ptr<hid::linux::HidOperatorImp> HidRig::Make(std::uint32_t tickMs, std::uint32_t retryPauseMs)
{
    // Needs a successful Attach first, as device is null until then.
    return std::make_unique<hid::linux::HidOperatorImp>(*device, Environment(tickMs, retryPauseMs));
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it runs at least once even with a limit of
    // 0. A condition that blocks is not cut short by the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace hidtest
}  // namespace veltranova
