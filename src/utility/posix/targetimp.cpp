/*
 * Passes texts between the two sides of a process through one inbox per side. Post and PostLost
 * change a side's slot and raise its signal if one is registered; Take then collects the texts and
 * the loss mark together. Register and Withdraw bound the time during which a signal may be
 * raised.
 */
#include "utility/posix/targetimp.h"

#include <utility>

#include "system/system.h"

namespace veltranova {
namespace utility {
namespace posix {

TargetImp::TargetImp()
    : m_address(ProcessIdTarget::DefaultId()), m_lock(system::System::Instance().CreateMutexLight()) {}

TargetImp& TargetImp::Instance() {
    // Never destroyed: receive threads and late senders may still use the
    // mailbox while the process exits.
    static system::Lifelong<TargetImp> mailbox;
    return *mailbox;
}

std::unique_ptr<Target> TargetImp::Clone() const { return std::unique_ptr<Target>(new TargetImp()); }

void TargetImp::Register(bool side, system::Synchronize* signal) {
    system::MutexGuard guard(*m_lock);
    Slot& slot = SlotOf(side);
    slot.signal = signal;
    if (signal != nullptr && !slot.inbox.empty()) {
        signal->Active();
    }
}

void TargetImp::Withdraw(bool side, system::Synchronize* signal) {
    system::MutexGuard guard(*m_lock);
    Slot& slot = SlotOf(side);
    if (slot.signal == signal) {
        slot.signal = nullptr;
    }
}

void TargetImp::Post(bool side, std::string message) {
    system::MutexGuard guard(*m_lock);
    Slot& slot = SlotOf(side);
    slot.inbox.push_back(std::move(message));
    if (slot.signal != nullptr) {
        slot.signal->Active();
    }
}

std::vector<std::string> TargetImp::Take(bool side, bool& lost) {
    std::vector<std::string> taken;
    system::MutexGuard guard(*m_lock);
    Slot& slot = SlotOf(side);
    // The swap hands over the whole inbox without copying texts, which keeps the time under the
    // lock short.
    taken.swap(slot.inbox);
    lost = slot.lost;
    // Cleared under the same lock as the swap, so a loss marked afterwards stays for the next
    // Take.
    slot.lost = false;
    return taken;
}

void TargetImp::PostLost(bool side) noexcept {
    system::MutexGuard guard(*m_lock);
    Slot& slot = SlotOf(side);
    // A flag, not a counter: two losses before a Take are reported as one.
    slot.lost = true;
    if (slot.signal != nullptr) {
        slot.signal->Active();
    }
}

}  // namespace posix
}  // namespace utility
}  // namespace veltranova
