// An idle driver must not spin: with an event queue running, a 2000 ms
// periodic timer armed and both channel sides waiting, the process uses no
// measurable CPU between expiries.
#include <time.h>

#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "system/system.h"
#include "utility/event.h"
#include "utility/eventqueueadaptor.h"
#include "utility/ipc.h"
#include "utility/timer.h"
#include "utility/timerablehandler.h"
#include "utility/timereventadaptor.h"

namespace veltranova {
namespace utility {
namespace {

class PollingOwner : public EventQueueAdaptor, public TimerEventAdaptor2 {
public:
    PollingOwner() : TimerEventAdaptor2(static_cast<EventQueueAdaptor&>(*this)) {}
    void OnPoll(int) {}
};

class Silent : public IpcUser {
public:
    void OnReceive(const std::string&, const Target&) override {}
};

double ProcessCpuMilliseconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return used.tv_sec * 1000.0 + used.tv_nsec / 1e6;
}

TEST(Idle, QueueTimerAndChannelSidesUseNoCpuBetweenExpiries)
{
    PollingOwner owner;
    std::thread runner([&] { owner.Queue().Run(); });
    const int id = Timer::Instance().AddTimer(
        std::make_unique<TimerableHandler<PollingOwner>>(&owner, &PollingOwner::OnPoll).release(), 2000, 2000, 0);
    Silent serviceUser;
    Silent requesterUser;
    {
        auto service = Ipc::CreateObject(&serviceUser, true);
        auto requester = Ipc::CreateObject(&requesterUser, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let every thread reach its wait

        const double before = ProcessCpuMilliseconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const double used = ProcessCpuMilliseconds() - before;
        // A spinning thread would use the whole 1500 ms; sanitizer runtimes
        // and the machine's noise stay far below this bound.
        EXPECT_LT(used, 30.0);
    }
    Timer::Instance().RemoveTimer(id);
    owner.Queue().InvolkPost(std::make_unique<StopQueueEvent>());
    runner.join();
}

}  // namespace
}  // namespace utility
}  // namespace veltranova
