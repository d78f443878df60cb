#pragma once
// The model object of a v1 UPS: what its raw bytes mean. A v1 UPS reports
// EEPROM items as small signed steps and its status as sensor counts; the
// model holds the conversion tables, the conversions both ways, the
// smoothing of noisy readings and the state those need, which the codec
// and the V1 proxy hand over as text properties.
//
// Units: measurement voltages in thousandths of a volt, load and capacity
// in thousandths of a percent (100000 is 100 %), temperature in thousandths
// of a degree, frequency in thousandths of a hertz, runtime in seconds;
// EEPROM setting values in their tables' units (whole volts for transfer
// and output voltages).
#include <memory>

#include "ups/protocol/filter.h"
#include "ups/protocol/v1_properties.h"
#include "ups/protocol/v1_turn.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

class Tune {
public:
    virtual ~Tune() = default;
    virtual int AdjustInputVolt(int value) = 0;
    virtual int AdjustOutputVolt(int value) = 0;
    virtual int AdjustCapacity(int value) = 0;
    virtual int AdjustRuntime(int value) = 0;
    virtual int AdjustLoad(int value) = 0;
    virtual int AdjustTemperature(int value) = 0;
    virtual int AdjustFrequency(int value) = 0;
    virtual bool AdjustPowerFail(bool value) = 0;
    virtual bool AdjustBatteryLow(bool value) = 0;
    // Setting value to raw EEPROM step.
    virtual int TurnInInputHi(int value) = 0;
    virtual int TurnInInputLo(int value) = 0;
    virtual int TurnInBatteryLo(int value) = 0;
    virtual int TurnInBatteryOut(int value) = 0;
    virtual int TurnInOperateVolt(int value) = 0;
    // Raw EEPROM step to setting value.
    virtual int TurnOutInputHi(int step) = 0;
    virtual int TurnOutInputLo(int step) = 0;
    virtual int TurnOutBatteryLo(int step) = 0;
    virtual int TurnOutBatteryOut(int step) = 0;
    virtual int TurnOutOperateVolt(int step) = 0;
    // Status byte to measurement (runtime: from the capacity).
    virtual int TurnOutInputVolt(int byte) = 0;
    virtual int TurnOutOutputVolt(int byte) = 0;
    virtual int TurnOutLoad(int byte) = 0;
    virtual int TurnOutCapacity(int byte) = 0;
    virtual int TurnOutTemperature(int byte) = 0;
    virtual int TurnOutFrequency(int byte) = 0;
    virtual int TurnOutRuntime(int capacity) = 0;
    virtual int TurnOutBatteryVolt(int byte) = 0;
    // Takes state from the properties; false stops at a bad nation code.
    virtual bool SetProperties(const Properties& properties) = 0;
};

class Table {
public:
    virtual ~Table() = default;
    // Each a table of rows, or null when the model has no such table.
    virtual const _XY* TableInputHi() const = 0;
    virtual const _XY* TableInputLo() const = 0;
    virtual const _XY* TableBatteryLo() const = 0;
    virtual const _XY* TableBatteryOut() const = 0;
    virtual const _XY* TableOperateVolt() const = 0;
    virtual const _XY* TableInputVolt() const = 0;
    virtual const _XY* TableOutputVolt() const = 0;
    virtual const _XY* TableCapacity() const = 0;
    // A chain of sub-tables {count, load key} + rows {capacity %, share of
    // the full runtime in hundredths of a percent}, closed by {0, 32767}.
    virtual const _XY* TableRuntime() const = 0;
    // Load: two sub-tables, on utility, then on battery or in a test.
    virtual const _XY* TableLoad() const = 0;
    virtual const _XY* TableTemperature() const = 0;
    virtual const _XY* TableFrequency() const = 0;
    virtual const _GAIN* TableAvrLevel() const = 0;
    virtual int FullRuntime() const = 0;
};

class Model {
public:
    virtual ~Model() = default;
    virtual Tune& GetTune() = 0;
    virtual Table& GetTable() = 0;
};

// The default tables and conversions; the model lines derive from it.
class BasicModel : public Model, public Tune, public Table {
public:
    BasicModel();
    ~BasicModel() override;

    Tune& GetTune() override { return *this; }
    Table& GetTable() override { return *this; }

    bool SetProperties(const Properties& properties) override;

    int AdjustInputVolt(int value) override;
    int AdjustOutputVolt(int value) override;
    int AdjustCapacity(int value) override;
    int AdjustRuntime(int value) override { return value; }
    int AdjustLoad(int value) override;
    int AdjustTemperature(int value) override;
    int AdjustFrequency(int value) override;
    bool AdjustPowerFail(bool value) override { return value; }
    bool AdjustBatteryLow(bool value) override { return value; }
    int TurnInInputHi(int value) override;
    int TurnInInputLo(int value) override;
    int TurnInBatteryLo(int value) override;
    int TurnInBatteryOut(int value) override;
    int TurnInOperateVolt(int value) override { return value; }
    int TurnOutInputHi(int step) override;
    int TurnOutInputLo(int step) override;
    int TurnOutBatteryLo(int step) override;
    int TurnOutBatteryOut(int step) override;
    int TurnOutOperateVolt(int step) override { return step; }
    int TurnOutInputVolt(int byte) override;
    int TurnOutOutputVolt(int byte) override;
    int TurnOutLoad(int byte) override;
    int TurnOutCapacity(int byte) override;
    int TurnOutTemperature(int byte) override;
    int TurnOutFrequency(int byte) override;
    int TurnOutRuntime(int capacity) override;
    int TurnOutBatteryVolt(int byte) override;

    const _XY* TableInputHi() const override;
    const _XY* TableInputLo() const override;
    const _XY* TableBatteryLo() const override;
    const _XY* TableBatteryOut() const override;
    const _XY* TableOperateVolt() const override { return nullptr; }
    const _XY* TableInputVolt() const override;
    const _XY* TableOutputVolt() const override { return TableInputVolt(); }
    const _XY* TableCapacity() const override;
    const _XY* TableRuntime() const override { return TableRuntime(1); }
    const _XY* TableLoad() const override;
    const _XY* TableTemperature() const override;
    const _XY* TableFrequency() const override;
    const _GAIN* TableAvrLevel() const override;
    int FullRuntime() const override { return 1800; }

    // tbTime0, tbTime2 or tbTime3 for 0, 2 or 3; tbTime1 for any other.
    const _XY* TableRuntime(int number) const;

    // The default tables, for the lines and their tests.
    static const _XY tbInputHi[], tbInputHiAvr[], tbInputHiJp[], tbInputHiJpAvr[], tbInputHiEu[];
    static const _XY tbInputLo[], tbInputLoAvr[], tbInputLoJp[], tbInputLoJpAvr[], tbInputLoEu[];
    static const _XY tbBatteryLo[], tbBatteryOutput[], tbBatteryOutputEU[];
    static const _XY tbInput[], tbInputEu[], tbCapacity[], tbLoad[], tbTemper[], tbFreq[];
    static const _GAIN tbAvrNone[], tbAvr[], tbAvrJp[], tbAvrEu[];
    static const _XY tbTime0[], tbTime1[], tbTime2[], tbTime3[];

protected:
    // The table lookups in the conversions' terms: the argument cut to 16
    // bits, the result widened.
    int LookupY(const _XY* table, int x) const;
    int ExactY(const _XY* table, int x) const;
    int ExactX(const _XY* table, int y) const;
    // The sub-table after the one at `table` (its header row).
    static const _XY* NextSubTable(const _XY* table);
    // The runtime from a runtime table and a full runtime.
    int RuntimeFrom(const _XY* table, int fullRuntime, int capacity) const;

    int m_nation = 0;  // 0 default, 1 and 2 the two regional variants
    bool m_avrSupport = false;
    int m_lineOutputVolt = -1;
    int m_batteryOutputVolt = -1;  // whole volts
    bool m_powerFailure = false;
    bool m_testing = false;
    int m_inputVolt = -1;
    int m_avrLevel = 0;
    int m_batteryVolt = 0;
    int m_previousLoad = -1;
    int m_load = -1;
    Turn m_turn;
    std::unique_ptr<Shift> m_inputVoltFilter;
    std::unique_ptr<Shift> m_temperatureFilter;
    std::unique_ptr<Shift> m_capacityFilter;
    std::unique_ptr<Shift> m_loadFilter;
    std::unique_ptr<Shift> m_frequencyFilter;
    std::unique_ptr<BasicOriently> m_capacityDirection;
};

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
