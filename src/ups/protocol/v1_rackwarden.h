#pragma once
// The Rackwarden line of v1 models: voltage tables in sets by nominal
// (operate) voltage, a 48 V battery, an output-voltage filter, and a
// power-failure report that settles: after a failure ends, utility power is
// believed only once the input voltage is back within the transfer limits
// or the frequency has stayed steady for four more records.
#include "ups/protocol/v1_model.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

class Rackwarden : public BasicModel {
public:
    Rackwarden();

    bool SetProperties(const Properties& properties) override;

    int AdjustInputVolt(int value) override;
    int AdjustOutputVolt(int value) override;
    int AdjustFrequency(int value) override;
    bool AdjustPowerFail(bool value) override;
    int TurnInOperateVolt(int value) override;
    int TurnOutOperateVolt(int step) override;
    int TurnOutOutputVolt(int byte) override;
    int TurnOutLoad(int byte) override;
    int TurnOutBatteryVolt(int byte) override;

    const _XY* TableInputHi() const override;
    const _XY* TableInputLo() const override;
    const _XY* TableBatteryLo() const override;
    const _XY* TableBatteryOut() const override;
    const _XY* TableOperateVolt() const override;
    const _XY* TableInputVolt() const override;
    const _XY* TableOutputVolt() const override { return TableInputVolt(); }
    const _XY* TableCapacity() const override;
    const _XY* TableLoad() const override;
    const _XY* TableTemperature() const override;
    const _XY* TableFrequency() const override;
    const _GAIN* TableAvrLevel() const override;
    const _XY* TableRuntime() const override { return BasicModel::TableRuntime(3); }

protected:
    // The index of the voltage set the operate voltage picks: 0..3 for the
    // nation-2 sets 240, 230, 220, 208 and the others' 127, 120, 110, 100.
    int VoltageSet() const;

    std::unique_ptr<Shift> m_outputVoltFilter;
    int m_operateVolt = -1;  // whole volts
    int m_lowLimit = 0;      // whole volts
    int m_highLimit = 0;
    int m_settle = 0;
    int m_frequencies[5] = {-1, -1, -1, -1, -1};
    int m_recentInput[3] = {-1, -1, -1};
    int m_recentNext = 0;
};

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
