/*
 * Covers the operator's interrupt-input side: events from the device lead to a fetch of the report
 * they belong to, and the notices of its values then run on a background thread. Further tests set
 * the kernel release the operator sees and drive a fake clock, whose recorded sleeps show when
 * requests are held back around an expected burst. The last two destroy an operator during a retry
 * pause and let several threads use one at once. The release has to be set before Ready, and
 * interrupts are sent once the input thread is waiting on the device.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/hidrig.h"
#include "hid/valuefunctions.h"

namespace veltranova {
namespace hidtest {
namespace {

using hid::REPORT_TYPE_FEATURE;
using hid::REPORT_TYPE_INPUT;
using hid::linux::HidOperatorImp;
using std::chrono::milliseconds;
using test::HiddevModel;

constexpr std::int64_t SECOND = 1000000;  // microseconds

class Interrupt : public ::testing::Test {
protected:
    int InputFetches(int id) const
    {
        return rig.sim.Count(path, HIDIOCGREPORT, HID_REPORT_TYPE_INPUT, static_cast<std::uint32_t>(id));
    }
    const char* const path = HidRig::PATH;
    HidRig rig;
};

TEST_F(Interrupt, EventsNamingUsagesOfOneInputReportFetchItOnce)
{
    // Both record formats must lead to the same fetches and notices. A refused HIDIOCSFLAG
    // switches the format and is not an error.
    for (const bool usageReferences : {true, false}) {
        SCOPED_TRACE(usageReferences ? "usage-reference records" : "event records");
        // A kernel that refuses the flag hands out plain events.
        HiddevModel model = usageReferences ? PowerDevice() : PowerDevice().Fail(HIDIOCSFLAG);
        NoticeCounter status, battery;
        auto op = rig.Ready(model);
        ASSERT_TRUE(op);
        EXPECT_EQ(op->IsUsageReferenceMode(), usageReferences);
        ASSERT_TRUE(Eventually([&] { return rig.sim.Waiting(path) == 1; }));
        hid::UsageValue& ac = ValueOf(*op, REPORT_TYPE_INPUT, AC_PRESENT, {POWER_SUMMARY});
        hid::UsageValue& charging = ValueOf(*op, REPORT_TYPE_INPUT, CHARGING, {POWER_SUMMARY});
        hid::UsageValue& capacity = ValueOf(*op, REPORT_TYPE_INPUT, REMAINING_CAPACITY, {BATTERY});
        // Waiting for this one notice is enough for both values: the checks below count on
        // AC_PRESENT having been read by the time the notice for CHARGING runs.
        op->RegisterNotice(&charging, status.Make());
        op->RegisterNotice(&capacity, battery.Make());
        rig.sim.ClearLog(path);

        // Two events but one report: handled one by one they would cause two fetches and two
        // notice calls, where the counts below allow one of each.
        ASSERT_TRUE(rig.sim.Interrupt(path, STATUS_REPORT, {{AC_PRESENT, 0}, {CHARGING, 1}}));
        ASSERT_TRUE(status.WaitFor(1));
        EXPECT_NE(status.LastThread(), std::this_thread::get_id());
        EXPECT_EQ(static_cast<int>(ac), 0);
        EXPECT_EQ(static_cast<int>(charging), 1);

        // An event of a usage no input report has, then one of the other
        // report: only the latter is fetched.
        if (!usageReferences) {
            rig.sim.QueueEvent(path, 0x00849999, 5);
        }
        ASSERT_TRUE(rig.sim.Interrupt(path, CAPACITY_REPORT, {{REMAINING_CAPACITY, 70}}));
        ASSERT_TRUE(battery.WaitFor(1));
        EXPECT_EQ(static_cast<int>(capacity), 70);
        // Leaves time for a stray second fetch or notice to show up before the counts are read.
        std::this_thread::sleep_for(milliseconds(30));
        EXPECT_EQ(InputFetches(STATUS_REPORT), 1);
        EXPECT_EQ(InputFetches(CAPACITY_REPORT), 1);
        EXPECT_EQ(status.Calls(), 1);
        EXPECT_EQ(rig.sim.Count(path, HIDIOCGREPORT, HID_REPORT_TYPE_FEATURE, INPUT_REPORT), 0);
        EXPECT_FALSE(op->IsError(false));
    }
}

TEST_F(Interrupt, KernelReleasesSetTheWorkaroundFlags)
{
    // The last number is a bit set. In this table 2.6.9 to 2.6.11 get 3, the other releases from
    // 2.6.0 to 2.6.32 get 1, and the rest, 2.4.20 included, get 0. The rows for 8, 12, 32 and 33
    // pin down the edges of the ranges.
    const struct {
        int first, second, third;
        unsigned flags;
    } cases[] = {
        {2, 6, 9, 3},  {2, 6, 10, 3}, {2, 6, 11, 3}, {2, 6, 0, 1}, {2, 6, 8, 1},  {2, 6, 12, 1},
        {2, 6, 32, 1}, {2, 6, 33, 0}, {3, 0, 0, 0},  {2, 4, 20, 0}, {7, 3, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "." << c.second << "." << c.third);
        rig.release = FakeInformation(c.first, c.second, c.third);
        auto op = rig.Ready(PowerDevice());
        ASSERT_TRUE(op);
        EXPECT_EQ(op->WorkaroundFlags(), c.flags);
        const bool interruptInput = (c.flags & HidOperatorImp::WORKAROUND_NO_INTERRUPT_INPUT) == 0;
        EXPECT_EQ(op->IsIntInSupported(), interruptInput);
        EXPECT_TRUE(op->IsGetInputReportSupported());
        if (interruptInput) {
            EXPECT_TRUE(Eventually([&] { return rig.sim.Waiting(path) == 1; }));
        } else {
            // An absence cannot be waited for, so the thread gets 20 ms in which it would have
            // appeared.
            std::this_thread::sleep_for(milliseconds(20));
            EXPECT_EQ(rig.sim.Waiting(path), 0) << "no interrupt-input thread";
        }
    }
}

TEST_F(Interrupt, BurstTempoHoldsRequestsBackWhileABurstIsExpected)
{
    // All times are microseconds. A request is held until the previous burst's length plus a 5 ms
    // margin has passed: at 10 ms with a 50 ms burst that is 50 + 5 - 10 = 45 ms, and at -4 ms it
    // is 59 ms. At 56 ms the window has closed at 55. In the last case it closes at 205 ms, 150 ms
    // away, and so long a pause is not made.
    const struct {
        const char* what;
        std::int64_t previousBurst;  // how long the previous burst lasted
        std::int64_t fromNextBurst;  // when the request comes, from the expected start of the next burst
        long pause;
    } cases[] = {
        {"10 ms after the start, previous burst 50 ms", 50000, 10000, 45000},
        {"just before the window's start margin", 50000, -4000, 59000},
        {"200 ms before the start", 50000, -200000, 0},
        {"after the window", 50000, 56000, 0},
        {"the window's end 150 ms away", 200000, 55000, 0},
    };
    rig.release = FakeInformation(2, 6, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto op = rig.Ready(PowerDevice());
        ASSERT_TRUE(op);
        ASSERT_EQ(op->WorkaroundFlags(), static_cast<unsigned>(HidOperatorImp::WORKAROUND_CTRL_REQUEST_DELAY));
        const std::int64_t start = rig.clock.Get();
        // The clock is shared by all cases and keeps its earlier sleeps, so each case notes their
        // number and looks at those added later.
        const std::size_t sleeps = rig.clock.Sleeps().size();
        // Before any interrupt input nothing is held back.
        op->CtrlRequestDelay();
        // The first input puts the burst anchor 3.005 s ahead; one during the
        // burst sets its length; one 2.5 s after the anchor starts the next
        // burst, so the one after is expected 2.5 s later still.
        const std::int64_t anchor = start + 3 * SECOND + 5000;
        for (const std::int64_t at : {start, anchor + c.previousBurst, anchor + 2500000}) {
            rig.clock.Set(at);
            op->InterruptInTempoForecast();
        }
        rig.clock.Set(anchor + 2500000 + 2500000 + c.fromNextBurst);
        op->CtrlRequestDelay();
        const auto all = rig.clock.Sleeps();
        const std::vector<long> made(all.begin() + static_cast<std::ptrdiff_t>(sleeps), all.end());
        EXPECT_EQ(made, c.pause != 0 ? std::vector<long>{c.pause} : std::vector<long>{});
        rig.clock.Set(start + 60 * SECOND);
    }
}

TEST_F(Interrupt, TheFirstInterruptInputDelaysARequestAtTheExpectedBurst)
{
    for (const bool workaround : {true, false}) {
        SCOPED_TRACE(workaround ? "kernel 2.6.20" : "kernel 7.3");
        rig.release = workaround ? FakeInformation(2, 6, 20) : FakeInformation(7, 3, 0);
        NoticeCounter handled;
        auto op = rig.Ready(PowerDevice());
        ASSERT_TRUE(op);
        ASSERT_TRUE(Eventually([&] { return rig.sim.Waiting(path) == 1; }));
        hid::UsageValue& charging = ValueOf(*op, REPORT_TYPE_INPUT, CHARGING, {POWER_SUMMARY});
        op->RegisterNotice(&charging, handled.Make());
        // The arithmetic below needs the input to be noted at exactly this time, so the clock may
        // be moved on only after the notice has run.
        const std::int64_t start = rig.clock.Get();
        const std::size_t sleeps = rig.clock.Sleeps().size();

        // Noted on the interrupt-input thread at the clock's time.
        ASSERT_TRUE(rig.sim.Interrupt(path, STATUS_REPORT, {{CHARGING, 1}}));
        ASSERT_TRUE(handled.WaitFor(1));
        // 2 ms into the 5 ms margin after the expected burst: the first
        // report sent waits 3 ms; the next one comes after the window.
        rig.clock.Set(start + 3 * SECOND + 5000 + 2000);
        ValueOf(*op, REPORT_TYPE_FEATURE, PERCENT_LOAD, {INPUT}) = 600;
        ASSERT_TRUE(op->Refresh());
        const auto all = rig.clock.Sleeps();
        const std::vector<long> made(all.begin() + static_cast<std::ptrdiff_t>(sleeps), all.end());
        // No burst length has been measured yet, so the window closes 5 ms after the expected
        // start: 5 - 2 = 3 ms, or 3000 microseconds. Release 7.3 has no delay flag and makes no
        // pause.
        EXPECT_EQ(made, workaround ? std::vector<long>{3000} : std::vector<long>{});
        rig.clock.Set(start + 60 * SECOND);
    }
}

TEST_F(Interrupt, DestructionDoesNotWaitOutARetryPause)
{
    // The production pause: a failing write keeps the polling thread in it.
    auto op = rig.Ready(PowerDevice().Fail(HIDIOCSREPORT), 20, 1000);
    ASSERT_TRUE(op);
    // Refresh would hold this thread for the whole retry, so the assignment just marks the value
    // and a 20 ms tick sends it.
    ValueOf(*op, REPORT_TYPE_FEATURE, PERCENT_LOAD, {INPUT}) = 600;
    ASSERT_TRUE(Eventually([&] { return rig.sim.Count(path, HIDIOCSREPORT) >= 1; }));
    const auto start = std::chrono::steady_clock::now();
    op.reset();
    // Waiting out both retry pauses would take about 2 s. The count below also rules out that one
    // pause ran to its end and a second try followed.
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count(), 1500);
    EXPECT_EQ(rig.sim.Count(path, HIDIOCSREPORT), 1) << "not tried again";
}

TEST_F(Interrupt, InputArrivingWhileTheOwnerReadsAndWritesValues)
{
    // Four threads meet in this test: the owner, the device thread, the polling thread and the
    // interrupt-input thread. Timing decides which value is seen, so the changing values are
    // checked against ranges.
    std::atomic<int> seen{0};
    NoticeCounter status, battery;
    auto op = rig.Ready(PowerDevice(), 10, 20);
    ASSERT_TRUE(op);
    ASSERT_TRUE(Eventually([&] { return rig.sim.Waiting(path) == 1; }));
    hid::UsageValue& ac = ValueOf(*op, REPORT_TYPE_INPUT, AC_PRESENT, {POWER_SUMMARY});
    hid::UsageValue& charging = ValueOf(*op, REPORT_TYPE_INPUT, CHARGING, {POWER_SUMMARY});
    hid::UsageValue& capacity = ValueOf(*op, REPORT_TYPE_INPUT, REMAINING_CAPACITY, {BATTERY});
    hid::UsageValue& voltage = ValueOf(*op, REPORT_TYPE_FEATURE, VOLTAGE, {INPUT});
    hid::UsageValue& load = ValueOf(*op, REPORT_TYPE_FEATURE, PERCENT_LOAD, {INPUT});
    hid::UsageValue& product = ValueOf(*op, REPORT_TYPE_FEATURE, I_PRODUCT, {POWER_SUMMARY});
    // Notices read values, as the HID UPS family's do.
    op->RegisterNotice(&ac, status.Make([&](hid::UsageValue& value) {
        seen += static_cast<int>(value) + static_cast<int>(*hid::GetSibling(value, hid::Usage(CHARGING)));
    }));
    EXPECT_TRUE(op->RegisterPolled(&voltage));
    EXPECT_TRUE(op->RegisterPolled(&capacity));

    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; !done.load(); ++i) {
            // AC_PRESENT and CHARGING alternate as opposites and the capacity runs from 0 to 99,
            // which gives the bounds the owner checks.
            rig.sim.Interrupt(path, STATUS_REPORT, {{AC_PRESENT, i % 2}, {CHARGING, (i + 1) % 2}});
            rig.sim.Interrupt(path, CAPACITY_REPORT, {{REMAINING_CAPACITY, i % 100}});
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    const auto end = std::chrono::steady_clock::now() + milliseconds(400);
    // The checks in this loop are EXPECT, as a failing ASSERT would leave the test with the device
    // thread still joinable, and the std::thread destructor then terminates the process.
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        load = (i * 10) % 1000;
        // Evaluated from left to right: i = 57 gives 200000 + 7 * 1000 = 207000, which is 207 on
        // the device.
        voltage = 200000 + i % 50 * 1000;
        EXPECT_LE(static_cast<int>(ac), 1);
        EXPECT_LE(static_cast<int>(charging), 1);
        EXPECT_LT(static_cast<int>(capacity), 100);
        EXPECT_EQ(op->TranslateToString(product), "Kelo 1500");
        if (i % 2 == 0) {
            // Registering and removing in turn lets a removal meet a notice that may be running.
            // The number of battery calls depends on timing and is not checked.
            op->RegisterNotice(&capacity, battery.Make());
        } else {
            op->UnregisterNotice(&capacity);
        }
        if (i % 5 == 0) {
            EXPECT_TRUE(op->Refresh());
        }
    }
    done = true;
    // The device thread must end before the operator is destroyed and before the locals it
    // captured go out of scope.
    device.join();
    EXPECT_GT(status.Calls(), 0);
    EXPECT_FALSE(op->IsError(false));
    op.reset();
}

}  // namespace
}  // namespace hidtest
}  // namespace veltranova
