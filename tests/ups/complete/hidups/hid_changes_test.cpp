// Change tracking of the HID UPS (statements 183 and 184 over the change
// watches) and the alarm notice that follows a mute.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "support/hidfakes.h"
#include "support/hidupsrig.h"
#include "ups/complete/hidups/hidups.h"
#include "ups/complete/hidups/hidupsnotices.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {
namespace {

using Values = std::vector<std::int32_t>;
using test::HidUpsRig;
namespace usage = test::upsusage;

const char* const PATH = hidtest::HidRig::PATH;

// ---- AlarmInputNotice ----

// A value whose reads fail as a failed operator's do.
class FailingValue : public test::FakeValue {
public:
    using test::FakeValue::FakeValue;
    // Only the conversion to int is replaced. The exception must not get out of InvokeNotice, or
    // the test calling it would fail.
    operator int() const override { throw 0; }
};

// Muting registers the notice and the polling as a pair, so a notice that ends has to undo both;
// the tests look at each of them separately.
struct AlarmNotice : ::testing::Test {
    void Mute(hid::UsageValue& value)
    {
        op.RegisterNotice(&value, AlarmInputNotice(&op));
        op.RegisterPolled(&value);
    }
    test::FakeOperator op;
};

TEST_F(AlarmNotice, StaysWhileMutedAndRemovesItselfWhenTheAlarmLeavesTheMutedState)
{
    test::FakeValue alarm(usage::AUDIBLE_ALARM_CONTROL, 2, {1, 3}, ALARM_CONTROL_MUTED);
    Mute(alarm);
    op.InvokeNotice(&alarm);
    EXPECT_EQ(op.polled.count(&alarm), 1u);

    alarm.Set(2);  // enabled again
    op.InvokeNotice(&alarm);
    EXPECT_EQ(op.polled.count(&alarm), 0u);
    EXPECT_FALSE(op.UnregisterNotice(&alarm));  // gone already
    // The notice only reads the alarm and leaves its value alone.
    EXPECT_EQ(alarm.writes, 0);

    // A later mute registers a new one.
    alarm.Set(ALARM_CONTROL_MUTED);
    Mute(alarm);
    op.InvokeNotice(&alarm);
    EXPECT_EQ(op.polled.count(&alarm), 1u);
    EXPECT_TRUE(op.UnregisterNotice(&alarm));
}

TEST_F(AlarmNotice, AFailingReadLeavesTheNoticeAndThePolling)
{
    // The stored value is 2, which in the test above makes the notice remove itself, so here the
    // failing read alone keeps it registered.
    FailingValue alarm(usage::AUDIBLE_ALARM_CONTROL, 2, {1, 3}, 2);
    Mute(alarm);
    op.InvokeNotice(&alarm);
    EXPECT_EQ(op.polled.count(&alarm), 1u);
    EXPECT_TRUE(op.UnregisterNotice(&alarm));
}

// ---- statements 183 and 184 over the general UPS ----

class HidChanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test asks an UPS that
        // did not attach or start.
        ASSERT_TRUE(rig.attached);
        ASSERT_TRUE(rig.Start());
    }

    Values Ask(std::uint32_t id, std::vector<std::uint32_t> params = {})
    {
        const kelo::driver::Statement answer = rig.Ask(id, std::move(params));
        // A failed status is recorded but the values are still returned, as an ASSERT cannot be
        // used in a function that returns a value.
        EXPECT_EQ(answer.status, kelo::driver::DRV_ERR_SUCCESS) << "statement " << id;
        return answer.values;
    }
    void Send(std::uint32_t reportId, const std::vector<std::pair<std::uint32_t, std::int32_t>>& changes)
    {
        ASSERT_TRUE(test::SendUpsInput(rig.rig.sim, PATH, reportId, changes));
    }
    bool Changed(std::uint32_t id)
    {
        // Polls, because a report sent by the simulator need not have been handled when Send
        // returns.
        return hidtest::Eventually([&] { return rig.proxy->ConfigChanged(id); });
    }

    HidUpsRig rig{test::GeneralUpsProfile()};
};

TEST_F(HidChanges, NothingChangedAfterStartUp)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    EXPECT_EQ(Ask(183), Values{0});
    EXPECT_EQ(Ask(184, {0}), Values{});
    for (const std::uint32_t id : {68u, 69u, 76u, 175u, 381u}) {
        // Watched and unchanged are checked apart, so that an id nobody tracks cannot pass as one
        // without changes.
        EXPECT_TRUE(rig.proxy->IsWatched(id)) << id;
        EXPECT_FALSE(rig.proxy->ConfigChanged(id)) << id;
    }
}

TEST_F(HidChanges, TheSameValueAgainChangesNothing)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    // One report: the low transfer voltage as it was, the high one changed.
    Send(test::UPS_INPUT_IN_REPORT, {{usage::LOW_VOLTAGE_TRANSFER, 170}, {usage::HIGH_VOLTAGE_TRANSFER, 262}});
    // Waiting for the high voltage, id 68, shows that the report was handled; only then does the
    // missing change of the low one, id 69, mean anything.
    ASSERT_TRUE(Changed(68));
    EXPECT_FALSE(rig.proxy->ConfigChanged(69));
    EXPECT_EQ(Ask(183), Values{1});
    EXPECT_EQ(Ask(184, {0}), Values{68});
    // The high one again as it is now.
    Send(test::UPS_INPUT_IN_REPORT, {{usage::HIGH_VOLTAGE_TRANSFER, 262}, {usage::LOW_VOLTAGE_TRANSFER, 171}});
    // The count asked for above cleared the mark of 68, so the repeated 262 would show if it were
    // taken for a change.
    ASSERT_TRUE(Changed(69));
    EXPECT_FALSE(rig.proxy->ConfigChanged(68));
}

TEST_F(HidChanges, TwoChangesBeforeTheCountGiveOneStampAndOneStep)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    Send(test::UPS_INPUT_IN_REPORT, {{usage::LOW_VOLTAGE_TRANSFER, 165}});
    ASSERT_TRUE(Changed(69));
    Send(test::UPS_INPUT_IN_REPORT, {{usage::LOW_VOLTAGE_TRANSFER, 168}, {usage::HIGH_VOLTAGE_TRANSFER, 265}});
    ASSERT_TRUE(Changed(68));
    // Asking for the count is what takes the step: 69 changed twice and 68 once, yet the counter
    // goes from 0 to 1, both ids get stamp 1 and their marks are cleared.
    EXPECT_EQ(Ask(183), Values{1});
    EXPECT_FALSE(rig.proxy->ConfigChanged(68));
    EXPECT_FALSE(rig.proxy->ConfigChanged(69));
    EXPECT_EQ(Ask(184, {1}), (Values{68, 69}));
    // Nothing new: the counter stays.
    EXPECT_EQ(Ask(183), Values{1});

    Send(test::UPS_CAPACITY_IN_REPORT, {{usage::AUDIBLE_ALARM_CONTROL, 1}});
    ASSERT_TRUE(Changed(76));
    EXPECT_EQ(Ask(76), Values{0});  // disabled now
    EXPECT_EQ(Ask(183), Values{2});
    // Statement 184 lists the ids stamped at or above its parameter. With 68 and 69 at stamp 1 and
    // 76 at stamp 2, asking from 2 gives 76, from 0 all three and from 3 none.
    EXPECT_EQ(Ask(184, {2}), Values{76});
    EXPECT_EQ(Ask(184, {0}), (Values{68, 69, 76}));
    EXPECT_EQ(Ask(184, {3}), Values{});
}

TEST_F(HidChanges, ASettingWrittenByTheDriverIsTrackedToo)
{
    EXPECT_EQ(Ask(109, {0}), Values{});  // disable the alarm
    // The driver's own write goes through the same tracking as a device report: 76 is marked, and
    // the next count stamps it with 1.
    EXPECT_TRUE(hidtest::Eventually([&] { return rig.proxy->ConfigChanged(76); }));
    EXPECT_EQ(Ask(183), Values{1});
    EXPECT_EQ(Ask(184, {1}), Values{76});
}

}  // namespace
}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
