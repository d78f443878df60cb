#pragma once
// The caller of the serial UPS families that the library itself does not
// construct: the tests play the proxy manager's part.
//
//   RecordingBacker   the converse backer a test hands to a proxy: keeps
//                     every transaction that came back and waits for them
//   AskAll            statements as one transaction on the proxy's thread
//   ProxyHarness<Ups> a pty slave as the serial device, the family's probe,
//                     the proxy built, started and awaited under a deadline,
//                     statements, the device's removal, the stop
//   TextLevelDriver   the whole driver at the text level over a test family
//                     table: the service with a real ProxyManagerImp over a
//                     scan root whose ttyUSB0 is a pty slave; requests
//                     through Talk2Driver::Act. The service is built once per
//                     process: run it in a child (childrun.h).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "device/linux/devicemanagerimp.h"
#include "device/linux/dynamic_load_usb.h"
#include "device/linux/serialdeviceimp.h"
#include "kelo/driver/conversebacker.h"
#include "kelo/driver/familytable.h"
#include "kelo/driver/statement.h"
#include "kelo/driver/transaction.h"
#include "support/childrun.h"
#include "support/tempdir.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/proxy.h"
#include "ups/complete/proxybase.h"

namespace veltranova {
namespace test {

using StatementList = std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>;

class RecordingBacker : public kelo::driver::ConverseBacker {
public:
    void FeedbackConverse(std::unique_ptr<kelo::driver::Transaction> transaction) override;
    // Waits for the next transaction not taken yet; null after the limit.
    std::unique_ptr<kelo::driver::Transaction> Wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The transactions that came back so far, taken or not.
    std::size_t Count() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<kelo::driver::Transaction>> m_waiting;
    std::size_t m_count = 0;
};

// Carries out the statements as one transaction on the proxy thread, as the
// service's requests are, with a backer of its own for the time of the call
// (the proxy's backer is null afterwards). The answers in order; when the
// proxy did not carry them out (it had stopped) each has
// DRV_ERR_DEVICE_FAILURE. A transaction that does not come back within 30 s
// fails the test.
std::vector<kelo::driver::Statement> AskAll(ups::complete::ProxyBase& proxy, const StatementList& statements);

// The environment changes that run a child with the modem-line shim
// preloaded (pins on pty slaves then work): the shim logs to folder/modem.log
// and reads its input pins from folder/inputs.
std::vector<std::string> ModemShimEnvironment(const std::string& folder);

// Runs each scenario, the test "Child/<suite>.<scenario>/0" of the marker's
// child, in a child of its own with the modem-line shim, all side by side.
// The runs in the scenarios' order.
std::vector<ChildRun> RunScenariosInChildren(const char* marker, const std::string& suite,
                                             const std::vector<std::string>& scenarios);

// Each run passed; otherwise the test fails with its scenario's output.
// Prints every run's output.
void ExpectScenariosPassed(const std::vector<ChildRun>& runs, const std::vector<std::string>& scenarios);

// Waits for the proxy's start-up to end: true when it ended with the proxy
// running; false when it ended stopped or did not end within the limit (the
// test fails then, instead of hanging).
bool WaitStarted(const ups::complete::ProxyBase& proxy, std::chrono::milliseconds limit);

template <class Ups>
class ProxyHarness {
public:
    // The serial device over a pty slave's path, opened for reading and
    // writing as the probing thread opens candidates.
    explicit ProxyHarness(const std::string& slavePath)
        : m_device(slavePath.substr(0, slavePath.rfind('/')), slavePath.substr(slavePath.rfind('/') + 1),
                   slavePath.substr(slavePath.rfind('/') + 1))
    {
        opened = m_device.Open(device::OPEN_MODE_READ_WRITE, false);
    }
    ~ProxyHarness() { Stop(); }
    ProxyHarness(const ProxyHarness&) = delete;
    ProxyHarness& operator=(const ProxyHarness&) = delete;

    device::Device& Device() { return m_device; }

    // The family's probe on the device, into `info`.
    bool Probe() { return Ups::Probe(&m_device, info); }

    // Builds the proxy from the device and `info`, gives it the recording
    // backer, starts it and waits for its start-up; true when it runs.
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        proxy = std::make_unique<Ups>(&m_device, info);
        proxy->SetConverseBacker(&backer);
        if (proxy->Start() != 1) {
            return false;
        }
        return WaitStarted(*proxy, limit);
    }

    kelo::driver::Statement Ask(std::uint32_t id, std::vector<std::uint32_t> params = {})
    {
        return AskAll({{id, std::move(params)}}).front();
    }
    std::vector<kelo::driver::Statement> AskAll(const StatementList& statements)
    {
        std::vector<kelo::driver::Statement> answers = test::AskAll(*proxy, statements);
        proxy->SetConverseBacker(&backer);
        return answers;
    }

    // The proxy manager's notice that a device went away.
    void RemoveDevice() { proxy->OnNotifyDeviceRemoved(&m_device); }
    void RemoveDevice(device::Device& other) { proxy->OnNotifyDeviceRemoved(&other); }

    int State() const { return proxy ? proxy->State() : ups::complete::PROXY_STOPPED; }

    // Stops and deletes the proxy; the device stays open.
    void Stop()
    {
        if (proxy) {
            proxy->Stop();
            proxy->Join();
            proxy.reset();
        }
    }

    bool opened = false;
    ups::complete::ExtraInfo info;
    RecordingBacker backer;
    std::unique_ptr<Ups> proxy;

private:
    device::linux::SerialDeviceImp m_device;
};

// The device manager of a TextLevelDriver: the Linux one over test folders,
// with a hook that runs on the enumerating thread before every enumeration
// (a slow enumeration, a sign that it began).
class HookedDeviceManager : public device::linux::DeviceManagerImp {
public:
    using device::linux::DeviceManagerImp::DeviceManagerImp;
    // Any thread; an empty hook runs nothing.
    void SetEnumerationHook(std::function<void()> hook);
    bool EnumerateDevice() override;

private:
    std::mutex m_hookLock;
    std::function<void()> m_hook;
};

class TextLevelDriver {
public:
    // A scan root whose ttyUSB0 links to the slave, a device manager over it
    // (no libusb), and the service's proxy manager over the families with
    // the given pause between probing passes. Nothing starts yet.
    TextLevelDriver(kelo::driver::FamilyTable families, const std::string& slavePath,
                    std::uint32_t betweenPassesMs = 100);
    // The same with ttyUSB0, ttyUSB1, ... linked to the slaves in order.
    TextLevelDriver(kelo::driver::FamilyTable families, const std::vector<std::string>& slavePaths,
                    std::uint32_t betweenPassesMs = 100);
    // Destroys the driver when it was created.
    ~TextLevelDriver();
    TextLevelDriver(const TextLevelDriver&) = delete;
    TextLevelDriver& operator=(const TextLevelDriver&) = delete;

    // False when the proxy manager factory could not be installed (the
    // service of this process exists already).
    bool Installed() const { return m_installed; }
    // Creates the driver for the connect location: true when created.
    bool Start(const std::string& location = "ttyUSB0");
    // Destroys the driver, as the agent's stop does (any thread, also while
    // Start runs on another).
    void Stop();
    // One request text, its answer text.
    std::string Ask(const std::string& request);
    // Asks until the answer is the expected one; false after the limit.
    bool AnswersEventually(const std::string& request, const std::string& expected,
                           std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Asks until the answer is one that accepts takes; false after the
    // limit. The last answer is left in last.
    bool AnswersEventually(const std::string& request, const std::function<bool(const std::string&)>& accepts,
                           std::string& last, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Runs before every enumeration of the driver's devices.
    void SetEnumerationHook(std::function<void()> hook) { m_devices.SetEnumerationHook(std::move(hook)); }
    // The driver's device manager (to register notices of a test's own).
    device::DeviceManager& Devices() { return m_devices; }

private:
    TempDir m_scan;
    device::linux::LoadLibUSB m_usb;
    HookedDeviceManager m_devices;
    kelo::driver::FamilyTable m_families;
    bool m_installed = false;
    std::atomic<bool> m_created{false};
};

}  // namespace test
}  // namespace veltranova
