/*
 * Puts a simulated UPS behind the HID operator and proxy code, so that tests can drive both and
 * change single answers. The operator rig opens the device with one profile, swaps in the profile
 * under test and only then initialises the operator. The proxy rig installs a factory that builds
 * an operator from the rig's current settings when asked, and Start must come before any question
 * to the proxy. The last functions edit a model before a rig takes it over.
 */
#include "support/hidupsrig.h"

#include <algorithm>
#include <utility>

#include "support/proxyharness.h"

#include <gtest/gtest.h>

namespace veltranova {
namespace test {

// ---- SimUpsOperator ----

SimUpsOperator::SimUpsOperator(const device::linux::HidDeviceImp& device,
                               const hid::linux::HidOperatorEnvironment& environment, SimUpsOptions options)
    : HidOperatorImp(device, environment), m_options(std::move(options))
{
}

// The device is read first, so a failed read still fails when the options hold an identity.
bool SimUpsOperator::FetchIdentity(hid::Identity& out) const
{
    if (!HidOperatorImp::FetchIdentity(out)) {
        return false;
    }
    if (m_options.identity) {
        out = *m_options.identity;
    }
    return true;
}

const hid::Identity& SimUpsOperator::GetIdentity() const
{
    return m_options.identity ? *m_options.identity : HidOperatorImp::GetIdentity();
}

bool SimUpsOperator::IsHidApplication(const hid::Usage& usage)
{
    return (m_options.upsApplication || usage != hid::Usage(ups::complete::hidups::HID_UPS_APPLICATION)) &&
           HidOperatorImp::IsHidApplication(usage);
}

// The value is noted before the base class answers, so one it turns down is listed too. The lock
// is released first, so base class code does not run under m_lock.
bool SimUpsOperator::RegisterPolled(hid::UsageValue* value)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_registered.push_back(value);
    }
    return HidOperatorImp::RegisterPolled(value);
}

std::vector<hid::UsageValue*> SimUpsOperator::Registered() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_registered;
}

// ---- UpsOperatorRig ----

void UseReleaseOf(hidtest::HidRig& rig, const HiddevModel& model)
{
    const KernelRelease release = ReleaseFor(model);
    rig.release = hidtest::FakeInformation(release.first, release.second, release.third);
}

UpsOperatorRig::UpsOperatorRig(HiddevModel model, SimUpsOptions options)
{
    // The release must be read from the model here, because the model is moved from below.
    UseReleaseOf(*this, model);
    clock.StandStill();
    if (!Attach(GeneralUpsProfile())) {
        ADD_FAILURE() << "the simulated UPS does not open";
        return;
    }
    sim.Attach(PATH, std::move(model));
    op = std::make_unique<SimUpsOperator>(*device, Environment(1000, 1), std::move(options));
    if (!op->Initialize(hid::Identity())) {
        ADD_FAILURE() << "Initialize failed";
        op.reset();
    }
}

// ---- HidUpsRig ----

HidUpsRig::HidUpsRig(HiddevModel model)
{
    UseReleaseOf(rig, model);
    attached = rig.Attach(std::move(model));
    // The fields are read at each call, so a test may set them after construction, up to the
    // moment an operator is made. The lambda holds this, so it must not outlive the rig.
    ups::complete::hidups::HidUps::SetOperatorFactory([this](const device::Device&) {
        SimUpsOptions options;
        options.identity = identity;
        options.upsApplication = upsApplication;
        auto op = std::make_unique<SimUpsOperator>(*rig.device, rig.Environment(50, retryPauseMs), std::move(options));
        // Ownership leaves with the return: made is valid only while the receiver keeps the
        // operator.
        made = op.get();
        return std::unique_ptr<hid::HidOperator>(std::move(op));
    });
}

HidUpsRig::~HidUpsRig()
{
    // The proxy goes first, which stops its thread while the rig's device still exists.
    proxy.reset();
    ups::complete::hidups::HidUps::SetOperatorFactory(nullptr);
}

bool HidUpsRig::Start()
{
    proxy = std::make_unique<TestHidUps>(rig.device.get(), ups::complete::ExtraInfo());
    proxy->Start();
    proxy->WaitReady();
    return proxy->State() == ups::complete::PROXY_RUNNING;
}

kelo::driver::Statement HidUpsRig::Ask(std::uint32_t id, std::vector<std::uint32_t> params)
{
    return AskAll({{id, std::move(params)}}).front();
}

std::vector<kelo::driver::Statement> HidUpsRig::AskAll(
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>& statements)
{
    // The statements run on the proxy thread, as the service's transactions
    // do: a proxy's operations belong to that thread alone.
    return test::AskAll(*proxy, statements);
}

std::vector<int> HidUpsRig::Ids() const
{
    std::vector<int> ids;
    for (const auto& entry : proxy->Properties()) {
        ids.push_back(entry.first);
    }
    return ids;
}

bool HidUpsRig::Available(int id) const
{
    return proxy->Properties().count(id) != 0;
}

// ---- editing profiles ----

void DropUsage(HiddevModel& model, std::uint32_t usage)
{
    for (HiddevReport& report : model.reports) {
        for (HiddevField& field : report.fields) {
            const auto at = std::find(field.usages.begin(), field.usages.end(), usage);
            if (at == field.usages.end()) {
                continue;
            }
            // The index is taken before the erase invalidates the iterator. Values run parallel to
            // usages but may be fewer: dropping the second of three usages turns values {1, 2, 3}
            // into {1, 3}, while values {1} stay as they are.
            const auto index = at - field.usages.begin();
            field.usages.erase(at);
            if (index < static_cast<long>(field.values.size())) {
                field.values.erase(field.values.begin() + index);
            }
        }
        report.fields.erase(std::remove_if(report.fields.begin(), report.fields.end(),
                                           [](const HiddevField& field) { return field.usages.empty(); }),
                            report.fields.end());
    }
}

void ReshapeUsage(HiddevModel& model, std::uint32_t usage, HiddevLimits limits, std::uint32_t unit,
                  std::int32_t value)
{
    for (HiddevReport& report : model.reports) {
        for (HiddevField& field : report.fields) {
            // Limits and unit belong to the whole field, so a field shared by several usages is
            // left alone.
            if (field.usages.size() == 1 && field.usages[0] == usage) {
                field.logical = limits;
                // Equal logical and physical limits with exponent 0 scale one to one: a raw 57
                // means 57 units.
                field.physical = limits;
                field.unit = unit;
                field.unitExponent = 0;
                field.values = {value};
            }
        }
    }
}

}  // namespace test
}  // namespace veltranova
