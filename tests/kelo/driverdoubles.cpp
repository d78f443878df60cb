/*
 * Puts a process-wide fake behind the driver's service, so that tests decide which proxy is found.
 * InstallFakes builds the one set of fakes and registers a factory, and has to run before the
 * service is built. Each manager the factory makes hands its backer to the shared fake and runs a
 * finding, which turns the planned proxy into the served one. A plan therefore has to be set
 * before the driver is created. Lookups answer from the served proxy until Stop or Forget drops
 * it, and one mutex guards this state.
 */
#include "kelo/driverdoubles.h"


#include <gtest/gtest.h>

#include "device/linux/devicemanagerimp.h"
#include "device/linux/dynamic_load_usb.h"
#include "kelo/driver/driver.h"
#include "kelo/driver/service.h"
#include "support/tempdir.h"

namespace veltranova {
namespace kelo {
namespace test {

// The escape ends at the t, which is no hex digit, so this is four bytes. The byte 0xE9 before a t
// is not valid UTF-8, which shows whether bytes pass through unconverted.
const char* const FAKE_STRING = "\xE9tat";

// Answers the one known statement with FAKE_VALUE, its own parameters and FAKE_STRING: the request
// line "3 7" comes back as "3 7;0 42 7" and the string. Another id changes the status alone.
void FakeProxy::OnHandleConverse(driver::Statement* statement) {
    if (statement->id != FAKE_STATEMENT) {
        statement->status = driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    statement->status = driver::DRV_ERR_SUCCESS;
    statement->values.push_back(FAKE_VALUE);
    for (const std::uint32_t parameter : statement->params) {
        statement->values.push_back(static_cast<std::int32_t>(parameter));
    }
    statement->strings.push_back(FAKE_STRING);
}

// Only stores the plan; the next Find carries it out. A null proxy makes that finding end with
// nothing served.
void FakeProxyManager::Plan(std::shared_ptr<ups::complete::ProxyBase> proxy, std::uint32_t id, std::string location) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_planned = std::move(proxy);
    m_plannedId = id;
    m_plannedLocation = std::move(location);
}

void FakeProxyManager::ServeNow(std::shared_ptr<ups::complete::ProxyBase> proxy, std::uint32_t id,
                                std::string location) {
    Plan(std::move(proxy), id, std::move(location));
    Find();
}

void FakeProxyManager::SetReconnecting(bool reconnecting) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_reconnecting = reconnecting;
}

void FakeProxyManager::Forget() {
    // Declared before the guard, so it is destroyed after the mutex is released: if this was the
    // last reference, the proxy's destructor runs unlocked. Unlike Stop, nothing calls the proxy's
    // Stop here.
    std::shared_ptr<ups::complete::ProxyBase> dropped;
    std::lock_guard<std::mutex> guard(m_mutex);
    dropped = std::move(m_served);
}

int FakeProxyManager::Findings() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_findings;
}

int FakeProxyManager::Stops() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_stops;
}

void FakeProxyManager::Attach(driver::ConverseBacker* backer) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_backer = backer;
}

void FakeProxyManager::Find() {
    std::shared_ptr<ups::complete::ProxyBase> proxy;
    driver::ConverseBacker* backer = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_findings;
        // Moving empties the plan, so a second finding without a new Plan serves nothing.
        proxy = std::move(m_planned);
        backer = m_backer;
    }
    // Runs without the mutex, so a call back into this manager while the proxy starts cannot
    // deadlock. The backer is set before Start, and lookups see the proxy only once WaitReady has
    // returned.
    if (proxy) {
        proxy->SetConverseBacker(backer);
        proxy->Start();
        proxy->WaitReady();
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    m_served = std::move(proxy);
    m_servedId = m_plannedId;
    m_servedLocation = m_plannedLocation;
}

std::shared_ptr<ups::complete::ProxyBase> FakeProxyManager::FindProxy(std::uint32_t id) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_served && m_servedId == id ? m_served : nullptr;
}

std::vector<std::pair<std::uint32_t, std::string>> FakeProxyManager::ListProxies() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::pair<std::uint32_t, std::string>> list;
    // Id and location keep their last values after Stop and Forget, so only m_served tells whether
    // they still count.
    if (m_served) {
        list.emplace_back(m_servedId, m_servedLocation);
    }
    return list;
}

bool FakeProxyManager::Reconnecting() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_reconnecting;
}

void FakeProxyManager::Stop() {
    std::shared_ptr<ups::complete::ProxyBase> served;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_stops;
        // Taken out under the lock but stopped after it, so lookups no longer find the proxy while
        // it stops. The count rises even when nothing was served.
        served = std::move(m_served);
    }
    if (served) {
        served->Stop();
    }
}

namespace {

// What the service owns: forwards to the process-wide fake, which the tests
// reach before the service exists.
class ForwardingProxyManager : public driver::ProxyManager {
public:
    ForwardingProxyManager(FakeProxyManager& fake, driver::ConverseBacker* backer) : m_fake(fake) {
        // Has to precede Find, which passes the attached backer to the proxy.
        m_fake.Attach(backer);
        // Like the real manager, the construction begins the first finding.
        m_fake.Find();
    }
    // Find runs to its end on the calling thread, so there is never a finding left to wait for.
    bool WaitFindingFinish() override { return true; }
    void StartFinding() override { m_fake.Find(); }
    std::shared_ptr<ups::complete::ProxyBase> FindProxy(std::uint32_t id) const override {
        return m_fake.FindProxy(id);
    }
    std::vector<std::pair<std::uint32_t, std::string>> ListProxies() const override { return m_fake.ListProxies(); }
    bool GetDeviceReconnecting() const override { return m_fake.Reconnecting(); }
    std::string GetConnectLocation() const override { return std::string(); }
    bool Stop() override {
        m_fake.Stop();
        return true;
    }

private:
    FakeProxyManager& m_fake;
};

// Member order matters: devices is built from scanRoot and usb, so both are declared before it and
// destroyed after it.
struct Fakes {
    Fakes()
        : usb("libkelo-absent-1.0.so", "libkelo-absent-0.1.so"),
          devices(std::vector<std::string>{scanRoot.Path()}, usb) {
        installed = driver::Service::SetProxyManagerFactory([this](driver::ConverseBacker* backer) {
            return std::make_unique<ForwardingProxyManager>(manager, backer);
        });
        // Left in place for the rest of the program: no driver made by a test
        // ever enumerates the machine's devices.
        driver::Driver::SetDeviceManager(&devices);
    }

    veltranova::test::TempDir scanRoot;  // empty
    device::linux::LoadLibUSB usb;      // loads nothing
    device::linux::DeviceManagerImp devices;
    FakeProxyManager manager;
    bool installed = false;
};

Fakes& TheFakes() {
    static Fakes fakes;
    return fakes;
}

}  // namespace

// The check repeats on each call, so every test that installs the fakes too late reports it, not
// just the first.
FakeProxyManager& InstallFakes() {
    Fakes& fakes = TheFakes();
    EXPECT_TRUE(fakes.installed) << "the service was built before the fakes were installed";
    return fakes.manager;
}

device::linux::DeviceManagerImp& TestDeviceManager() { return TheFakes().devices; }


}  // namespace test
}  // namespace kelo
}  // namespace veltranova
