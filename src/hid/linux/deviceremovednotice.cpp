/*
 * Passes the removal of one device on to its operator until that operator detaches. Clones of a
 * notice share one Target, which holds the owner pointer and the number of deliveries under way.
 * Detach clears the pointer, then waits for that number to reach zero.
 */
#include "hid/linux/deviceremovednotice.h"

#include "hid/linux/hidoperatorimp.h"
#include "system/system.h"

namespace veltranova {
namespace hid {
namespace linux {

DeviceRemovedNotice::Target::Target(HidOperatorImp* owner)
    : m_owner(owner),
      m_lock(system::System::Instance().CreateMutexLight()),
      m_callEnded(system::System::Instance().CreateSynchronize(true))
{
}

DeviceRemovedNotice::Target::~Target() = default;

void DeviceRemovedNotice::Target::Deliver(unsigned id)
{
    HidOperatorImp* owner;
    {
        system::MutexGuard guard(*m_lock);
        owner = m_owner;
        if (owner == nullptr) {
            return;
        }
        // Counted under the lock that guarded the owner check, so Detach either sees this call or
        // has already turned it away.
        ++m_calls;
    }
    owner->OnDeviceRemovedNotice(id);
    {
        system::MutexGuard guard(*m_lock);
        --m_calls;
    }
    m_callEnded->Active();
}

// Must not run inside OnDeviceRemovedNotice on the delivering thread: it would wait for its own
// call to end.
void DeviceRemovedNotice::Target::Detach()
{
    int calls;
    {
        system::MutexGuard guard(*m_lock);
        m_owner = nullptr;
        calls = m_calls;
    }
    // Every call that ends raises the signal after counting itself out, so
    // the count is looked at again after each.
    while (calls > 0) {
        m_callEnded->Wait(system::WAIT_INFINITE);
        system::MutexGuard guard(*m_lock);
        calls = m_calls;
    }
}

DeviceRemovedNotice::DeviceRemovedNotice(const device::Device* device, std::shared_ptr<Target> target)
    : m_device(device), m_target(std::move(target))
{
}

void DeviceRemovedNotice::operator()(unsigned id, int event, device::Device* device)
{
    if (event != device::DEVICE_EVENT_REMOVED || device == nullptr || device != m_device || !m_target) {
        return;
    }
    m_target->Deliver(id);
}

std::unique_ptr<device::DeviceNotice> DeviceRemovedNotice::Clone() const
{
    // The clone shares the Target, so one Detach silences it too.
    return std::make_unique<DeviceRemovedNotice>(m_device, m_target);
}

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
