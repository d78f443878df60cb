// The statements of a v2eODM UPS that its cache answers: measurements and
// condition items of the status record, ratings, identity, allowed values,
// the settings as last read or set, the outlets, the attribute words and
// the change counter and changed ids. No read exchanges anything with the
// UPS. The dispatch frame reads the family's rows of the catalogue first.
#include <cstdint>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"
#include "system/lifelong.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/serialups/v2eODM_converse.h"
#include "ups/complete/serialups/v2eODMups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

using kelo::driver::Statement;
using U = V2eODMUps;

// The family code that statement 326 answers (the v2e code).
constexpr std::int32_t V2EODM_FAMILY_CODE = 3;

// The longest delay, in seconds, that statement 188 answers: the turn-off
// and sleep commands carry at most ten minutes.
constexpr std::int32_t MAX_SHUTDOWN_DELAY = 600;
// The longest restore delay, in seconds: 0xFFFF minutes.
constexpr std::int32_t MAX_RESTORE_DELAY = 0xFFFF * 60;

const OutletWordsRow<U> OUTLET_WORDS[] = {
    {91, &OutletWords<&U::m_outletSwitchable>},     {92, &OutletWords<&U::m_outletTurnOffDelay>},
    {93, &OutletWords<&U::m_outletTurnOnDelay>},    {94, &OutletWords<&U::m_outletThreshold>},
    {172, &OutletWords<&U::m_outletCriticalLoaded>}, {329, &OutletWords<&U::m_outletListA>},
    {330, &OutletWords<&U::m_outletListB>},
};

// 166: a per-outlet group answers one word per outlet (none without
// outlets); any other id must be registered.
void PropertyAttributes(U& ups, Statement& statement)
{
    if (!AnswerOutletWords(OUTLET_WORDS, ups, statement)) {
        AnswerPropertyAttributes(ups.m_properties, statement);
    }
}

void MaxShutdownDelay(U&, Statement& statement)
{
    statement.values.push_back(MAX_SHUTDOWN_DELAY);
}

void MaxRestoreDelay(U&, Statement& statement)
{
    statement.values.push_back(MAX_RESTORE_DELAY);
}

// 324: only a UPS whose flag reply tells it keeps a pack type.
void BatteryPackType(U& ups, Statement& statement)
{
    if (!ups.m_batteryPackTypeSupported.property.available || !ups.m_batteryPackTypeSupported.value) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    AnswerCached(ups.m_batteryPackType, statement);
}

void ProtocolFamily(U&, Statement& statement)
{
    statement.values.push_back(V2EODM_FAMILY_CODE);
}

void ConfigChangedIds(U& ups, Statement& statement)
{
    AnswerChangedIds(ups.m_configChangeStamps, statement);
}

}  // namespace

const V2eODMCaseRows& V2eODMReadCases()
{
    static const system::Lifelong<V2eODMCaseRows> rows{V2eODMCaseRows{
        // Measurements of the status record; the phase lists one value per phase.
        {0, &GetCase<&U::m_inputVoltage>},
        {1, &GetCase<&U::m_outputVoltage>},
        {2, &GetCase<&U::m_outputLoad>},
        {3, &GetCase<&U::m_batteryCapacity>},
        {4, &GetCase<&U::m_batteryVoltage>},
        {5, &GetCase<&U::m_temperature>},
        {6, &GetCase<&U::m_inputFrequency>},
        {7, &GetCase<&U::m_outputFrequency>},
        {8, &GetCase<&U::m_runtime>},
        {9, &GetCase<&U::m_auxTime>},
        {10, &GetCase<&U::m_outputCurrent>},
        {19, &GetCase<&U::m_avrLevel>},
        {232, &GetCase<&U::m_bypassVoltage>},
        {233, &GetCase<&U::m_bypassFrequency>},
        {234, &GetCase<&U::m_bypassCurrent>},
        // Condition items of the status record.
        {11, &GetCase<&U::m_powerFailure>},
        {12, &GetCase<&U::m_batteryLow>},
        {13, &GetCase<&U::m_capacityWarning>},
        {14, &GetCase<&U::m_alarmBeeping>},
        {15, &GetCase<&U::m_testInProgress>},
        {16, &GetCase<&U::m_shutdownPending>},
        {17, &GetCase<&U::m_restorePending>},
        {18, &GetCase<&U::m_upsFault>},
        {20, &GetCase<&U::m_statusFlag24>},
        {21, &GetCase<&U::m_statusFlag23>},
        {22, &GetCase<&U::m_statusFlag22>},
        {23, &GetCase<&U::m_statusFlag21>},
        {24, &GetCase<&U::m_statusFlag20>},
        {25, &GetCase<&U::m_restoreThresholdPending>},
        {26, &GetCase<&U::m_charging>},
        {27, &GetCase<&U::m_discharging>},
        {28, &GetCase<&U::m_statusFlag31>},
        {29, &GetCase<&U::m_batteryMissing>},
        {30, &GetCase<&U::m_statusFlag46>},
        {31, &GetCase<&U::m_statusFlag45>},
        {32, &GetCase<&U::m_statusFlag44>},
        {33, &GetCase<&U::m_statusFlag43>},
        {34, &GetCase<&U::m_overload>},
        {35, &GetCase<&U::m_statusFlag41>},
        {36, &GetCase<&U::m_statusFlag40>},
        {158, &GetCase<&U::m_outputOff>},
        {173, &GetCase<&U::m_fullyCharged>},
        {192, &GetCase<&U::m_runtimeLimitExpired>},
        {193, &GetCase<&U::m_alarmMuted>},
        {194, &GetCase<&U::m_statusFlag53>},
        {195, &GetCase<&U::m_statusFlag52>},
        {196, &GetCase<&U::m_statusFlag51>},
        // Outlet state bits of the status record, one 0 or 1 per outlet.
        {86, &GetCase<&U::m_outletScheduleTurnOff>},
        {87, &GetCase<&U::m_outletScheduleTurnOn>},
        {88, &GetCase<&U::m_outletAutomaticTurnOff>},
        {89, &GetCase<&U::m_outletAutomaticTurnOn>},
        {90, &GetCase<&U::m_outletState>},
        // Ratings and the class code.
        {38, &GetCase<&U::m_ratedVa>},
        {39, &GetCase<&U::m_ratedWatts>},
        {40, &GetCase<&U::m_ratedVoltage>},
        {41, &GetCase<&U::m_ratedCurrent>},
        {42, &GetCase<&U::m_freqBound1>},
        {43, &GetCase<&U::m_freqBound2>},
        {44, &GetCase<&U::m_freqBound3>},
        {45, &GetCase<&U::m_freqBound4>},
        {46, &GetCase<&U::m_ratedBatteryVoltage>},
        {47, &GetCase<&U::m_batteryCount>},
        {48, &GetCase<&U::m_batteryRating3>},
        {50, &GetCase<&U::m_batteryRating5>},
        {51, &GetCase<&U::m_batteryRating6>},
        {168, &GetCase<&U::m_batteryRating7>},
        {169, &GetCase<&U::m_batteryRating8>},
        {170, &GetCase<&U::m_batteryRating9>},
        {174, &GetCase<&U::m_upsType>},
        // Settings as last read or set.
        {65, &GetCase<&U::m_testPeriod>},
        {66, &GetCase<&U::m_outputVoltageSetting>},
        {67, &GetCase<&U::m_outputFrequencySetting>},
        {68, &GetCase<&U::m_highTransferVoltage>},
        {69, &GetCase<&U::m_lowTransferVoltage>},
        {70, &GetCase<&U::m_batteryThreshold>},
        {73, &GetCase<&U::m_frequencyTolerance>},
        {175, &GetCase<&U::m_voltageSensitivity>},
        {178, &GetCase<&U::m_turnOnDelay>},
        {197, &GetCase<&U::m_bypassVoltageWindow1>},
        {198, &GetCase<&U::m_bypassVoltageWindow2>},
        {201, &GetCase<&U::m_ecoMode>},
        {208, &GetCase<&U::m_screenSaver>},
        {210, &GetCase<&U::m_qualifyBypass>},
        {212, &GetCase<&U::m_batteryToLineDelay>},
        {320, &GetCase<&U::m_bypassFrequencyTolerance>},
        // Features and flag settings.
        {61, &GetCase<&U::m_boostSupported>},
        {62, &GetCase<&U::m_buckSupported>},
        {63, &GetCase<&U::m_featureFlag63>},
        {75, &GetCase<&U::m_softDown>},
        {76, &GetCase<&U::m_alarmControl>},
        {77, &GetCase<&U::m_reboot>},
        {78, &GetCase<&U::m_coldStart>},
        {79, &GetCase<&U::m_autoRestart>},
        {80, &GetCase<&U::m_avoidExhaust>},
        {81, &GetCase<&U::m_energySave>},
        {82, &GetCase<&U::m_freqFollowup>},
        {83, &GetCase<&U::m_shortedRestart>},
        {84, &GetCase<&U::m_overloadBypass>},
        {85, &GetCase<&U::m_forcedBypass>},
        {185, &GetCase<&U::m_buzzerTestSupported>},
        {186, &GetCase<&U::m_featureFlag186>},
        {187, &GetCase<&U::m_turnOnDelaySupported>},
        {203, &GetCase<&U::m_manualBypassMode>},
        {204, &GetCase<&U::m_wiringFaultDetect>},
        {207, &GetCase<&U::m_generatorMode>},
        {224, &GetCase<&U::m_dateTimeSupported>},
        {226, &GetCase<&U::m_featureFlag226>},
        // Allowed values and the fault codes.
        {56, &GetCase<&U::m_outputVoltageRangeValues>},
        {57, &GetCase<&U::m_highTransferRangeValues>},
        {58, &GetCase<&U::m_lowTransferRangeValues>},
        {59, &GetCase<&U::m_batteryThresholdRangeValues>},
        {60, &GetCase<&U::m_settingRange60>},
        {64, &GetCase<&U::m_faultCodes>},
        {199, &GetCase<&U::m_bypassVoltageWindow1Range>},
        {200, &GetCase<&U::m_bypassVoltageWindow2Range>},
        {202, &GetCase<&U::m_ecoModeRange>},
        {209, &GetCase<&U::m_screenSaverRange>},
        {211, &GetCase<&U::m_qualifyBypassRange>},
        {213, &GetCase<&U::m_batteryToLineDelayRange>},
        {322, &GetCase<&U::m_bypassFrequencyToleranceRange>},
        {327, &GetCase<&U::m_cabinetCountRange>},
        // Texts; 323 has an entry nothing fills.
        {52, &GetCase<&U::m_modelName>},
        {53, &GetCase<&U::m_firmwareVersion>},
        {54, &GetCase<&U::m_serialNumber>},
        {55, &GetCase<&U::m_manufacturer>},
        {181, &GetCase<&U::m_batteryReplacedDate>},
        {227, &GetCase<&U::m_lcdFirmwareVersion>},
        {228, &GetCase<&U::m_usbFirmwareVersion>},
        {323, &GetCase<&U::m_batteryReplacedDateValue>},
        {382, &GetCase<&U::m_upsEventCodes>},
        // Per-outlet groups: one value per outlet, the elements' own flags unread.
        {91, &OutletValuesCase<&U::m_outletSwitchable>},
        {92, &OutletValuesCase<&U::m_outletTurnOffDelay>},
        {93, &OutletValuesCase<&U::m_outletTurnOnDelay>},
        {94, &OutletValuesCase<&U::m_outletThreshold>},
        {172, &OutletValuesCase<&U::m_outletCriticalLoaded>},
        {329, &OutletValuesCase<&U::m_outletListA>},
        {330, &OutletValuesCase<&U::m_outletListB>},
        // Attributes, change tracking and the fixed answers.
        {166, &PropertyAttributes},
        {183, &GetCase<&U::m_configChangeCount>},
        {184, &ConfigChangedIds},
        {188, &MaxShutdownDelay},
        {189, &MaxRestoreDelay},
        {324, &BatteryPackType},
        {326, &ProtocolFamily},
    }};
    return *rows;
}

const CaseTable<V2eODMUps>& V2eODMCases()
{
    static const CaseTable<V2eODMUps> table{&V2eODMReadCases(), &V2eODMSettingCases(), &V2eODMControlCases()};
    return table;
}

void V2eODMUps::OnHandleConverse(kelo::driver::Statement* statement)
{
    Dispatch(kelo::driver::FAMILY_V2EODM, V2eODMCases(), *this, statement);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
