#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "system/mutex.h"
#include "system/synchronize.h"
#include "system/threadadaptor.h"
#include "utility/ipc.h"

namespace veltranova {
namespace utility {
namespace posix {

// One side of the channel. Sends go through the mailbox into the peer's
// inbox; a receive thread of its own takes what arrives in this side's inbox
// and hands each text to the user.
class SimpleIpcImp : public Ipc, private system::ThreadAdaptor {
public:
    // side: true for the service side, false for the requester side.
    // Registers the receive signal with the mailbox, starts the receive
    // thread and returns once it runs (or its creation failed: Listen).
    SimpleIpcImp(IpcUser* user, bool side);
    // Ends and joins the receive thread, then withdraws the receive signal
    // from the mailbox; later messages for this side wait in its inbox.
    ~SimpleIpcImp() override;

    bool Send(const std::string& text, const Target& target) override;
    bool Send(const std::string& text) override;
    void SendLost() noexcept override;
    bool Listen() override;

    // Makes the receive thread end at its next turn (it is not joined).
    void Exit();

private:
    int OnRun() override;
    void Deliver(std::string& message);

    std::atomic<bool> m_exit{false};
    IpcUser* const m_user;
    const bool m_side;
    const std::unique_ptr<system::Mutex> m_sendLock;
    // Auto-reset; raised by the peer's sends and by Exit.
    const std::unique_ptr<system::Synchronize> m_receive;
    // Manual reset; raised when the receive thread runs.
    const std::unique_ptr<system::Synchronize> m_started;
};

}  // namespace posix
}  // namespace utility
}  // namespace veltranova
