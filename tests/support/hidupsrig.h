#pragma once
// Rigs of the HID UPS family over a simulated hiddev UPS: the hiddev operator
// the family's tests run, an initialised operator over a profile, and a HID
// UPS proxy with the operator factory installed for the rig's life.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "hid/linux/hidoperatorimp.h"
#include "hid/usage.h"
#include "kelo/driver/statement.h"
#include "support/hidrig.h"
#include "support/hidupsprofiles.h"
#include "ups/complete/hidups/hidups.h"

namespace veltranova {
namespace test {

// The collection paths of the profiles' values.
namespace upspath {
inline const std::vector<hid::Usage> UPS_PATH = {upsusage::UPS};
inline const std::vector<hid::Usage> SUMMARY_PATH = {upsusage::UPS, upsusage::POWER_SUMMARY};
inline const std::vector<hid::Usage> STATUS_PATH = {upsusage::UPS, upsusage::POWER_SUMMARY, upsusage::PRESENT_STATUS};
inline const std::vector<hid::Usage> INPUT_PATH = {upsusage::UPS, upsusage::INPUT};
inline const std::vector<hid::Usage> OUTPUT_PATH = {upsusage::UPS, upsusage::OUTPUT};
inline const std::vector<hid::Usage> BATTERY_PATH = {upsusage::UPS, upsusage::BATTERY};
inline const std::vector<hid::Usage> CONVERTER_PATH = {upsusage::UPS, upsusage::POWER_CONVERTER};
inline const std::vector<hid::Usage> VENDOR_PATH = {upsusage::UPS, upsusage::VENDOR_COLLECTION};
}  // namespace upspath

// What a SimUpsOperator answers in place of the simulated device.
struct SimUpsOptions {
    // The identity it reads; none: the device's own (the simulated node
    // itself must be the maker's UPS to open).
    std::optional<hid::Identity> identity;
    // Whether it has the UPS application.
    bool upsApplication = true;
    // Whether it fetches input reports on request.
    bool getInputReport = true;
};

// The hiddev operator over the rig's device, as the options make it, noting
// every value registered for polling, in order.
class SimUpsOperator : public hid::linux::HidOperatorImp {
public:
    SimUpsOperator(const device::linux::HidDeviceImp& device, const hid::linux::HidOperatorEnvironment& environment,
                   SimUpsOptions options);
    // The polling thread ends before the object stops being a SimUpsOperator.
    ~SimUpsOperator() override { EndPolling(); }
    bool FetchIdentity(hid::Identity& out) const override;
    const hid::Identity& GetIdentity() const override;
    bool IsHidApplication(const hid::Usage& usage) override;
    bool IsGetInputReportSupported() const override { return m_options.getInputReport; }
    bool RegisterPolled(hid::UsageValue* value) override;
    std::vector<hid::UsageValue*> Registered() const;

private:
    const SimUpsOptions m_options;
    mutable std::mutex m_lock;
    std::vector<hid::UsageValue*> m_registered;
};

// The operator rig with the kernel release the model needs.
void UseReleaseOf(hidtest::HidRig& rig, const HiddevModel& model);

// A profile attached to the simulator and an initialised operator over it
// (time stands still, retries pause a millisecond). The device layer opens
// only the maker's UPS, so the node answers as the maker's UPS while it
// opens and as the profile from then on. The simulator takes over the
// process's hiddev calls: one rig at a time.
class UpsOperatorRig : public hidtest::HidRig {
public:
    explicit UpsOperatorRig(HiddevModel model, SimUpsOptions options = {});

    std::unique_ptr<SimUpsOperator> op;  // null when it did not initialise (a test failure)
};

// The proxy with its proxy-thread handler in reach of the test thread (the
// frame checks the proxy state only).
class TestHidUps : public ups::complete::hidups::HidUps {
public:
    using HidUps::HidUps;
    using HidUps::OnHandleConverse;
    // The proxy thread ends before any destructor changes the object's type.
    ~TestHidUps() override { Stop(); }
};

// A HID UPS proxy over the model, which must open as the maker's UPS.
class HidUpsRig {
public:
    // Attaches the model with the kernel release it needs and installs a
    // factory that makes SimUpsOperators over the rig's device.
    explicit HidUpsRig(HiddevModel model);
    ~HidUpsRig();
    HidUpsRig(const HidUpsRig&) = delete;
    HidUpsRig& operator=(const HidUpsRig&) = delete;

    // Builds and starts the proxy; true when its start-up succeeded.
    bool Start();
    // Carries out one statement on the running proxy.
    kelo::driver::Statement Ask(std::uint32_t id, std::vector<std::uint32_t> params = {});
    // Carries out the statements as one transaction, as the agent's request
    // would; their answers in order.
    std::vector<kelo::driver::Statement> AskAll(
        const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>& statements);
    // The ids the proxy made available.
    std::vector<int> Ids() const;
    bool Available(int id) const;

    hidtest::HidRig rig;
    bool attached = false;
    // What the operators made from now on answer in place of the device.
    std::optional<hid::Identity> identity;
    bool upsApplication = true;
    // Their pause before a failed request of a cycle is tried again.
    std::uint32_t retryPauseMs = 10;
    SimUpsOperator* made = nullptr;  // the latest operator made
    std::unique_ptr<TestHidUps> proxy;
};

// The maker's UPS takes the usage mapping's general node list unless the
// build has 0x051D, whose UPSes the mapping lays out apart, as the maker's
// vendor id. A proxy test over a general-layout profile skips itself in
// such a build: the proxy accepts only the maker's UPS.
constexpr bool MAKER_MAPS_AS_GENERAL = KELO_USB_VENDOR_ID != 0x051D;
#define SKIP_UNLESS_MAKER_MAPS_AS_GENERAL()                                         \
    if (!::veltranova::test::MAKER_MAPS_AS_GENERAL)                                  \
    GTEST_SKIP() << "the maker's vendor id is 0x051D: its UPS takes the 0x051D list"

// Removes the usage from every report of the model.
void DropUsage(HiddevModel& model, std::uint32_t usage);

// Every single-usage field of the usage gets the limits, unit and value.
void ReshapeUsage(HiddevModel& model, std::uint32_t usage, HiddevLimits limits, std::uint32_t unit,
                  std::int32_t value);

}  // namespace test
}  // namespace veltranova
