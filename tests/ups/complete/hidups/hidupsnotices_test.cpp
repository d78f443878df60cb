/*
 * Feeds readings to the notice objects and checks the atomic flags they drive. A test builds a
 * notice around the address of a flag, calls it with a value, then inspects the flag and, for the
 * change notice, its remembered reading. The value double holds a plain int that a test can change
 * or make unreadable between calls. The flags belong to the test, which sets them beforehand so
 * that an unwanted or missing write shows.
 */
#include "ups/complete/hidups/hidupsnotices.h"

#include <atomic>
#include <cstdint>

#include <gtest/gtest.h>

#include "hid/usagevalue.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {
namespace {

// A value that reads as set, or throws the int 0 as a failed operator's
// values do.
class FakeValue : public hid::UsageValue {
public:
    explicit FakeValue(int value) : m_value(value) {}
    UsageValue& operator=(bool value) override { return Store(value ? 1 : 0); }
    UsageValue& operator=(int value) override { return Store(value); }
    UsageValue& operator=(unsigned int value) override { return Store(static_cast<int>(value)); }
    hid::UsageArrayValueEntry operator[](int index) override { return {nullptr, index}; }
    operator bool() const override { return Read() != 0; }
    operator int() const override { return Read(); }
    operator unsigned int() const override { return static_cast<unsigned int>(Read()); }

    bool failing = false;

private:
    // Ignores failing, so a test can store a new number and make it unreadable afterwards.
    UsageValue& Store(int value)
    {
        m_value = value;
        return *this;
    }
    int Read() const
    {
        // Throws a plain int, which a handler for std::exception would not catch.
        if (failing) {
            throw 0;
        }
        return m_value;
    }
    int m_value;
};

TEST(ConfigChangedInputNotice, RaisesTheFlagOnlyWhenTheValueDiffers)
{
    std::atomic<bool> flag{false};
    ConfigChangedInputNotice notice(&flag, 170);
    FakeValue value(170);
    notice(value);
    EXPECT_FALSE(flag.load());
    EXPECT_FALSE(notice.Changed());

    value = 175;
    notice(value);
    EXPECT_TRUE(flag.load());
    EXPECT_TRUE(notice.Changed());
    EXPECT_EQ(notice.Last(), 175u);

    // The same value again: the flag stays as the proxy left it.
    flag.store(false);
    // The remembered reading moved to 175 on the previous call, so 175 is now compared with 175
    // and not with the initial 170.
    notice(value);
    EXPECT_FALSE(flag.load());
    EXPECT_FALSE(notice.Changed());

    // A failing read changes nothing.
    value = 180;
    value.failing = true;
    // Set beforehand so that a notice writing false after the failed read would be noticed.
    flag.store(true);
    notice(value);
    EXPECT_TRUE(flag.load());
    EXPECT_EQ(notice.Last(), 175u);

    // The operator keeps a copy: it carries the state on.
    value.failing = false;
    flag.store(false);
    // The copy starts from 175, the last successful reading. The value still holds 180, so its
    // first call sees a difference.
    ConfigChangedInputNotice copy(notice);
    copy(value);
    EXPECT_TRUE(flag.load());
    EXPECT_EQ(copy.Last(), 180u);
}

TEST(RestoreThresholdPendingNotice, PendingOnLinePowerWhileTheRestartCapacityIsBelowTheRemaining)
{
    struct Case {
        int restart;
        bool acPresent;
        int remaining;
        bool pending;
    };
    // The comparison is strict: with line power, 40 against 45 is pending, while 40 against 40 and
    // 40 against 35 are not. Without line power 40 against 45 is not pending either.
    const Case cases[] = {
        {40, true, 35, false}, {40, true, 45, true}, {40, false, 45, false}, {40, true, 40, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected result, so the notice must write the flag in both
        // directions to pass.
        std::atomic<bool> flag{!c.pending};
        FakeValue ac(c.acPresent ? 1 : 0);
        FakeValue remaining(c.remaining);
        FakeValue restart(c.restart);
        RestoreThresholdPendingNotice notice(&flag, &ac, &remaining);
        notice(restart);
        EXPECT_EQ(flag.load(), c.pending) << c.restart << " " << c.acPresent << " " << c.remaining;
    }
}

TEST(RestoreThresholdPendingNotice, FailingReadKeepsTheFlag)
{
    std::atomic<bool> flag{true};
    FakeValue ac(1);
    // If this 10 could be read, 40 against 10 would clear the flag; a flag that stays true
    // therefore shows that the failure stopped the update.
    FakeValue remaining(10);
    FakeValue restart(40);
    remaining.failing = true;
    RestoreThresholdPendingNotice notice(&flag, &ac, &remaining);
    notice(restart);
    EXPECT_TRUE(flag.load());
    ac.failing = true;
    notice(restart);
    EXPECT_TRUE(flag.load());
}

TEST(RestartCapacityNotice, RunsTheWatchAndTheRestoreThreshold)
{
    std::atomic<bool> changed{false};
    std::atomic<bool> pending{false};
    FakeValue ac(1);
    FakeValue remaining(80);
    FakeValue restart(40);
    // One call serves both parts: 40 differs from the initial 30, and 40 lies below the remaining
    // 80 on line power.
    RestartCapacityNotice notice(ConfigChangedInputNotice(&changed, 30),
                                 RestoreThresholdPendingNotice(&pending, &ac, &remaining));
    notice(restart);
    EXPECT_TRUE(changed.load());
    EXPECT_TRUE(pending.load());
}

}  // namespace
}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
