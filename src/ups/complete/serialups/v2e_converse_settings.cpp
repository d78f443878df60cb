// The setting statements of the v2e proxy: each sends one setup to the UPS
// and, once the UPS accepts it, keeps the new value in the cache, where the
// matching query answers it at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kelo/driver/statement.h"
#include "system/lifelong.h"
#include "system/stopflag.h"
#include "system/thread.h"
#include "ups/complete/serialups/v2e_converse.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e.h"
#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_query.h"
#include "ups/protocol/v2e_range.h"
#include "ups/protocol/v2e_setup.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace v2e = protocol::v2e;
using kelo::driver::Statement;

// The UPS writes its numbers as signed decimals: a parameter of 2^31 or
// more goes out with a minus sign (the same bit pattern).
int Signed(std::uint32_t value)
{
    return static_cast<int>(value);
}

// Periods that the UPS takes in days when the start-up reading found so.
constexpr unsigned int SECONDS_PER_DAY = 86400;
constexpr unsigned int TEST_PERIOD_IN_DAYS = 1;

// The test types a test-period setup can carry; -1 sends none.
constexpr int TEST_TYPE_NONE = -1;
constexpr int TEST_TYPE_LAST = 5;

// Some models need this long after a transfer or threshold setup before
// they take the next command.
constexpr std::uint32_t SETUP_PAUSE_MS = 500;

// ---- plain settings: the set pattern ----

// None of these settings has a gate: an entry that the start-up reading did
// not fill (an older protocol never asks for it) still sends its setup, and
// what the UPS answers decides the status.

template <auto Entry, typename Setup>
void NumberSetting(V2eUps& ups, Statement& statement)
{
    const unsigned int value = statement.params[0];
    RunSetting(ups, ups.*Entry, value, [value] { return Setup(Signed(value)); }, statement);
}

template <auto Entry, typename Setup>
void SwitchSetting(V2eUps& ups, Statement& statement)
{
    const bool on = statement.params[0] != 0;
    RunSetting(ups, ups.*Entry, on, [on] { return Setup(on ? 1 : 0); }, statement);
}

// Auto restart reads its result with its own decoder (negative codes, as
// every other setup).
void AutoRestart(V2eUps& ups, Statement& statement)
{
    RunAutoRestart<v2e::SetupAutoRestartRequester>(ups, SetRule{}, ups.m_autoRestart, statement);
}

// ---- settings with their own rules ----

// Period in seconds (p0) and test type (p1). The type goes out only when
// the UPS reported one; a UPS that counts in days gets whole days.
void TestPeriod(V2eUps& ups, Statement& statement)
{
    const unsigned int period = statement.params[0];
    const unsigned int type = statement.params[1];
    if (ups.m_testPeriod.property.available && period == ups.m_testPeriod.value && type == ups.m_testPeriod2.value) {
        return;
    }
    const bool typed = ups.m_testPeriod2.property.available;
    const int code = typed ? Signed(type) : TEST_TYPE_NONE;
    if (code < TEST_TYPE_NONE || code > TEST_TYPE_LAST) {
        // The setup has no form for it; the UPS would only get "C18:".
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    const unsigned int sent = ups.m_testPeriod3 == TEST_PERIOD_IN_DAYS ? period / SECONDS_PER_DAY : period;
    if (RunCommand(ups, v2e::SetupTestPeriodRequester(sent, code), statement) == v2e::UPS_ERR_SUCCESS) {
        ups.m_testPeriod.value = period;
        if (typed) {
            ups.m_testPeriod2.value = type;
        }
    }
}

// 50 or 60 Hz only.
void OutputFrequency(V2eUps& ups, Statement& statement)
{
    const unsigned int frequency = statement.params[0];
    UIntValue& entry = ups.m_outputFrequencySetting;
    if (entry.property.available && entry.value == frequency) {
        return;
    }
    if (frequency != 50 && frequency != 60) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    RunSetting(ups, entry, frequency, [frequency] { return v2e::SetupFreq60HzRequester(Signed(frequency)); },
               statement);
}

// A setting whose value the UPS picks from the list it gave at start-up.
// A value the list does not hold is refused here and nothing is sent; a
// list the UPS wrote as texts sends the UPS's own text of the value; when
// the list could not be read, the value goes out unchecked. Extras are the
// quirk bits that apply to the setting: QUIRK_SETUP_PAUSE pauses after it
// (also when the value was already set), QUIRK_VERIFY_BATTERY_THRESHOLD
// reads a refused low-battery threshold back.
template <auto Entry, auto Range, typename Setup, std::uint32_t Extras>
void RangedSetting(V2eUps& ups, Statement& statement)
{
    UIntValue& entry = ups.*Entry;
    const v2e::RangeResponser& range = ups.*Range;
    const unsigned int value = statement.params[0];
    const std::uint32_t quirks = ups.m_quirks & Extras;
    if (!entry.property.available || entry.value != value) {
        if (!RangeAllows(range, Signed(value))) {
            statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
            return;
        }
        const unsigned int code = range.ErrorCode() != 0 ? RunCommand(ups, Setup(Signed(value)), statement)
                                                         : RunCommand(ups, Setup(Signed(value), range), statement);
        if (code == v2e::UPS_ERR_SUCCESS) {
            entry.value = value;
        } else if ((quirks & QUIRK_VERIFY_BATTERY_THRESHOLD) != 0) {
            VerifyBatteryThreshold<v2e::SourceRequester, v2e::SourceResponser>(ups, entry, value, statement);
        }
    }
    if ((quirks & QUIRK_SETUP_PAUSE) != 0) {
        system::PauseUnlessStopped(SETUP_PAUSE_MS);
    }
}

// One value per outlet, the k-th parameter for outlet k (the shared walk).
template <typename Setup>
void OutletSetting(V2eUps& ups, Statement& statement)
{
    RunOutletWalk<Setup>(ups, statement);
}

// The cabinet amount: the per-cabinet form when the UPS took it at
// start-up (the cabinet list is re-read when the UPS announces it), else
// the plain count, else the UPS lets nothing be changed.
void ExtCabinetAmount(V2eUps& ups, Statement& statement)
{
    const unsigned int amount = statement.params[0];
    if (ups.m_extCabinetAmount.property.settable) {
        RunCommand(ups, v2e::SetupParticularExtCabinetAmountRequester(Signed(amount)), statement);
        return;
    }
    UIntValue& count = ups.m_extCabinetCount;
    if (!count.property.settable) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    if (count.value == amount) {
        return;
    }
    if (RunCommand(ups, v2e::SetupExtCabinetAmountRequester(Signed(amount)), statement) == v2e::UPS_ERR_SUCCESS) {
        count.value = amount;
    }
}

// Sent every time; the UPS announces the new delay itself.
void TurnOnDelay(V2eUps& ups, Statement& statement)
{
    RunCommand(ups, v2e::SetupTurnOnDelayRequester(Signed(statement.params[0])), statement);
}

// The date as a number of at least six digits, padded with zeros.
void BatteryReplacedDate(V2eUps& ups, Statement& statement)
{
    char digits[16] = {};
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned int>(statement.params[0]));
    const std::string date = digits;
    RunSetting(ups, ups.m_batteryReplacedDate, date, [&date] { return v2e::SetupBatteryReplacedDateRequester(date); },
               statement);
}

}  // namespace

const V2eCaseRows& SettingCases()
{
    static const system::Lifelong<V2eCaseRows> rows{V2eCaseRows{
    {97, &TestPeriod},
    {98, &RangedSetting<&V2eUps::m_outputVoltageSetting, &V2eUps::m_outputVoltageRange,
                        v2e::SetupOperateVoltRequester, 0>},
    {99, &OutputFrequency},
    {100, &RangedSetting<&V2eUps::m_highTransferVoltage, &V2eUps::m_highTransferRange,
                         v2e::SetupHighTransferRequester, QUIRK_SETUP_PAUSE>},
    {101, &RangedSetting<&V2eUps::m_lowTransferVoltage, &V2eUps::m_lowTransferRange,
                         v2e::SetupLowTransferRequester, QUIRK_SETUP_PAUSE>},
    {102, &RangedSetting<&V2eUps::m_batteryThreshold, &V2eUps::m_batteryThresholdRange,
                         v2e::SetupBatteryThresholdRequester, QUIRK_SETUP_PAUSE | QUIRK_VERIFY_BATTERY_THRESHOLD>},
    {103, &NumberSetting<&V2eUps::m_restartCapacity, v2e::SetupRestartThresholdRequester>},
    {104, &NumberSetting<&V2eUps::m_restartDelay, v2e::SetupRestartTimeRequester>},
    {105, &NumberSetting<&V2eUps::m_frequencyTolerance, v2e::SetupFreqToleranceRequester>},
    {106, &NumberSetting<&V2eUps::m_overloadThreshold, v2e::SetupOverloadThresholdRequester>},
    {107, &SwitchSetting<&V2eUps::m_coldStart, v2e::SetupColdStartRequester>},
    {108, &AutoRestart},
    {109, &SwitchSetting<&V2eUps::m_alarmControl, v2e::SetupBuzzerRequester>},
    {110, &SwitchSetting<&V2eUps::m_avoidExhaust, v2e::SetupAvoidExhaustRequester>},
    {111, &SwitchSetting<&V2eUps::m_energySave, v2e::SetupEnergySaveRequester>},
    {112, &SwitchSetting<&V2eUps::m_softDown, v2e::SetupSoftDownRequester>},
    {113, &SwitchSetting<&V2eUps::m_freqFollowup, v2e::SetupFreqFollowUpRequester>},
    {114, &SwitchSetting<&V2eUps::m_overloadBypass, v2e::SetupOverloadBypassRequester>},
    {115, &SwitchSetting<&V2eUps::m_forcedBypass, v2e::SetupForcedBypassRequester>},
    {116, &SwitchSetting<&V2eUps::m_reboot, v2e::SetupRebootRequester>},
    {117, &SwitchSetting<&V2eUps::m_shortedRestart, v2e::SetupShortedRestartRequester>},
    {118, &OutletSetting<v2e::SetupTurnOffDelayRequester>},
    {119, &OutletSetting<v2e::SetupSetupTurnOnDelayRequester>},
    {120, &OutletSetting<v2e::SetupOutletThresholdRequester>},
    {171, &ExtCabinetAmount},
    {176, &NumberSetting<&V2eUps::m_voltageSensitivity, v2e::SetupVoltageSensitivityRequester>},
    {179, &TurnOnDelay},
    {182, &BatteryReplacedDate},
    }};
    return *rows;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
