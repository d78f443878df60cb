/*
 * Checks the two lock kinds that System makes. Each kind in turn has to keep several threads from
 * updating one counter at the same time, and the kind from CreateMutex must also accept an unlock
 * from a thread that did not lock it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "system/system.h"
#include "systemtesthelpers.h"

namespace veltranova {
namespace system {
namespace {

struct LockRow {
    const char* name;
    std::unique_ptr<Mutex> (*make)();
};

TEST(Mutex, BothKindsExcludeEachOther) {
    const LockRow rows[] = {
        {"light", [] { return System::Instance().CreateMutexLight(); }},
        {"semaphore", [] { return System::Instance().CreateMutex(); }},
    };
    for (const LockRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto lock = row.make();
        constexpr int kThreads = 4;
        constexpr int kIncrements = 20000;
        // A plain long, so the lock alone protects it: an increment lost between two threads
        // leaves the sum below 4 * 20000 = 80000.
        long counter = 0;
        std::vector<std::thread> workers;
        for (int worker = 0; worker < kThreads; ++worker) {
            workers.emplace_back([&] {
                for (int step = 0; step < kIncrements; ++step) {
                    MutexGuard guard(*lock);
                    ++counter;
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
        EXPECT_EQ(counter, long{kThreads} * kIncrements);
    }
}

TEST(MutexImp, AnotherThreadMayReleaseIt) {
    auto made = System::Instance().CreateMutex();
    Mutex& lock = *made;
    ASSERT_EQ(lock.Lock(), 0);
    std::thread releaser([&] { EXPECT_EQ(lock.Unlock(), 0); });
    // Joining first puts the release before the second Lock, so the time measured includes no wait
    // for the other thread.
    releaser.join();
    const testing::Stopwatch watch;
    EXPECT_EQ(lock.Lock(), 0);  // free again, taken at once
    EXPECT_LT(watch.Milliseconds(), 500);
    EXPECT_EQ(lock.Unlock(), 0);
}

}  // namespace
}  // namespace system
}  // namespace veltranova
