#include "support/hidupsrig.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "kelo/driver/conversebacker.h"
#include "kelo/driver/transaction.h"

#include <algorithm>
#include <utility>

#include <gtest/gtest.h>

namespace veltranova {
namespace test {

// ---- SimUpsOperator ----

SimUpsOperator::SimUpsOperator(const device::linux::HidDeviceImp& device,
                               const hid::linux::HidOperatorEnvironment& environment, SimUpsOptions options)
    : HidOperatorImp(device, environment), m_options(std::move(options))
{
}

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
    ups::complete::hidups::HidUps::SetOperatorFactory([this](const device::Device&) {
        SimUpsOptions options;
        options.identity = identity;
        options.upsApplication = upsApplication;
        auto op = std::make_unique<SimUpsOperator>(*rig.device, rig.Environment(50, 10), std::move(options));
        made = op.get();
        return std::unique_ptr<hid::HidOperator>(std::move(op));
    });
}

HidUpsRig::~HidUpsRig()
{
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

namespace {

// Takes the transaction the proxy hands back and lets the caller wait for it.
class WaitingBacker : public kelo::driver::ConverseBacker {
public:
    void FeedbackConverse(std::unique_ptr<kelo::driver::Transaction> transaction) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_back = std::move(transaction);
        m_changed.notify_all();
    }
    std::unique_ptr<kelo::driver::Transaction> Wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::seconds(30), [this] { return m_back != nullptr; });
        return std::move(m_back);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unique_ptr<kelo::driver::Transaction> m_back;
};

}  // namespace

kelo::driver::Statement HidUpsRig::Ask(std::uint32_t id, std::vector<std::uint32_t> params)
{
    return AskAll({{id, std::move(params)}}).front();
}

std::vector<kelo::driver::Statement> HidUpsRig::AskAll(
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>& statements)
{
    // The statements run on the proxy thread, as the service's transactions
    // do: a proxy's operations belong to that thread alone.
    auto transaction = std::make_unique<kelo::driver::Transaction>();
    for (const auto& asked : statements) {
        auto statement = std::make_unique<kelo::driver::Statement>();
        statement->id = asked.first;
        statement->params = asked.second;
        transaction->statements.push_back(std::move(statement));
    }
    WaitingBacker backer;
    proxy->SetConverseBacker(&backer);
    proxy->ReceiveConverse(std::move(transaction));
    std::unique_ptr<kelo::driver::Transaction> back = backer.Wait();
    proxy->SetConverseBacker(nullptr);
    std::vector<kelo::driver::Statement> answers;
    if (!back || back->statements.size() != statements.size()) {
        ADD_FAILURE() << "the transaction did not come back";
        answers.resize(statements.size());
        return answers;
    }
    for (const std::unique_ptr<kelo::driver::Statement>& answer : back->statements) {
        answers.push_back(*answer);
        if (back->result != kelo::driver::RESULT_SUCCESS) {
            // The proxy had stopped: the statement was not carried out.
            answers.back().status = kelo::driver::DRV_ERR_DEVICE_FAILURE;
        }
    }
    return answers;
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
            if (field.usages.size() == 1 && field.usages[0] == usage) {
                field.logical = limits;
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
