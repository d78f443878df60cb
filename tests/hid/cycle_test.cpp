/*
 * Exercises the cycle in which a HID operator sends written values and re-reads marked ones,
 * against a simulated device. A test readies an operator through the rig, marks values by
 * assigning them, by polling or with SetDirtyIn, and lets Refresh, Flush or the timer run the
 * cycle. It then compares the operator's values with the simulator's request log and device
 * values. Where setup traffic would blur a count, the log is cleared just before the step under
 * test. The later tests cover notices, errors, device removal and destruction.
 */
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/devicenotice.h"
#include "support/hidrig.h"
#include "hid/valuefunctions.h"

namespace veltranova {
namespace hidtest {
namespace {

using hid::REPORT_TYPE_FEATURE;
using hid::REPORT_TYPE_INPUT;
using hid::REPORT_TYPE_OUTPUT;
using std::chrono::milliseconds;

std::int64_t Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class Cycle : public ::testing::Test {
protected:
    hid::UsageValue& Voltage(hid::HidOperator& op) { return ValueOf(op, REPORT_TYPE_FEATURE, VOLTAGE, {UPS, INPUT}); }
    hid::UsageValue& Load(hid::HidOperator& op) { return ValueOf(op, REPORT_TYPE_FEATURE, PERCENT_LOAD, {UPS, INPUT}); }
    int FeatureFetches(int id) const
    {
        return rig.sim.Count(HidRig::PATH, HIDIOCGREPORT, HID_REPORT_TYPE_FEATURE, static_cast<std::uint32_t>(id));
    }
    // Failed sends count as well, so a write that is refused once and then repeated adds to the
    // total.
    int Sends(int type, int id) const
    {
        return rig.sim.Count(HidRig::PATH, HIDIOCSREPORT, static_cast<std::uint32_t>(type),
                             static_cast<std::uint32_t>(id));
    }
    const char* const path = HidRig::PATH;
    HidRig rig;
};

TEST_F(Cycle, ThePollingThreadReReadsPolledValuesOnEveryTick)
{
    NoticeCounter reads;  // outlives the operator's threads
    // Ticks come every 40 ms here, and the waits at the end are chosen against that: 60 ms lets a
    // late tick pass, and 200 ms would hold about five more.
    auto op = rig.Ready(PowerDevice(), 40);
    ASSERT_TRUE(op);
    hid::UsageValue& voltage = Voltage(*op);
    op->RegisterNotice(&voltage, reads.Make());
    // Registration is not counted: a repeated call reports false, and a single UnregisterPolled
    // ends the polling.
    EXPECT_TRUE(op->RegisterPolled(&voltage));
    EXPECT_FALSE(op->RegisterPolled(&voltage));
    // Changed on the device alone, so the operator has to fetch to see it. The device's 240 is
    // scaled by 1000 and reads as 240000.
    ASSERT_TRUE(rig.sim.SetDeviceValue(path, HID_REPORT_TYPE_FEATURE, VOLTAGE, 240));
    rig.sim.ClearLog(path);

    ASSERT_TRUE(reads.WaitFor(3)) << "three ticks";
    EXPECT_NE(reads.LastThread(), std::this_thread::get_id());
    EXPECT_EQ(static_cast<int>(voltage), 240000);
    EXPECT_GE(FeatureFetches(INPUT_REPORT), 3);
    EXPECT_EQ(FeatureFetches(PRODUCT_REPORT), 0) << "not polled";
    for (const auto& request : rig.sim.Requests(path)) {
        EXPECT_NE(request.usage, PERCENT_LOAD) << "only the marked value of a feature report is read";
    }

    EXPECT_TRUE(op->UnregisterPolled(&voltage));
    EXPECT_FALSE(op->UnregisterPolled(&voltage));
    std::this_thread::sleep_for(milliseconds(60));  // a tick marked just before may still be read
    const int fetches = FeatureFetches(INPUT_REPORT);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(FeatureFetches(INPUT_REPORT), fetches);
}

TEST_F(Cycle, WrittenValuesAreSentAtTheNextCycle)
{
    auto op = rig.Ready(PowerDevice());
    ASSERT_TRUE(op);
    hid::UsageValue& load = Load(*op);
    hid::UsageValue& voltage = Voltage(*op);
    // Written numbers are in the operator's scale and sent ones in the device's: load is divided
    // by 10 and voltage by 1000, so 500 goes out as 50 and 115000 as 115. A load of 2000 would
    // become 200, yet 100 arrives, which pins down that a write is limited to the value's range.
    const struct {
        hid::UsageValue* value;
        int written;
        std::uint32_t usage;
        int sent;
    } cases[] = {
        {&load, 500, PERCENT_LOAD, 50},
        {&load, 2000, PERCENT_LOAD, 100},
        {&voltage, 230000, VOLTAGE, 230},
        {&voltage, 115000, VOLTAGE, 115},
    };
    // One operator serves all cases, so a mark left over from one would show up as extra sends in
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.usage << std::dec << " = " << c.written);
        rig.sim.ClearLog(path);
        *c.value = c.written;
        ASSERT_TRUE(op->Refresh());
        const auto writes = rig.sim.Writes(path);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().reportType, static_cast<std::uint32_t>(HID_REPORT_TYPE_FEATURE));
        EXPECT_EQ(writes.back().reportId, static_cast<std::uint32_t>(INPUT_REPORT));
        EXPECT_EQ(writes.back().Value(c.usage), c.sent);
        EXPECT_EQ(rig.sim.DeviceValue(path, HID_REPORT_TYPE_FEATURE, c.usage), c.sent);
        EXPECT_EQ(Sends(HID_REPORT_TYPE_FEATURE, INPUT_REPORT), 2) << "once for each of the report's values";
        EXPECT_EQ(Sends(HID_REPORT_TYPE_FEATURE, PRODUCT_REPORT), 0);
    }
    rig.sim.ClearLog(path);
    ASSERT_TRUE(op->Refresh());
    EXPECT_TRUE(rig.sim.Writes(path).empty()) << "nothing left to send";
}

TEST_F(Cycle, AValueOfAnOutputReportIsSentAsAnOutputReport)
{
    auto op = rig.Ready(PowerDevice());
    ASSERT_TRUE(op);
    hid::UsageValue& delay = ValueOf(*op, REPORT_TYPE_OUTPUT, DELAY_BEFORE_SHUTDOWN, {UPS, POWER_SUMMARY});
    delay = 30;
    ASSERT_TRUE(op->Flush());
    const auto writes = rig.sim.Writes(path);
    // An exact count, unlike the feature report above that goes out twice: there is one output
    // value to send. It also guards the indexing below.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].reportType, static_cast<std::uint32_t>(HID_REPORT_TYPE_OUTPUT));
    EXPECT_EQ(writes[0].reportId, static_cast<std::uint32_t>(SHUTDOWN_REPORT));
    EXPECT_EQ(writes[0].Value(DELAY_BEFORE_SHUTDOWN), 30);
    EXPECT_EQ(rig.sim.DeviceValue(path, HID_REPORT_TYPE_OUTPUT, DELAY_BEFORE_SHUTDOWN), 30);
    EXPECT_EQ(Sends(HID_REPORT_TYPE_FEATURE, INPUT_REPORT), 0) << "the feature reports were not written";
    rig.sim.ClearLog(path);
    ASSERT_TRUE(op->Refresh());
    EXPECT_TRUE(rig.sim.Writes(path).empty()) << "its mark is gone";
}

// A refused write is repeated within the same Refresh call, so the caller sees success and no
// error state. The pause is Ready's third argument, 150 ms here; the lower bound of 135 leaves
// some slack.
TEST_F(Cycle, AFeatureWriteThatFailsOnceSucceedsAfterThePause)
{
    auto op = rig.Ready(PowerDevice(), 1000, 150);
    ASSERT_TRUE(op);
    rig.sim.FailNext(path, HIDIOCSREPORT, 1);
    Load(*op) = 600;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(op->Refresh());
    EXPECT_GE(Since(start), 135);
    EXPECT_LT(Since(start), 2000);
    EXPECT_FALSE(op->IsError(false));
    EXPECT_EQ(Sends(HID_REPORT_TYPE_FEATURE, INPUT_REPORT), 3) << "one failed, then both values";
    EXPECT_EQ(rig.sim.DeviceValue(path, HID_REPORT_TYPE_FEATURE, PERCENT_LOAD), 60);
    rig.sim.ClearLog(path);
    ASSERT_TRUE(op->Refresh());
    EXPECT_EQ(Sends(HID_REPORT_TYPE_FEATURE, INPUT_REPORT), 0) << "the report's mark was cleared";
}

// The third failed try is the last. Two pauses of 50 ms lie between the tries, 100 ms in all,
// checked as at least 90. From then on the error state sticks, and Refresh and Flush fail without
// another round of pauses.
TEST_F(Cycle, ThreeFailuresPutTheOperatorInErrorForGood)
{
    auto op = rig.Ready(PowerDevice(), 1000, 50);
    ASSERT_TRUE(op);
    hid::UsageValue& load = Load(*op);
    rig.sim.FailNext(path, HIDIOCSREPORT, 3);
    load = 600;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(op->Refresh());
    EXPECT_GE(Since(start), 90) << "two pauses";
    EXPECT_EQ(Sends(HID_REPORT_TYPE_FEATURE, INPUT_REPORT), 3);
    EXPECT_TRUE(op->IsError(false));

    const auto again = std::chrono::steady_clock::now();
    EXPECT_FALSE(op->Refresh());
    EXPECT_FALSE(op->Flush());
    EXPECT_LT(Since(again), 100) << "at once";
    // IsError(false) returns the state while IsError(true) throws it. Reading or assigning a value
    // throws in the same way, so code that holds a UsageValue learns of the error at its next use.
    EXPECT_THROW(op->IsError(true), int);
    EXPECT_THROW(static_cast<void>(static_cast<int>(load)), int);
    EXPECT_THROW(load = 100, int);
    try {
        op->IsError(true);
    } catch (int thrown) {
        EXPECT_EQ(thrown, 0);
    }
}

TEST_F(Cycle, ACycleWithOnlyInputMarksLeavesTheFeatureReportsAlone)
{
    auto op = rig.Ready(PowerDevice());
    ASSERT_TRUE(op);
    ASSERT_TRUE(rig.sim.SetDeviceValue(path, HID_REPORT_TYPE_INPUT, REMAINING_CAPACITY, 75));
    hid::UsageValue& capacity = ValueOf(*op, REPORT_TYPE_INPUT, REMAINING_CAPACITY, {BATTERY});
    rig.sim.ClearLog(path);
    // Marks the value for reading; the cycle then fetches just the report that holds it. The 75
    // was set without an interrupt, so this fetch is what brings it in.
    hid::SetDirtyIn(capacity);
    ASSERT_TRUE(op->Refresh());
    EXPECT_EQ(rig.sim.Count(path, HIDIOCGREPORT, HID_REPORT_TYPE_INPUT, CAPACITY_REPORT), 1);
    EXPECT_EQ(rig.sim.Count(path, HIDIOCGREPORT, HID_REPORT_TYPE_INPUT, STATUS_REPORT), 0);
    EXPECT_EQ(FeatureFetches(INPUT_REPORT) + FeatureFetches(PRODUCT_REPORT), 0);
    EXPECT_EQ(static_cast<int>(capacity), 75);
}

TEST_F(Cycle, NoticesKeepTheFirstRegistrationAndMayRemoveThemselves)
{
    NoticeCounter first, second, once, throwing;
    auto op = rig.Ready(PowerDevice());
    ASSERT_TRUE(op);
    hid::UsageValue& capacity = ValueOf(*op, REPORT_TYPE_INPUT, REMAINING_CAPACITY, {BATTERY});
    hid::UsageValue& status = ValueOf(*op, REPORT_TYPE_INPUT, AC_PRESENT, {POWER_SUMMARY});
    hid::UsageValue& charging = ValueOf(*op, REPORT_TYPE_INPUT, CHARGING, {POWER_SUMMARY});
    op->RegisterNotice(&capacity, first.Make());
    op->RegisterNotice(&capacity, second.Make());
    // Removing a notice from inside its own call must neither deadlock nor upset the thread that
    // is calling it. The single call in two rounds shows that the removal took effect.
    op->RegisterNotice(&status, once.Make([&](hid::UsageValue& value) { op->UnregisterNotice(&value); }));
    // Charging is not marked below. Its notice runs because it shares the status report with
    // AC_PRESENT, and a fetched report calls the notices of its values. The throw must not end the
    // thread, or the second Refresh would fail.
    op->RegisterNotice(&charging, throwing.Make([](hid::UsageValue&) { throw 0; }));
    for (int round = 0; round < 2; ++round) {
        hid::SetDirtyIn(capacity);
        hid::SetDirtyIn(status);
        ASSERT_TRUE(op->Refresh());
    }
    EXPECT_EQ(first.Calls(), 2);
    EXPECT_EQ(second.Calls(), 0);
    EXPECT_EQ(once.Calls(), 1);
    EXPECT_EQ(throwing.Calls(), 2) << "what a notice throws stays on the polling thread";
    EXPECT_FALSE(op->UnregisterNotice(&status));
    EXPECT_TRUE(op->UnregisterNotice(&capacity));
    EXPECT_FALSE(op->IsError(false));
}

TEST_F(Cycle, TheRemovalNoticeActsForItsOwnDeviceOnly)
{
    auto op = rig.Ready(PowerDevice());
    ASSERT_TRUE(op);
    EXPECT_EQ(rig.manager.Registered(), 1);
    device::linux::HidDeviceImp other(HidRig::DIR, "hiddev1", "USB");
    rig.manager.Raise(device::DEVICE_EVENT_REMOVED, &other);
    rig.manager.Raise(device::DEVICE_EVENT_REMOVED, nullptr);
    rig.manager.Raise(device::DEVICE_EVENT_ARRIVED, rig.device.get());
    rig.manager.Raise(device::DEVICE_EVENT_ENUMERATED, nullptr);
    EXPECT_FALSE(op->IsError(false));
    EXPECT_TRUE(op->Refresh());

    // Returns once the polling thread has ended.
    rig.manager.Raise(device::DEVICE_EVENT_REMOVED, rig.device.get());
    EXPECT_TRUE(op->IsError(false));
    EXPECT_FALSE(op->Refresh());
    op.reset();
    EXPECT_EQ(rig.manager.Registered(), 0);
}

TEST_F(Cycle, StopBackgroundAndALostDevicePutTheOperatorInError)
{
    auto stopped = rig.Ready(PowerDevice());
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->StopBackground());
    EXPECT_TRUE(stopped->IsError(false));
    EXPECT_FALSE(stopped->Refresh());
    stopped.reset();

    auto lost = rig.Ready(PowerDevice());
    ASSERT_TRUE(lost);
    // The loss is noticed on another thread, so the error state is waited for, whereas after
    // StopBackground it is checked at once.
    rig.sim.Remove(path);
    EXPECT_TRUE(Eventually([&] { return lost->IsError(false); })) << "the interrupt-input thread sees the hang-up";
    EXPECT_FALSE(lost->Refresh());
}

TEST_F(Cycle, DestructionUnregistersTheNoticeAndEndsBothThreadsAtOnce)
{
    // A sanitizer runtime may start a thread of its own with the first thread
    // the process makes; let that happen before counting.
    std::thread([] {}).join();
    // Baseline for both thread checks: a running operator adds two, the polling and the
    // interrupt-input thread, and leaves none behind.
    const int threads = ThreadCount();
    auto op = rig.Ready(PowerDevice());
    ASSERT_TRUE(op);
    // Destruction has to wake a thread that is blocked waiting for input, so the test first makes
    // sure that it is blocked.
    ASSERT_TRUE(Eventually([&] { return rig.sim.Waiting(path) == 1; })) << "the interrupt-input thread waits";
    EXPECT_EQ(ThreadCount(), threads + 2);
    EXPECT_EQ(rig.manager.Registered(), 1);

    const auto start = std::chrono::steady_clock::now();
    op.reset();
    EXPECT_LT(Since(start), 1500);
    EXPECT_EQ(rig.sim.Waiting(path), 0) << "the interrupt-input thread had ended";
    EXPECT_EQ(rig.manager.Registered(), 0);
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == threads; }, milliseconds(1000)));
    const std::size_t requests = rig.sim.Requests(path).size();
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(rig.sim.Requests(path).size(), requests) << "nothing asks the device any more";
}

TEST_F(Cycle, OperatorsThatNeverRanOrFailedToInitialiseAreDestroyedCleanly)
{
    ASSERT_TRUE(rig.Attach(PowerDevice()));
    const int threads = ThreadCount();
    {
        auto idle = rig.Make();
        // An operator that was never initialised refuses the cycle without entering the error
        // state, so false from Refresh does not by itself mean a lost device.
        EXPECT_FALSE(idle->Refresh()) << "no polling thread to run a cycle";
        EXPECT_FALSE(idle->IsError(false));
    }
    {
        ASSERT_TRUE(rig.Attach(PowerDevice().Fail(HIDIOCGREPORT)));
        auto failed = rig.Make();
        EXPECT_FALSE(failed->Initialize(hid::Identity()));
    }
    // Checked after both scopes have closed, so that the destructors are covered too.
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(rig.manager.Registered(), 0);
}

}  // namespace
}  // namespace hidtest
}  // namespace veltranova
