#include "hid/hidoperator.h"

#include "device/linux/hiddeviceimp.h"
#include "hid/linux/hidoperatorimp.h"
#include "system/system.h"

namespace veltranova {
namespace hid {

std::unique_ptr<HidOperator> HidOperator::CreateObject(const device::Device& device)
{
    const auto* hid = dynamic_cast<const device::linux::HidDeviceImp*>(&device);
    if (hid == nullptr) {
        return nullptr;
    }
    return std::make_unique<linux::HidOperatorImp>(*hid);
}

HidOperator::HidOperator() : m_noticeLock(system::System::Instance().CreateMutexLight()) {}

HidOperator::~HidOperator() = default;

UsageValue* HidOperator::GetValueObject(int reportType, Usage usage, const Usage* path)
{
    std::vector<Usage> usages;
    for (const Usage* at = path; at != nullptr && !at->IsEnd(); ++at) {
        usages.push_back(*at);
    }
    return GetValueObject(reportType, usage, usages);
}

UsageValue* HidOperator::GetValueObject(int reportType, Usage usage, Usage collection)
{
    return GetValueObject(reportType, usage, std::vector<Usage>{collection});
}

const Identity& HidOperator::GetIdentity() const
{
    return m_identity;
}

void HidOperator::StoreNotice(UsageValue* value, std::shared_ptr<InputNotice> notice)
{
    std::shared_ptr<InputNotice> dropped;  // deleted after the lock is given back
    system::MutexGuard guard(*m_noticeLock);
    auto stored = m_notices.emplace(value, notice);
    if (!stored.second) {
        dropped = std::move(notice);
    }
}

void HidOperator::InvokeNotice(UsageValue* value)
{
    std::shared_ptr<InputNotice> notice;
    {
        system::MutexGuard guard(*m_noticeLock);
        const auto found = m_notices.find(value);
        if (found == m_notices.end()) {
            return;
        }
        notice = found->second;
    }
    (*notice)(*value);
}

bool HidOperator::UnregisterNotice(UsageValue* value)
{
    std::shared_ptr<InputNotice> removed;  // deleted after the lock is given back
    system::MutexGuard guard(*m_noticeLock);
    const auto found = m_notices.find(value);
    if (found == m_notices.end()) {
        return false;
    }
    removed = std::move(found->second);
    m_notices.erase(found);
    return true;
}

}  // namespace hid
}  // namespace veltranova
