// Change tracking, capability bytes, maximum delays, condition flags and the
// extended settings (bypass voltage window, eco mode, manual bypass mode,
// wiring fault detection and the values read with them): statements 183 to
// 218. The queries answer from the cache; the four settings send one setup
// each and store what they sent when the UPS accepts it.
#include <cstdint>

#include "system/lifelong.h"
#include "ups/complete/serialups/v2e_converse.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e_setup.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace v2e = protocol::v2e;
using kelo::driver::Statement;

// The longest shutdown delay the turn-off command form carries (seconds).
constexpr std::int32_t MAX_SHUTDOWN_DELAY = 600;
// The longest restore delay the agent may ask for (seconds).
constexpr std::int32_t MAX_RESTORE_DELAY = 3932100;

void MaxShutdownDelay(V2eUps&, Statement& statement)
{
    statement.values.push_back(MAX_SHUTDOWN_DELAY);
}

void MaxRestoreDelay(V2eUps&, Statement& statement)
{
    statement.values.push_back(MAX_RESTORE_DELAY);
}

void ConfigChangedIds(V2eUps& ups, Statement& statement)
{
    AnswerChangedIds(ups.m_configChangeStamps, statement);
}

// The first and second window values; the lists read with them are the
// gate, and a value need not be one they hold.
void SetupBypassVoltageWindow(V2eUps& ups, Statement& statement)
{
    if (!ups.m_bypassVoltageWindow1Range.property.available || !ups.m_bypassVoltageWindow2Range.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    const unsigned int first = statement.params[0];
    const unsigned int second = statement.params[1];
    if (ups.m_bypassVoltageWindow1.property.available && ups.m_bypassVoltageWindow2.property.available &&
        ups.m_bypassVoltageWindow1.value == first && ups.m_bypassVoltageWindow2.value == second) {
        return;
    }
    const v2e::SetupBypassVoltageWindowRequester setup(static_cast<int>(first), static_cast<int>(second));
    if (RunCommand(ups, setup, statement) == 0) {
        ups.m_bypassVoltageWindow1.value = first;
        ups.m_bypassVoltageWindow2.value = second;
    }
}

// The eco mode value; the list read with the value is the gate, and the
// value need not be one it holds.
void SetupEcoMode(V2eUps& ups, Statement& statement)
{
    const unsigned int value = statement.params[0];
    RunGatedSetting(ups, ups.m_ecoModeRange.property, ups.m_ecoMode, value,
                    [value] { return v2e::SetupEcoModeRequester(static_cast<int>(value)); }, statement);
}

// An on/off setting whose gate is its own entry: any non-zero parameter
// is on.
template <auto Entry, typename Setup>
void SetupOnOff(V2eUps& ups, Statement& statement)
{
    const bool on = statement.params[0] != 0;
    RunGatedSetting(ups, (ups.*Entry).property, ups.*Entry, on, [on] { return Setup(on ? 1 : 0); }, statement);
}

}  // namespace

const V2eCaseRows& ExtendedCases()
{
    static const system::Lifelong<V2eCaseRows> rows{V2eCaseRows{
    // Change tracking.
    {183, &GetCase<&V2eUps::m_configChangeCount>},
    {184, &ConfigChangedIds},
    // Capability bytes and maximum delays.
    {185, &GetCase<&V2eUps::m_buzzerTestSupported>},
    {186, &GetCase<&V2eUps::m_featureFlag186>},
    {187, &GetCase<&V2eUps::m_turnOnDelaySupported>},
    {188, &MaxShutdownDelay},
    {189, &MaxRestoreDelay},
    // Condition flags of the status record.
    {192, &GetCase<&V2eUps::m_runtimeLimitExpired>},
    {193, &GetCase<&V2eUps::m_alarmMuted>},
    {194, &GetCase<&V2eUps::m_statusFlag53>},
    {195, &GetCase<&V2eUps::m_statusFlag52>},
    {196, &GetCase<&V2eUps::m_statusFlag51>},
    // Extended settings and their allowed values.
    {197, &GetCase<&V2eUps::m_bypassVoltageWindow1>},
    {198, &GetCase<&V2eUps::m_bypassVoltageWindow2>},
    {199, &GetCase<&V2eUps::m_bypassVoltageWindow1Range>},
    {200, &GetCase<&V2eUps::m_bypassVoltageWindow2Range>},
    {201, &GetCase<&V2eUps::m_ecoMode>},
    {202, &GetCase<&V2eUps::m_ecoModeRange>},
    {203, &GetCase<&V2eUps::m_manualBypassMode>},
    {204, &GetCase<&V2eUps::m_wiringFaultDetect>},
    {205, &GetCase<&V2eUps::m_dryRelayFunction>},
    {206, &GetCase<&V2eUps::m_dryRelayFunctionRange>},
    {207, &GetCase<&V2eUps::m_generatorMode>},
    {208, &GetCase<&V2eUps::m_screenSaver>},
    {209, &GetCase<&V2eUps::m_screenSaverRange>},
    {210, &GetCase<&V2eUps::m_qualifyBypass>},
    {211, &GetCase<&V2eUps::m_qualifyBypassRange>},
    {212, &GetCase<&V2eUps::m_batteryToLineDelay>},
    {213, &GetCase<&V2eUps::m_batteryToLineDelayRange>},
    {214, &GetCase<&V2eUps::m_outletInformation>},
    // Settings.
    {215, &SetupBypassVoltageWindow},
    {216, &SetupEcoMode},
    {217, &SetupOnOff<&V2eUps::m_manualBypassMode, v2e::SetupManualBypassModeRequester>},
    {218, &SetupOnOff<&V2eUps::m_wiringFaultDetect, v2e::SetupWiringFaultDetectRequester>},
    }};
    return *rows;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
