#pragma once
// The battery runtime estimate: capacity and runtime of a UPS that reports
// only its battery voltage and load, read off discharge and recharge curves
// of its battery block. Two sources are combined: the capacity the voltage
// shows at the present current, and a running figure that falls with the
// time on battery (against the maximum discharge time at the present power)
// and rises with the time charging.
#include <cstdint>
#include <memory>

namespace veltranova {
namespace ups {
namespace protocol {

// One row of a chart.
struct Chart {
    std::int32_t x;
    std::int32_t y;
};

// The curves of one battery block.
class BatteryChart {
public:
    virtual ~BatteryChart() = default;
    // {power per block in hundredths of a watt, seconds to cut-off}, power
    // ascending, closed by {0, 0}.
    virtual const Chart* MaxDischargeTimeCharts() const = 0;
    // Sub-tables {row count, current in tenths of an ampere} followed by
    // {block voltage in hundredths of a volt, seconds of discharge}, largest
    // current first, closed by {0, 0}.
    virtual const Chart* DischargedTimeCharts() const = 0;
    // Sub-tables {row count, depth in percent} followed by {seconds of
    // charging, percent of the depth recharged}, closed by {0, 0}.
    virtual const Chart* RechargeVolumnCharts() const = 0;
};

class BB_EVP20_12 : public BatteryChart {
public:
    const Chart* MaxDischargeTimeCharts() const override;
    const Chart* DischargedTimeCharts() const override;
    const Chart* RechargeVolumnCharts() const override;
};

class BB_BP7_12 : public BatteryChart {
public:
    const Chart* MaxDischargeTimeCharts() const override;
    const Chart* DischargedTimeCharts() const override;
    const Chart* RechargeVolumnCharts() const override;
};

class BB_BP9_12 : public BatteryChart {
public:
    const Chart* MaxDischargeTimeCharts() const override;
    const Chart* DischargedTimeCharts() const override;
    const Chart* RechargeVolumnCharts() const override;
};

class CSB_BP1272 : public BatteryChart {
public:
    const Chart* MaxDischargeTimeCharts() const override;
    const Chart* DischargedTimeCharts() const override;
    const Chart* RechargeVolumnCharts() const override;
};

// Seconds to cut-off at power (hundredths of a watt per block).
double LookupMaxDischargeTimeChart(const Chart* rows, int power);
// Percent of the discharge time that has passed when a block shows voltage
// (hundredths of a volt) at current (tenths of an ampere); 0 below the
// smallest current of the chart, where it has no curve.
double LookupDischargedRatioByBattVolt(const Chart* rows, int current, int voltage);
// Percent of a discharge of depth (percent) recharged after elapsed seconds;
// 0 beyond the deepest sub-table.
double LookupRechargeVolumnChart(const Chart* rows, int depth, int elapsed);

class RuntimeEstimate {
public:
    // The clock is the wall clock (utility::WallClockNow).
    RuntimeEstimate(std::unique_ptr<BatteryChart> batteryChart, int ratedWatts, int efficiencyPercent, int blocksInSeries,
                    int stringsInParallel);

    // One status record: load in thousandths of a percent, battery voltage
    // of the whole battery in thousandths of a volt. Changes nothing and
    // answers false when blocks, strings or efficiency are not above 0 or
    // the voltage is below one thousandth of a volt per block.
    bool Evaluate(int load, int batteryVoltage, bool powerFailure, bool testing);

    std::unique_ptr<BatteryChart> chart;
    int ratedPower;      // watts of the UPS
    int efficiency;      // percent, output power to battery power
    int blocks;          // battery blocks in series
    int strings;         // strings in parallel
    int runtime = 0;             // seconds
    double capacity = -1.0;      // percent; below 0 until the first evaluation
    double baseCapacity = 0.0;   // capacity when the last discharge step ended
    std::int64_t chargeStart;    // seconds since the epoch
    std::int64_t lastEvaluation;
    int dischargeCount = 0;
};

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
