/*
 * Holds the battery curves as static tables, the interpolating lookups over them, and the
 * evaluation that turns each status record into a capacity and a runtime. Evaluate derives power
 * and current per block, reads the maximum discharge time and the discharged ratio, then lets one
 * of three branches move the capacity: power failure, test or charging. State carries over between
 * calls: baseCapacity and chargeStart fix where a recharge begins, lastEvaluation measures the
 * time since the previous record, and dischargeCount limits how long the voltage may correct the
 * figure. The lookups rely on closing {0, 0} rows and on correct row counts, as no array length is
 * passed along.
 */
#include "ups/protocol/runtime.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "utility/wallclock.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace {

// The chart data of the battery makers, rows as published.
const Chart EVP20_12_MAX_DISCHARGE[] = {
    {2300, 36000}, {4120, 18000}, {6570, 10800}, {16510, 3600}, {20700, 2700}, {29000, 1800}, {49800, 900}, {68600, 600}, {105700, 300},
    {0, 0},
};

// In {8, 600} the header announces eight rows for 60.0 A; {1180, 60} below it is 11.80 V after 60
// s, and the last row {1000, 588} gives the total time that ratios are taken against. Adding or
// removing a row means changing the count too, or the walk takes a data row for a header.
const Chart EVP20_12_DISCHARGED[] = {
    {5, 1000}, {1380, 0}, {1130, 60}, {1115, 150}, {1170, 240}, {1000, 300},
    {6, 800}, {1380, 0}, {1150, 60}, {1135, 180}, {1100, 300}, {1030, 420}, {1000, 480},
    {8, 600}, {1380, 0}, {1180, 60}, {1170, 180}, {1165, 180}, {1150, 300}, {1100, 540}, {1060, 540}, {1000, 588},
    {8, 400}, {1380, 0}, {1200, 60}, {1190, 180}, {1180, 300}, {1172, 450}, {1144, 600}, {1100, 852}, {1000, 780},
    {11, 200}, {1380, 0}, {1230, 60}, {1228, 180}, {1225, 300}, {1215, 600}, {1205, 900}, {1180, 1200}, {1170, 1500}, {1135, 2040}, {1075, 2400}, {1000, 2520},
    {9, 120}, {1380, 0}, {1240, 60}, {1234, 450}, {1221, 1200}, {1195, 2400}, {1163, 3300}, {1125, 4080}, {1050, 4440}, {1000, 4500},
    {11, 50}, {1380, 0}, {1250, 60}, {1245, 1200}, {1240, 2250}, {1225, 4680}, {1210, 6120}, {1190, 7740}, {1150, 10440}, {1120, 12060}, {1050, 12600}, {1000, 12960},
    {9, 34}, {1380, 0}, {1260, 60}, {1255, 1200}, {1245, 6300}, {1230, 8280}, {1200, 12600}, {1150, 16200}, {1070, 18360}, {1000, 19800},
    {10, 19}, {1380, 0}, {1270, 3600}, {1265, 3600}, {1255, 8100}, {1240, 13500}, {1220, 18000}, {1170, 27000}, {1120, 33120}, {1080, 36000}, {1000, 39600},
    {11, 10}, {1380, 0}, {1285, 3600}, {1280, 3600}, {1270, 11700}, {1260, 19800}, {1240, 34200}, {1220, 46800}, {1180, 61200}, {1140, 68400}, {1070, 73800}, {1000, 77400},
    {0, 0},
};

// Power beyond the last real row keeps that row's time: 40000 (400 W per block) still reads 180 s.
const Chart BP7_12_MAX_DISCHARGE[] = {
    {422, 72000}, {802, 36000}, {1436, 18000}, {2100, 10800}, {5342, 3600}, {9430, 1800}, {10100, 900}, {20910, 600}, {31120, 300}, {37886, 180},
    {0, 0},
};

const Chart BP7_12_DISCHARGED[] = {
    {9, 210}, {1380, 0}, {1170, 60}, {1160, 120}, {1140, 240}, {1120, 360}, {1090, 480}, {1070, 510}, {1040, 540}, {1000, 570},
    {6, 140}, {1380, 0}, {1190, 60}, {1175, 300}, {1155, 510}, {1075, 840}, {1000, 900},
    {9, 70}, {1380, 0}, {1230, 60}, {1225, 180}, {1215, 480}, {1210, 720}, {1190, 1080}, {1155, 1590}, {1120, 2100}, {1000, 2160},
    {10, 42}, {1380, 0}, {1240, 60}, {1235, 300}, {1230, 600}, {1225, 840}, {1210, 1620}, {1180, 2700}, {1145, 3450}, {1101, 3960}, {1000, 4320},
    {11, 75}, {1380, 0}, {1250, 60}, {1245, 1200}, {1240, 1800}, {1230, 2700}, {1220, 5040}, {1200, 6480}, {1150, 9000}, {1140, 10440}, {1065, 11340}, {1000, 11520},
    {11, 12}, {1380, 0}, {1260, 60}, {1250, 1800}, {1245, 3600}, {1240, 6480}, {1230, 9000}, {1210, 11520}, {1170, 14400}, {1125, 17280}, {1060, 19440}, {1000, 19800},
    {10, 7}, {1380, 0}, {1270, 60}, {1260, 3600}, {1255, 8640}, {1240, 13680}, {1215, 21600}, {1170, 28800}, {1130, 34200}, {1055, 37080}, {1000, 37800},
    {10, 4}, {1380, 0}, {1290, 60}, {1270, 7200}, {1265, 16200}, {1255, 27000}, {1235, 36180}, {1195, 57600}, {1160, 66600}, {1095, 73800}, {1000, 75600},
    {0, 0},
};

// Power below the first row reads that row's time, so a BP9_12 estimate cannot exceed 3600 s
// however small the load is.
const Chart BP9_12_MAX_DISCHARGE[] = {
    {6770, 3600}, {7760, 3000}, {9340, 2400}, {12330, 1800}, {16490, 1200}, {19850, 900}, {28100, 600}, {44100, 300}, {55568, 180},
    {0, 0},
};

const Chart BP9_12_DISCHARGED[] = {
    {7, 400}, {1380, 0}, {1125, 60}, {1115, 120}, {1105, 159}, {1075, 219}, {1025, 276}, {1000, 291},
    {7, 320}, {1380, 0}, {1150, 60}, {1130, 120}, {1110, 258}, {1070, 360}, {1015, 450}, {1000, 456},
    {9, 240}, {1380, 0}, {1175, 60}, {1170, 120}, {1165, 159}, {1150, 261}, {1130, 390}, {1100, 510}, {1065, 576}, {1000, 585},
    {9, 160}, {1380, 0}, {1195, 60}, {1185, 180}, {1170, 396}, {1160, 516}, {1125, 660}, {1085, 870}, {1045, 906}, {1000, 930},
    {8, 80}, {1380, 0}, {1230, 60}, {1225, 180}, {1215, 600}, {1198, 1050}, {1155, 1680}, {1070, 2340}, {1000, 2460},
    {10, 48}, {1380, 0}, {1240, 60}, {1236, 300}, {1235, 510}, {1210, 600}, {1200, 1890}, {1170, 3060}, {1140, 3780}, {1085, 4500}, {1000, 4680},
    {10, 20}, {1380, 0}, {1250, 60}, {1245, 1200}, {1240, 2418}, {1220, 5040}, {1205, 6660}, {1160, 9900}, {1130, 11700}, {1070, 13500}, {1000, 13500},
    {10, 14}, {1380, 0}, {1260, 60}, {1255, 1200}, {1250, 1800}, {1240, 6120}, {1235, 7722}, {1215, 10800}, {1170, 15300}, {1110, 17964}, {1000, 19080},
    {12, 8}, {1380, 0}, {1270, 60}, {1265, 1800}, {1260, 3600}, {1255, 7200}, {1245, 10800}, {1240, 12600}, {1225, 17100}, {1200, 23040}, {1160, 28800}, {1110, 34200}, {1000, 36000},
    {0, 0},
};

const Chart BP1272_MAX_DISCHARGE[] = {
    {462, 72000}, {902, 36000}, {1113, 28800}, {1693, 18000}, {2063, 14400}, {2606, 10800}, {3639, 7200}, {6319, 3600}, {10430, 1800}, {16680, 900}, {21460, 600}, {32100, 300},
    {0, 0},
};

// The smallest curve is 0.4 A. At a current of 3 (0.3 A) the lookup answers 0, so the voltage then
// shows a full 100 percent.
const Chart BP1272_DISCHARGED[] = {
    {7, 213}, {1380, 0}, {1160, 60}, {1140, 150}, {1110, 285}, {1080, 360}, {1040, 420}, {1000, 465},
    {9, 144}, {1380, 0}, {1190, 60}, {1185, 120}, {1170, 240}, {1145, 405}, {1115, 510}, {1101, 606}, {1040, 780}, {1000, 840},
    {8, 72}, {1380, 0}, {1210, 60}, {1200, 510}, {1180, 900}, {1150, 1500}, {1130, 1650}, {1090, 1860}, {1000, 1950},
    {10, 43}, {1380, 0}, {1240, 60}, {1235, 300}, {1230, 750}, {1210, 1680}, {1190, 2700}, {1165, 3300}, {1130, 3960}, {1105, 4140}, {1000, 4140},
    {11, 18}, {1380, 0}, {1258, 60}, {1250, 1200}, {1240, 2700}, {1230, 4500}, {1210, 5760}, {1190, 6840}, {1160, 9360}, {1110, 10800}, {1060, 11700}, {1000, 11736},
    {10, 12}, {1380, 0}, {1270, 60}, {1260, 1800}, {1240, 4680}, {1215, 8640}, {1190, 10980}, {1170, 14400}, {1125, 17100}, {1070, 19800}, {1000, 19800},
    {9, 6}, {1380, 0}, {1285, 60}, {1270, 1200}, {1250, 6120}, {1210, 18000}, {1180, 25200}, {1130, 32400}, {1070, 39600}, {1000, 39600},
    {10, 4}, {1380, 0}, {1295, 60}, {1290, 1200}, {1280, 6300}, {1250, 20520}, {1230, 29880}, {1210, 43200}, {1163, 57600}, {1110, 68400}, {1000, 75600},
    {0, 0},
};

const Chart EVP20_12_RECHARGE[] = {
    {3, 100}, {0, 0}, {48600, 90}, {62100, 100},
    {3, 50}, {0, 0}, {21600, 85}, {32400, 100},
    {2, 0}, {0, 0}, {0, 100},
    {0, 0},
};

// The sub-table for depth 0 has two rows at second 0: RechargedAt gives 0 at 0 s and 100 from the
// first second on. It also serves as the lower neighbour when a depth between 0 and 50 is
// interpolated.
const Chart BP7_12_RECHARGE[] = {
    {2, 0}, {0, 0}, {0, 100},
    {3, 50}, {0, 0}, {14400, 80}, {34200, 100},
    {3, 100}, {0, 0}, {28800, 80}, {59400, 100},
    {0, 0},
};

const Chart BP1272_RECHARGE[] = {
    {2, 0}, {0, 0}, {0, 100},
    {3, 50}, {0, 0}, {14400, 90}, {21600, 100},
    {3, 100}, {0, 0}, {27000, 80}, {39600, 100},
    {0, 0},
};


// In charts made of sub-tables this test is valid for headers alone: a recharge sub-table starts
// with a data row {0, 0}, which would look like the end of the chart.
bool IsClosing(const Chart* row)
{
    return row->x == 0 && row->y == 0;
}

// The sub-table after header: its rows, then the next header.
const Chart* NextHeader(const Chart* header)
{
    // One step for the header itself plus its row count, so {5, 1000} leads six entries on.
    return header + 1 + header->x;
}

// Linear interpolation between (x0, y0) and (x1, y1) at x.
double Between(double x0, double y0, double x1, double y1, double x)
{
    // x0 and x1 must differ. Both callers guarantee it: they stop at the first row that reaches x,
    // so x0 < x <= x1.
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// Seconds of discharge after which a block of the sub-table shows voltage.
double TimeAtVoltage(const Chart* header, int voltage)
{
    // Voltage falls as time passes, so the first row at or below the voltage ends the search and
    // the row before it lies above. With the 20.0 A curve of EVP20_12, 1190 falls between {1205,
    // 900} and {1180, 1200}: 900 + 300 * 15 / 25 = 1080 s.
    const Chart* rows = header + 1;
    const int count = header->x;
    for (int i = 0; i < count; ++i) {
        if (rows[i].x <= voltage) {
            // A voltage at or above the first row has no row before it to interpolate from; the
            // shown charts start at 13.80 V and 0 s, so such a block counts as not discharged.
            if (i == 0 || rows[i].x == voltage) {
                return rows[i].y;
            }
            const Chart& before = rows[i - 1];
            return before.y + static_cast<double>(rows[i].y - before.y) * (before.x - voltage) / (before.x - rows[i].x);
        }
    }
    return rows[count - 1].y;  // below the cut-off
}

double DischargedRatio(const Chart* header, int voltage)
{
    // header[header->x] is the last row of the sub-table, the time at cut-off. The 1080 s found
    // for 11.90 V at 20.0 A are 1080 / 2520, or 42.9 percent. The result can exceed 100 where a
    // row's time is longer than the last one's; Evaluate limits it.
    const double total = header[header->x].y;
    return total == 0 ? 0.0 : TimeAtVoltage(header, voltage) / total * 100.0;
}

// Percent of the depth recharged after elapsed seconds in one sub-table.
double RechargedAt(const Chart* header, int elapsed)
{
    const Chart* rows = header + 1;
    const int count = header->x;
    // Rows ascend in seconds here. For BP7_12 at depth 50, 7200 s lies between {0, 0} and {14400,
    // 80} and gives 40. A negative elapsed time, from a clock set back, stops at the first row and
    // gives 0.
    for (int i = 0; i < count; ++i) {
        if (rows[i].x >= elapsed) {
            if (i == 0 || rows[i].x == elapsed) {
                return rows[i].y;
            }
            return Between(rows[i - 1].x, rows[i - 1].y, rows[i].x, rows[i].y, elapsed);
        }
    }
    // Charging longer than the curve lasts keeps its last value, 100 in the shown charts.
    return rows[count - 1].y;
}

}  // namespace

// The getters hand out static tables, so the pointers stay valid after the chart object is gone
// and must not be freed.
const Chart* BB_EVP20_12::MaxDischargeTimeCharts() const { return EVP20_12_MAX_DISCHARGE; }
const Chart* BB_EVP20_12::DischargedTimeCharts() const { return EVP20_12_DISCHARGED; }
const Chart* BB_EVP20_12::RechargeVolumnCharts() const { return EVP20_12_RECHARGE; }
const Chart* BB_BP7_12::MaxDischargeTimeCharts() const { return BP7_12_MAX_DISCHARGE; }
const Chart* BB_BP7_12::DischargedTimeCharts() const { return BP7_12_DISCHARGED; }
const Chart* BB_BP7_12::RechargeVolumnCharts() const { return BP7_12_RECHARGE; }
// The 9 Ah block recharges along the curves of the 7 Ah block.
const Chart* BB_BP9_12::MaxDischargeTimeCharts() const { return BP9_12_MAX_DISCHARGE; }
const Chart* BB_BP9_12::DischargedTimeCharts() const { return BP9_12_DISCHARGED; }
const Chart* BB_BP9_12::RechargeVolumnCharts() const { return BP7_12_RECHARGE; }
const Chart* CSB_BP1272::MaxDischargeTimeCharts() const { return BP1272_MAX_DISCHARGE; }
const Chart* CSB_BP1272::DischargedTimeCharts() const { return BP1272_DISCHARGED; }
const Chart* CSB_BP1272::RechargeVolumnCharts() const { return BP1272_RECHARGE; }

double LookupMaxDischargeTimeChart(const Chart* rows, int power)
{
    const Chart* row = rows;
    // Stops at the first row whose power is not below the requested one, or at the closing row.
    // With EVP20_12, 3000 lies between {2300, 36000} and {4120, 18000}: 36000 - 700 * 18000 / 1820
    // is about 29077 s.
    while (!IsClosing(row) && power > row->x) {
        ++row;
    }
    // Tested before row[-1] is touched, which would otherwise lie ahead of the array. Zero and
    // negative power end here too.
    if (row == rows) {
        return row->y;
    }
    if (IsClosing(row)) {
        return row[-1].y;
    }
    return Between(row[-1].x, row[-1].y, row->x, row->y, power);
}

double LookupDischargedRatioByBattVolt(const Chart* rows, int current, int voltage)
{
    const Chart* upper = nullptr;
    for (const Chart* header = rows; !IsClosing(header); header = NextHeader(header)) {
        if (header->y == current) {
            return DischargedRatio(header, voltage);
        }
        // The first curve below the current ends the walk, and upper is the curve passed just
        // before it. At 30.0 A and 11.80 V, EVP20_12 gives 300 / 780 = 38.5 percent on the 40.0 A
        // curve and 1200 / 2520 = 47.6 on the 20.0 A one, hence 43.0 halfway.
        if (header->y < current) {
            const double ratio = DischargedRatio(header, voltage);
            if (upper == nullptr) {
                return ratio;  // above the largest current: its curve alone
            }
            const double above = DischargedRatio(upper, voltage);
            // Both differences are negative, so their quotient is a fraction between 0 and 1
            // counted from the upper curve.
            return above + (ratio - above) * (current - upper->y) / static_cast<double>(header->y - upper->y);
        }
        upper = header;
    }
    // Below every curve of the chart the battery is barely loaded: a ratio
    // of 0 keeps the voltage from lowering the capacity.
    return 0.0;
}

double LookupRechargeVolumnChart(const Chart* rows, int depth, int elapsed)
{
    const Chart* lower = nullptr;
    for (const Chart* header = rows; !IsClosing(header); header = NextHeader(header)) {
        if (header->y == depth) {
            return RechargedAt(header, elapsed);
        }
        // For BP7_12 at depth 25 after 14400 s, the depth 0 curve gives 100 and the depth 50 curve
        // 80, so the result is 100 - 20 * 25 / 50 = 90.
        if (header->y > depth) {
            const double r = RechargedAt(header, elapsed);
            if (lower == nullptr) {
                return r;
            }
            const double below = RechargedAt(lower, elapsed);
            return below + (r - below) * (depth - lower->y) / static_cast<double>(header->y - lower->y);
        }
        lower = header;
    }
    return 0.0;
}

// lastEvaluation is initialised from chargeStart, which works because chargeStart is declared
// first in the class; swapping the two declarations would read an unset value. The object takes
// ownership of the chart, and a null chart makes Evaluate answer false.
RuntimeEstimate::RuntimeEstimate(std::unique_ptr<BatteryChart> batteryChart, int ratedWatts, int efficiencyPercent,
                                 int blocksInSeries, int stringsInParallel)
    : chart(std::move(batteryChart)),
      ratedPower(ratedWatts),
      efficiency(efficiencyPercent),
      blocks(blocksInSeries),
      strings(stringsInParallel),
      chargeStart(static_cast<std::int64_t>(utility::WallClockNow())),
      lastEvaluation(chargeStart)
{
}

bool RuntimeEstimate::Evaluate(int load, int batteryVoltage, bool powerFailure, bool testing)
{
    // Without blocks, strings or efficiency, or with less than a thousandth
    // of a volt per block, the charts cannot be read: nothing changes.
    if (chart == nullptr || blocks <= 0 || strings <= 0 || efficiency <= 0 || batteryVoltage < blocks) {
        return false;
    }
    const std::int64_t now = static_cast<std::int64_t>(utility::WallClockNow());
    // At least 1, since a voltage below the block count was refused above; the current is divided
    // by this value.
    const int blockVoltage = batteryVoltage / blocks;
    // Products in 64 bits: a large load times the rated power leaves 32 bits.
    const std::int64_t wide = static_cast<std::int64_t>(load) * ratedPower /
                              (static_cast<std::int64_t>(blocks) * strings * 10 * efficiency);
    // Limited before the narrowing cast, so an extreme load reads the end of a chart instead of
    // wrapping. As an example, load 50000 (50 percent) of 1000 W at 80 percent efficiency on 2
    // blocks and 1 string is 50000000 / 1600 = 31250, or 312.5 W per block.
    const int power = static_cast<int>(std::max<std::int64_t>(INT_MIN, std::min<std::int64_t>(INT_MAX, wide)));
    const int maxTime = static_cast<int>(LookupMaxDischargeTimeChart(chart->MaxDischargeTimeCharts(), power));
    // Hundredths of a watt times 100 over thousandths of a volt gives tenths of an ampere: 31250 *
    // 100 / 12000 = 260, or 26.0 A.
    const std::int64_t current = static_cast<std::int64_t>(power) * 100 / blockVoltage;
    const double ratio = LookupDischargedRatioByBattVolt(
        chart->DischargedTimeCharts(), static_cast<int>(std::max<std::int64_t>(INT_MIN, std::min<std::int64_t>(INT_MAX, current))),
        blockVoltage / 10);
    // The capacity the voltage shows: 100 minus the ratio, the difference
    // truncated toward zero (a ratio of 2.39 shows 97). A chart row may read
    // beyond its cut-off time; the capacity stays within 0..100.
    const double voltageCapacity = std::min(100.0, std::max(0.0, std::trunc(100.0 - ratio)));

    // The first evaluation has no running figure yet and adopts what the voltage shows, as the
    // base for a recharge as well.
    if (capacity < 0) {
        capacity = voltageCapacity;
        baseCapacity = voltageCapacity;
        chargeStart = now;
    }
    // Points of capacity used since the previous evaluation at the present power: 30 s against a
    // maximum of 1800 s is 1.67. The division is skipped for a maximum time of 0.
    const double step = maxTime > 0 ? static_cast<double>(now - lastEvaluation) / maxTime * 100.0 : 0.0;
    if (powerFailure) {
        chargeStart = now;
        ++dischargeCount;
        capacity -= step;
        // dischargeCount counts evaluations on battery, not outages. In the first two the voltage
        // may pull the figure down; later, outside a test, only elapsed time lowers it, so a
        // sagging voltage no longer cuts it.
        if (dischargeCount <= 2 || testing) {
            capacity = std::min(capacity, voltageCapacity);
        }
        capacity = std::max(capacity, 0.0);
        baseCapacity = capacity;
    } else if (testing) {
        chargeStart = now;
        capacity -= step;
        capacity = std::min(capacity, voltageCapacity);
        capacity = std::max(capacity, 0.0);
        baseCapacity = capacity;
    } else {
        const std::int64_t elapsed = now - chargeStart;
        // The depth charging starts from, truncated as a whole: a base
        // capacity of 50.5 is a depth of 49.
        const int depth = static_cast<int>(100.0 - baseCapacity);
        const double r = LookupRechargeVolumnChart(
            chart->RechargeVolumnCharts(), depth,
            static_cast<int>(std::max<std::int64_t>(INT_MIN, std::min<std::int64_t>(INT_MAX, elapsed))));
        // Computed afresh from baseCapacity on each call, so the result does not depend on how
        // often records arrive. From a base of 40 with 50 percent recharged it is 40 + 50 * 60 /
        // 100 = 70.
        capacity = std::min(100.0, baseCapacity + r * (100.0 - baseCapacity) / 100.0);
        // After more than a day of charging the count skips ahead, so the next outage starts past
        // the two evaluations in which the voltage may lower the figure.
        if (dischargeCount <= 2 && elapsed > 86400) {
            dischargeCount = 3;
        }
    }
    // A clock set back can raise the running figure: it stays within 0..100.
    capacity = std::min(100.0, std::max(0.0, capacity));
    lastEvaluation = now;
    // The maximum time shrinks in proportion to the capacity, with fractions dropped: 1702 s at 75
    // percent gives 1276 s.
    runtime = static_cast<int>(maxTime * capacity / 100.0);
    return true;
}

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
