#include "hid/hidoperator.h"

#include "device/linux/hiddeviceimp.h"
#include "hid/linux/hidoperatorimp.h"
#include "system/system.h"
#include "system/thread.h"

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
    const std::thread::id self = std::this_thread::get_id();
    {
        system::MutexGuard guard(*m_noticeLock);
        const auto found = m_notices.find(value);
        if (found == m_notices.end()) {
            return;
        }
        notice = found->second;
        m_running.emplace_back(notice.get(), self);
    }
    // The call is taken off the list however the notice ends (an operator
    // error may throw through it).
    struct Finished {
        HidOperator& owner;
        const InputNotice* notice;
        std::thread::id thread;
        ~Finished()
        {
            system::MutexGuard guard(*owner.m_noticeLock);
            for (auto at = owner.m_running.begin(); at != owner.m_running.end(); ++at) {
                if (at->first == notice && at->second == thread) {
                    owner.m_running.erase(at);
                    break;
                }
            }
        }
    } finished{*this, notice.get(), self};
    (*notice)(*value);
}

bool HidOperator::RunningElsewhere(const InputNotice* notice) const
{
    const std::thread::id me = std::this_thread::get_id();
    for (const auto& call : m_running) {
        if (call.first == notice && call.second != me) {
            return true;
        }
    }
    return false;
}

bool HidOperator::UnregisterNotice(UsageValue* value)
{
    std::shared_ptr<InputNotice> removed;  // deleted after the lock is given back
    {
        system::MutexGuard guard(*m_noticeLock);
        const auto found = m_notices.find(value);
        if (found == m_notices.end()) {
            return false;
        }
        removed = std::move(found->second);
        m_notices.erase(found);
    }
    // Calls already under way on the operator's threads end before the
    // caller may destroy what the notice refers to. Rare and short: only
    // when a notice is removed while its report is being read.
    for (;;) {
        {
            system::MutexGuard guard(*m_noticeLock);
            if (!RunningElsewhere(removed.get())) {
                break;
            }
        }
        system::Thread::Sleep(0, 1, 0);
    }
    return true;
}

}  // namespace hid
}  // namespace veltranova
