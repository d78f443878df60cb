// The HID UPS operations over the simulated UPS: what each change sends to
// the device, in order, the setting ranges and their limits, and the
// failures that stop the proxy.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/hidupsrig.h"
#include "ups/complete/hidups/hid_quirks.h"
#include "ups/complete/hidups/hidups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {
namespace {

using test::HidUpsRig;
namespace usage = test::upsusage;

constexpr const char* PATH = hidtest::HidRig::PATH;
// A serial text that the fixture lists give the startup-delay rewrite.
constexpr const char* REWRITE_SERIAL = "QR0042REWRITE";

// Installs model tables for one scope. The destructor puts back the production tables, not the
// ones that were set before, so scopes must not be nested: the end of an inner one would also
// remove the outer one's tables. Copying is disabled because a copy's destructor would restore
// them too early.
class ScopedHidTables {
public:
    explicit ScopedHidTables(const HidModelTables& tables) { SetHidTables(tables); }
    ~ScopedHidTables() { SetHidTables(ProductionHidTables()); }
    ScopedHidTables(const ScopedHidTables&) = delete;
    ScopedHidTables& operator=(const ScopedHidTables&) = delete;
};

// The other lists stay as default construction leaves them, so only the startup-delay rewrite is
// added and only REWRITE_SERIAL is named for it.
HidModelTables RewriteTables()
{
    HidModelTables tables;
    tables.rewriteStartupDelayFirmware = REWRITE_SERIAL;
    return tables;
}

// The feature reports of the id sent since the log was last cleared, in
// order. The operator sends a report once per value it holds, the kernel's
// copy taking one value more each time; the last of these is the report.
std::vector<test::HiddevWrite> Sends(const HidUpsRig& rig, std::uint32_t reportId)
{
    // The writes of this report are gathered first, because the grouping below counts positions
    // and a write to another report in between would shift it.
    std::vector<test::HiddevWrite> writes;
    for (const test::HiddevWrite& write : rig.rig.sim.Writes(PATH)) {
        if (write.reportType == HID_REPORT_TYPE_FEATURE && write.reportId == reportId) {
            writes.push_back(write);
        }
    }
    std::vector<test::HiddevWrite> sends;
    // Each group is as long as the number of values in its first write. With three values per
    // report, six writes form two groups, and entries 2 and 5 are kept. The lower bound of 1 keeps
    // the loop moving if a write holds no values.
    for (std::size_t n = 0; n < writes.size(); n += std::max<std::size_t>(writes[n].values.size(), 1)) {
        // If the log ends in the middle of a group, min() picks the last write there is instead of
        // reading past the end.
        const std::size_t last = std::min(n + std::max<std::size_t>(writes[n].values.size(), 1), writes.size()) - 1;
        sends.push_back(writes[last]);
    }
    return sends;
}

// The value of the usage in each report sent.
std::vector<std::int32_t> Sent(const HidUpsRig& rig, std::uint32_t reportId, std::uint32_t usage)
{
    // One entry per report sent, whether or not this usage was the one changed. An empty result
    // therefore means that the whole report was not sent, which is how tests check that a refused
    // or needless change writes nothing.
    std::vector<std::int32_t> sent;
    for (const test::HiddevWrite& write : Sends(rig, reportId)) {
        sent.push_back(write.Value(usage));
    }
    return sent;
}

// Startup and shutdown delay of each output report sent.
std::vector<std::pair<std::int32_t, std::int32_t>> DelayWrites(const HidUpsRig& rig)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> writes;
    for (const test::HiddevWrite& write : Sends(rig, test::UPS_OUTPUT_REPORT)) {
        // The startup delay comes first in the pair; the expected lists in the schedule test rely
        // on that order.
        writes.emplace_back(write.Value(usage::DELAY_BEFORE_STARTUP), write.Value(usage::DELAY_BEFORE_SHUTDOWN));
    }
    return writes;
}

// ---- schedules ----

TEST(HidOperationsSchedules, WriteTheStartupDelayFirstAndRewriteItWhereTheFirmwareNeedsIt)
{
    using Writes = std::vector<std::pair<std::int32_t, std::int32_t>>;  // {startup, shutdown}
    // The lambdas capture nothing, so they convert to the plain function pointer in run.
    struct Case {
        const char* name;
        bool rewrite;
        void (*run)(HidUps&);
        Writes writes;
    };
    // The profile's delays start at -1 and declare the physical range -1 to
    // 32767, so their abort value is -1.
    const Case cases[] = {
        {"Off(2)", false, [](HidUps& u) { u.Off(2); }, {{-1, -1}, {-1, 2}}},
        {"Off(2), rewrite", true, [](HidUps& u) { u.Off(2); }, {{-1, -1}, {-1, 5}, {-1, 5}}},
        {"Off(30), rewrite", true, [](HidUps& u) { u.Off(30); }, {{-1, -1}, {-1, 30}, {-1, 30}}},
        {"Sleep(2)", false, [](HidUps& u) { u.Sleep(2); }, {{0, -1}, {0, 2}}},
        {"Sleep(2), rewrite", true, [](HidUps& u) { u.Sleep(2); }, {{0, -1}, {0, 5}, {0, 5}}},
        {"OffnOn(2, 600)", false, [](HidUps& u) { u.OffnOn(2, 600); }, {{600, -1}, {600, 2}}},
        // No shortest countdown: the shutdown delay stays 2.
        {"OffnOn(2, 600), rewrite", true, [](HidUps& u) { u.OffnOn(2, 600); }, {{600, -1}, {600, 2}, {600, 2}}},
        // Statement 129 turns on with an off delay of 0.
        {"OffnOn(0, 60)", false, [](HidUps& u) { u.OffnOn(0, 60); }, {{60, -1}, {60, 0}}},
    };
    // Off(2) first sends {-1, -1}, which parks the startup delay, then {-1, 2}, which starts the
    // countdown. With the rewrite, Off and Sleep raise a delay of 2 to 5 and the last report goes
    // out twice; 30 is long enough to stay as it is. OffnOn repeats the report too but keeps its
    // 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the rig so that the tables are set when the proxy starts, and are put
        // back only after the rig is destroyed.
        ScopedHidTables tables(RewriteTables());
        // Both variants use the same product text and differ only in the serial, so it is the
        // serial that selects the rewrite.
        HidUpsRig rig(test::ExcludedUpsProfile(test::UPS_PRODUCT_TEXT, c.rewrite ? REWRITE_SERIAL : test::UPS_SERIAL_TEXT));
        ASSERT_TRUE(rig.Start());
        // Checked before anything is sent, so a wrong table match shows up here and not as a
        // puzzling list of delays.
        ASSERT_EQ(rig.proxy->RewriteStartupDelay(), c.rewrite);
        rig.rig.sim.ClearLog(PATH);
        c.run(*rig.proxy);
        // The whole sequence is compared, so a surplus report or a changed order fails as well as
        // a wrong value.
        EXPECT_EQ(DelayWrites(rig), c.writes);
    }
}

TEST(HidOperationsSchedules, AbortShutdownCancelsOnlyARunningCountdown)
{
    // A delay above 0 is a running countdown; 0 and -1 are not. The abort value follows the
    // declared minimum, so a UPS with the range 0 to 7200 receives 0 where one starting at -1
    // receives -1.
    struct Case {
        test::HiddevLimits limits;
        std::int32_t delay;
        std::vector<std::int32_t> sent;  // shutdown delays written
    };
    const Case cases[] = {
        {{-1, 7200}, 0, {}},    // no countdown: nothing written
        {{-1, 7200}, -1, {}},
        {{-1, 7200}, 30, {-1}},  // the abort value: the physical minimum
        {{0, 7200}, 30, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limits.minimum) + " delay " + std::to_string(c.delay));
        test::HiddevModel model = test::GeneralUpsProfile();
        // The range and the current delay are changed in the model before the rig is built, so the
        // proxy sees them from its start.
        test::ReshapeUsage(model, usage::DELAY_BEFORE_SHUTDOWN, c.limits, test::UNIT_SECOND, c.delay);
        HidUpsRig rig(model);
        ASSERT_TRUE(rig.Start());
        rig.rig.sim.ClearLog(PATH);
        rig.proxy->AbortShutdown();
        EXPECT_EQ(Sent(rig, test::UPS_OUTPUT_REPORT, usage::DELAY_BEFORE_SHUTDOWN), c.sent);
        EXPECT_EQ(rig.proxy->State(), PROXY_RUNNING);
    }
}

TEST(HidOperationsSchedules, PendingAndLargestDelays)
{
    struct Case {
        test::HiddevLimits limits;
        std::int32_t delay;
        bool pending;
        int abort;
    };
    // Only 30 counts as pending. A delay resting at the maximum, 7200, is not a countdown,
    // although it is above 0.
    const Case cases[] = {
        {{-1, 7200}, 30, true, -1},
        {{-1, 7200}, 0, false, -1},
        {{0, 7200}, 7200, false, 0},  // parked at the physical maximum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        test::HiddevModel model = test::GeneralUpsProfile();
        // Both delays get the same range and value, so a single pending field serves for the
        // shutdown and the restore checks.
        test::ReshapeUsage(model, usage::DELAY_BEFORE_SHUTDOWN, c.limits, test::UNIT_SECOND, c.delay);
        test::ReshapeUsage(model, usage::DELAY_BEFORE_STARTUP, c.limits, test::UNIT_SECOND, c.delay);
        HidUpsRig rig(model);
        ASSERT_TRUE(rig.Start());
        HidUps& ups = *rig.proxy;
        EXPECT_EQ(ups.ShutdownSchedulePending(), c.pending);
        EXPECT_EQ(ups.RestoreSchedulePending(), c.pending);
        // This looks only at whether the delay is above 0, unlike the pending check: at 7200
        // nothing is pending, yet the state is 2 and the remaining time is 7200. Code that needs
        // to know about a real countdown cannot rely on the state alone.
        EXPECT_EQ(ups.ShutdownState(), c.delay > 0 ? 2 : 0);
        EXPECT_EQ(ups.RemainShutdownTime(), c.delay > 0 ? c.delay : -1);
        EXPECT_EQ(ups.MaxShutdownDelay(), 7200);
        EXPECT_EQ(ups.MaxSleepDelay(), 7200);
        EXPECT_EQ(ups.MaxRestoreDelay(), 7200);
        // The abort value comes from the slot's declared range and not from its current value: the
        // first two cases hold 30 and 0 but share -1.
        EXPECT_EQ(HidUps::AbortValue(*ups.Slot(SLOT_Output_DelayBeforeShutdown)), c.abort);
    }
}

// ---- alarm ----

TEST(HidOperationsAlarm, BothEncodings)
{
    // The logical maximum selects the encoding, and value is what the device holds before the
    // operation.
    struct Case {
        const char* name;
        std::int32_t logicalMax;
        std::int32_t value;
        void (*run)(HidUps&);
        std::vector<std::int32_t> sent;
    };
    // With a maximum of 6, enable sends 5 and disable sends 4; with a maximum of 3 they send 2 and
    // 1. Mute sends 3 in both. Mute depends on the current value as well: with the maximum of 3 it
    // writes only when the alarm is enabled, so a disabled alarm does not become a muted one.
    const Case cases[] = {
        {"enable, maximum 6", 6, 4, [](HidUps& u) { u.EnableAlarm(); }, {5}},
        {"disable, maximum 6", 6, 5, [](HidUps& u) { u.DisableAlarm(); }, {4}},
        {"mute, maximum 6", 6, 5, [](HidUps& u) { u.MuteAlarm(); }, {3}},
        {"enable, maximum 3", 3, 1, [](HidUps& u) { u.EnableAlarm(); }, {2}},
        {"disable, maximum 3", 3, 2, [](HidUps& u) { u.DisableAlarm(); }, {1}},
        {"mute while enabled", 3, 2, [](HidUps& u) { u.MuteAlarm(); }, {3}},
        // The raw values: disabled (1) and muted (3) are left alone.
        {"mute while disabled", 3, 1, [](HidUps& u) { u.MuteAlarm(); }, {}},
        {"mute while muted", 3, 3, [](HidUps& u) { u.MuteAlarm(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HiddevModel model = test::GeneralUpsProfile();
        test::ReshapeUsage(model, usage::AUDIBLE_ALARM_CONTROL, {1, c.logicalMax}, 0, c.value);
        HidUpsRig rig(model);
        ASSERT_TRUE(rig.Start());
        rig.rig.sim.ClearLog(PATH);
        c.run(*rig.proxy);
        EXPECT_EQ(Sent(rig, test::UPS_BATTERY_REPORT, usage::AUDIBLE_ALARM_CONTROL), c.sent);
    }
}

TEST(HidOperationsAlarm, StateFoldsTheHighEncodingAndLinePowerSilences)
{
    struct Case {
        std::int32_t value;
        int state;
    };
    // Values above 3 fold down by 3: 4 becomes 1, 5 becomes 2 and 6 becomes 3. Callers therefore
    // see one set of states for both encodings.
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 1}, Case{5, 2}, Case{6, 3}}) {
        SCOPED_TRACE(c.value);
        test::HiddevModel model = test::GeneralUpsProfile();
        test::ReshapeUsage(model, usage::AUDIBLE_ALARM_CONTROL, {1, 6}, 0, c.value);
        HidUpsRig rig(model);
        ASSERT_TRUE(rig.Start());
        EXPECT_EQ(rig.proxy->AlarmState(), c.state);
        // Holds even for 2 and 5, where the alarm is enabled: an enabled alarm does not beep while
        // line power is present.
        EXPECT_FALSE(rig.proxy->Beeping());  // the profile is on line power
    }
}

// ---- ranges ----

std::vector<int> Steps(long long from, long long to, long long step, std::size_t cap = HidUps::MAX_RANGE_ENTRIES)
{
    std::vector<int> list;
    // The counter is a long long, so stepping past INT_MAX does not overflow, and the cap ends the
    // loop for huge ranges. Both matter for the expected list that runs from 300 to INT_MAX.
    for (long long v = from; v <= to && list.size() < cap; v += step) {
        list.push_back(static_cast<int>(v));
    }
    return list;
}

TEST(HidOperationsRanges, RuntimeThresholdsInWholeMinutesFromFiveMinutes)
{
    struct Case {
        std::int32_t largest;
        std::vector<int> list;
    };
    // The list holds whole minutes from 300 up to the declared maximum: 359 leaves only 300, 360
    // adds a second entry, and 1859 stops at 1800. A maximum of exactly 300 gives an empty list,
    // not a single entry.
    const Case cases[] = {
        {300, {}},
        {299, {}},
        {359, {300}},
        {360, {300, 360}},
        {1800, Steps(300, 1800, 60)},
        {1859, Steps(300, 1800, 60)},
        {INT_MAX, Steps(300, INT_MAX, 60)},  // capped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.largest);
        test::HiddevModel model = test::GeneralUpsProfile();
        // The declared minimum of 120 lies below the first entry, which shows that the list starts
        // at its own 300 and not at what the device would accept.
        test::ReshapeUsage(model, usage::REMAINING_TIME_LIMIT, {120, c.largest}, test::UNIT_SECOND, 150);
        HidUpsRig rig(model);
        ASSERT_TRUE(rig.Start());
        EXPECT_EQ(rig.proxy->RangeRemainingTimeLimit(), c.list);
    }
}

TEST(HidOperationsRanges, EveryListIsCappedAndKeepsItsRules)
{
    struct Case {
        const char* name;
        std::uint32_t usage;
        test::HiddevLimits limits;
        // A pointer to a member function lets one loop check the different range methods.
        const std::vector<int>& (HidUps::*range)();
        std::vector<int> list;
    };
    // A capacity range starting at 1 lists 1 and then the tens, not 1, 11, 21. A range starting
    // elsewhere steps by ten from its own minimum.
    std::vector<int> fromOne = Steps(10, 100, 10);
    fromOne.insert(fromOne.begin(), 1);
    // The transfer limits here count thousandths of a volt. Both 80000 and 80999 divide down to
    // 80, giving one entry, while equal limits give none. The full int range runs from -2147483 to
    // 2147483 volts and is cut off at MAX_RANGE_ENTRIES.
    const Case cases[] = {
        {"transfer 80000..80999", usage::LOW_VOLTAGE_TRANSFER, {80000, 80999}, &HidUps::RangeLowVoltageTransfer, {80}},
        {"transfer 80000..80000", usage::LOW_VOLTAGE_TRANSFER, {80000, 80000}, &HidUps::RangeLowVoltageTransfer, {}},
        {"transfer over the whole int range", usage::HIGH_VOLTAGE_TRANSFER, {INT_MIN, INT_MAX},
         &HidUps::RangeHighVoltageTransfer, Steps(INT_MIN / 1000, INT_MAX / 1000, 1)},
        {"capacity 1..100", usage::REMAINING_CAPACITY_LIMIT, {1, 100}, &HidUps::RangeRemainingCapacityLimit, fromOne},
        {"capacity from the int minimum", usage::REMAINING_CAPACITY_LIMIT, {INT_MIN, 100},
         &HidUps::RangeRemainingCapacityLimit, Steps(INT_MIN, 100, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HiddevModel model = test::GeneralUpsProfile();
        test::ReshapeUsage(model, c.usage, c.limits, 0, c.limits.minimum);
        HidUpsRig rig(model);
        ASSERT_TRUE(rig.Start());
        // The method returns a reference, so the rig must stay alive while the list is compared.
        const std::vector<int>& list = ((*rig.proxy).*c.range)();
        EXPECT_LE(list.size(), HidUps::MAX_RANGE_ENTRIES);
        EXPECT_EQ(list, c.list);
    }
}

// ---- settings ----

TEST(HidOperationsSettings, RangedSettingsRefuseValuesOutsideTheDeclaredRange)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    struct Case {
        const char* name;
        // Returns true when the value was accepted and sent, false when it was refused.
        bool (HidUps::*setup)(int);
        int value;
        std::uint32_t reportId;
        std::uint32_t usage;
        std::vector<std::int32_t> sent;  // in the device's units
    };
    // Transfer voltages 160..180 and 250..270 V, capacity limit 1..100 %,
    // time limit 120..1800 s.
    const Case cases[] = {
        {"low 160", &HidUps::SetupLowVoltageTransfer, 160, test::UPS_OUTPUT_REPORT, usage::LOW_VOLTAGE_TRANSFER, {160}},
        {"low 180", &HidUps::SetupLowVoltageTransfer, 180, test::UPS_OUTPUT_REPORT, usage::LOW_VOLTAGE_TRANSFER, {180}},
        {"low 159", &HidUps::SetupLowVoltageTransfer, 159, test::UPS_OUTPUT_REPORT, usage::LOW_VOLTAGE_TRANSFER, {}},
        {"low 181", &HidUps::SetupLowVoltageTransfer, 181, test::UPS_OUTPUT_REPORT, usage::LOW_VOLTAGE_TRANSFER, {}},
        // x 1000 would wrap: refused.
        {"low INT_MAX", &HidUps::SetupLowVoltageTransfer, INT_MAX, test::UPS_OUTPUT_REPORT, usage::LOW_VOLTAGE_TRANSFER, {}},
        {"high 4295227", &HidUps::SetupHighVoltageTransfer, 4295227, test::UPS_OUTPUT_REPORT, usage::HIGH_VOLTAGE_TRANSFER, {}},
        {"high 265", &HidUps::SetupHighVoltageTransfer, 265, test::UPS_OUTPUT_REPORT, usage::HIGH_VOLTAGE_TRANSFER, {265}},
        {"high 249", &HidUps::SetupHighVoltageTransfer, 249, test::UPS_OUTPUT_REPORT, usage::HIGH_VOLTAGE_TRANSFER, {}},
        {"capacity 100", &HidUps::SetupRemainingCapacityLimit, 100, test::UPS_BATTERY_REPORT, usage::REMAINING_CAPACITY_LIMIT, {100}},
        {"capacity 0", &HidUps::SetupRemainingCapacityLimit, 0, test::UPS_BATTERY_REPORT, usage::REMAINING_CAPACITY_LIMIT, {}},
        {"capacity 101", &HidUps::SetupRemainingCapacityLimit, 101, test::UPS_BATTERY_REPORT, usage::REMAINING_CAPACITY_LIMIT, {}},
        {"time 1800", &HidUps::SetupRemainingTimeLimit, 1800, test::UPS_BATTERY_REPORT, usage::REMAINING_TIME_LIMIT, {1800}},
        {"time 119", &HidUps::SetupRemainingTimeLimit, 119, test::UPS_BATTERY_REPORT, usage::REMAINING_TIME_LIMIT, {}},
        {"time -1", &HidUps::SetupRemainingTimeLimit, -1, test::UPS_BATTERY_REPORT, usage::REMAINING_TIME_LIMIT, {}},
    };
    // The value 4295227 shows why the range check must not trust a wrapped product: times 1000 it
    // is 4295227000, which in 32 bits wraps to 259704. That lies between 250000 and 270000 and
    // would pass as a valid voltage.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps an accepted value from becoming the starting point of the
        // next.
        HidUpsRig rig(test::GeneralUpsProfile());
        ASSERT_TRUE(rig.Start());
        rig.rig.sim.ClearLog(PATH);
        // The result must agree with the log: true where a report is expected, false where none
        // is.
        EXPECT_EQ(((*rig.proxy).*c.setup)(c.value), !c.sent.empty());
        EXPECT_EQ(Sent(rig, c.reportId, c.usage), c.sent);
        EXPECT_EQ(rig.proxy->State(), PROXY_RUNNING);
    }
}

TEST(HidOperationsSettings, ReadsInWholeVoltsAndTheReplaceDatePadsToSixDigits)
{
    HidUpsRig rig(test::GeneralUpsProfile());
    ASSERT_TRUE(rig.Start());
    HidUps& ups = *rig.proxy;
    EXPECT_EQ(ups.LowVoltageTransfer(), 170);
    EXPECT_EQ(ups.HighVoltageTransfer(), 260);
    // Six digits are a minimum width, not a limit: shorter numbers get leading zeros, and the
    // seven digits of 1234567 are kept whole.
    const std::pair<unsigned, const char*> dates[] = {{12345, "012345"}, {1, "000001"}, {123456, "123456"},
                                                      {1234567, "1234567"}};
    for (const auto& date : dates) {
        ups.SetupBatteryReplaceDate(date.first);
        EXPECT_EQ(ups.BatteryReplaceDate(), date.second);
    }
    EXPECT_EQ(ups.getOemListString(HidUps::OEM_DETECT_0), "0");
    EXPECT_EQ(ups.getOemListString(HidUps::OEM_DETECT_1), "1");
}

// ---- failures ----

TEST(HidOperationsFailures, AWriteThatCannotBeSentStopsTheProxy)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    struct Case {
        const char* name;
        void (*run)(HidUps&);
    };
    // The cases reach the device by different ways: a schedule, the alarm, a ranged setting and
    // one set without a range result. The 170 is inside the permitted range, since a refused value
    // would send nothing and so could not fail.
    const Case cases[] = {
        {"Off", [](HidUps& u) { u.Off(10); }},
        {"EnableAlarm", [](HidUps& u) { u.EnableAlarm(); }},
        {"SetupLowVoltageTransfer", [](HidUps& u) { (void)u.SetupLowVoltageTransfer(170); }},
        {"SetupVoltageSensitivity", [](HidUps& u) { u.SetupVoltageSensitivity(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new rig, because a proxy that has failed stays failed.
        HidUpsRig rig(test::GeneralUpsProfile());
        ASSERT_TRUE(rig.Start());
        // Every try of the report write fails: the operator gives up, so
        // Flush fails.
        rig.rig.sim.FailNext(PATH, HIDIOCSREPORT, 100);
        // The failure reaches the caller as a thrown int, so code calling these operations
        // directly has to catch that type.
        EXPECT_THROW(c.run(*rig.proxy), int);
        // The operation ran on the test's own thread, so the state is already final when the
        // exception arrives and needs no polling.
        EXPECT_EQ(rig.proxy->State(), PROXY_STOPPED);
        // Once failed, every operation throws before touching the device.
        EXPECT_THROW(rig.proxy->AlarmState(), int);
    }
}

}  // namespace
}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
