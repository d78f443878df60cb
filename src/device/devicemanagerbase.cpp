/*
 * Keeps the registered notices in a map ordered by id and calls them when an event comes. One lock
 * covers the map, the id counter and the enumerated flag, so a registration sees the flag either
 * before or after SetEnumerated(), never halfway.
 */
#include "device/devicemanagerbase.h"

#include "system/system.h"

namespace veltranova {
namespace device {

DeviceManagerBase::DeviceManagerBase()
    : m_enumerated(false), m_nextId(0), m_lock(system::System::Instance().CreateMutexLight())
{
}

DeviceManagerBase::~DeviceManagerBase() = default;

unsigned DeviceManagerBase::RegisterNotice(const DeviceNotice& notice)
{
    system::MutexGuard guard(*m_lock);
    const unsigned id = m_nextId++;
    DeviceNotice& stored = *(m_notices[id] = notice.Clone());
    if (m_enumerated) {
        stored(id, DEVICE_EVENT_ENUMERATED, nullptr);
    }
    return id;
}

bool DeviceManagerBase::UnregisterNotice(unsigned id)
{
    std::unique_ptr<DeviceNotice> removed;  // deleted after the lock is given back
    system::MutexGuard guard(*m_lock);
    auto found = m_notices.find(id);
    if (found == m_notices.end()) {
        return false;
    }
    removed = std::move(found->second);
    m_notices.erase(found);
    return true;
}

void DeviceManagerBase::InvokeNotice(int event, Device* device)
{
    bool first = true;
    unsigned id = 0;
    for (;;) {
        std::unique_ptr<DeviceNotice> copy;
        {
            // A copy that cannot be made leaves the walk with the lock given
            // back.
            system::MutexGuard guard(*m_lock);
            // The map may change while the lock is free, so the walk keeps an id, not an iterator:
            // with ids 0, 2 and 5, if notice 0 unregisters 2, upper_bound(0) finds 5. The first
            // step needs begin(), as upper_bound(0) would skip id 0.
            const auto next = first ? m_notices.begin() : m_notices.upper_bound(id);
            if (next == m_notices.end()) {
                return;
            }
            first = false;
            id = next->first;
            copy = next->second->Clone();
        }
        (*copy)(id, event, device);
    }
}

void DeviceManagerBase::SetEnumerated()
{
    system::MutexGuard guard(*m_lock);
    m_enumerated = true;
}

}  // namespace device
}  // namespace veltranova
