#pragma once
#include "support/threadcount.h"
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/devicemanager.h"
#include "device/linux/hiddeviceimp.h"
#include "hid/hidoperator.h"
#include "hid/inputnotice.h"
#include "hid/linux/hidoperatorimp.h"
#include "hid/linux/tempoclock.h"
#include "hid/usagevalue.h"
#include "support/hiddevsim.h"
#include "support/hidupsprofiles.h"
#include "system/information.h"

namespace veltranova {
namespace hidtest {

// Usages of the test profiles: those of the Power Device page 0x84 and the
// Battery System page 0x85 as the UPS profiles name them, and two of the
// maker's page 0xFF01.
using test::upsusage::AC_PRESENT;
using test::upsusage::BATTERY;
using test::upsusage::CHARGING;
using test::upsusage::DELAY_BEFORE_SHUTDOWN;
using test::upsusage::I_PRODUCT;
using test::upsusage::INPUT;
using test::upsusage::PERCENT_LOAD;
using test::upsusage::POWER_SUMMARY;
using test::upsusage::REMAINING_CAPACITY;
using test::upsusage::UPS;
using test::upsusage::VOLTAGE;
constexpr std::uint32_t VENDOR_COLLECTION = 0xFF010001;
constexpr std::uint32_t VENDOR_VALUE = 0xFF010042;

constexpr std::uint32_t VOLT = test::UNIT_VOLT;

// Report ids of PowerDevice().
constexpr int STATUS_REPORT = 1;    // input: AC_PRESENT, CHARGING
constexpr int CAPACITY_REPORT = 2;  // input: REMAINING_CAPACITY
constexpr int INPUT_REPORT = 3;     // feature: VOLTAGE (volts, exponent 7), PERCENT_LOAD (0..100 -> 0..1000)
constexpr int PRODUCT_REPORT = 4;   // feature: I_PRODUCT (string index 2)
constexpr int SHUTDOWN_REPORT = 5;  // output: DELAY_BEFORE_SHUTDOWN

// The profile most operator tests use: the maker's UPS identity with two
// input, two feature and one output report.
test::HiddevModel PowerDevice();

// A kernel release of the tests' choice.
class FakeInformation : public system::Information {
public:
    FakeInformation(int first, int second, int third) : m_first(first), m_second(second), m_third(third) {}
    int OSVersionType() override { return 9; }
    int OSVersionMajor() override { return m_second; }
    int OSVersionMinor() override { return m_third; }
    int OSVersionBuild() override { return m_first; }
    int OSVersionPatchMajor() override { return 0; }
    int OSVersionPatchMinor() override { return 0; }
    bool IsServiceEnvironment() override { return false; }

private:
    int m_first;
    int m_second;
    int m_third;
};

// A time of day the test sets; each pause is recorded, costs no time and
// moves the time on (unless the clock stands still).
class FakeClock : public hid::linux::TempoClock {
public:
    timeval Now() override;
    void Sleep(long microseconds) override;

    // Sets the time, in microseconds since the epoch.
    void Set(std::int64_t microseconds);
    std::int64_t Get() const;
    std::vector<long> Sleeps() const;
    // From now on pauses leave the time where it is (they are still recorded).
    void StandStill();

private:
    mutable std::mutex m_mutex;
    std::int64_t m_now = 1700000000LL * 1000000;
    bool m_still = false;
    std::vector<long> m_sleeps;
};

// A device manager that only keeps notices and calls them when told to.
class FakeDeviceManager : public device::DeviceManager {
public:
    FakeDeviceManager();
    device::LockedDevices GetDevices() const override;
    void CleanDevice() override {}
    unsigned RegisterNotice(const device::DeviceNotice& notice) override;
    bool UnregisterNotice(unsigned id) override;
    std::string GetConnectLocation() const override { return std::string(); }
    void SetConnectLocation(const std::string&) override {}
    void Clean(const device::Device*) override {}

    // Notices registered now.
    int Registered() const;
    // Calls every registered notice, outside the registry lock.
    void Raise(int event, device::Device* device);

private:
    device::DeviceList m_none;
    std::unique_ptr<system::Mutex> m_listLock;
    mutable std::mutex m_mutex;
    unsigned m_nextId = 0;
    std::map<unsigned, std::unique_ptr<device::DeviceNotice>> m_notices;
};

// Counts the calls of the notices made from it and lets a test wait for them.
class NoticeCounter {
public:
    // A notice that counts and then runs the action (if any) with the value.
    class Notice : public hid::InputNotice {
    public:
        Notice(NoticeCounter& counter, std::function<void(hid::UsageValue&)> action = nullptr)
            : m_counter(&counter), m_action(std::move(action))
        {
        }
        void operator()(hid::UsageValue& value) override;

    private:
        NoticeCounter* m_counter;
        std::function<void(hid::UsageValue&)> m_action;
    };

    Notice Make(std::function<void(hid::UsageValue&)> action = nullptr) { return Notice(*this, std::move(action)); }
    int Calls() const;
    // The thread of the latest call.
    std::thread::id LastThread() const;
    // Waits until at least count calls have been made; false after the limit.
    bool WaitFor(int count, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) const;

private:
    void Called();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_calls = 0;
    std::thread::id m_lastThread;
};

// A simulated hiddev node opened as the maker's HID UPS, the doubles an
// operator takes from its surroundings, and operators made on them.
class HidRig {
public:
    static constexpr const char* DIR = "/sim/usb/hid";
    static constexpr const char* NAME = "hiddev0";
    static constexpr const char* PATH = "/sim/usb/hid/hiddev0";

    HidRig() = default;
    ~HidRig();

    // Attaches the model and opens the device; false when it does not open.
    bool Attach(test::HiddevModel model);
    // An operator on the open device with the given tick and retry pause
    // (milliseconds) and the rig's manager, kernel release and clock.
    std::unique_ptr<hid::linux::HidOperatorImp> Make(std::uint32_t tickMs = 1000, std::uint32_t retryPauseMs = 100);
    // The surroundings Make hands an operator: the rig's manager, kernel
    // release and clock with the given tick and retry pause.
    hid::linux::HidOperatorEnvironment Environment(std::uint32_t tickMs, std::uint32_t retryPauseMs);
    // Attaches the model and answers an initialised operator (null when
    // Initialize failed, with a test failure).
    std::unique_ptr<hid::linux::HidOperatorImp> Ready(test::HiddevModel model, std::uint32_t tickMs = 1000,
                                                      std::uint32_t retryPauseMs = 100);

    test::HiddevSim sim;
    FakeDeviceManager manager;
    FakeInformation release{7, 3, 0};
    FakeClock clock;
    std::unique_ptr<device::linux::HidDeviceImp> device;
};

// The value of the usage with the report type in the collection path; fails
// the test when there is none.
hid::UsageValue& ValueOf(hid::HidOperator& op, int reportType, std::uint32_t usage,
                         const std::vector<hid::Usage>& path);

// Threads of this process now.
using test::ThreadCount;

// Checks the condition every millisecond until it holds or the limit passes.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

}  // namespace hidtest
}  // namespace veltranova
