#pragma once
// The Quillmark line of v1 models: its own transfer, battery-mode and load
// tables and AVR gains; a self-test is not reported as a power failure and
// battery low only counts on battery.
#include "ups/protocol/v1_model.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

class Quillmark : public BasicModel {
public:
    bool AdjustPowerFail(bool value) override { return m_testing ? false : value; }
    bool AdjustBatteryLow(bool value) override { return m_powerFailure ? value : false; }

    const _XY* TableInputHi() const override;
    const _XY* TableInputLo() const override;
    const _XY* TableBatteryOut() const override;
    const _XY* TableLoad() const override;
    const _GAIN* TableAvrLevel() const override;
};

// A Quillmark model with its own temperature table and AVR gains.
// PLACEHOLDER DATA: the maker's tables are not known here.
class QuillmarkOwnTemperature : public Quillmark {
public:
    const _XY* TableTemperature() const override;
    const _GAIN* TableAvrLevel() const override;
};

// The Quillmark model with a 24 V battery (two blocks): its own load,
// temperature and gain tables (PLACEHOLDER DATA), the battery voltage of
// 24 V, flags passed through, runtime table tbTime3. Its capacity and
// runtime come from a runtime estimate (see v1_registry).
class Quillmark24V : public Quillmark {
public:
    bool AdjustPowerFail(bool value) override { return value; }
    bool AdjustBatteryLow(bool value) override { return value; }
    int TurnOutBatteryVolt(int byte) override;
    const _XY* TableLoad() const override;
    const _XY* TableTemperature() const override;
    const _GAIN* TableAvrLevel() const override;
    const _XY* TableRuntime() const override { return BasicModel::TableRuntime(3); }
};

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
