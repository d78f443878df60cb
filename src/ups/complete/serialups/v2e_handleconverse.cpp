#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kelo/driver/statementcatalogue.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

using kelo::driver::Statement;

// The family code that statement 326 answers.
constexpr std::int32_t V2E_FAMILY_CODE = 3;

// ---- the get pattern: a cached value as the statement's answer ----

void AppendValue(bool value, Statement& statement)
{
    statement.values.push_back(value ? 1 : 0);
}

void AppendValue(unsigned int value, Statement& statement)
{
    statement.values.push_back(static_cast<std::int32_t>(value));  // the same bit pattern
}

void AppendValue(int value, Statement& statement)
{
    statement.values.push_back(value);
}

void AppendValue(const std::string& value, Statement& statement)
{
    statement.strings.push_back(value);
}

// A list becomes the whole answer, one element each, in list order.
template <typename Element>
void AppendValue(const std::vector<Element>& list, Statement& statement)
{
    statement.values.clear();
    for (const Element element : list) {
        AppendValue(element, statement);
    }
}

void AppendValue(const std::vector<std::string>& list, Statement& statement)
{
    statement.strings = list;
}

// Unavailable: DRV_ERR_NOT_SUPPORTED and no values; otherwise the value.
template <typename T>
void AnswerCached(const UPS_VALUE<T>& entry, Statement& statement)
{
    if (!entry.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    AppendValue(entry.value, statement);
}

// ---- the cases ----

using Case = void (*)(V2eUps& ups, Statement& statement);

template <auto Entry>
void GetCase(V2eUps& ups, Statement& statement)
{
    AnswerCached(ups.*Entry, statement);
}

void PropertyAttributes(V2eUps& ups, Statement& statement)
{
    AnswerPropertyAttributes(ups.m_properties, statement);
}

// The ids whose change stamp is the parameter or more, in ascending order;
// while the stamps are unknown, no ids and status 0.
void ConfigChangedIds(V2eUps& ups, Statement& statement)
{
    if (statement.params.empty()) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    if (!ups.m_configChangeStamps.property.available) {
        return;
    }
    const unsigned int since = statement.params[0];
    for (const auto& stamp : ups.m_configChangeStamps.value) {
        if (stamp.second >= since) {
            statement.values.push_back(static_cast<std::int32_t>(stamp.first));
        }
    }
}

void ProtocolFamily(V2eUps&, Statement& statement)
{
    statement.values.push_back(V2E_FAMILY_CODE);
}

struct CaseRow {
    std::uint32_t id;
    Case run;
};

// Every case of the dispatcher by statement id.
const CaseRow CASES[] = {
    // Measurements and condition flags of the status record.
    {0, &GetCase<&V2eUps::m_inputVoltage>},
    {1, &GetCase<&V2eUps::m_outputVoltage>},
    {2, &GetCase<&V2eUps::m_outputLoad>},
    {3, &GetCase<&V2eUps::m_batteryCapacity>},
    {4, &GetCase<&V2eUps::m_batteryVoltage>},
    {5, &GetCase<&V2eUps::m_temperature>},
    {6, &GetCase<&V2eUps::m_inputFrequency>},
    {7, &GetCase<&V2eUps::m_outputFrequency>},
    {8, &GetCase<&V2eUps::m_runtime>},
    {9, &GetCase<&V2eUps::m_auxTime>},
    {10, &GetCase<&V2eUps::m_outputCurrent>},
    {11, &GetCase<&V2eUps::m_powerFailure>},
    {12, &GetCase<&V2eUps::m_batteryLow>},
    {13, &GetCase<&V2eUps::m_capacityWarning>},
    {14, &GetCase<&V2eUps::m_alarmBeeping>},
    {15, &GetCase<&V2eUps::m_testInProgress>},
    {16, &GetCase<&V2eUps::m_shutdownPending>},
    {17, &GetCase<&V2eUps::m_restorePending>},
    {18, &GetCase<&V2eUps::m_upsFault>},
    {19, &GetCase<&V2eUps::m_avrLevel>},
    {20, &GetCase<&V2eUps::m_statusFlag24>},
    {21, &GetCase<&V2eUps::m_statusFlag23>},
    {22, &GetCase<&V2eUps::m_statusFlag22>},
    {23, &GetCase<&V2eUps::m_statusFlag21>},
    {24, &GetCase<&V2eUps::m_statusFlag20>},
    {25, &GetCase<&V2eUps::m_restoreThresholdPending>},
    {26, &GetCase<&V2eUps::m_charging>},
    {27, &GetCase<&V2eUps::m_discharging>},
    {28, &GetCase<&V2eUps::m_statusFlag31>},
    {29, &GetCase<&V2eUps::m_batteryMissing>},
    {30, &GetCase<&V2eUps::m_statusFlag46>},
    {31, &GetCase<&V2eUps::m_statusFlag45>},
    {32, &GetCase<&V2eUps::m_statusFlag44>},
    {33, &GetCase<&V2eUps::m_statusFlag43>},
    {34, &GetCase<&V2eUps::m_overload>},
    {35, &GetCase<&V2eUps::m_statusFlag41>},
    {36, &GetCase<&V2eUps::m_statusFlag40>},
    // Protocol version, ratings and identity.
    {37, &GetCase<&V2eUps::m_protocolVersion>},
    {38, &GetCase<&V2eUps::m_ratedVa>},
    {39, &GetCase<&V2eUps::m_ratedWatts>},
    {40, &GetCase<&V2eUps::m_ratedVoltage>},
    {41, &GetCase<&V2eUps::m_ratedCurrent>},
    {42, &GetCase<&V2eUps::m_freqBound1>},
    {43, &GetCase<&V2eUps::m_freqBound2>},
    {44, &GetCase<&V2eUps::m_freqBound3>},
    {45, &GetCase<&V2eUps::m_freqBound4>},
    {46, &GetCase<&V2eUps::m_ratedBatteryVoltage>},
    {47, &GetCase<&V2eUps::m_batteryCount>},
    {48, &GetCase<&V2eUps::m_batteryRating3>},
    {50, &GetCase<&V2eUps::m_batteryRating5>},
    {51, &GetCase<&V2eUps::m_batteryRating6>},
    {52, &GetCase<&V2eUps::m_modelName>},
    {53, &GetCase<&V2eUps::m_firmwareVersion>},
    {54, &GetCase<&V2eUps::m_serialNumber>},
    {55, &GetCase<&V2eUps::m_manufacturer>},
    // Allowed values, features and faults.
    {56, &GetCase<&V2eUps::m_outputVoltageRangeValues>},
    {57, &GetCase<&V2eUps::m_highTransferRangeValues>},
    {58, &GetCase<&V2eUps::m_lowTransferRangeValues>},
    {59, &GetCase<&V2eUps::m_batteryThresholdRangeValues>},
    {60, &GetCase<&V2eUps::m_settingRange60>},
    {61, &GetCase<&V2eUps::m_boostSupported>},
    {62, &GetCase<&V2eUps::m_buckSupported>},
    {63, &GetCase<&V2eUps::m_featureFlag63>},
    {64, &GetCase<&V2eUps::m_faultCodes>},
    // Current settings.
    {65, &GetCase<&V2eUps::m_testPeriod>},
    {66, &GetCase<&V2eUps::m_outputVoltageSetting>},
    {67, &GetCase<&V2eUps::m_outputFrequencySetting>},
    {68, &GetCase<&V2eUps::m_highTransferVoltage>},
    {69, &GetCase<&V2eUps::m_lowTransferVoltage>},
    {70, &GetCase<&V2eUps::m_batteryThreshold>},
    {71, &GetCase<&V2eUps::m_restartCapacity>},
    {72, &GetCase<&V2eUps::m_restartDelay>},
    {73, &GetCase<&V2eUps::m_frequencyTolerance>},
    {74, &GetCase<&V2eUps::m_overloadThreshold>},
    {76, &GetCase<&V2eUps::m_alarmControl>},
    {77, &GetCase<&V2eUps::m_reboot>},
    {78, &GetCase<&V2eUps::m_coldStart>},
    {79, &GetCase<&V2eUps::m_autoRestart>},
    {80, &GetCase<&V2eUps::m_avoidExhaust>},
    {81, &GetCase<&V2eUps::m_energySave>},
    {82, &GetCase<&V2eUps::m_freqFollowup>},
    {83, &GetCase<&V2eUps::m_shortedRestart>},
    {84, &GetCase<&V2eUps::m_overloadBypass>},
    {85, &GetCase<&V2eUps::m_forcedBypass>},
    {158, &GetCase<&V2eUps::m_outputOff>},
    {166, &PropertyAttributes},
    {168, &GetCase<&V2eUps::m_batteryRating7>},
    {169, &GetCase<&V2eUps::m_batteryRating8>},
    {170, &GetCase<&V2eUps::m_batteryRating9>},
    {173, &GetCase<&V2eUps::m_fullyCharged>},
    {174, &GetCase<&V2eUps::m_upsType>},
    {175, &GetCase<&V2eUps::m_voltageSensitivity>},
    {178, &GetCase<&V2eUps::m_turnOnDelay>},
    {181, &GetCase<&V2eUps::m_batteryReplacedDate>},
    // Change tracking and extended settings.
    {183, &GetCase<&V2eUps::m_configChangeCount>},
    {184, &ConfigChangedIds},
    {185, &GetCase<&V2eUps::m_buzzerTestSupported>},
    {186, &GetCase<&V2eUps::m_featureFlag186>},
    {187, &GetCase<&V2eUps::m_turnOnDelaySupported>},
    {192, &GetCase<&V2eUps::m_runtimeLimitExpired>},
    {193, &GetCase<&V2eUps::m_alarmMuted>},
    {194, &GetCase<&V2eUps::m_statusFlag53>},
    {195, &GetCase<&V2eUps::m_statusFlag52>},
    {196, &GetCase<&V2eUps::m_statusFlag51>},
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
    {224, &GetCase<&V2eUps::m_dateTimeSupported>},
    {226, &GetCase<&V2eUps::m_featureFlag226>},
    {227, &GetCase<&V2eUps::m_lcdFirmwareVersion>},
    {228, &GetCase<&V2eUps::m_usbFirmwareVersion>},
    {232, &GetCase<&V2eUps::m_bypassVoltage>},
    {233, &GetCase<&V2eUps::m_bypassFrequency>},
    {234, &GetCase<&V2eUps::m_bypassCurrent>},
    // Extensions.
    {320, &GetCase<&V2eUps::m_bypassFrequencyTolerance>},
    {322, &GetCase<&V2eUps::m_bypassFrequencyToleranceRange>},
    {324, &GetCase<&V2eUps::m_batteryPackType>},
    {326, &ProtocolFamily},
    {327, &GetCase<&V2eUps::m_cabinetCountRange>},
    {331, &GetCase<&V2eUps::m_energyConsumption>},
    {332, &GetCase<&V2eUps::m_testPeriod2>},
    {334, &GetCase<&V2eUps::m_faultText>},
    {335, &GetCase<&V2eUps::m_multiDryRelay>},
    {336, &GetCase<&V2eUps::m_batteryPackQuantity1>},
    {337, &GetCase<&V2eUps::m_batteryPackQuantity2>},
    {376, &GetCase<&V2eUps::m_statusTagJ>},
    {377, &GetCase<&V2eUps::m_statusTagE>},
    {379, &GetCase<&V2eUps::m_runtimeThresholdRangeValues>},
    {381, &GetCase<&V2eUps::m_runtimeThreshold>},
    {382, &GetCase<&V2eUps::m_upsEventCodes>},
};

using CaseTable = std::array<Case, kelo::driver::STMT_ID_COUNT>;

CaseTable BuildCases()
{
    CaseTable table{};
    for (const CaseRow& row : CASES) {
        table[row.id] = row.run;
    }
    return table;
}

// The case of an id, null for an id without one.
Case FindCase(std::uint32_t id)
{
    static const CaseTable table = BuildCases();
    return id < table.size() ? table[id] : nullptr;
}

}  // namespace

void V2eUps::OnHandleConverse(kelo::driver::Statement* statement)
{
    if (statement == nullptr) {
        return;
    }
    // The proxy base catches nothing: a failure must end as a status.
    try {
        if (kelo::driver::BeginDispatch(kelo::driver::FAMILY_V2E, *statement) != kelo::driver::DispatchStep::DISPATCH) {
            return;
        }
        const Case run = FindCase(statement->id);
        if (run == nullptr) {
            kelo::driver::AnswerUnsupported(kelo::driver::FAMILY_V2E, *statement);
            return;
        }
        run(*this, *statement);
    } catch (...) {
        statement->status = kelo::driver::DRV_ERR_DEVICE_FAILURE;
        statement->values.clear();
        statement->strings.clear();
    }
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
