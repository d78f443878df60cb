#pragma once
// v2e setups: "C" + item + ":" + value(s) + CR. Every reply is decoded by
// NegativeErrorCodeResponser, except that of SetupAutoRestartRequester.
//
// A builder whose parameters break its form's checks (negative item, outlet
// below 1, negative delay, ...) keeps REQ_ERR_INDEX_OUT_OF_RANGE; a value
// that the UPS's range does not list keeps REQ_ERR_PARAM_OUT_OF_RANGE and
// no text. A refused builder is never sent.
#include <ctime>
#include <string>
#include <utility>

#include "ups/protocol/v2e.h"
#include "ups/protocol/v2e_commands.h"
#include "ups/protocol/v2e_range.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// (item, value), (item, first, second), (item, value, range), (item,
// text) and the empty form: "C" + item + ":" + value(s) + CR.
using SetupConfigRequester = ItemSetupRequester<'C'>;

// (item, outlet, delay): "C" + item + ":" + outlet + "," + delay + CR;
// outlets count from 1, the delay is seconds (0 or more): whole minutes
// above 59 s, below that "." + started tenths of a minute (".0" to ".10").
using SetupOutletConfigRequester = OutletSetupRequester<'C'>;

// ---- per-item setups ----

class SetupOperateVoltRequester : public SetupConfigRequester {
public:
    explicit SetupOperateVoltRequester(int value) : SetupConfigRequester(1, value) {}
    SetupOperateVoltRequester(int value, const RangeResponser& range) : SetupConfigRequester(1, value, range)
    {
    }
    ~SetupOperateVoltRequester() override = default;
};

class SetupHighTransferRequester : public SetupConfigRequester {
public:
    explicit SetupHighTransferRequester(int value) : SetupConfigRequester(2, value) {}
    SetupHighTransferRequester(int value, const RangeResponser& range) : SetupConfigRequester(2, value, range)
    {
    }
    ~SetupHighTransferRequester() override = default;
};

class SetupLowTransferRequester : public SetupConfigRequester {
public:
    explicit SetupLowTransferRequester(int value) : SetupConfigRequester(3, value) {}
    SetupLowTransferRequester(int value, const RangeResponser& range) : SetupConfigRequester(3, value, range)
    {
    }
    ~SetupLowTransferRequester() override = default;
};

class SetupBatteryThresholdRequester : public SetupConfigRequester {
public:
    explicit SetupBatteryThresholdRequester(int value) : SetupConfigRequester(4, value) {}
    SetupBatteryThresholdRequester(int value, const RangeResponser& range) : SetupConfigRequester(4, value, range)
    {
    }
    ~SetupBatteryThresholdRequester() override = default;
};

class SetupBatteryRuntimeThresholdRequester : public SetupConfigRequester {
public:
    explicit SetupBatteryRuntimeThresholdRequester(int value) : SetupConfigRequester(32, value) {}
    SetupBatteryRuntimeThresholdRequester(int value, const RangeResponser& range) : SetupConfigRequester(32, value, range)
    {
    }
    ~SetupBatteryRuntimeThresholdRequester() override = default;
};

class SetupColdStartRequester : public SetupConfigRequester {
public:
    explicit SetupColdStartRequester(int value) : SetupConfigRequester(5, value) {}
    ~SetupColdStartRequester() override = default;
};

class SetupAutoRestartRequester : public SetupConfigRequester {
public:
    explicit SetupAutoRestartRequester(int value) : SetupConfigRequester(6, value) {}
    ~SetupAutoRestartRequester() override = default;
};

class SetupBuzzerRequester : public SetupConfigRequester {
public:
    explicit SetupBuzzerRequester(int value) : SetupConfigRequester(7, value) {}
    ~SetupBuzzerRequester() override = default;
};

class SetupOverloadBypassRequester : public SetupConfigRequester {
public:
    explicit SetupOverloadBypassRequester(int value) : SetupConfigRequester(8, value) {}
    ~SetupOverloadBypassRequester() override = default;
};

class SetupForcedBypassRequester : public SetupConfigRequester {
public:
    explicit SetupForcedBypassRequester(int value) : SetupConfigRequester(9, value) {}
    ~SetupForcedBypassRequester() override = default;
};

class SetupRestartThresholdRequester : public SetupConfigRequester {
public:
    explicit SetupRestartThresholdRequester(int value) : SetupConfigRequester(10, value) {}
    ~SetupRestartThresholdRequester() override = default;
};

class SetupEnergySaveRequester : public SetupConfigRequester {
public:
    explicit SetupEnergySaveRequester(int value) : SetupConfigRequester(12, value) {}
    ~SetupEnergySaveRequester() override = default;
};

class SetupAvoidExhaustRequester : public SetupConfigRequester {
public:
    explicit SetupAvoidExhaustRequester(int value) : SetupConfigRequester(21, value) {}
    ~SetupAvoidExhaustRequester() override = default;
};

class SetupSoftDownRequester : public SetupConfigRequester {
public:
    explicit SetupSoftDownRequester(int value) : SetupConfigRequester(22, value) {}
    ~SetupSoftDownRequester() override = default;
};

class SetupFreqFollowUpRequester : public SetupConfigRequester {
public:
    explicit SetupFreqFollowUpRequester(int value) : SetupConfigRequester(23, value) {}
    ~SetupFreqFollowUpRequester() override = default;
};

class SetupFreq60HzRequester : public SetupConfigRequester {
public:
    explicit SetupFreq60HzRequester(int value) : SetupConfigRequester(24, value) {}
    ~SetupFreq60HzRequester() override = default;
};

class SetupFreqToleranceRequester : public SetupConfigRequester {
public:
    explicit SetupFreqToleranceRequester(int value) : SetupConfigRequester(25, value) {}
    ~SetupFreqToleranceRequester() override = default;
};

class SetupOverloadThresholdRequester : public SetupConfigRequester {
public:
    explicit SetupOverloadThresholdRequester(int value) : SetupConfigRequester(26, value) {}
    ~SetupOverloadThresholdRequester() override = default;
};

class SetupShortedRestartRequester : public SetupConfigRequester {
public:
    explicit SetupShortedRestartRequester(int value) : SetupConfigRequester(27, value) {}
    ~SetupShortedRestartRequester() override = default;
};

class SetupRebootRequester : public SetupConfigRequester {
public:
    explicit SetupRebootRequester(int value) : SetupConfigRequester(30, value) {}
    ~SetupRebootRequester() override = default;
};

class SetupExtCabinetAmountRequester : public SetupConfigRequester {
public:
    explicit SetupExtCabinetAmountRequester(int value) : SetupConfigRequester(31, value) {}
    ~SetupExtCabinetAmountRequester() override = default;
};

class SetupVoltageSensitivityRequester : public SetupConfigRequester {
public:
    explicit SetupVoltageSensitivityRequester(int value) : SetupConfigRequester(35, value) {}
    ~SetupVoltageSensitivityRequester() override = default;
};

class SetupTurnOnDelayRequester : public SetupConfigRequester {
public:
    explicit SetupTurnOnDelayRequester(int value) : SetupConfigRequester(37, value) {}
    ~SetupTurnOnDelayRequester() override = default;
};

class SetupEcoModeRequester : public SetupConfigRequester {
public:
    explicit SetupEcoModeRequester(int value) : SetupConfigRequester(39, value) {}
    ~SetupEcoModeRequester() override = default;
};

class SetupManualBypassModeRequester : public SetupConfigRequester {
public:
    explicit SetupManualBypassModeRequester(int value) : SetupConfigRequester(40, value) {}
    ~SetupManualBypassModeRequester() override = default;
};

class SetupWiringFaultDetectRequester : public SetupConfigRequester {
public:
    explicit SetupWiringFaultDetectRequester(int value) : SetupConfigRequester(41, value) {}
    ~SetupWiringFaultDetectRequester() override = default;
};

class SetupDryRelayFunctionRequester : public SetupConfigRequester {
public:
    explicit SetupDryRelayFunctionRequester(int value) : SetupConfigRequester(42, value) {}
    ~SetupDryRelayFunctionRequester() override = default;
};

class SetupGeneratorModeRequester : public SetupConfigRequester {
public:
    explicit SetupGeneratorModeRequester(int value) : SetupConfigRequester(43, value) {}
    ~SetupGeneratorModeRequester() override = default;
};

class SetupScreenSaverRequester : public SetupConfigRequester {
public:
    explicit SetupScreenSaverRequester(int value) : SetupConfigRequester(44, value) {}
    ~SetupScreenSaverRequester() override = default;
};

class SetupQualifyBypassRequester : public SetupConfigRequester {
public:
    explicit SetupQualifyBypassRequester(int value) : SetupConfigRequester(45, value) {}
    ~SetupQualifyBypassRequester() override = default;
};

class SetupBatteryToLineDelayRequester : public SetupConfigRequester {
public:
    explicit SetupBatteryToLineDelayRequester(int value) : SetupConfigRequester(46, value) {}
    ~SetupBatteryToLineDelayRequester() override = default;
};

class SetupBypassFrequencyToleranceRequester : public SetupConfigRequester {
public:
    explicit SetupBypassFrequencyToleranceRequester(int value) : SetupConfigRequester(49, value) {}
    ~SetupBypassFrequencyToleranceRequester() override = default;
};

class SetupBatteryPackTypeRequester : public SetupConfigRequester {
public:
    explicit SetupBatteryPackTypeRequester(int value) : SetupConfigRequester(50, value) {}
    ~SetupBatteryPackTypeRequester() override = default;
};

class SetupReQueryBatteryRequester : public SetupConfigRequester {
public:
    explicit SetupReQueryBatteryRequester(int value) : SetupConfigRequester(58, value) {}
    ~SetupReQueryBatteryRequester() override = default;
};

// "C7:2" + CR.
class SetupMuteRequester : public SetupConfigRequester {
public:
    SetupMuteRequester() : SetupConfigRequester(7, 2) {}
    ~SetupMuteRequester() override = default;
};

// "C33:1," + count + CR.
class SetupParticularExtCabinetAmountRequester : public SetupConfigRequester {
public:
    explicit SetupParticularExtCabinetAmountRequester(int count) : SetupConfigRequester(33, 1, count) {}
    ~SetupParticularExtCabinetAmountRequester() override = default;
};

class SetupOutletThresholdRequester : public SetupConfigRequester {
public:
    SetupOutletThresholdRequester(int outlet, int value) : SetupConfigRequester(17, outlet, value) {}
    ~SetupOutletThresholdRequester() override = default;
};

class SetupOutletRuntimeThresholdRequester : public SetupConfigRequester {
public:
    SetupOutletRuntimeThresholdRequester(int outlet, int value) : SetupConfigRequester(48, outlet, value) {}
    ~SetupOutletRuntimeThresholdRequester() override = default;
};

class SetupBypassVoltageWindowRequester : public SetupConfigRequester {
public:
    SetupBypassVoltageWindowRequester(int first, int second) : SetupConfigRequester(38, first, second) {}
    ~SetupBypassVoltageWindowRequester() override = default;
};

// The replacement date as the system writes it: a number of at least six
// digits, padded with "0" (e.g. "050324").
class SetupBatteryReplacedDateRequester : public SetupConfigRequester {
public:
    explicit SetupBatteryReplacedDateRequester(std::string date) : SetupConfigRequester(36, std::move(date)) {}
    ~SetupBatteryReplacedDateRequester() override = default;
};

// "C47:" + the local date and time at now as yymmddhhmmss + CR.
class SetupDateAndTimeRequester : public SetupConfigRequester {
public:
    // Takes the time from the system clock.
    SetupDateAndTimeRequester();
    explicit SetupDateAndTimeRequester(std::time_t now);
    ~SetupDateAndTimeRequester() override = default;
};

class SetupTurnOffDelayRequester : public SetupOutletConfigRequester {
public:
    SetupTurnOffDelayRequester(int outlet, int delay) : SetupOutletConfigRequester(15, outlet, delay) {}
    ~SetupTurnOffDelayRequester() override = default;
};

class SetupSetupTurnOnDelayRequester : public SetupOutletConfigRequester {
public:
    SetupSetupTurnOnDelayRequester(int outlet, int delay) : SetupOutletConfigRequester(16, outlet, delay) {}
    ~SetupSetupTurnOnDelayRequester() override = default;
};

// ---- setups that write their own text (always valid) ----

// "C18:" + body + CR. Codes -1 to 2 send the period in whole minutes, and
// 0 for a period under one day; codes 3 to 5 send the period as given; a
// code other than -1 is appended after ",". Any other code sends no body.
class SetupTestPeriodRequester : public SetupConfigRequester {
public:
    SetupTestPeriodRequester(unsigned int period, int code);
    ~SetupTestPeriodRequester() override = default;
};

// "C20:" + time + CR: 1 to 59 s as "." + started tenths of a minute, else
// whole minutes ("0" for 0 s).
class SetupRestartTimeRequester : public SetupConfigRequester {
public:
    explicit SetupRestartTimeRequester(int time);
    ~SetupRestartTimeRequester() override = default;
};

// "C56:" + relays + "," + functions + CR when both texts have the same
// length, else "C56:" + CR.
class SetupMultiDryRelayFunctionRequester : public SetupConfigRequester {
public:
    SetupMultiDryRelayFunctionRequester(const std::string& relays, const std::string& functions);
    ~SetupMultiDryRelayFunctionRequester() override = default;
};

// "C57:" + letter + "," + count + CR; pack type 0 "a", 1 "m", 2 "M", any
// other no letter.
class SetupBatteryPackQuantitiesRequester : public SetupConfigRequester {
public:
    SetupBatteryPackQuantitiesRequester(int type, int count);
    ~SetupBatteryPackQuantitiesRequester() override = default;
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
