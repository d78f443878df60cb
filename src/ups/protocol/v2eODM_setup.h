#pragma once
// v2eODM settings, "K" + item + ":" + value(s) + CR, and the commands that
// make the UPS act: switching the output and the outlets with their delay
// forms, cancelling schedules, the battery tests and the indicator and
// buzzer tests. Every reply is decoded by NegativeErrorCodeResponser,
// except that of SetupAutoRestartRequester (SetupAutoRestartResponser).
//
// A refused builder is never sent: REQ_ERR_INDEX_OUT_OF_RANGE for a
// negative item, an outlet below 1 or a pair out of its bounds;
// REQ_ERR_PARAM_OUT_OF_RANGE for a delay its form cannot carry (negative,
// or beyond the field) and for a value the range reply does not list.
#include <string>

#include "ups/protocol/v2eODM.h"
#include "ups/protocol/v2e_commands.h"
#include "ups/protocol/v2e_range.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {

// ---- settings ----

// (item, value), (item, first, second), (item, value, range), (item, text)
// and the empty form.
using SetupConfigRequester = v2e::ItemSetupRequester<'K'>;
// (item, outlet, seconds): "K" + item + ":" + outlet + "," + delay + CR, the
// delay in whole minutes from 60 s, below that "." + started tenths of a
// minute (".0" to ".10").
using SetupOutletConfigRequester = v2e::OutletSetupRequester<'K'>;

// (seconds): "K1:" + the period in minutes + CR; a period under one day is
// sent as 0. Never refused.
class SetupTestPeriodRequester : public SetupConfigRequester {
public:
    explicit SetupTestPeriodRequester(int seconds);
};

// The settings of fixed items, by the forms they take.
template <int Item>
using ValueSetup = v2e::ValueItemSetup<SetupConfigRequester, Item>;
template <int Item>
using RangedSetup = v2e::RangedItemSetup<SetupConfigRequester, Item>;
template <int Item>
using PairSetup = v2e::PairItemSetup<SetupConfigRequester, Item>;
template <int Item>
using TextSetup = v2e::TextItemSetup<SetupConfigRequester, Item>;
template <int Item>
using OutletDelaySetup = v2e::OutletDelayItemSetup<SetupOutletConfigRequester, Item>;

using SetupFreqToleranceRequester = ValueSetup<2>;
using SetupOutletThresholdRequester = PairSetup<4>;  // (outlet, value)
using SetupLowTransferRequester = RangedSetup<5>;
using SetupScreenSaverRequester = ValueSetup<8>;
using SetupDateAndTimeRequester = TextSetup<12>;  // twelve digits
using SetupOverloadBypassRequester = ValueSetup<15>;
using SetupBypassVoltageWindowRequester = PairSetup<18>;
using SetupAuthenticateRequester = TextSetup<19>;  // the challenge
using SetupOperateVoltRequester = RangedSetup<27>;
using SetupColdStartRequester = ValueSetup<28>;
using SetupBatteryPackTypeRequester = ValueSetup<31>;
using SetupManualBypassModeRequester = ValueSetup<33>;
using SetupBypassFrequencyToleranceRequester = ValueSetup<36>;
using SetupFreqFollowUpRequester = ValueSetup<39>;
using SetupQualifyBypassRequester = ValueSetup<40>;
using SetupBatteryThresholdRequester = RangedSetup<41>;
using SetupBatteryReplacedDateRequester = TextSetup<42>;  // at least six digits
using SetupEcoModeRequester = ValueSetup<50>;
using SetupAutoRestartRequester = ValueSetup<51>;
using SetupWiringFaultDetectRequester = ValueSetup<53>;
using SetupBuzzerRequester = ValueSetup<60>;
using SetupVoltageSensitivityRequester = ValueSetup<61>;
using SetupBatteryToLineDelayRequester = ValueSetup<69>;
using SetupGeneratorModeRequester = ValueSetup<70>;
using SetupHighTransferRequester = RangedSetup<72>;
using SetupTurnOnDelayRequester = ValueSetup<73>;
using SetupForcedBypassRequester = ValueSetup<87>;
using SetupTurnOffDelayRequester = OutletDelaySetup<89>;  // (outlet, seconds)
using SetupFreq60HzRequester = ValueSetup<90>;
using SetupSetupTurnOnDelayRequester = OutletDelaySetup<91>;  // (outlet, seconds)

// "K60:2": the buzzer setting that mutes the alarm.
class SetupMuteRequester : public SetupConfigRequester {
public:
    explicit SetupMuteRequester(int value = 2) : SetupConfigRequester(60, value) {}
};

// ---- controls ----

// (seconds): "M" + delay + CR, at most 10 minutes.
using TurnOffRequester = v2e::CappedDelayRequester<'M'>;
// (seconds): "N" + delay + CR, at most 10 minutes.
using SleepRequester = v2e::CappedDelayRequester<'N'>;
// (seconds): "G" + delay + CR.
using TurnOnRequester = v2e::PlainDelayRequester<'G'>;
// (outlet, seconds): "M" + delay + ":" + outlet + CR.
using OutletTurnOffRequester = v2e::OutletDelayRequester<'M'>;
// (outlet, seconds): "G" + delay + ":" + outlet + CR.
using OutletTurnOnRequester = v2e::OutletDelayRequester<'G'>;
// (off seconds, on seconds): "M" + off delay + "E" + on delay + CR, the on
// delay counted from the command.
using TurnOffOnRequester = v2e::OffOnDelayRequester<'M', 'E'>;
// (seconds): "A" + test length + CR, at most 99 minutes.
using BatteryTestRequester = v2e::TestDurationRequester<'A'>;
// (): "K" + CR cancels every schedule; (outlet): "KM:" + outlet + CR.
using CancelScheduleRequester = v2e::CancelScheduleCommand<'K', 'M'>;
using BatteryTestQuickRequester = v2e::FixedRequester<'A'>;
using BatteryCalibrateRequester = v2e::FixedRequester<'A', 'H'>;
using CancelBatteryTestRequester = v2e::FixedRequester<'K', 'A'>;
using BuzzerTestRequester = v2e::FixedRequester<'A', 'U'>;
using IndicatorTestRequester = v2e::FixedRequester<'A', 'J'>;

}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
