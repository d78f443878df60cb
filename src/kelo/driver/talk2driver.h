#pragma once
#include <memory>
#include <string>

#include "system/lifelong.h"
#include "system/mutex.h"
#include "system/synchronize.h"
#include "utility/ipc.h"
#include "utility/target.h"

// The requester's side of the driver, for native callers and the JNI entry
// points; global, outside the project's namespace.

// Takes the answer texts that arrive on the requester side of the channel
// and wakes the caller that waits for one.
class DriverTalkListen : public veltranova::utility::IpcUser {
public:
    DriverTalkListen();
    ~DriverTalkListen() override;
    DriverTalkListen(const DriverTalkListen&) = delete;
    DriverTalkListen& operator=(const DriverTalkListen&) = delete;

    // The requester side's receive thread: keeps the whole text (with its
    // length) as the answer and raises answerReady. The sender is not used.
    void OnReceive(const std::string& text, const veltranova::utility::Target& sender) override;
    // The receive thread: the answer waited for is lost (it could not be
    // kept, or the service dropped the request). Marks it lost and raises
    // answerReady.
    void OnLost() noexcept override;

protected:
    // Auto reset: one answer, or its loss, releases exactly one wait.
    const std::unique_ptr<veltranova::system::Synchronize> m_answerReady;
    std::string m_answer;
    bool m_lost = false;  // the answer waited for will not come
};

// The process-wide requester: sends a request text to the service and waits
// for its answer. Requests are carried one at a time, so every answer
// reaches the caller whose request produced it.
class Talk2Driver : public DriverTalkListen {
public:
    // Made on first use and never destroyed.
    static Talk2Driver& Instance();

    // Replaces answer with the answer to request and returns true (always).
    // While a driver runs the request goes to the service and the call
    // waits for its answer until it comes or is lost; while none runs it is
    // answered at once, without the service, as a request to no proxy:
    // "<id>;2\n" with the request's proxy id, or "-1;2\n" when it has no
    // readable one. A request that could not be sent, or whose answer was
    // lost (a failed allocation on its way), gets that same answer.
    bool Act(const std::string& request, std::string& answer);

    // On a driver's creation: makes sure the channel's requester side
    // receives, starting its receive thread again when its creation failed.
    // False when it does not run: no answer would reach a request.
    bool Listen();

    // Called by the driver: requests go to the service from OpenService
    // (its thread runs) until CloseService, which returns once the request
    // being carried, if any, has its answer.
    void OpenService();
    void CloseService();

private:
    friend class veltranova::system::Lifelong<Talk2Driver>;
    Talk2Driver();
    ~Talk2Driver() override;

    // The requester side of the channel.
    const std::unique_ptr<veltranova::utility::Ipc> m_ipc;
    // Held for the whole of each Act: one request at a time.
    const std::unique_ptr<veltranova::system::Mutex> m_actLock;
    // Held briefly, over the two flags below.
    const std::unique_ptr<veltranova::system::Mutex> m_gateLock;
    bool m_serviceOpen = false;  // requests go to the service
    bool m_inFlight = false;     // a request is with the service
    // Raised when the request with the service has its answer. Manual reset.
    const std::unique_ptr<veltranova::system::Synchronize> m_idle;
};
