// The operator's notice map: removing a notice waits for a call of it that
// runs on another thread, so that what the notice refers to can go next.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hid/inputnotice.h"
#include "support/hidfakes.h"

namespace veltranova {
namespace test {
namespace {

using namespace std::chrono_literals;

// Runs until released; records whether it was still running when the owner
// was told it had been removed.
class SlowNotice : public hid::InputNotice {
public:
    SlowNotice(std::atomic<bool>* entered, std::atomic<bool>* release, std::atomic<bool>* done)
        : m_entered(entered), m_release(release), m_done(done)
    {
    }
    void operator()(hid::UsageValue&) override
    {
        *m_entered = true;
        while (!*m_release) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(20ms);
        *m_done = true;
    }

private:
    std::atomic<bool>* m_entered;
    std::atomic<bool>* m_release;
    std::atomic<bool>* m_done;
};

// Removes itself from inside its own call.
class SelfRemovingNotice : public hid::InputNotice {
public:
    explicit SelfRemovingNotice(hid::HidOperator* op) : m_op(op) {}
    void operator()(hid::UsageValue& value) override { removed = m_op->UnregisterNotice(&value); }
    static bool removed;

private:
    hid::HidOperator* m_op;
};
bool SelfRemovingNotice::removed = false;

TEST(HidNotices, RemovalWaitsForACallOnAnotherThread)
{
    FakeOperator op;
    FakeValue value(0x00840030, 0, {0, 255}, 1);
    std::atomic<bool> entered{false}, release{false}, done{false};
    op.RegisterNotice(&value, SlowNotice(&entered, &release, &done));

    std::thread reader([&] { op.InvokeNotice(&value); });
    while (!entered) {
        std::this_thread::sleep_for(1ms);
    }
    release = true;
    EXPECT_TRUE(op.UnregisterNotice(&value));
    // The call had ended before the removal returned.
    EXPECT_TRUE(done.load());
    reader.join();
    EXPECT_FALSE(op.UnregisterNotice(&value));
}

TEST(HidNotices, ANoticeRemovesItselfWithoutWaitingForItself)
{
    FakeOperator op;
    FakeValue value(0x00840030, 0, {0, 255}, 1);
    op.RegisterNotice(&value, SelfRemovingNotice(&op));
    op.InvokeNotice(&value);
    EXPECT_TRUE(SelfRemovingNotice::removed);
    EXPECT_FALSE(op.UnregisterNotice(&value));
    op.InvokeNotice(&value);  // gone: nothing runs
}

}  // namespace
}  // namespace test
}  // namespace veltranova
