#pragma once
#include <memory>
#include <string>

#include "utility/target.h"

namespace veltranova {
namespace utility {

// The user of one side of the channel: it is told of every text the side
// sends and is handed every text that arrives.
class IpcUser {
public:
    virtual ~IpcUser() = default;
    // Texts are carried whole, with their length: a NUL inside one is part
    // of the text.
    //
    // Called on the sending thread, under the side's send lock, before the
    // message is queued; it must not send on the same side. Does nothing by
    // default.
    virtual void OnSend(const std::string& text, const Target& target) {}
    // Called on the side's receive thread with no channel lock held; sender
    // is the mailbox.
    virtual void OnReceive(const std::string& text, const Target& sender) = 0;
    // Called on the side's receive thread when a text for this side is lost:
    // handing one over failed (OnReceive threw), or the peer told that the
    // text it owed will not come (Ipc::SendLost). Does nothing by default.
    virtual void OnLost() noexcept {}
};

// One side of the in-process text channel between the requester and the
// service. There is one side of each kind in the process.
class Ipc {
public:
    virtual ~Ipc() = default;
    // Queues text for the peer side, addressed to target; always true.
    virtual bool Send(const std::string& text, const Target& target) = 0;
    // Send with the mailbox as the target.
    virtual bool Send(const std::string& text) = 0;
    // Tells the peer side that a text it waits for will not come: its
    // user's OnLost is called. Allocates nothing, so it works where memory
    // has run out.
    virtual void SendLost() noexcept = 0;
    // Starts the side's receive thread when it does not run, as after a
    // failed creation; true when it runs. When it returns true the side
    // receives, as after CreateObject.
    virtual bool Listen() = 0;

    // Makes a side for user (not owned; it must outlive the side): the service
    // side when side is true, the requester side when false. When it returns
    // the side can receive, unless its receive thread could not be created
    // (Listen tries again); texts that waited for it are delivered at once.
    static std::unique_ptr<Ipc> CreateObject(IpcUser* user, bool side);

protected:
    Ipc() = default;
    Ipc(const Ipc&) = delete;
    Ipc& operator=(const Ipc&) = delete;
};

}  // namespace utility
}  // namespace veltranova
