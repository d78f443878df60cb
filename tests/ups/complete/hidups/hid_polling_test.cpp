// The HID UPS's poll over the simulated UPS: the operator check, the watch
// of a running test with the result corrections of the quirk word, the
// abort of a test on battery, and the test requests.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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

namespace usage = test::upsusage;

constexpr const char* PATH = hidtest::HidRig::PATH;

// The proxy with its polls in the test's hands: the timer's polls do
// nothing unless timerPolls is set, and Poll runs one on the test thread
// while the proxy thread idles.
class PolledUps : public HidUps {
public:
    using HidUps::HidUps;
    // Stopping here, and not in the base destructor, keeps the override and timerPolls alive for
    // as long as the proxy thread may still call OnPolling.
    ~PolledUps() override { Stop(); }
    // The qualified call goes past the override below, so a poll asked for here does the full work
    // whatever timerPolls says.
    bool Poll() { return HidUps::OnPolling(); }
    // Atomic because the test thread sets it while the proxy thread may be reading it.
    std::atomic<bool> timerPolls{false};

protected:
    // An idle timer tick answers true, the answer of a poll that went well; false would count as a
    // failed poll and stop the proxy.
    bool OnPolling() override { return timerPolls.load() ? HidUps::OnPolling() : true; }
};

// The tables are shared by the whole process, so the rows put in force must be taken back at the
// end of the scope or later tests would run with them. Copying is ruled out because the copy's
// destructor would bring the production rows back too early.
class ScopedHidTables {
public:
    explicit ScopedHidTables(const HidModelTables& tables) { SetHidTables(tables); }
    ~ScopedHidTables() { SetHidTables(ProductionHidTables()); }
    ScopedHidTables(const ScopedHidTables&) = delete;
    ScopedHidTables& operator=(const ScopedHidTables&) = delete;
};

// The fixture lists: the general profile's unit gets the listed quirks.
HidModelTables TablesWith(std::uint32_t quirks)
{
    // One model text and one serial text make the narrowest row that still matches the profile's
    // unit; a quirk needs both of them to fit.
    const HidQuirkRow row{{test::UPS_PRODUCT_TEXT}, {test::UPS_SERIAL_TEXT}};
    HidModelTables tables;
    // Just two bits are looked at. With 0 both lists stay empty, so the unit gets neither of these
    // corrections.
    if ((quirks & HID_QUIRK_ABORTED_IS_WARNING) != 0) {
        tables.abortedIsWarning = {row};
    }
    if ((quirks & HID_QUIRK_ABORT_TEST_ON_BATTERY) != 0) {
        tables.abortTestOnBattery = {row};
    }
    return tables;
}

// A started proxy over the general profile (or the given model).
struct PollRig {
    // The initialiser puts the tables in force before anything is started, because the proxy
    // derives its quirk word at start-up; rows set later would not reach it.
    explicit PollRig(std::uint32_t quirks = 0, test::HiddevModel model = test::GeneralUpsProfile(),
                     bool timerPolls = false)
        : tables(TablesWith(quirks)), rig(std::move(model))
    {
        ups = std::make_unique<PolledUps>(rig.rig.device.get(), ExtraInfo());
        // Set before Start, so that the first poll of the timer already follows the choice.
        ups->timerPolls = timerPolls;
        ups->Start();
        // Start-up runs on the proxy's thread. The tests read the state and the usages right after
        // this, so they must not get here before it has ended.
        ups->WaitReady();
    }

    // The UPS reports the test result in its feature and its input report.
    bool Report(int result)
    {
        // The feature is set first, so a later fetch of it agrees with the value the input report
        // pushes. The last step waits until the proxy's own usage shows the result; without it a
        // following Poll could still see the old one. If any step fails, the answer is false.
        return test::SetUpsFeature(rig.rig.sim, PATH, test::UPS_OUTPUT_REPORT, usage::TEST, result) &&
               test::SendUpsInput(rig.rig.sim, PATH, test::UPS_OUTPUT_IN_REPORT, {{usage::TEST, result}}) &&
               hidtest::Eventually([&] { return static_cast<int>(*ups->Select(HidUps::SELECT_TEST)) == result; });
    }
    bool LinePower(bool on)
    {
        const std::int32_t v = on ? 1 : 0;
        // Works as Report does: feature first, then the input report, then a wait until the proxy
        // has taken the value over.
        return test::SetUpsFeature(rig.rig.sim, PATH, test::UPS_STATUS_REPORT, usage::AC_PRESENT, v) &&
               test::SendUpsInput(rig.rig.sim, PATH, test::UPS_STATUS_IN_REPORT, {{usage::AC_PRESENT, v}}) &&
               hidtest::Eventually([&] {
                   return static_cast<bool>(*ups->Slot(SLOT_PowerSummary_PresentStatus_ACPresent)) == on;
               });
    }
    // The test requests sent since the log was last cleared (the operator
    // sends a report once per value it holds: the last of each run).
    std::vector<std::int32_t> Requests() const
    {
        std::vector<std::int32_t> requests;
        const std::vector<test::HiddevWrite> writes = rig.rig.sim.Writes(PATH);
        for (std::size_t n = 0; n < writes.size();) {
            const test::HiddevWrite& write = writes[n];
            // Writes of other reports are stepped over one at a time and do not count as test
            // requests.
            if (write.reportType != HID_REPORT_TYPE_FEATURE || write.reportId != test::UPS_OUTPUT_REPORT) {
                ++n;
                continue;
            }
            // A write that holds three values stands for a run of three writes: from n = 0 the
            // request is read from writes[2] and the search goes on at 3. The lower bound of 1
            // keeps the loop moving when a write holds no values, and the min below keeps the
            // index inside a log that ends in the middle of a run.
            const std::size_t run = std::max<std::size_t>(write.values.size(), 1);
            requests.push_back(writes[std::min(n + run, writes.size()) - 1].Value(usage::TEST));
            n += run;
        }
        return requests;
    }

    // Members are destroyed in reverse order: the proxy stops first, then the simulation goes, and
    // the production tables come back last, when nothing here uses the fixture rows any more.
    ScopedHidTables tables;
    test::HidUpsRig rig;
    std::unique_ptr<PolledUps> ups;  // goes before the rig
};

TEST(HidPolling, DeepTestCountsAsLastedFromFourPollsInProgress)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    struct Case {
        int pollsInProgress;
        bool lasted;
        int result;  // the result 2 the UPS reports afterwards reads as
    };
    // The limit lies between three and four polls. The first poll that sees the test just notes
    // its start, so three polls give a count of 2 and the warning stays 2, while four give a count
    // of 3 and the warning reads as 1.
    for (const Case c : {Case{1, false, 2}, Case{3, false, 2}, Case{4, true, 1}, Case{6, true, 1}}) {
        SCOPED_TRACE(c.pollsInProgress);
        // A new proxy for each case, so that no count or outcome is carried over from the case
        // before.
        PollRig r;
        ASSERT_EQ(r.ups->State(), PROXY_RUNNING);
        PolledUps& ups = *r.ups;
        // The request has to come before the report, because the proxy counts polls just for a
        // test it knows to be a deep one. It also leaves the written number in the usage, which
        // the report then replaces.
        ups.Test(HidUps::TEST_DEEP);
        ASSERT_TRUE(r.Report(HidUps::TEST_RESULT_IN_PROGRESS));
        for (int n = 0; n < c.pollsInProgress; ++n) {
            ASSERT_TRUE(ups.Poll());
            EXPECT_TRUE(ups.TestRunning());
        }
        // One less than the polls made, since the poll that finds the test starting sets the count
        // to 0.
        EXPECT_EQ(ups.TestPollCount(), c.pollsInProgress - 1);
        ASSERT_TRUE(r.Report(HidUps::TEST_RESULT_WARNING));
        // This poll sees that the test is over: it clears the count but keeps whether the test
        // lasted, which is what TestResult goes by afterwards.
        ASSERT_TRUE(ups.Poll());
        EXPECT_FALSE(ups.TestRunning());
        EXPECT_EQ(ups.TestPollCount(), 0);
        EXPECT_EQ(ups.DeepTestLasted(), c.lasted);
        EXPECT_EQ(ups.TestResult(), c.result);
        // Later polls keep the correction; a new deep request ends it.
        ASSERT_TRUE(ups.Poll());
        EXPECT_EQ(ups.TestResult(), c.result);
        ups.Test(HidUps::TEST_DEEP);
        ASSERT_TRUE(r.Report(HidUps::TEST_RESULT_WARNING));
        // No poll has run since the request, so it is the request itself that drops the old
        // outcome; the same report now reads uncorrected.
        EXPECT_EQ(ups.TestResult(), HidUps::TEST_RESULT_WARNING);
    }
}

TEST(HidPolling, QuickTestsAreNotCounted)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    PollRig r;
    PolledUps& ups = *r.ups;
    ups.Test(HidUps::TEST_QUICK);
    ASSERT_TRUE(r.Report(HidUps::TEST_RESULT_IN_PROGRESS));
    // Five polls would be more than enough for a deep test to count as lasted, so a count that
    // stays 0 shows that the kind of test decides.
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(ups.Poll());
    }
    EXPECT_EQ(ups.TestPollCount(), 0);
    ASSERT_TRUE(r.Report(HidUps::TEST_RESULT_WARNING));
    ASSERT_TRUE(ups.Poll());
    EXPECT_FALSE(ups.DeepTestLasted());
    EXPECT_EQ(ups.TestResult(), HidUps::TEST_RESULT_WARNING);
}

TEST(HidPolling, AbortedReadsAsWarningOnLinePowerWithoutAnAbortRequest)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    struct Case {
        const char* name;
        bool quirk;
        HidUps::TEST_MODE request;
        bool linePower;
        int result;
    };
    // The first row meets all three conditions for the correction, and each of the others breaks
    // just one: the request was an abort, the unit is on battery, or the quirk is not set.
    const Case cases[] = {
        {"quirk, quick test on line", true, HidUps::TEST_QUICK, true, HidUps::TEST_RESULT_WARNING},
        {"quirk, abort requested", true, HidUps::TEST_ABORT, true, HidUps::TEST_RESULT_ABORTED},
        {"quirk, on battery", true, HidUps::TEST_QUICK, false, HidUps::TEST_RESULT_ABORTED},
        {"no quirk", false, HidUps::TEST_QUICK, true, HidUps::TEST_RESULT_ABORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollRig r(c.quirk ? HID_QUIRK_ABORTED_IS_WARNING : 0u);
        PolledUps& ups = *r.ups;
        // Makes sure the fixture rows really reached the proxy; otherwise the quirk rows would be
        // tested without their quirk.
        ASSERT_EQ((ups.Quirks() & HID_QUIRK_ABORTED_IS_WARNING) != 0, c.quirk);
        ups.Test(c.request);
        ASSERT_TRUE(r.LinePower(c.linePower));
        ASSERT_TRUE(r.Report(HidUps::TEST_RESULT_ABORTED));
        // Read without a poll in between: the correction is worked out when the result is asked
        // for, from the last request and the present line power.
        EXPECT_EQ(ups.TestResult(), c.result);
    }
}

TEST(HidPolling, TestInProgressOnBatteryIsAbortedFromTheSecondPoll)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    struct Case {
        const char* name;
        bool quirk;
        bool linePower;
        bool aborts;
    };
    // The abort needs the quirk and battery power together; the second and third rows each take
    // one of them away.
    const Case cases[] = {
        {"quirk, on battery", true, false, true},
        {"quirk, on line", true, true, false},
        {"no quirk, on battery", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollRig r(c.quirk ? HID_QUIRK_ABORT_TEST_ON_BATTERY : 0u);
        PolledUps& ups = *r.ups;
        ups.Test(HidUps::TEST_QUICK);
        // Power is settled before the test is reported, so the first poll already sees both as the
        // case wants them.
        ASSERT_TRUE(r.LinePower(c.linePower));
        ASSERT_TRUE(r.Report(HidUps::TEST_RESULT_IN_PROGRESS));
        // Removes the write of the quick test request, which would otherwise show up in Requests.
        r.rig.rig.sim.ClearLog(PATH);
        ASSERT_TRUE(ups.Poll());  // seen starting: no abort yet
        EXPECT_TRUE(r.Requests().empty());
        const std::vector<std::int32_t> aborted = {HidUps::TEST_ABORT};
        ASSERT_TRUE(ups.Poll());
        EXPECT_EQ(r.Requests(), c.aborts ? aborted : std::vector<std::int32_t>{});
        // The abort goes through the same request path as one made by a caller, so it also
        // replaces the remembered mode.
        EXPECT_EQ(ups.TestMode(), c.aborts ? HidUps::TEST_ABORT : HidUps::TEST_QUICK);
        // Still in progress on the next poll: aborted again.
        ASSERT_TRUE(r.Report(HidUps::TEST_RESULT_IN_PROGRESS));
        r.rig.rig.sim.ClearLog(PATH);
        ASSERT_TRUE(ups.Poll());
        EXPECT_EQ(r.Requests(), c.aborts ? aborted : std::vector<std::int32_t>{});
        EXPECT_EQ(ups.State(), PROXY_RUNNING);
    }
}

TEST(HidPolling, WithoutATestUsageOnlyTheOperatorIsChecked)
{
    test::HiddevModel model = test::GeneralUpsProfile();
    test::DropUsage(model, usage::TEST);
    PollRig r(0, model);
    ASSERT_EQ(r.ups->Select(HidUps::SELECT_TEST), nullptr);
    // Start-up may have written reports of its own; the test is about what the poll writes.
    r.rig.rig.sim.ClearLog(PATH);
    EXPECT_TRUE(r.ups->Poll());
    EXPECT_FALSE(r.ups->TestRunning());
    EXPECT_TRUE(r.rig.rig.sim.Writes(PATH).empty());
    EXPECT_EQ(r.ups->State(), PROXY_RUNNING);
}

TEST(HidPolling, AnOperatorErrorFailsThePoll)
{
    PollRig r;
    r.rig.rig.sim.Remove(PATH);
    // The loss of the device is noticed in the background, so a poll made before the operator
    // shows its error could still succeed.
    ASSERT_TRUE(hidtest::Eventually([&] { return r.ups->Operator()->IsError(false); }));
    EXPECT_FALSE(r.ups->Poll());
    EXPECT_FALSE(r.ups->TestRunning());
}

TEST(HidPolling, AnOperatorErrorStopsTheProxyAtTheNextTimerPoll)
{
    // The third argument lets the timer's polls do real work, as no poll is made from the test
    // thread here.
    PollRig r(0, test::GeneralUpsProfile(), true);
    ASSERT_EQ(r.ups->State(), PROXY_RUNNING);
    r.rig.rig.sim.Remove(PATH);
    ASSERT_TRUE(hidtest::Eventually([&] { return r.ups->Operator()->IsError(false); }));
    // The proxy stops at a timer poll and not when the error arises, so the wait has to be long
    // enough for the timer to come round.
    EXPECT_TRUE(hidtest::Eventually([&] { return r.ups->State() == PROXY_STOPPED; },
                                    std::chrono::milliseconds(6000)));
}

TEST(HidPolling, ATestRequestThatCannotBeSentStopsTheProxy)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    PollRig r;
    // A hundred failures in a row leave the operator's retries no chance to get the report
    // through.
    r.rig.rig.sim.FailNext(PATH, HIDIOCSREPORT, 100);
    EXPECT_THROW(r.ups->Test(HidUps::TEST_QUICK), int);
    // Checked without waiting: the proxy has already stopped by the time the exception reaches the
    // caller.
    EXPECT_EQ(r.ups->State(), PROXY_STOPPED);
    EXPECT_FALSE(r.ups->Poll());
}

TEST(HidPolling, TestWritesTheRequestAndReadsTheResultBack)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    PollRig r;
    r.rig.rig.sim.ClearLog(PATH);
    r.ups->Test(HidUps::TEST_DEEP);
    // Requests folds the repeated writes of one report into a single entry, so this checks for one
    // request and not for one write.
    EXPECT_EQ(r.Requests(), std::vector<std::int32_t>{HidUps::TEST_DEEP});
    EXPECT_EQ(r.ups->TestMode(), HidUps::TEST_DEEP);
    // The simulated UPS keeps what was written, and the read-back shows it.
    EXPECT_EQ(r.ups->TestResult(), HidUps::TEST_DEEP);
}

}  // namespace
}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
