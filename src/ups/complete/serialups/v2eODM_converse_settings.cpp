// The setting statements of the v2eODM proxy. Each checks its guard, then
// whether the cache already holds the value, then sends one setup; once the
// UPS accepts it the new value is cached (its available flag untouched),
// where the matching read answers it at once. A failed exchange only sets
// the status.
#include <cstdint>
#include <cstdio>
#include <string>

#include "kelo/driver/statement.h"
#include "system/lifelong.h"
#include "system/stopflag.h"
#include "system/thread.h"
#include "ups/complete/serialups/v2eODM_converse.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/protocol/v2eODM.h"
#include "ups/protocol/v2eODM_query.h"
#include "ups/protocol/v2eODM_setup.h"
#include "ups/protocol/v2eODM_structured.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace odm = protocol::v2eODM;
using kelo::driver::Statement;
using U = V2eODMUps;

// Some models need this long after a transfer or threshold setup before
// they take the next command.
constexpr std::uint32_t SETUP_PAUSE_MS = 500;

// The output frequency setup knows 60 Hz and, for any other value, 50 Hz.
constexpr unsigned int FREQUENCY_60 = 60;
constexpr unsigned int FREQUENCY_50 = 50;

// A setting without a guard: the unchanged test holds only for an
// available entry.
const SetRule UNGUARDED{};

SetRule GuardedBy(const VALUE_PROPERTY& gate)
{
    return SetRule{&gate};
}

// ---- plain settings ----

template <auto Entry, typename Setup>
void NumberSetting(U& ups, Statement& statement)
{
    const unsigned int value = statement.params[0];
    ApplySetting(UNGUARDED, ups.*Entry, value, [&] { return RunCommand(ups, Setup(AsInt(value)), statement); },
                 statement);
}

template <auto Entry, typename Setup>
void SwitchSetting(U& ups, Statement& statement)
{
    const bool on = statement.params[0] != 0;
    ApplySetting(UNGUARDED, ups.*Entry, on, [&] { return RunCommand(ups, Setup(on ? 1 : 0), statement); },
                 statement);
}

// A number setting sent only while the entry of its allowed values (Gate)
// is available.
template <auto Gate, auto Entry, typename Setup>
void GuardedNumberSetting(U& ups, Statement& statement)
{
    const unsigned int value = statement.params[0];
    ApplySetting(GuardedBy((ups.*Gate).property), ups.*Entry, value,
                 [&] { return RunCommand(ups, Setup(AsInt(value)), statement); }, statement);
}

// A flag setting sent only while its own entry is available.
template <auto Entry, typename Setup>
void GuardedSwitchSetting(U& ups, Statement& statement)
{
    const bool on = statement.params[0] != 0;
    ApplySetting(GuardedBy((ups.*Entry).property), ups.*Entry, on,
                 [&] { return RunCommand(ups, Setup(on ? 1 : 0), statement); }, statement);
}

// A setup sent every time and cached nowhere; the UPS reports the new value
// itself.
template <typename Setup>
void SendSetting(U& ups, Statement& statement)
{
    RunCommand(ups, Setup(AsInt(statement.params[0])), statement);
}

// ---- settings with their own rules ----

void AutoRestart(U& ups, Statement& statement)
{
    RunAutoRestart<odm::SetupAutoRestartRequester>(ups, UNGUARDED, ups.m_autoRestart, statement);
}

// 60 Hz when asked for 60, 50 Hz for anything else; the unchanged test
// compares the value asked for, the cache keeps the one sent.
void OutputFrequency(U& ups, Statement& statement)
{
    const unsigned int asked = statement.params[0];
    UIntValue& entry = ups.m_outputFrequencySetting;
    if (Unchanged(UNGUARDED, entry, asked)) {
        return;
    }
    const unsigned int sent = asked == FREQUENCY_60 ? FREQUENCY_60 : FREQUENCY_50;
    if (RunCommand(ups, odm::SetupFreq60HzRequester(AsInt(sent)), statement) == 0) {
        entry.value = sent;
    }
}

// The frequency follow-up may be set only where the start-up reading found
// it available and settable.
void FreqFollowUp(U& ups, Statement& statement)
{
    const VALUE_PROPERTY& record = ups.m_freqFollowup.property;
    if (!record.available || !record.settable) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    SwitchSetting<&U::m_freqFollowup, odm::SetupFreqFollowUpRequester>(ups, statement);
}

// A setting whose value the UPS picks from the list it gave at start-up.
// When the range reply was read and gave texts, a value it does not list is
// refused here with nothing sent, and a listed one goes out as the UPS's own
// text of it; a range without texts (never read, all zeros, stepped series
// only) goes out as a number, as does any value when the range query
// failed. Extras are
// the quirk bits that apply to the setting: QUIRK_SETUP_PAUSE pauses after
// it on every path (the value already set, refused, sent),
// QUIRK_VERIFY_BATTERY_THRESHOLD reads a refused low-battery threshold
// back.
template <auto Entry, auto Range, typename Setup, std::uint32_t Extras>
void RangedSetting(U& ups, Statement& statement)
{
    UIntValue& entry = ups.*Entry;
    const odm::RangeResponser& range = ups.*Range;
    const unsigned int value = statement.params[0];
    const std::uint32_t quirks = ups.m_quirks & Extras;
    if (!Unchanged(UNGUARDED, entry, value)) {
        if (range.ErrorCode() == 0 && !range.texts.empty() && !RangeLists(range, AsInt(value))) {
            statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        } else {
            const unsigned int code = range.ErrorCode() != 0 ? RunCommand(ups, Setup(AsInt(value)), statement)
                                                             : RunCommand(ups, Setup(AsInt(value), range), statement);
            if (code == 0) {
                entry.value = value;
            } else if ((quirks & U::QUIRK_VERIFY_BATTERY_THRESHOLD) != 0) {
                VerifyBatteryThreshold<odm::SourceRequester, odm::SourceResponser>(ups, entry, value, statement);
            }
        }
    }
    if ((quirks & U::QUIRK_SETUP_PAUSE) != 0) {
        system::PauseUnlessStopped(SETUP_PAUSE_MS);
    }
}

// One value per outlet (parameter k for outlet k + 1), the whole list.
template <typename Setup>
void OutletSetting(U& ups, Statement& statement)
{
    RunOutletWalk<Setup>(ups, statement);
}

// The date as a number of at least six digits, padded with zeros.
void BatteryReplacedDate(U& ups, Statement& statement)
{
    char digits[16] = {};
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned int>(statement.params[0]));
    const std::string date = digits;
    ApplySetting(UNGUARDED, ups.m_batteryReplacedDate, date,
                 [&] { return RunCommand(ups, odm::SetupBatteryReplacedDateRequester(date), statement); },
                 statement);
}

// Both window limits, while both lists of allowed limits are available.
void BypassVoltageWindow(U& ups, Statement& statement)
{
    const unsigned int low = statement.params[0];
    const unsigned int high = statement.params[1];
    if (!ups.m_bypassVoltageWindow1Range.property.available || !ups.m_bypassVoltageWindow2Range.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    if (Unchanged(UNGUARDED, ups.m_bypassVoltageWindow1, low) &&
        Unchanged(UNGUARDED, ups.m_bypassVoltageWindow2, high)) {
        return;
    }
    if (RunCommand(ups, odm::SetupBypassVoltageWindowRequester(AsInt(low), AsInt(high)), statement) == 0) {
        ups.m_bypassVoltageWindow1.value = low;
        ups.m_bypassVoltageWindow2.value = high;
    }
}

// The pack type, on or off; nothing is cached, the UPS reports it.
void BatteryPackType(U& ups, Statement& statement)
{
    RunCommand(ups, odm::SetupBatteryPackTypeRequester(statement.params[0] != 0 ? 1 : 0), statement);
}

}  // namespace

const V2eODMCaseRows& V2eODMSettingCases()
{
    static const system::Lifelong<V2eODMCaseRows> rows{V2eODMCaseRows{
        {97, &NumberSetting<&U::m_testPeriod, odm::SetupTestPeriodRequester>},
        {98, &RangedSetting<&U::m_outputVoltageSetting, &U::m_outputVoltRange, odm::SetupOperateVoltRequester, 0>},
        {99, &OutputFrequency},
        {100, &RangedSetting<&U::m_highTransferVoltage, &U::m_highTransferRange, odm::SetupHighTransferRequester,
                             U::QUIRK_SETUP_PAUSE>},
        {101, &RangedSetting<&U::m_lowTransferVoltage, &U::m_lowTransferRange, odm::SetupLowTransferRequester,
                             U::QUIRK_SETUP_PAUSE>},
        {102, &RangedSetting<&U::m_batteryThreshold, &U::m_batteryThresholdRange, odm::SetupBatteryThresholdRequester,
                             U::QUIRK_SETUP_PAUSE | U::QUIRK_VERIFY_BATTERY_THRESHOLD>},
        {105, &NumberSetting<&U::m_frequencyTolerance, odm::SetupFreqToleranceRequester>},
        {107, &SwitchSetting<&U::m_coldStart, odm::SetupColdStartRequester>},
        {108, &AutoRestart},
        {109, &SwitchSetting<&U::m_alarmControl, odm::SetupBuzzerRequester>},
        {113, &FreqFollowUp},
        {114, &SwitchSetting<&U::m_overloadBypass, odm::SetupOverloadBypassRequester>},
        {115, &SwitchSetting<&U::m_forcedBypass, odm::SetupForcedBypassRequester>},
        {118, &OutletSetting<odm::SetupTurnOffDelayRequester>},
        {119, &OutletSetting<odm::SetupSetupTurnOnDelayRequester>},
        {120, &OutletSetting<odm::SetupOutletThresholdRequester>},
        {176, &NumberSetting<&U::m_voltageSensitivity, odm::SetupVoltageSensitivityRequester>},
        {179, &SendSetting<odm::SetupTurnOnDelayRequester>},
        {182, &BatteryReplacedDate},
        {215, &BypassVoltageWindow},
        {216, &GuardedNumberSetting<&U::m_ecoModeRange, &U::m_ecoMode, odm::SetupEcoModeRequester>},
        {217, &GuardedSwitchSetting<&U::m_manualBypassMode, odm::SetupManualBypassModeRequester>},
        {218, &GuardedSwitchSetting<&U::m_wiringFaultDetect, odm::SetupWiringFaultDetectRequester>},
        {220, &GuardedSwitchSetting<&U::m_generatorMode, odm::SetupGeneratorModeRequester>},
        {221, &GuardedNumberSetting<&U::m_screenSaverRange, &U::m_screenSaver, odm::SetupScreenSaverRequester>},
        {222, &GuardedNumberSetting<&U::m_qualifyBypassRange, &U::m_qualifyBypass, odm::SetupQualifyBypassRequester>},
        {223, &GuardedNumberSetting<&U::m_batteryToLineDelayRange, &U::m_batteryToLineDelay,
                                    odm::SetupBatteryToLineDelayRequester>},
        {321, &GuardedNumberSetting<&U::m_bypassFrequencyToleranceRange, &U::m_bypassFrequencyTolerance,
                                    odm::SetupBypassFrequencyToleranceRequester>},
        {325, &BatteryPackType},
    }};
    return *rows;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
