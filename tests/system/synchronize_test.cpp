#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "system/posix/synchronizeimp.h"
#include "system/system.h"
#include "systemtesthelpers.h"

namespace veltranova {
namespace system {
namespace {

using posix::SynchronizeImp;
using testing::Eventually;
using testing::Stopwatch;

struct PendingRow {
    bool autoReset;
    int secondWait;  // result of a 1000 ms Wait after the first one
    int stateAfter;
};

TEST(SynchronizeImp, SignalRaisedWithoutWaiterIsSeenByTheNextWait) {
    const PendingRow rows[] = {
        {true, Synchronize::TIMED_OUT, Synchronize::TIMED_OUT},
        {false, Synchronize::SIGNALED, Synchronize::SIGNALED},
    };
    for (const PendingRow& row : rows) {
        SCOPED_TRACE(row.autoReset ? "auto reset" : "manual reset");
        SynchronizeImp signal(row.autoReset);
        EXPECT_EQ(signal.GetState(), SynchronizeImp::STATE_RESET);
        signal.Active();
        EXPECT_EQ(signal.GetState(), Synchronize::SIGNALED);
        const Stopwatch watch;
        EXPECT_EQ(signal.Wait(WAIT_INFINITE), Synchronize::SIGNALED);
        EXPECT_EQ(signal.Wait(1000), row.secondWait);
        EXPECT_EQ(signal.GetState(), row.stateAfter);
        // The time-out from below; a wait that returns at once well under
        // it, with room for a busy machine.
        if (row.secondWait == Synchronize::TIMED_OUT) {
            EXPECT_GE(watch.Milliseconds(), 990);
        } else {
            EXPECT_LT(watch.Milliseconds(), 500);
        }
    }
}

TEST(SynchronizeImp, ManualResetStaysSignalledUntilReset) {
    SynchronizeImp signal(false);
    signal.Active();
    for (int wait = 0; wait < 3; ++wait) {
        EXPECT_EQ(signal.Wait(0), Synchronize::SIGNALED);
    }
    signal.Reset();
    EXPECT_EQ(signal.GetState(), SynchronizeImp::STATE_RESET);
    EXPECT_EQ(signal.Wait(0), Synchronize::TIMED_OUT);
}

TEST(SynchronizeImp, TimedWaitExpiresAndItsStateLastsUntilTheNextWait) {
    SynchronizeImp signal(true);
    const Stopwatch watch;
    EXPECT_EQ(signal.Wait(100), Synchronize::TIMED_OUT);
    const auto waited = watch.Milliseconds();
    EXPECT_GE(waited, 90);
    EXPECT_LE(waited, 1000);
    EXPECT_EQ(signal.GetState(), Synchronize::TIMED_OUT);

    int result = -1;
    std::thread waiter([&] { result = signal.Wait(5000); });
    // The next Wait clears the time-out state before it blocks; it keeps the
    // mutex until it blocks, so reading the cleared state means it waits.
    EXPECT_TRUE(Eventually([&] { return signal.GetState() == SynchronizeImp::STATE_RESET; }));
    signal.Active();
    waiter.join();
    EXPECT_EQ(result, Synchronize::SIGNALED);
    EXPECT_EQ(signal.GetState(), SynchronizeImp::STATE_RESET);
}

TEST(SynchronizeImp, OneActiveReleasesEveryWaiterOfAnAutoResetSignal) {
    SynchronizeImp signal(true);
    std::atomic<int> started{0};
    std::vector<int> results(3, -1);
    std::vector<std::thread> waiters;
    for (int& result : results) {
        waiters.emplace_back([&] {
            started.fetch_add(1);
            result = signal.Wait(10000);
        });
    }
    ASSERT_TRUE(Eventually([&] { return started.load() == 3; }));
    Thread::Sleep(0, 200, 0);  // let them reach the condition wait
    signal.Active();
    for (auto& waiter : waiters) {
        waiter.join();
    }
    for (int result : results) {
        EXPECT_EQ(result, Synchronize::SIGNALED);
    }
    EXPECT_EQ(signal.GetState(), SynchronizeImp::STATE_RESET);
}

TEST(SynchronizeImp, PingPongLosesNoSignal) {
    // Each side activates the other's signal and waits on its own; an Active
    // that slips in before the other side blocks must not be lost.
    auto& factory = System::Instance();
    auto ping = factory.CreateSynchronize(true);
    auto pong = factory.CreateSynchronize(true);
    constexpr int kRounds = 2000;
    int failures = 0;
    std::thread partner([&] {
        for (int round = 0; round < kRounds; ++round) {
            if (ping->Wait(5000) != Synchronize::SIGNALED) {
                ++failures;
            }
            pong->Active();
        }
    });
    int ownFailures = 0;
    for (int round = 0; round < kRounds; ++round) {
        ping->Active();
        if (pong->Wait(5000) != Synchronize::SIGNALED) {
            ++ownFailures;
        }
    }
    partner.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(ownFailures, 0);
}

}  // namespace
}  // namespace system
}  // namespace veltranova
