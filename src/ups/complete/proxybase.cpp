#include "ups/complete/proxybase.h"

#include <algorithm>
#include <utility>

#include "system/operationscope.h"
#include "system/system.h"
#include "ups/complete/proxyevents.h"
#include "utility/timer.h"
#include "utility/timerablehandler.h"

namespace veltranova {
namespace ups {
namespace complete {

using kelo::driver::Statement;
using kelo::driver::Transaction;

ProxyBase::ProxyBase(std::uint32_t pollInterval)
    : utility::EventQueueAdaptor(),
      utility::TimerEventAdaptor2(static_cast<utility::EventQueueAdaptor&>(*this)),
      system::ThreadAdaptor(false),
      m_ready(system::System::Instance().CreateSynchronize(false)),
      m_pollInterval(pollInterval),
      m_ended(system::System::Instance().CreateSynchronize(false)),
      m_lock(system::System::Instance().CreateMutexLight()) {}

ProxyBase::~ProxyBase() {
    // Normally the family's destructor has stopped the thread already; then
    // this returns at once. The join makes sure the thread has left every
    // member before they go.
    Stop();
    Join();
    // A timer added without the thread ever running (StartPolling outside
    // the proxy thread) is removed here; the thread removes its own.
    if (m_timerId != -1) {
        utility::Timer::Instance().RemoveTimer(m_timerId);
        m_timerId = -1;
    }
}

int ProxyBase::State() const { return m_state.load(); }

void ProxyBase::SetConverseBacker(kelo::driver::ConverseBacker* backer) { m_backer.store(backer); }

bool ProxyBase::ReceiveConverse(std::unique_ptr<Transaction> transaction) {
    if (!transaction) {
        return false;
    }
    {
        system::MutexGuard guard(*m_lock);
        if (m_accepting) {
            // Posted under the lock, so the wake-ups keep the list's order
            // against a stop event posted meanwhile. The wake-up goes first:
            // when queueing the transaction then fails, it stays with this
            // call (and its due answer tells the requester), and the spare
            // wake-up finds the list without it.
            OwnQueue().InvolkPost(std::make_unique<ReceiveConverseEvent>());
            m_received.push_back(std::move(transaction));
            return true;
        }
    }
    // Not running: starting (Start not called yet) or stopped. The state is
    // set to stopped before the intake closes, so it is never running here.
    const int state = State();
    transaction->result = static_cast<std::uint32_t>(state == PROXY_RUNNING ? PROXY_STOPPED : state);
    FeedbackConverse(std::move(transaction));
    return false;
}

void ProxyBase::FeedbackConverse(std::unique_ptr<Transaction> transaction) {
    kelo::driver::ConverseBacker* backer = m_backer.load();
    if (backer == nullptr || !transaction) {
        return;
    }
    try {
        backer->FeedbackConverse(std::move(transaction));
    } catch (...) {
        // The backer's failure must not end the calling thread. The
        // transaction is gone with it, and its due answer, as it goes, tells
        // the requester that the answer is lost.
    }
}

int ProxyBase::Start() {
    system::MutexGuard guard(*m_lock);
    if (m_started) {
        return m_startFailed ? 0 : 1;
    }
    m_started = true;
    // Open before the thread exists: the thread closes the intake as it ends,
    // which must come after this.
    m_accepting = true;
    m_threadRunning.store(true);
    if (StartThread()) {
        return 1;
    }
    // No thread will ever run: the proxy is stopped and ready, and nothing
    // waits for a thread that never ran.
    m_startFailed = true;
    m_accepting = false;
    m_threadRunning.store(false);
    m_state.store(PROXY_STOPPED);
    m_ready->Active();
    m_ended->Active();
    return 0;
}

void ProxyBase::WaitReady() {
    {
        system::MutexGuard guard(*m_lock);
        if (!m_started) {
            return;
        }
    }
    m_ready->Wait(system::WAIT_INFINITE);
}

bool ProxyBase::OnOwnThread() const { return m_threadId == std::this_thread::get_id(); }

void ProxyBase::PostStop() { OwnQueue().PostStop(); }

void ProxyBase::Stop() {
    bool ownThread = false;
    {
        system::MutexGuard guard(*m_lock);
        if (!m_started) {
            return;
        }
        ownThread = OnOwnThread();
        // Before the stop event: the work in flight ends at its next
        // exchange, not after all of its tries.
        m_stopFlag.Set();
        if (m_accepting) {
            PostStop();
        }
    }
    if (ownThread) {
        return;
    }
    m_ended->Wait(system::WAIT_INFINITE);
}

void ProxyBase::RaiseStop() { m_stopFlag.Set(); }

void ProxyBase::Join() {
    {
        system::MutexGuard guard(*m_lock);
        if (!m_started || m_startFailed || m_joined || OnOwnThread()) {
            return;
        }
    }
    m_ended->Wait(system::WAIT_INFINITE);
    // The thread has done its last act; the join waits only for it to leave
    // the thread routine. One joiner, whoever comes first.
    system::MutexGuard guard(*m_lock);
    if (!m_joined) {
        m_joined = true;
        JoinThread();
    }
}

void ProxyBase::OnNotifyDeviceRemoved(device::Device* device) {
    std::unique_ptr<system::Synchronize> done = system::System::Instance().CreateSynchronize(true);
    {
        system::MutexGuard guard(*m_lock);
        if (OnOwnThread()) {
            // The own queue cannot be waited for from inside it.
            m_state.store(PROXY_STOPPED);
            return;
        }
        if (!m_accepting) {
            return;
        }
        m_removalWaiters.push_back(done.get());
        OwnQueue().InvolkPost(std::make_unique<NotifyDeviceRemovedEvent>(done.get()));
    }
    done->Wait(system::WAIT_INFINITE);
    // The signal is activated under the lock: taking it once lets that call
    // finish before the signal goes.
    system::MutexGuard guard(*m_lock);
}

// The polling timer's handler: an expiry is posted only while no earlier
// one waits on the queue or runs.
class ProxyBase::PollTimerHandler : public utility::TimerableHandler<ProxyBase> {
public:
    explicit PollTimerHandler(ProxyBase* owner)
        : utility::TimerableHandler<ProxyBase>(owner, &ProxyBase::OnTimeout), m_proxy(owner) {}
    void OnTimeout(int id) override {
        if (m_proxy->TakePollTurn()) {
            utility::TimerableHandler<ProxyBase>::OnTimeout(id);
        }
    }

private:
    ProxyBase* m_proxy;
};

bool ProxyBase::TakePollTurn() { return !m_pollQueued.exchange(true); }

void ProxyBase::StartPolling() {
    m_polling = true;
    if (m_timerId != -1) {
        return;
    }
    // The timer service owns the handler from now on; its NoLonger deletes it.
    auto handler = std::make_unique<PollTimerHandler>(this);
    const int id = utility::Timer::Instance().AddTimer(handler.get(), 0, m_pollInterval, 0);
    if (id != -1) {
        static_cast<void>(handler.release());
        m_timerId = id;
        return;
    }
    // No timer thread could be made: a UPS whose status is never read again
    // is not served. The proxy stops, and the next probing pass (whose proxy
    // adds its timer anew) tries the timer thread again.
    SetError(false);
}

void ProxyBase::StopPolling() { m_polling = false; }

bool ProxyBase::IsError(bool throwIt) const {
    const int state = State();
    const bool error = !m_threadRunning.load() || state == 2 || state == PROXY_STOPPED;
    if (error && throwIt) {
        throw 0;
    }
    return error;
}

void ProxyBase::SetError(bool throwIt) {
    m_polling = false;
    m_state.store(PROXY_STOPPED);
    PostStop();
    if (throwIt) {
        throw 0;
    }
}

int ProxyBase::OnRun() {
    const system::StopScope stopScope(m_stopFlag);
    {
        system::MutexGuard guard(*m_lock);
        m_threadId = std::this_thread::get_id();
    }
    try {
        bool ok = false;
        try {
            // The start-up reading is one operation: a read that fails at its
            // deadline ends it there, and the reading has failed.
            const system::OperationScope operation;
            ok = OnInit() && !operation.Ended();
        } catch (...) {
            // What a family lets out of its start-up counts as a failed one.
            ok = false;
        }
        if (ok) {
            // A start-up that called SetError stays stopped.
            int starting = PROXY_STARTING;
            m_state.compare_exchange_strong(starting, PROXY_RUNNING);
        } else {
            // An expiry of a timer started before the failure polls nothing.
            m_polling = false;
            m_state.store(PROXY_STOPPED);
            PostStop();
        }
        m_ready->Active();

        OwnQueue().InvolkRegister(ReceiveConverseEvent(),
                                std::make_unique<utility::MethodEventHandler<ProxyBase>>(
                                    this, &ProxyBase::OnReceiveConverseEventHandler));
        OwnQueue().InvolkRegister(utility::SynchronizeEvent(),
                                std::make_unique<utility::MethodEventHandler<ProxyBase>>(
                                    this, &ProxyBase::OnSynchronizeEventDispatcher));
        OwnQueue().InvolkRegister(utility::TrivialNumberedEvent(),
                                std::make_unique<utility::MethodEventHandler<ProxyBase>>(
                                    this, &ProxyBase::OnTrivialNumberdEventDispatcher));
        OwnQueue().Run();
    } catch (...) {
        // Only a failure of the queue itself gets here (the handlers catch
        // what the family throws): the proxy cannot go on.
    }
    m_ready->Active();  // in case the start-up itself failed to return

    // Once RemoveTimer has returned no expiry of the timer posts any more.
    m_polling = false;
    if (m_timerId != -1) {
        utility::Timer::Instance().RemoveTimer(m_timerId);
        m_timerId = -1;
    }

    m_state.store(PROXY_STOPPED);
    // Taken one by one from the closed intake: the thread's end allocates
    // nothing, so it always reaches its last act.
    CloseIntake();
    while (std::unique_ptr<Transaction> transaction = TakeReceived()) {
        transaction->result = PROXY_STOPPED;
        FeedbackConverse(std::move(transaction));
    }

    m_threadRunning.store(false);
    // The last act: from here on the owner may join and delete the proxy.
    m_ended->Active();
    return 0;
}

void ProxyBase::CloseIntake() {
    system::MutexGuard guard(*m_lock);
    m_accepting = false;
    // Device-removed notices the queue will not reach: their callers go on.
    for (system::Synchronize* waiter : m_removalWaiters) {
        waiter->Active();
    }
    m_removalWaiters.clear();
}

std::unique_ptr<Transaction> ProxyBase::TakeReceived() {
    system::MutexGuard guard(*m_lock);
    if (m_received.empty()) {
        return nullptr;
    }
    std::unique_ptr<Transaction> transaction = std::move(m_received.front());
    m_received.pop_front();
    return transaction;
}

void ProxyBase::OnReceiveConverseEventHandler(utility::Event* event) {
    std::unique_ptr<Transaction> transaction = TakeReceived();
    if (!transaction) {
        return;
    }
    // Every statement of one transaction is one operation: once a read has
    // failed at its deadline, the statements after it that need the UPS
    // fail as their exchange did, without one; those the cache answers
    // answer as usual.
    const system::OperationScope operation;
    for (std::unique_ptr<Statement>& statement : transaction->statements) {
        if (!statement) {
            continue;
        }
        try {
            OnHandleConverse(statement.get());
        } catch (...) {
            // The family let a failure out: the statement failed on the
            // device, the proxy stops; the remaining statements still go to
            // the family, which answers them by its own error check.
            statement->status = kelo::driver::DRV_ERR_DEVICE_FAILURE;
            SetError(false);
        }
    }
    FeedbackConverse(std::move(transaction));
}

void ProxyBase::OnSynchronizeEventDispatcher(utility::Event* event) {
    auto* synchronize = dynamic_cast<utility::SynchronizeEvent*>(event);
    if (synchronize == nullptr) {
        return;
    }
    if (synchronize->Number() == 0) {
        m_state.store(PROXY_STOPPED);
    }
    if (system::Synchronize* signal = synchronize->Signal()) {
        system::MutexGuard guard(*m_lock);
        auto found = std::find(m_removalWaiters.begin(), m_removalWaiters.end(), signal);
        if (found != m_removalWaiters.end()) {
            m_removalWaiters.erase(found);
        }
        signal->Active();
    }
}

void ProxyBase::OnTrivialNumberdEventDispatcher(utility::Event* event) {
    auto* numbered = dynamic_cast<utility::TrivialNumberedEvent*>(event);
    if (numbered != nullptr && numbered->Number() == 0 && m_polling) {
        OnInstanstPolling();
    }
}

void ProxyBase::OnTimeout(int id) {
    if (m_polling && id == m_timerId) {
        OnInstanstPolling();
    }
    // The next expiry may queue a poll again.
    m_pollQueued.store(false);
}

void ProxyBase::OnInstanstPolling() {
    bool ok = false;
    try {
        // One poll with everything it reads beside the status is one
        // operation: a read that fails at its deadline ends it, and the poll
        // has failed, whatever the family made of it.
        const system::OperationScope operation;
        ok = OnPolling() && !operation.Ended();
    } catch (...) {
        // A poll that lets a failure out has lost the UPS.
        ok = false;
    }
    if (!ok) {
        m_polling = false;
        m_state.store(PROXY_STOPPED);
        PostStop();
    }
}

}  // namespace complete
}  // namespace ups
}  // namespace veltranova
