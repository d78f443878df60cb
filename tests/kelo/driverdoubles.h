#pragma once
#include "support/threadcount.h"
// Test doubles for the service and the entry points: a proxy manager that
// serves a planned fake proxy instead of probing, and a device manager whose
// scan root is an empty folder, so no test touches the machine's devices.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kelo/driver/conversebacker.h"
#include "kelo/driver/proxymanager.h"
#include "kelo/driver/statement.h"
#include "ups/complete/proxybase.h"

namespace veltranova {
namespace device {
namespace linux {
class DeviceManagerImp;
}
}  // namespace device

namespace kelo {
namespace test {

// The statement a FakeProxy carries out, and what it answers: the value 42,
// then its parameters, and the string FAKE_STRING (a byte above 0x7F, to see
// it cross the JNI boundary unchanged). Other ids get status 3.
constexpr std::uint32_t FAKE_STATEMENT = 3;
constexpr std::int32_t FAKE_VALUE = 42;
extern const char* const FAKE_STRING;

class FakeProxy : public ups::complete::ProxyBase {
public:
    // initOk: what the start-up reading answers (false: the proxy stops).
    explicit FakeProxy(bool initOk = true) : m_initOk(initOk) {}
    ~FakeProxy() override { Stop(); }

protected:
    bool OnInit() override { return m_initOk; }
    void OnHandleConverse(driver::Statement* statement) override;

private:
    const bool m_initOk;
};

// Plays the proxy manager: each finding (the service's construction or
// StartFinding) starts and registers the planned proxy, if any, and returns
// at once; Stop stops the registered proxy and drops it. Thread-safe.
class FakeProxyManager {
public:
    // The next finding serves proxy under id at location; a null proxy plans
    // a finding without UPS. The plan is used once.
    void Plan(std::shared_ptr<ups::complete::ProxyBase> proxy, std::uint32_t id = 0,
              std::string location = std::string());
    // Plans and finds at once, as a pass of a running driver does.
    void ServeNow(std::shared_ptr<ups::complete::ProxyBase> proxy, std::uint32_t id, std::string location);
    void SetReconnecting(bool reconnecting);
    // Drops the registered proxy as the probing thread does with a lost one
    // (without stopping it: the last reference, wherever it is, deletes it).
    void Forget();

    int Findings() const;
    int Stops() const;

    // The proxy manager's operations.
    void Attach(driver::ConverseBacker* backer);
    void Find();
    std::shared_ptr<ups::complete::ProxyBase> FindProxy(std::uint32_t id) const;
    std::vector<std::pair<std::uint32_t, std::string>> ListProxies() const;
    bool Reconnecting() const;
    void Stop();

private:
    mutable std::mutex m_mutex;
    driver::ConverseBacker* m_backer = nullptr;
    std::shared_ptr<ups::complete::ProxyBase> m_planned;
    std::uint32_t m_plannedId = 0;
    std::string m_plannedLocation;
    std::shared_ptr<ups::complete::ProxyBase> m_served;
    std::uint32_t m_servedId = 0;
    std::string m_servedLocation;
    bool m_reconnecting = false;
    int m_findings = 0;
    int m_stops = 0;
};

// Makes the service use the fake proxy manager and the driver's creation the
// empty-folder device manager, for the whole test program. Fails the calling
// test when the service was built before with another proxy manager.
FakeProxyManager& InstallFakes();
// The device manager the driver's creation initialises under InstallFakes.
device::linux::DeviceManagerImp& TestDeviceManager();

// The number of threads of this process.
using veltranova::test::ThreadCount;

}  // namespace test
}  // namespace kelo
}  // namespace veltranova
