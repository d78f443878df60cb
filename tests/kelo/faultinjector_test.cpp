// The test support's fault injector, which the failure tests of the driver
// rely on: the k-th counted allocation or thread creation fails once, the
// rest go through, and exempt threads are never counted.
#include <pthread.h>

#include <memory>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "support/faultinjector/faultinjector.h"

namespace veltranova {
namespace test {
namespace {

void* Nothing(void*) { return nullptr; }

int CreateAndJoin() {
    pthread_t thread;
    const int created = pthread_create(&thread, nullptr, &Nothing, nullptr);
    if (created == 0) {
        pthread_join(thread, nullptr);
    }
    return created;
}

TEST(FaultInjector, TheKthAllocationFailsOnce) {
    faults::Arm(faults::Kind::ALLOCATION, 3);
    auto first = std::make_unique<int>(1);
    auto second = std::make_unique<int>(2);
    EXPECT_FALSE(faults::Fired());
    EXPECT_THROW(static_cast<void>(std::make_unique<int>(3)), std::bad_alloc);
    EXPECT_TRUE(faults::Fired());
    const std::unique_ptr<int> fourth(new (std::nothrow) int(4));
    EXPECT_NE(fourth, nullptr);
    auto fifth = std::make_unique<int>(5);
    faults::Disarm();
    EXPECT_EQ(faults::Counted(), 5);
}

TEST(FaultInjector, NothrowAllocationReturnsNull) {
    faults::Arm(faults::Kind::ALLOCATION, 1);
    int* none = new (std::nothrow) int(1);
    faults::Disarm();
    EXPECT_EQ(none, nullptr);
}

TEST(FaultInjector, TheKthThreadCreationFailsWithEagain) {
    faults::Arm(faults::Kind::THREAD, 2);
    EXPECT_EQ(CreateAndJoin(), 0);
    EXPECT_EQ(CreateAndJoin(), EAGAIN);
    EXPECT_EQ(CreateAndJoin(), 0);
    faults::Disarm();
    EXPECT_EQ(faults::Counted(), 3);
}

TEST(FaultInjector, ExemptThreadsAndTheirThreadsAreNotCounted) {
    faults::Count(faults::Kind::ALLOCATION);
    {
        const faults::Exempt exempt;
        std::thread([] { auto counted = std::make_unique<int>(1); }).join();
        auto counted = std::make_unique<int>(2);
    }
    const long inExempt = faults::Counted();
    auto counted = std::make_unique<int>(3);
    faults::Disarm();
    EXPECT_EQ(inExempt, 0);
    EXPECT_EQ(faults::Counted(), 1);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
