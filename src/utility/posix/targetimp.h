#pragma once
#include <memory>
#include <string>
#include <vector>

#include "system/lifelong.h"
#include "system/mutex.h"
#include "system/synchronize.h"
#include "utility/target.h"

namespace veltranova {
namespace utility {
namespace posix {

// The process-wide mailbox of the channel and, at the same time, the default
// address of a message. It keeps one inbox per side (service and requester)
// and the receive signal each existing side registered; one lock guards the
// inboxes and the signal slots.
class TargetImp : public Target {
public:
    // The mailbox; made on first use and never destroyed.
    static TargetImp& Instance();

    // A plain address with the current process id and empty inboxes, not a
    // second mailbox.
    std::unique_ptr<Target> Clone() const override;

    const ProcessIdTarget& Address() const { return m_address; }

    // Puts signal (not owned) into the slot of side (true: service). When
    // messages already wait in that inbox the signal is raised, so the new
    // side delivers them without waiting for a further send.
    void Register(bool side, system::Synchronize* signal);
    // Empties the slot of side when it still holds signal, so a later send
    // only queues; a slot taken over by another signal is left alone.
    void Withdraw(bool side, system::Synchronize* signal);
    // Appends message to the inbox of side and raises that side's signal
    // when one is registered. The signal is raised under the mailbox lock so
    // that its owner cannot withdraw and free it in between.
    void Post(bool side, std::string message);
    // Takes every message out of the inbox of side, in the order they were
    // posted, and leaves it empty. lost tells whether a loss was marked for
    // side since the last Take (PostLost); the mark is cleared.
    std::vector<std::string> Take(bool side, bool& lost);
    // Marks that a message owed to side is lost and raises side's signal as
    // Post does; allocates nothing.
    void PostLost(bool side) noexcept;

private:
    friend class system::Lifelong<TargetImp>;
    TargetImp();
    TargetImp(const TargetImp&) = delete;
    TargetImp& operator=(const TargetImp&) = delete;

    struct Slot {
        std::vector<std::string> inbox;
        system::Synchronize* signal = nullptr;
        bool lost = false;
    };
    Slot& SlotOf(bool side) { return side ? m_service : m_requester; }

    ProcessIdTarget m_address;
    Slot m_service;
    Slot m_requester;
    const std::unique_ptr<system::Mutex> m_lock;
};

}  // namespace posix
}  // namespace utility
}  // namespace veltranova
