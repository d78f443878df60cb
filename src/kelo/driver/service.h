#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "kelo/driver/answerdue.h"
#include "kelo/driver/conversebacker.h"
#include "kelo/driver/ipcprotocol.h"
#include "kelo/driver/proxymanager.h"
#include "kelo/driver/transaction.h"
#include "system/lifelong.h"
#include "utility/event.h"
#include "utility/eventqueueadaptor.h"
#include "utility/ipc.h"
#include "utility/target.h"
#include "utility/timereventadaptor.h"

namespace veltranova {
namespace kelo {
namespace driver {

// A request text that arrived on the service side of the channel, with a copy
// of the address it came from (owned by the event until a handler takes it)
// and the answer owed for it, until the handler's transaction takes it over.
class IpcReceiveEvent : public utility::IpcEventReceive {
public:
    IpcReceiveEvent(std::string text, std::unique_ptr<utility::Target> sender, AnswerDue due = AnswerDue())
        : IpcEventReceive(std::move(text)), m_sender(std::move(sender)), m_due(std::move(due)) {}

    const utility::Target* Sender() const { return m_sender.get(); }
    AnswerDue TakeDue() { return std::move(m_due); }

private:
    std::unique_ptr<utility::Target> m_sender;
    AnswerDue m_due;
};

// A finished transaction on its way to the answer. The event holds it until
// the handler takes it over, so one that is never handled is still freed.
class FeedbackConverseEvent : public utility::Event {
public:
    explicit FeedbackConverseEvent(std::unique_ptr<Transaction> transaction)
        : Event("FeedbackConverseEvent"), m_transaction(std::move(transaction)) {}

    std::unique_ptr<Transaction> TakeTransaction() { return std::move(m_transaction); }

private:
    std::unique_ptr<Transaction> m_transaction;
};

// The process-wide hub between the requests of the agent and the proxies.
//
// Request texts arrive on the channel's service side and are posted to the
// service's own queue; on the service thread (the thread that calls Run)
// each is decoded into a transaction, management transactions (proxy id -1)
// are answered by the service itself and the others go to the addressed
// proxy, or are answered at once when it is missing or not running. Every
// finished transaction comes back through FeedbackConverse as an event on
// the same queue, and the service thread composes and sends its answer. A
// request dropped on that way (a failed allocation, a handler that threw)
// tells its requester through the answer it owes (AnswerDue). All
// work runs on the service thread, one event at a time, so the service's
// own state needs no lock.
//
// Made by the first Instance() and never destroyed: the channel's receive
// thread and the probing thread use it until the process ends.
class Service : public utility::EventQueueAdaptor,
                private utility::TimerEventAdaptor,
                private utility::IpcUser,
                public ConverseBacker {
public:
    // Makes the proxy manager, with the service as its converse backer.
    using ProxyManagerFactory = std::function<std::unique_ptr<ProxyManager>(ConverseBacker* backer)>;

    // The service; the first call builds it: its channel side (the receive
    // thread runs at once), its codec and its proxy manager (whose
    // construction starts probing).
    static Service& Instance();
    // Any thread: whether the first Instance() has built the service; never
    // builds it.
    static bool Exists();

    // Replaces the factory that the first Instance() uses for the proxy
    // manager (by default the probing ProxyManagerImp). Meant for tests
    // that serve fake proxies. True when stored; false once the service
    // exists, in which case nothing changes.
    static bool SetProxyManagerFactory(ProxyManagerFactory factory);

    // On a driver's creation, before the service thread starts: registers
    // the handlers and posts the init event. False when that could not be
    // done (an allocation failed): the driver is not made, and no service
    // thread runs that could not answer.
    bool Prepare() noexcept;
    // The service thread's body: runs the queue, which Prepare made ready,
    // until a stop is taken. Allocates nothing of its own.
    void Run();
    // Stops the proxy manager (the proxy stops, probing ends), then posts the
    // stop event to the own queue; the events queued before it are still
    // handled. Always true. Called by the thread that stops the driver.
    bool Stop();
    // On a driver's creation after a Stop: starts probing again (the proxy
    // manager clears its first-pass signal and starts its thread). Does
    // nothing on the first creation, whose probing the construction began.
    void StartFinding();
    // On a driver's creation: makes sure the channel's service side
    // receives, starting its receive thread again when its creation failed.
    // False when it does not run: no request would reach the service.
    bool Listen();
    // Waits without limit until the current first probing pass has
    // registered a proxy or ended without one.
    void WaitProxyEnumFinished();
    // Any thread, ahead of Stop: raises the stop without waiting (the proxy
    // manager's AbandonFinding): the pass under way ends between two
    // exchanges and serves nothing, the proxy begins no further exchange, so
    // that a request in flight is answered after its exchange in flight.
    void AbandonFinding();

    // Any thread: takes the finished transaction over and posts it to the
    // own queue, where its answer is composed and sent.
    void FeedbackConverse(std::unique_ptr<Transaction> transaction) override;

private:
    friend class system::Lifelong<Service>;
    Service();
    ~Service() override;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The channel's receive thread: posts the text with a copy of its
    // sender and the answer owed for it; nothing else happens on that
    // thread.
    void OnReceive(const std::string& text, const utility::Target& sender) override;
    // The service adds no timer.
    void OnTimer(int id) override {}

    // Handlers of the own queue, on the service thread.
    void OnTrivialNumberdEventDispatcher(utility::Event* event);
    void OnSynchronizeEventDispatcher(utility::Event* event);
    void OnInit(utility::Event* event);
    void InIpcReceiveEventHandler(utility::Event* event);
    void OnFeedbackConverseEventHandler(utility::Event* event);

    // Carries out the statements of a transaction addressed to the driver.
    void ProcessProxiesManagementStatement(Transaction& transaction);

    const std::unique_ptr<utility::Ipc> m_ipc;
    const std::unique_ptr<IpcProtocol> m_protocol;
    const std::unique_ptr<ProxyManager> m_proxyManager;
    // Set by Stop, cleared by StartFinding; both run on the thread of the
    // start or stop whose turn it is, and turns never overlap.
    bool m_stopped = false;
};

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
