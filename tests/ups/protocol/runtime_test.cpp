/*
 * Checks the battery charts and the runtime estimate built on them against figures worked out by
 * hand. The chart tests call the lookup functions directly; the estimate tests go through
 * Evaluate, which carries capacity, base capacity, discharge count and charge start from one call
 * to the next. Time comes from the wall clock, so a test replaces the clock before it builds an
 * estimate and moves it before the next evaluation. Loads are in thousandths of a percent, battery
 * voltages in thousandths of a volt and chart powers in hundredths of a watt.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/runtime.h"
#include "utility/wallclock.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace {

constexpr std::int64_t START = 1700000000;  // seconds since the epoch

// Sets the wall clock for one test and puts the real one back.
class ManualClock {
public:
    explicit ManualClock(std::int64_t seconds) : m_now(std::make_shared<std::int64_t>(seconds))
    {
        // The clock function gets its own share of the value, which therefore stays alive as long
        // as that function does.
        auto now = m_now;
        // The wall clock counts in milliseconds, the tests in seconds.
        utility::SetWallClock([now] { return *now * 1000; });
    }
    // Runs also when an ASSERT leaves the test early, so later tests do not inherit a frozen
    // clock.
    ~ManualClock() { utility::SetWallClock(nullptr); }
    void Set(std::int64_t seconds) { *m_now = seconds; }

private:
    std::shared_ptr<std::int64_t> m_now;
};

TEST(BatteryCharts, MaxDischargeTime)
{
    const BB_EVP20_12 chart;
    struct Case {
        int power;
        double seconds;
    };
    // Between rows the time is interpolated: 3210 lies halfway between 4120 and 2300, so the
    // result lies halfway between 18000 and 36000. Powers beyond either end, even negative ones,
    // take the time of the end row.
    for (const Case& c : std::vector<Case>{{4120, 18000}, {3210, 27000}, {2300, 36000}, {100, 36000}, {-5, 36000},
                                           {105700, 300}, {200000, 300}, {29000, 1800}}) {
        EXPECT_DOUBLE_EQ(LookupMaxDischargeTimeChart(chart.MaxDischargeTimeCharts(), c.power), c.seconds) << c.power;
    }
}

TEST(BatteryCharts, DischargedRatio)
{
    const BB_EVP20_12 chart;
    const Chart* rows = chart.DischargedTimeCharts();
    struct Case {
        std::string what;
        int current;
        int voltage;
        double ratio;
    };
    // Currents are in tenths of an ampere and voltages in hundredths of a volt. At 1000 and 1170
    // the lookup goes 210 of the 250 steps from 1380 down to 1130, which gives 50.4 of 300
    // seconds, or 16.8 percent. A current between two curves mixes their ratios, not their times.
    const std::vector<Case> cases = {
        {"a row of a curve", 200, 1215, 600.0 / 2520 * 100},
        {"between rows", 1000, 1120, 40.0},
        {"the first row at or below the voltage decides", 1000, 1170, 60.0 * 210 / 250 / 300 * 100},
        {"between two currents", 300, 1180, (1200.0 / 2520 * 100 + 300.0 / 780 * 100) / 2},
        {"above the largest current", 2000, 1120, 40.0},
        {"below the cut-off", 200, 900, 100.0},
        {"full voltage", 800, 1380, 0.0},
        {"the row 1000:780 after 1100:852 reads beyond 100", 400, 1050, 816.0 / 780 * 100},
        {"below the smallest current", 5, 1100, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(LookupDischargedRatioByBattVolt(rows, c.current, c.voltage), c.ratio, 1e-9) << c.what;
    }
}

TEST(BatteryCharts, Recharge)
{
    const BB_BP7_12 bp7;
    const BB_EVP20_12 evp20;
    const CSB_BP1272 csb;
    struct Case {
        std::string what;
        // A reference, so the chart objects have to be declared before the table and outlive it.
        const BatteryChart& chart;
        int depth;
        int elapsed;
        double percent;
    };
    // In the first case the rows lie at 14400 and 34200 seconds, with 80 and 100 percent. After
    // 28800 seconds, 14400 of the 19800 between them have passed, which gives about 94.5. Depth 30
    // goes 30/50 of the way from the depth 0 curve to the depth 50 curve: 100 - 12 is 88.
    const std::vector<Case> cases = {
        {"depth 50 between rows", bp7, 50, 28800, 80 + 20.0 * 14400 / 19800},
        {"depth 30 between the depth 0 and 50 curves", bp7, 30, 14400, 100 + (80 - 100) * 30.0 / 50},
        {"depth 100 at a row", bp7, 100, 28800, 80},
        {"beyond the last row", bp7, 100, 90000, 100},
        {"depth 0 at once", bp7, 0, 0, 0},
        {"deeper than every curve", bp7, 101, 100, 0},
        {"depths listed 100, 50, 0: the first curve serves", evp20, 30, 48600, 90},
        {"the same for depth 50", evp20, 50, 48600, 90},
        {"csb depth 50", csb, 50, 14400, 90},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(LookupRechargeVolumnChart(c.chart.RechargeVolumnCharts(), c.depth, c.elapsed), c.percent, 1e-9)
            << c.what;
    }
}

TEST(BatteryCharts, EverySubTableEndsAtTheCutOff)
{
    const BB_EVP20_12 a;
    const BB_BP7_12 b;
    const BB_BP9_12 c;
    const CSB_BP1272 d;
    for (const BatteryChart* chart : std::vector<const BatteryChart*>{&a, &b, &c, &d}) {
        int tables = 0;
        // The x of a header counts the rows below it: with 5, the rows are header[1] to header[5]
        // and the next header is header[6]. A wrong count would make this walk, and any lookup
        // that steps the same way, take a data row for a header. A row of two zeros ends the
        // chart.
        for (const Chart* header = chart->DischargedTimeCharts(); header->x != 0 || header->y != 0;
             header += header->x + 1) {
            EXPECT_EQ(header[1].x, 1380);
            EXPECT_EQ(header[header->x].x, 1000);
            ++tables;
        }
        EXPECT_GE(tables, 8);
    }
}

// EVP20 with one block: a load of 100 % is 29000 hundredths of a watt, T 1800.
std::unique_ptr<RuntimeEstimate> MakeEstimate()
{
    // The arguments after the chart are the rating in watts, the efficiency in percent, the blocks
    // and the strings. With 100, 1 and 1 the battery power equals the load, which keeps the
    // expected values simple.
    return std::unique_ptr<RuntimeEstimate>(new RuntimeEstimate(std::unique_ptr<BatteryChart>(new BB_EVP20_12()), 290,
                                                                100, 1, 1));
}

// The capacity the voltage shows at 100 % load on the estimate above.
double VoltageCapacity(int blockMillivolts)
{
    const BB_EVP20_12 chart;
    // Power times 100 over millivolts gives tenths of an ampere: at 12600 it is 230, or 23
    // amperes.
    const double ratio = LookupDischargedRatioByBattVolt(chart.DischargedTimeCharts(), 29000 * 100 / blockMillivolts,
                                                         blockMillivolts / 10);
    // The cast must cover the whole difference: 100 - 2.388 is 97.612 and gives 97, while cutting
    // the ratio first would give 98.
    return static_cast<int>(100 - ratio);
}

// The capacity the voltage shows and the depth charging starts from are
// 100 minus a fraction, truncated toward zero as a whole: a ratio of 2.39
// shows 97, a base capacity of 50.5 charges from a depth of 49.
TEST(RuntimeEstimate, DifferencesFromAHundredAreTruncatedWhole)
{
    struct Case {
        const char* what;
        double base;       // below 0: the first evaluation, from the voltage
        int load;
        int voltage;       // of the single block, thousandths of a volt
        std::int64_t elapsed;
        double capacity;
        int runtime;
    };
    // EVP20 at 100 % load runs 1800 s; BP7 at 50 % load (14500 hundredths
    // of a watt) as its chart gives.
    const BB_BP7_12 bp7;
    const int halfLoad = static_cast<int>(LookupMaxDischargeTimeChart(bp7.MaxDischargeTimeCharts(), 14500));
    // The depth is 49, as 100 - 50.5 is cut. At 14400 seconds the curves for depth 0 and 50 show
    // 100 and 80, so depth 49 gives 80.4. That share of the missing 49.5 is 39.798, and the
    // capacity becomes 90.298.
    const double fractionalBase = 50.5 + (100 + (80 - 100) * 49.0 / 50) * 49.5 / 100;
    const std::vector<Case> cases = {
        {"a fractional ratio, 2.388", -1, 100000, 12600, 0, 97, 1746},
        {"a fractional ratio, 25.375", -1, 100000, 12100, 0, 74, 1332},
        {"a whole ratio", -1, 100000, 13800, 0, 100, 1800},
        {"a fractional base capacity", 50.5, 50000, 13500, 14400, fractionalBase,
         static_cast<int>(halfLoad * fractionalBase / 100)},
        {"a whole base capacity", 50, 50000, 13500, 14400, 90, static_cast<int>(halfLoad * 90.0 / 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The estimate is built while the clock stands at START, so the charging time in a case is
        // exactly its elapsed value.
        ManualClock clock(START);
        std::unique_ptr<RuntimeEstimate> estimate;
        if (c.base < 0) {
            estimate = MakeEstimate();
        } else {
            estimate.reset(new RuntimeEstimate(std::unique_ptr<BatteryChart>(new BB_BP7_12()), 290, 100, 1, 1));
            // A capacity of 0 or more marks the estimate as already evaluated, so Evaluate charges
            // from the base instead of reading the voltage.
            estimate->capacity = c.base;
            estimate->baseCapacity = c.base;
        }
        clock.Set(START + c.elapsed);
        ASSERT_TRUE(estimate->Evaluate(c.load, c.voltage, false, false));
        EXPECT_NEAR(estimate->capacity, c.capacity, 1e-9);
        EXPECT_EQ(estimate->runtime, c.runtime);
    }
}

TEST(RuntimeEstimate, FirstEvaluationTakesTheVoltageCapacity)
{
    ManualClock clock(START);
    auto estimate = MakeEstimate();
    ASSERT_TRUE(estimate->Evaluate(100000, 11900, false, false));
    const double v = VoltageCapacity(11900);
    EXPECT_GT(v, 0);
    EXPECT_LT(v, 100);
    EXPECT_DOUBLE_EQ(estimate->capacity, v);
    EXPECT_DOUBLE_EQ(estimate->baseCapacity, v);
    EXPECT_EQ(estimate->runtime, static_cast<int>(1800 * v / 100));
    EXPECT_EQ(estimate->chargeStart, START);
}

TEST(RuntimeEstimate, OnBatteryTheVoltageCapsTwiceThenTheRunningFigureStands)
{
    ManualClock clock(START);
    auto estimate = MakeEstimate();
    // 13800 is full voltage, so the estimate starts at 100.
    ASSERT_TRUE(estimate->Evaluate(100000, 13800, false, false));
    EXPECT_DOUBLE_EQ(estimate->capacity, 100);
    clock.Set(START + 60);
    ASSERT_TRUE(estimate->Evaluate(100000, 13800, true, false));
    // 60 of 1800 seconds cost 3.33 percent, which leaves 96.67. The voltage still shows 100 and
    // caps nothing.
    EXPECT_NEAR(estimate->capacity, 100 - 60.0 / 1800 * 100, 1e-9);
    EXPECT_EQ(estimate->dischargeCount, 1);
    const double low = VoltageCapacity(11900);
    // By time alone the capacity would be 93.33 after 120 seconds, so the cap only shows if the
    // voltage gives less.
    ASSERT_LT(low, 90);
    clock.Set(START + 120);
    ASSERT_TRUE(estimate->Evaluate(100000, 11900, true, false));
    EXPECT_DOUBLE_EQ(estimate->capacity, low);  // second time on battery: capped
    clock.Set(START + 180);
    ASSERT_TRUE(estimate->Evaluate(100000, 10500, true, false));
    EXPECT_NEAR(estimate->capacity, low - 60.0 / 1800 * 100, 1e-9);  // third: not capped
    // The base follows the capacity down, so that later charging starts from the level reached.
    EXPECT_EQ(estimate->baseCapacity, estimate->capacity);
    EXPECT_EQ(estimate->runtime, static_cast<int>(1800 * estimate->capacity / 100));
    // A test caps it again, whatever the count.
    clock.Set(START + 240);
    // The last argument marks a battery test, the one before it a power failure.
    ASSERT_TRUE(estimate->Evaluate(100000, 10500, true, true));
    EXPECT_DOUBLE_EQ(estimate->capacity, VoltageCapacity(10500));
}

TEST(RuntimeEstimate, TestingWithoutPowerFailureKeepsTheCount)
{
    ManualClock clock(START);
    auto estimate = MakeEstimate();
    ASSERT_TRUE(estimate->Evaluate(100000, 13800, false, false));
    clock.Set(START + 60);
    ASSERT_TRUE(estimate->Evaluate(100000, 13800, false, true));
    EXPECT_NEAR(estimate->capacity, 100 - 60.0 / 1800 * 100, 1e-9);
    // A test drains the capacity like an outage but does not use up one of the two capped
    // evaluations.
    EXPECT_EQ(estimate->dischargeCount, 0);
    // Charging can only count from the end of the discharge, so its start moves along with it.
    EXPECT_EQ(estimate->chargeStart, START + 60);
}

TEST(RuntimeEstimate, ChargingFollowsTheRechargeCurve)
{
    ManualClock clock(START);
    RuntimeEstimate estimate(std::unique_ptr<BatteryChart>(new BB_BP7_12()), 290, 100, 1, 1);
    // Sets the state directly, as a half-emptied battery would have it, so the result depends on
    // the recharge curve alone.
    estimate.capacity = 50;
    estimate.baseCapacity = 50;
    estimate.chargeStart = START;
    estimate.lastEvaluation = START;
    clock.Set(START + 28800);
    ASSERT_TRUE(estimate.Evaluate(50000, 13500, false, false));
    // The curve for depth 50 shows 94.545 percent after 28800 seconds. It applies to the missing
    // half only: 50 + 47.27.
    EXPECT_NEAR(estimate.capacity, 50 + (80 + 20.0 * 14400 / 19800) * 50 / 100, 1e-9);
    EXPECT_NEAR(estimate.capacity, 97.27, 0.005);
}

TEST(RuntimeEstimate, ADayOfChargingEndsTheVoltageCap)
{
    ManualClock clock(START);
    auto estimate = MakeEstimate();
    ASSERT_TRUE(estimate->Evaluate(100000, 13800, false, false));
    clock.Set(START + 86400);
    ASSERT_TRUE(estimate->Evaluate(100000, 13800, false, false));
    EXPECT_EQ(estimate->dischargeCount, 0);
    // The cap ends after more than 86400 seconds of charging; at exactly one day the count is
    // still 0.
    clock.Set(START + 86401);
    ASSERT_TRUE(estimate->Evaluate(100000, 13800, false, false));
    // 3 is past the two evaluations in which the voltage may cap the capacity.
    EXPECT_EQ(estimate->dischargeCount, 3);
    EXPECT_DOUBLE_EQ(estimate->capacity, 100);
    clock.Set(START + 86461);
    ASSERT_TRUE(estimate->Evaluate(100000, 10500, true, false));
    EXPECT_NEAR(estimate->capacity, 100 - 60.0 / 1800 * 100, 1e-9);  // not capped by the low voltage
}

TEST(RuntimeEstimate, ValuesTheChartsCannotServeChangeNothing)
{
    ManualClock clock(START);
    struct Case {
        std::string what;
        int efficiency, blocks, strings, voltage;
    };
    // In the last case 2 thousandths of a volt shared by 3 blocks come to 0 in whole numbers,
    // which leaves no block voltage to work out a current from.
    for (const Case& c : std::vector<Case>{{"no blocks", 80, 0, 1, 13000},
                                           {"no strings", 80, 1, 0, 13000},
                                           {"no efficiency", 0, 1, 1, 13000},
                                           {"negative blocks", 80, -1, 1, 13000},
                                           {"voltage below the block count", 80, 3, 1, 2}}) {
        RuntimeEstimate estimate(std::unique_ptr<BatteryChart>(new CSB_BP1272()), 700, c.efficiency, c.blocks,
                                 c.strings);
        EXPECT_FALSE(estimate.Evaluate(50000, c.voltage, true, false)) << c.what;
        // -1 is the value before any evaluation, so the next usable reading is still treated as
        // the first.
        EXPECT_EQ(estimate.capacity, -1.0) << c.what;
        EXPECT_EQ(estimate.runtime, 0) << c.what;
        EXPECT_EQ(estimate.dischargeCount, 0) << c.what;
    }
}

TEST(RuntimeEstimate, ExtremeLoadsStayWithinRange)
{
    ManualClock clock(START);
    RuntimeEstimate estimate(std::unique_ptr<BatteryChart>(new CSB_BP1272()), 2000000000, 80, 1, 1);
    // Rating times load is 4e18 here, far beyond an int, so the product needs a wider type.
    ASSERT_TRUE(estimate.Evaluate(2000000000, 1000, false, false));
    EXPECT_GE(estimate.capacity, 0);
    EXPECT_LE(estimate.capacity, 100);
    // A power past the end of the chart takes its shortest time, 300 seconds.
    EXPECT_EQ(estimate.runtime, static_cast<int>(300 * estimate.capacity / 100));
    // A clock set back never lifts the capacity above 100.
    clock.Set(START - 100000);
    // The elapsed time is now -100000 seconds, which would turn the drain into a gain if the
    // result had no upper limit.
    ASSERT_TRUE(estimate.Evaluate(100000, 13800, true, false));
    EXPECT_LE(estimate.capacity, 100);
}

}  // namespace
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
