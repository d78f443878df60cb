// The test support's fault injector, which the failure tests of the driver
// rely on: the k-th counted allocation or thread creation fails once, the
// rest go through, and exempt threads are never counted.
#include <pthread.h>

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

// Direct calls of the allocation function: a compiler may leave out the
// allocation of a new-expression whose object is never used.
void AllocateAndFree() { ::operator delete(::operator new(sizeof(int))); }

TEST(FaultInjector, TheKthAllocationFailsOnce) {
    faults::Arm(faults::Kind::ALLOCATION, 3);
    AllocateAndFree();
    AllocateAndFree();
    EXPECT_FALSE(faults::Fired());
    EXPECT_THROW(AllocateAndFree(), std::bad_alloc);
    EXPECT_TRUE(faults::Fired());
    void* fourth = ::operator new(sizeof(int), std::nothrow);
    EXPECT_NE(fourth, nullptr);
    ::operator delete(fourth);
    AllocateAndFree();
    faults::Disarm();
    EXPECT_EQ(faults::Counted(), 5);
}

TEST(FaultInjector, NothrowAllocationReturnsNull) {
    faults::Arm(faults::Kind::ALLOCATION, 1);
    void* none = ::operator new(sizeof(int), std::nothrow);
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
        std::thread(&AllocateAndFree).join();
        AllocateAndFree();
    }
    const long inExempt = faults::Counted();
    AllocateAndFree();
    faults::Disarm();
    EXPECT_EQ(inExempt, 0);
    EXPECT_EQ(faults::Counted(), 1);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
