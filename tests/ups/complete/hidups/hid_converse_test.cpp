// The HID UPS's statement handler over simulated HID UPSes: the answers of
// the statements, the frame (parameters, unsupported ids, a proxy in error)
// and what the settings and commands send to the device.
#include <linux/hiddev.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statementcatalogue.h"
#include "ups/complete/hidups/hidups.h"
#include "support/hidupsrig.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {
namespace {

using kelo::driver::DRV_ERR_BAD_PARAMETER;
using kelo::driver::DRV_ERR_DEVICE_FAILURE;
using kelo::driver::DRV_ERR_NOT_SUPPORTED;
using kelo::driver::DRV_ERR_SUCCESS;
using kelo::driver::Statement;
using test::HidUpsRig;
namespace usage = test::upsusage;

const char* const PATH = hidtest::HidRig::PATH;

// The output report writes the device received, in order.
std::vector<test::HiddevWrite> WritesOf(const HidUpsRig& rig, std::uint32_t reportId)
{
    std::vector<test::HiddevWrite> found;
    for (const test::HiddevWrite& write : rig.rig.sim.Writes(PATH)) {
        // Matching on type and id keeps writes to other reports from becoming the first or last
        // entry, which callers read with front() and back(). The entries are raw writes, not whole
        // reports: one report can reach the device as several writes, so callers ask for a minimum
        // count rather than an exact one.
        if (write.reportType == HID_REPORT_TYPE_FEATURE && write.reportId == reportId) {
            found.push_back(write);
        }
    }
    return found;
}

// Taken from the unchanged profile, because OnMakersNode() overwrites the vendor and product in
// its own copy of the model.
hid::Identity Vendor051DIdentity()
{
    const test::HiddevModel model = test::Vendor051DUpsProfile();
    return {model.vendor, model.product, model.version};
}

// A vendor 0x051D UPS on a node that opens as the maker's: the operator
// reports that vendor's identity, so the mapping follows its layout.
struct Vendor051DRig : HidUpsRig {
    // The base is built first, on the node with the replaced ids, and the identity is set
    // afterwards. Tests call Start() only after this constructor, so the identity is in place by
    // then.
    Vendor051DRig() : HidUpsRig(OnMakersNode()) { identity = Vendor051DIdentity(); }
    static test::HiddevModel OnMakersNode()
    {
        // Only the vendor and product ids change. The version and the reports stay those of the
        // vendor 0x051D profile, so its usages can still be read and written by the tests.
        test::HiddevModel model = test::Vendor051DUpsProfile();
        model.vendor = KELO_USB_VENDOR_ID;
        model.product = HID_UPS_PRODUCT_ID;
        return model;
    }
};

// Each test gets a rig of its own, so delays, settings and injected failures do not carry over
// from one test to the next.
class HidConverse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use
        // rig.proxy without checking for a failed start.
        ASSERT_TRUE(rig.attached);
        ASSERT_TRUE(rig.Start());
    }

    HidUpsRig rig{test::GeneralUpsProfile()};
};

// One statement to ask and its whole expected answer. Empty values or strings mean that the answer
// must carry none, not that they go unchecked.
struct Expected {
    std::uint32_t id;
    std::vector<std::uint32_t> params;
    std::uint32_t status;
    std::vector<std::int32_t> values;
    std::vector<std::string> strings;
};

// The rows are asked one after another on the same rig, so a row can check the effect of the one
// before it. For example, 131 cancels a shutdown and the next row expects 16 to answer 0.
void ExpectAnswers(HidUpsRig& rig, const std::vector<Expected>& rows)
{
    for (const Expected& row : rows) {
        const Statement answer = rig.Ask(row.id, row.params);
        SCOPED_TRACE(testing::Message() << "statement " << row.id);
        EXPECT_EQ(answer.status, row.status);
        EXPECT_EQ(answer.values, row.values);
        EXPECT_EQ(answer.strings, row.strings);
    }
}

// Both ends are included when the step meets them: Count(300, 1800, 60) gives 26 values, from 300
// up to 1800. The step must be positive or the loop does not end properly.
std::vector<std::int32_t> Count(int from, int to, int step = 1)
{
    std::vector<std::int32_t> list;
    for (int v = from; v <= to; v += step) {
        list.push_back(v);
    }
    return list;
}

TEST_F(HidConverse, QueriesAnswerTheValuesTheUpsHolds)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    // Values are compared as whole lists, so one surplus entry fails a row. Several rows depend on
    // each other: the settings 260 and 170 answered by 68 and 69 lie inside the lists of 57 and
    // 58, and 40 gives in whole volts the 230000 that 1 gives in thousandths. Row 59 expects
    // eleven entries: 1, then 10 to 100 in tens.
    ExpectAnswers(rig, {
        {0, {}, DRV_ERR_SUCCESS, {232000}, {}},   // thousandths of a volt
        {1, {}, DRV_ERR_SUCCESS, {230000}, {}},
        {2, {}, DRV_ERR_SUCCESS, {35000}, {}},    // thousandths of a percent
        {3, {}, DRV_ERR_SUCCESS, {100000}, {}},
        {4, {}, DRV_ERR_SUCCESS, {27000}, {}},
        {8, {}, DRV_ERR_SUCCESS, {1800}, {}},     // seconds
        {11, {}, DRV_ERR_SUCCESS, {0}, {}},       // on line power
        {12, {}, DRV_ERR_SUCCESS, {0}, {}},
        {13, {}, DRV_ERR_SUCCESS, {0}, {}},       // 100 % is above the 50 % warning
        {14, {}, DRV_ERR_SUCCESS, {0}, {}},       // no beeping on line power
        {15, {}, DRV_ERR_SUCCESS, {0}, {}},       // result 6: no test
        {16, {}, DRV_ERR_SUCCESS, {0}, {}},
        {17, {}, DRV_ERR_SUCCESS, {0}, {}},
        {19, {}, DRV_ERR_SUCCESS, {0}, {}},
        {26, {}, DRV_ERR_SUCCESS, {0}, {}},
        {29, {}, DRV_ERR_SUCCESS, {0}, {}},       // battery present
        {39, {}, DRV_ERR_SUCCESS, {900}, {}},     // watts
        {40, {}, DRV_ERR_SUCCESS, {230}, {}},     // whole volts
        {46, {}, DRV_ERR_SUCCESS, {24000}, {}},
        {52, {}, DRV_ERR_SUCCESS, {}, {test::UPS_PRODUCT_TEXT}},
        {53, {}, DRV_ERR_SUCCESS, {}, {"FW 02.10"}},
        {55, {}, DRV_ERR_SUCCESS, {}, {"SIM Power"}},
        {57, {}, DRV_ERR_SUCCESS, Count(250, 270), {}},
        {58, {}, DRV_ERR_SUCCESS, Count(160, 180), {}},
        {59, {}, DRV_ERR_SUCCESS, [] { auto l = Count(10, 100, 10); l.insert(l.begin(), 1); return l; }(), {}},
        {61, {}, DRV_ERR_SUCCESS, {1}, {}},
        {68, {}, DRV_ERR_SUCCESS, {260}, {}},
        {69, {}, DRV_ERR_SUCCESS, {170}, {}},
        {70, {}, DRV_ERR_SUCCESS, {10}, {}},
        {76, {}, DRV_ERR_SUCCESS, {1}, {}},       // enabled
        {158, {}, DRV_ERR_SUCCESS, {0}, {}},
        {173, {}, DRV_ERR_SUCCESS, {1}, {}},
        {174, {}, DRV_ERR_SUCCESS, {1}, {}},      // boost and buck usages, no model rule
        {175, {}, DRV_ERR_SUCCESS, {0}, {}},
        {183, {}, DRV_ERR_SUCCESS, {0}, {}},      // nothing changed since start-up
        {184, {0}, DRV_ERR_SUCCESS, {}, {}},
        {188, {}, DRV_ERR_SUCCESS, {32767}, {}},
        {190, {}, DRV_ERR_SUCCESS, {6}, {}},
        {226, {}, DRV_ERR_SUCCESS, {0}, {}},      // input and output both carry them
        {227, {}, DRV_ERR_SUCCESS, {}, {"LCD 01.02"}},
        {228, {}, DRV_ERR_SUCCESS, {}, {"USB 01.05"}},
        {326, {}, DRV_ERR_SUCCESS, {5}, {}},
        {379, {}, DRV_ERR_SUCCESS, Count(300, 1800, 60), {}},
        {381, {}, DRV_ERR_SUCCESS, {150}, {}},
        // What the general UPS does not offer.
        {5, {}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        {25, {}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        {71, {}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        {121, {}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        {181, {}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        {182, {7}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        {185, {}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        // Ids the family does not carry out, and 382.
        {6, {}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        {54, {}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        {382, {}, DRV_ERR_NOT_SUPPORTED, {}, {}},
    });
}

TEST_F(HidConverse, PowerFailureFollowsTheLineState)
{
    ASSERT_EQ(rig.Ask(11).values, std::vector<std::int32_t>{0});
    // The feature report and the input report are both changed, so the proxy finds the same line
    // state whichever of the two it reads last. Changing only one would leave the device
    // contradicting itself.
    ASSERT_TRUE(test::SetUpsFeature(rig.rig.sim, PATH, test::UPS_STATUS_REPORT, usage::AC_PRESENT, 0));
    ASSERT_TRUE(test::SendUpsInput(rig.rig.sim, PATH, test::UPS_STATUS_IN_REPORT, {{usage::AC_PRESENT, 0}}));
    // The input report reaches the proxy asynchronously, so the answer is polled until it changes
    // instead of being checked once.
    EXPECT_TRUE(hidtest::Eventually([&] { return rig.Ask(11).values == std::vector<std::int32_t>{1}; }));
    ASSERT_TRUE(test::SetUpsFeature(rig.rig.sim, PATH, test::UPS_STATUS_REPORT, usage::AC_PRESENT, 1));
    ASSERT_TRUE(test::SendUpsInput(rig.rig.sim, PATH, test::UPS_STATUS_IN_REPORT, {{usage::AC_PRESENT, 1}}));
    EXPECT_TRUE(hidtest::Eventually([&] { return rig.Ask(11).values == std::vector<std::int32_t>{0}; }));
}

TEST_F(HidConverse, TestInProgressFollowsTheTestResult)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    // Result 5 counts as a running test and makes 15 answer 1. The profile's 6 and the 1 sent
    // further down both make it answer 0.
    ASSERT_TRUE(test::SendUpsInput(rig.rig.sim, PATH, test::UPS_OUTPUT_IN_REPORT, {{usage::TEST, 5}}));
    EXPECT_TRUE(hidtest::Eventually([&] { return rig.Ask(15).values == std::vector<std::int32_t>{1}; }));
    // This needs no polling of its own: 15 has just answered 1, so the proxy already holds the new
    // result, and 190 hands out that number unchanged.
    EXPECT_EQ(rig.Ask(190).values, std::vector<std::int32_t>{5});
    ASSERT_TRUE(test::SendUpsInput(rig.rig.sim, PATH, test::UPS_OUTPUT_IN_REPORT, {{usage::TEST, 1}}));
    EXPECT_TRUE(hidtest::Eventually([&] { return rig.Ask(15).values == std::vector<std::int32_t>{0}; }));
}

TEST_F(HidConverse, FrameChecksParametersBeforeTheCase)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    // The flag sums share the 2, which is therefore "available": 3 is 2 + 1, and 30 is 2 + 4 + 8 +
    // 16. For 166 the parameter is itself a statement id, and 25 is refused because this UPS does
    // not offer it. The other rows give fewer parameters than the statement needs.
    ExpectAnswers(rig, {
        {166, {}, DRV_ERR_BAD_PARAMETER, {}, {}},
        {166, {0}, DRV_ERR_SUCCESS, {3}, {}},        // available and dynamic
        {166, {175}, DRV_ERR_SUCCESS, {30}, {}},     // available, settable, flag3, flag4
        {166, {999}, DRV_ERR_BAD_PARAMETER, {}, {}}, // not a property of the UPS
        {166, {25}, DRV_ERR_BAD_PARAMETER, {}, {}},
        {130, {5}, DRV_ERR_BAD_PARAMETER, {}, {}},
        {184, {}, DRV_ERR_BAD_PARAMETER, {}, {}},
        {380, {}, DRV_ERR_BAD_PARAMETER, {}, {}},
        {101, {}, DRV_ERR_BAD_PARAMETER, {}, {}},
    });
    // Above the catalogue: handed back untouched.
    for (const std::uint32_t id : {383u, 1000u, 0xFFFFFFFFu}) {
        // The dispatcher is called directly with a filled statement, so 77 and 9 act as markers: a
        // handler that reset the status or cleared the values would be noticed. 383 is the first
        // id past the catalogue's last, 382.
        Statement statement;
        statement.id = id;
        statement.status = 77;
        statement.values = {9};
        rig.proxy->OnHandleConverse(&statement);
        EXPECT_EQ(statement.status, 77u);
        EXPECT_EQ(statement.values, std::vector<std::int32_t>{9});
    }
}

TEST_F(HidConverse, TurnOffWritesTheStartupDelayThenTheShutdownDelay)
{
    // Cleared after start-up, so that front() below is the first write caused by the statement.
    rig.rig.sim.ClearLog(PATH);
    ExpectAnswers(rig, {{128, {20}, DRV_ERR_SUCCESS, {}, {}}});
    const std::vector<test::HiddevWrite> writes = WritesOf(rig, test::UPS_OUTPUT_REPORT);
    // Fatal, because front() and back() on an empty vector are undefined. At least two are asked
    // for, since the number of raw writes per report is not what is tested.
    ASSERT_GE(writes.size(), 2u);
    // The first write sets the startup delay to its abort value and leaves
    // the shutdown delay; a later one starts the shutdown countdown.
    EXPECT_EQ(writes.front().Value(usage::DELAY_BEFORE_STARTUP), -1);
    EXPECT_EQ(writes.front().Value(usage::DELAY_BEFORE_SHUTDOWN), -1);
    EXPECT_EQ(writes.back().Value(usage::DELAY_BEFORE_SHUTDOWN), 20);
    // The log shows what was sent; this shows what the device holds in the end. Statement 16 then
    // answers 1 because the delay of 20 is a running countdown.
    EXPECT_EQ(rig.rig.sim.ReportValue(PATH, HID_REPORT_TYPE_FEATURE, test::UPS_OUTPUT_REPORT,
                                      usage::DELAY_BEFORE_SHUTDOWN),
              20);
    ExpectAnswers(rig, {{16, {}, DRV_ERR_SUCCESS, {1}, {}}});
    // The cancel ends the countdown only.
    ExpectAnswers(rig, {{131, {}, DRV_ERR_SUCCESS, {}, {}}, {16, {}, DRV_ERR_SUCCESS, {0}, {}}});
    // The cancel writes the abort value, here -1, back to the shutdown delay, which is what makes
    // 16 fall to 0.
    EXPECT_EQ(rig.rig.sim.ReportValue(PATH, HID_REPORT_TYPE_FEATURE, test::UPS_OUTPUT_REPORT,
                                      usage::DELAY_BEFORE_SHUTDOWN),
              -1);
}

TEST_F(HidConverse, SettingsOutsideTheDeclaredRangeAnswerBadParameterAndSendNothing)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    // The sent field is compared with the device's own report value, so for a refused setting it
    // must name the value that was there before.
    struct Case {
        std::uint32_t id;
        std::uint32_t value;
        std::uint32_t status;
        std::uint32_t reportId;
        std::uint32_t usage;
        std::int32_t sent;  // the device's value afterwards
    };
    // The order matters, since all cases share one UPS. Statement 101 is refused at 150 and 181,
    // outside 160 to 180, and the device keeps 170 until 165 is accepted. A refused case placed
    // after that one would have to expect 165. The value 0xFFFFFFFF is -1 when read as a signed
    // number and is refused under either reading.
    const Case cases[] = {
        {101, 150, DRV_ERR_BAD_PARAMETER, test::UPS_OUTPUT_REPORT, usage::LOW_VOLTAGE_TRANSFER, 170},
        {101, 181, DRV_ERR_BAD_PARAMETER, test::UPS_OUTPUT_REPORT, usage::LOW_VOLTAGE_TRANSFER, 170},
        {101, 165, DRV_ERR_SUCCESS, test::UPS_OUTPUT_REPORT, usage::LOW_VOLTAGE_TRANSFER, 165},
        {100, 300, DRV_ERR_BAD_PARAMETER, test::UPS_OUTPUT_REPORT, usage::HIGH_VOLTAGE_TRANSFER, 260},
        {100, 0xFFFFFFFFu, DRV_ERR_BAD_PARAMETER, test::UPS_OUTPUT_REPORT, usage::HIGH_VOLTAGE_TRANSFER, 260},
        {100, 255, DRV_ERR_SUCCESS, test::UPS_OUTPUT_REPORT, usage::HIGH_VOLTAGE_TRANSFER, 255},
        {102, 0, DRV_ERR_BAD_PARAMETER, test::UPS_BATTERY_REPORT, usage::REMAINING_CAPACITY_LIMIT, 10},
        {102, 20, DRV_ERR_SUCCESS, test::UPS_BATTERY_REPORT, usage::REMAINING_CAPACITY_LIMIT, 20},
        {380, 100, DRV_ERR_BAD_PARAMETER, test::UPS_BATTERY_REPORT, usage::REMAINING_TIME_LIMIT, 150},
        {380, 600, DRV_ERR_SUCCESS, test::UPS_BATTERY_REPORT, usage::REMAINING_TIME_LIMIT, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "statement " << c.id << " with " << c.value);
        const Statement answer = rig.Ask(c.id, {c.value});
        EXPECT_EQ(answer.status, c.status);
        // Settings answer with a status alone, whether they are accepted or refused.
        EXPECT_TRUE(answer.values.empty());
        EXPECT_EQ(rig.rig.sim.ReportValue(PATH, HID_REPORT_TYPE_FEATURE, c.reportId, c.usage), c.sent);
    }
    // A refused value is the caller's error, not a device failure, so it must not stop the proxy.
    EXPECT_EQ(rig.proxy->State(), PROXY_RUNNING);
}

TEST_F(HidConverse, DeviceLostDuringTheSecondOfThreeStatementsFailsItAndTheRest)
{
    // Every report write fails from now on: the operator gives up on the
    // device during the second statement of the transaction.
    rig.rig.sim.FailNext(PATH, HIDIOCSREPORT, 100);
    // All three go out as one transaction. The first only reads and succeeds although report
    // writes already fail; 101 is the one that has to write, and its value 165 is in range so that
    // it gets as far as the device.
    const std::vector<Statement> answers = rig.AskAll({{0, {}}, {101, {165}}, {3, {}}});
    const Statement& first = answers[0];
    const Statement& second = answers[1];
    const Statement& third = answers[2];
    // An answer given before the failure stands: the later error does not reach back to it. The
    // third statement would also need no write, yet it fails because the proxy is already in
    // error.
    EXPECT_EQ(first.status, DRV_ERR_SUCCESS);
    EXPECT_EQ(first.values, std::vector<std::int32_t>{232000});
    EXPECT_EQ(second.status, DRV_ERR_DEVICE_FAILURE);
    EXPECT_EQ(third.status, DRV_ERR_DEVICE_FAILURE);
    EXPECT_TRUE(third.values.empty());
    // The state is polled because the proxy stops on its own thread, possibly after the answers
    // have come back.
    EXPECT_TRUE(hidtest::Eventually([&] { return rig.proxy->State() != PROXY_RUNNING; }));
    // Once in error, every statement answers at once, whatever its id (the
    // proxy thread has ended; the dispatcher is asked directly).
    rig.proxy->Join();
    // The error check comes before the checks on the id. While the proxy runs, 382 answers not
    // supported and 383 is handed back untouched, but here both answer device failure.
    for (const std::uint32_t id : {0u, 52u, 166u, 326u, 382u, 383u}) {
        Statement statement;
        statement.id = id;
        // Filled beforehand so that the empty lists expected below prove that the handler cleared
        // them.
        statement.values = {4};
        statement.strings = {"x"};
        rig.proxy->OnHandleConverse(&statement);
        EXPECT_EQ(statement.status, DRV_ERR_DEVICE_FAILURE) << id;
        EXPECT_TRUE(statement.values.empty());
        EXPECT_TRUE(statement.strings.empty());
    }
}

TEST_F(HidConverse, OutputOffBelowTwentyFiveVolts)
{
    // 24 and 25 sit on either side of the limit: 24 counts as off, 25 as on.
    const struct {
        std::int32_t volts;
        std::int32_t off;
    } cases[] = {{24, 1}, {25, 0}, {0, 1}, {230, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volts << " V");
        ASSERT_TRUE(test::SetUpsFeature(rig.rig.sim, PATH, test::UPS_OUTPUT_REPORT, usage::VOLTAGE, c.volts));
        // Statement 1 answers thousandths, so 24 V must appear as 24000. Waiting for it first
        // ensures that 158 is judged on the new voltage and not on that of the previous case.
        EXPECT_TRUE(hidtest::Eventually([&] { return rig.Ask(1).values == std::vector<std::int32_t>{c.volts * 1000}; }));
        EXPECT_EQ(rig.Ask(158).values, std::vector<std::int32_t>{c.off});
    }
}

TEST_F(HidConverse, TurnOnStartsTheStartupCountdownWithAnImmediateShutdown)
{
    ExpectAnswers(rig, {{129, {60}, DRV_ERR_SUCCESS, {}, {}}});
    // The parameter of 129 becomes the startup delay, while the shutdown delay is set to 0.
    // Statement 17 then answers 1 because the startup delay is counting.
    EXPECT_EQ(rig.rig.sim.ReportValue(PATH, HID_REPORT_TYPE_FEATURE, test::UPS_OUTPUT_REPORT,
                                      usage::DELAY_BEFORE_STARTUP),
              60);
    EXPECT_EQ(rig.rig.sim.ReportValue(PATH, HID_REPORT_TYPE_FEATURE, test::UPS_OUTPUT_REPORT,
                                      usage::DELAY_BEFORE_SHUTDOWN),
              0);
    ExpectAnswers(rig, {{17, {}, DRV_ERR_SUCCESS, {1}, {}}});
}

// Sleep and turn-off write both delays: a UPS without a startup delay does
// not offer them, and asking for them changes nothing and keeps the UPS.
TEST(HidConverseNoStartupDelay, SleepAndTurnOffAreNotSupportedAndTheProxyRuns)
{
    test::HiddevModel model = test::ExcludedUpsProfile(test::UPS_PRODUCT_TEXT, test::UPS_SERIAL_TEXT);
    // The usage has to be removed before the rig is built from the model, since what the proxy
    // offers follows from the usages it finds.
    test::DropUsage(model, usage::DELAY_BEFORE_STARTUP);
    HidUpsRig rig(model);
    ASSERT_TRUE(rig.attached);
    ASSERT_TRUE(rig.Start());
    // 129 and 130 also need the startup delay and disappear with it. 16 stays, as it depends on
    // the shutdown delay alone.
    for (const int id : {127, 128, 129, 130}) {
        EXPECT_FALSE(rig.Available(id)) << id;
    }
    EXPECT_TRUE(rig.Available(16));
    rig.rig.sim.ClearLog(PATH);
    // The same gap gives two answers: as the parameter of 166 an id that is not offered is a bad
    // parameter, while asking that id itself, with enough parameters, is not supported.
    ExpectAnswers(rig, {
        {166, {127}, DRV_ERR_BAD_PARAMETER, {}, {}},  // not a property of this UPS
        {166, {128}, DRV_ERR_BAD_PARAMETER, {}, {}},
        {127, {20}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        {128, {20}, DRV_ERR_NOT_SUPPORTED, {}, {}},
    });
    EXPECT_TRUE(WritesOf(rig, test::UPS_OUTPUT_REPORT).empty());
    EXPECT_EQ(rig.proxy->State(), PROXY_RUNNING);
    ExpectAnswers(rig, {{16, {}, DRV_ERR_SUCCESS, {0}, {}}});
}

TEST(HidConverseEmptyProduct, ModelAndClassCodeAreNotSupported)
{
    HidUpsRig rig(test::EmptyProductUpsProfile());
    ASSERT_TRUE(rig.attached);
    ASSERT_TRUE(rig.Start());
    // Both 52 and 174 succeed on the general UPS, so it is the empty product text that removes
    // them. The voltage row shows that the rest is still served.
    ExpectAnswers(rig, {
        {52, {}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        {174, {}, DRV_ERR_NOT_SUPPORTED, {}, {}},
        {0, {}, DRV_ERR_SUCCESS, {232000}, {}},
    });
}

// ---- a UPS with the buzzer test, the replacement date and the restart capacity ----

TEST(HidConverseVendor051D, BuzzerTestIsSentAndAFailedSendIsAnError)
{
    Vendor051DRig rig;
    ASSERT_TRUE(rig.attached);
    ASSERT_TRUE(rig.Start());
    ExpectAnswers(rig, {{185, {}, DRV_ERR_SUCCESS, {1}, {}}});
    rig.rig.sim.ClearLog(PATH);
    ExpectAnswers(rig, {{121, {}, DRV_ERR_SUCCESS, {}, {}}});
    const std::vector<test::HiddevWrite> writes = WritesOf(rig, test::V_UPS_REPORT);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().Value(usage::V_BUZZER), 1);
    EXPECT_EQ(rig.rig.sim.ReportValue(PATH, HID_REPORT_TYPE_FEATURE, test::V_UPS_REPORT, usage::V_BUZZER), 1);

    // The failure count is high enough to outlast the repeated tries of one send. In the next list
    // the failed 121 puts the proxy in error, so 185, which answered 1 before, fails as well.
    rig.rig.sim.FailNext(PATH, HIDIOCSREPORT, 100);
    ExpectAnswers(rig, {{121, {}, DRV_ERR_DEVICE_FAILURE, {}, {}}, {185, {}, DRV_ERR_DEVICE_FAILURE, {}, {}}});
    EXPECT_TRUE(hidtest::Eventually([&] { return rig.proxy->State() != PROXY_RUNNING; }));
}

TEST(HidConverseVendor051D, ReplacementDateIsReadFromAndWrittenToTheUps)
{
    Vendor051DRig rig;
    ASSERT_TRUE(rig.attached);
    ASSERT_TRUE(rig.Start());
    // The date is handled as a plain number: 0x0620 is 1568, padded with zeros to six digits.
    ExpectAnswers(rig, {{181, {}, DRV_ERR_SUCCESS, {}, {"001568"}}});  // the UPS holds 0x0620
    ExpectAnswers(rig, {{182, {123456}, DRV_ERR_SUCCESS, {}, {}}});
    EXPECT_EQ(rig.rig.sim.ReportValue(PATH, HID_REPORT_TYPE_FEATURE, test::V_BATTERY_REPORT, usage::V_REPLACE_DATE),
              123456);
    ExpectAnswers(rig, {{181, {}, DRV_ERR_SUCCESS, {}, {"123456"}}});
    // 070101 passed as a number loses its leading zero and arrives as 70101; the padding on
    // reading restores it.
    ExpectAnswers(rig, {{182, {70101}, DRV_ERR_SUCCESS, {}, {}}, {181, {}, DRV_ERR_SUCCESS, {}, {"070101"}}});
}

TEST(HidConverseVendor051D, RestartCapacityAndItsThreshold)
{
    Vendor051DRig rig;
    ASSERT_TRUE(rig.attached);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(test::SendUpsInput(rig.rig.sim, PATH, test::V_BATTERY_IN_REPORT, {{usage::V_RESTART_CAPACITY, 40}}));
    // With a restart capacity of 40 statement 25 turns to 1, and with 99 it returns to 0. Once it
    // has turned, the 40 has arrived, so 71 can be asked without polling.
    EXPECT_TRUE(hidtest::Eventually([&] { return rig.Ask(25).values == std::vector<std::int32_t>{1}; }));
    ExpectAnswers(rig, {{71, {}, DRV_ERR_SUCCESS, {40}, {}}, {103, {99}, DRV_ERR_SUCCESS, {}, {}}});
    EXPECT_EQ(rig.rig.sim.ReportValue(PATH, HID_REPORT_TYPE_FEATURE, test::V_BATTERY_REPORT, usage::V_RESTART_CAPACITY),
              99);
    EXPECT_TRUE(hidtest::Eventually([&] { return rig.Ask(25).values == std::vector<std::int32_t>{0}; }));
}

}  // namespace
}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
