#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "kelo/driver/conversebacker.h"
#include "kelo/driver/statement.h"
#include "kelo/driver/transaction.h"
#include "system/mutex.h"
#include "system/stopflag.h"
#include "system/synchronize.h"
#include "system/threadadaptor.h"
#include "ups/complete/proxy.h"
#include "utility/event.h"
#include "utility/eventqueueadaptor.h"
#include "utility/timereventadaptor.h"

namespace veltranova {
namespace ups {
namespace complete {

// Base of every UPS family's proxy: its own thread running its own event
// queue, a periodic polling timer, the state word and the road by which a
// transaction reaches the family and goes back to the service.
//
// Everything a family supplies (OnInit, OnPolling, OnHandleConverse) and
// every timer expiry run on the proxy thread, one at a time, so family state
// needs no lock. Other threads use only State, ReceiveConverse,
// SetConverseBacker, Start, WaitReady, Stop, Join and OnNotifyDeviceRemoved.
//
// The proxy thread ends only through a stop event on its queue (failed
// start-up, failed poll, SetError or Stop). As it ends it removes the polling
// timer, marks the proxy stopped, hands back every transaction it has not
// carried out with result PROXY_STOPPED, and finally raises its "ended"
// signal. Every transaction given to ReceiveConverse therefore comes back
// exactly once through the converse backer.
//
// A proxy may be held through std::shared_ptr and released on any thread
// other than its own: the destructor stops the thread (returning at once when
// it has ended) and joins it once unless Join did. Families still call Stop
// first in their own destructors, before destroying anything of their own.
class ProxyBase : public Proxy,
                  private utility::EventQueueAdaptor,
                  public utility::TimerEventAdaptor2,
                  private system::ThreadAdaptor {
public:
    static constexpr std::uint32_t DEFAULT_POLL_INTERVAL = 2000;  // milliseconds

    ~ProxyBase() override;
    ProxyBase(const ProxyBase&) = delete;
    ProxyBase& operator=(const ProxyBase&) = delete;

    // Any thread; a read of the state word without waiting.
    int State() const override;
    // Any thread. While the proxy thread runs, the transaction is queued and
    // carried out there in arrival order (true). Otherwise it goes back at
    // once with the proxy's state as result (PROXY_STOPPED once the thread
    // has ended) and no statement carried out (false).
    bool ReceiveConverse(std::unique_ptr<kelo::driver::Transaction> transaction) override;
    void SetConverseBacker(kelo::driver::ConverseBacker* backer) override;
    // Marks the proxy stopped on its own thread and waits for that; the queue
    // and polling go on. Returns at once when the thread does not run, also
    // when the queue stops before it reached the notice.
    void OnNotifyDeviceRemoved(device::Device* device) override;
    // Starts the proxy thread on the first call only; a proxy thread never
    // runs twice. 1 when the thread was started (now or before), 0 when it
    // could not be (the proxy is then stopped and ready).
    int Start() override;
    // Returns once OnInit has returned, at once when Start was never called
    // or the thread could not be started.
    void WaitReady() override;

    // Raises the proxy's stop flag, posts a stop event and waits until the
    // proxy thread has ended; the events queued before it are handled first.
    // The flag is bound to the proxy thread, so the work in flight there (a
    // poll, the start-up reading, a re-read, a statement walk) begins no
    // further exchange and cuts its long pauses short: the wait is one
    // exchange at most. Returns at once when the
    // thread does not run; any number of threads may call it. Called on the
    // proxy thread itself it only posts the stop event.
    virtual void Stop();
    // Waits until the proxy thread has ended and joins it; the first call
    // joins, later ones (from any thread) only wait. The owner calls it
    // before it deletes the proxy. Not on the proxy thread.
    void Join();

protected:
    explicit ProxyBase(std::uint32_t pollInterval = DEFAULT_POLL_INTERVAL);

    // Each of the three below runs as one operation (system::OperationScope):
    // once a read has failed at its deadline, no further exchange begins in
    // it and its pauses end; a start-up reading or poll so ended has failed.
    //
    // The family's start-up reading: opens the link, reads identity and
    // settings, calls StartPolling; false when the UPS cannot be served.
    virtual bool OnInit() { return true; }
    // One poll, retries included; false when the UPS is lost.
    virtual bool OnPolling() { return true; }
    // Carries out one statement: its status first, then values and strings.
    // The statements of one transaction share one operation.
    virtual void OnHandleConverse(kelo::driver::Statement* statement) = 0;

    // Proxy thread. Polls are let through; the first StartPolling adds the
    // periodic timer (first expiry at once), later calls add none. When the
    // timer cannot be added (no timer thread) the proxy stops, as SetError. At most
    // one poll of the timer waits on the queue or runs: an expiry that finds
    // one adds none, so a UPS slower than the period builds no backlog.
    void StartPolling();
    // Proxy thread. Timer expiries are ignored until StartPolling.
    void StopPolling();
    // True when the proxy thread does not run or the proxy is stopped. With
    // throwIt set, an error is thrown as the int 0 instead of returned.
    virtual bool IsError(bool throwIt) const;
    // Proxy thread. Stops polling, marks the proxy stopped and posts a stop
    // event (the thread ends after the events already queued); then throws
    // the int 0 when throwIt is set.
    virtual void SetError(bool throwIt);
    // Hands a finished transaction to the converse backer (dropped when none
    // is set). A failure of the backer ends here.
    void FeedbackConverse(std::unique_ptr<kelo::driver::Transaction> transaction);

    std::uint32_t PollInterval() const { return m_pollInterval; }
    // The polling timer's id, -1 while there is none. Proxy thread.
    int PollingTimerId() const { return m_timerId; }

private:
    int OnRun() final;

    // Handlers of the proxy's queue.
    void OnReceiveConverseEventHandler(utility::Event* event);
    void OnSynchronizeEventDispatcher(utility::Event* event);
    void OnTrivialNumberdEventDispatcher(utility::Event* event);
    // An expiry of the polling timer.
    void OnTimeout(int id);
    // Timer thread: true when no poll of the timer is queued or running (one
    // is from now on); false when the expiry is to be dropped.
    bool TakePollTurn();
    class PollTimerHandler;
    // One poll; a failed (or throwing) one stops the proxy.
    void OnInstanstPolling();

    // The proxy thread's end: refuses everything from now on and lets the
    // device-removed notices' callers go on. Allocates nothing.
    void CloseIntake();
    // The oldest transaction still waiting for the thread, null when none;
    // allocates nothing. Once the intake is closed nothing more comes.
    std::unique_ptr<kelo::driver::Transaction> TakeReceived();
    void PostStop();
    utility::EventQueue& OwnQueue() const { return *utility::EventQueueAdaptor::m_queue; }
    bool OnOwnThread() const;  // under m_lock

    // Raised by Stop (and so by the destructor); bound to the proxy thread.
    system::StopFlag m_stopFlag;
    // Written on the proxy thread; SetError may also come from a family's
    // operation that a test drives on its own thread, so it is atomic.
    std::atomic<bool> m_polling{false};
    // Proxy thread only.
    int m_timerId = -1;
    // Set by the timer thread when it queues a poll, cleared on the proxy
    // thread once that poll has run.
    std::atomic<bool> m_pollQueued{false};

    std::atomic<kelo::driver::ConverseBacker*> m_backer{nullptr};
    std::atomic<int> m_state{PROXY_STARTING};
    const std::unique_ptr<system::Synchronize> m_ready;  // manual reset
    const std::uint32_t m_pollInterval;

    // Raised as the last act of the proxy thread (manual reset); also when
    // the thread could not be started.
    const std::unique_ptr<system::Synchronize> m_ended;
    // True from a successful Start until the thread's end; read by IsError.
    std::atomic<bool> m_threadRunning{false};

    const std::unique_ptr<system::Mutex> m_lock;  // over everything below
    bool m_started = false;    // Start was called
    bool m_startFailed = false;
    bool m_joined = false;
    bool m_accepting = false;  // the thread will still take transactions
    std::thread::id m_threadId;
    std::deque<std::unique_ptr<kelo::driver::Transaction>> m_received;
    // Signals of OnNotifyDeviceRemoved calls whose notice is not handled yet.
    std::vector<system::Synchronize*> m_removalWaiters;

public:
    // Any thread, also before Start: raises the stop flag only, posts nothing
    // and waits for nothing. The work in flight on the proxy thread begins no
    // further exchange (a start-up reading or a poll then fails, a statement
    // walk ends), so an owner that must let a transaction come back first
    // raises this, waits for it, and calls Stop afterwards.
    void RaiseStop();
};

}  // namespace complete
}  // namespace ups
}  // namespace veltranova
