/*
 * Maps numeric statement ids to handler functions for a V2eUps and answers the read-only queries
 * among them, mostly from members cached on that object. A statement enters through
 * OnHandleConverse, which passes it to Dispatch with a table joining five groups of rows; the
 * query rows are built here. A chosen handler receives the ups and the statement and leaves its
 * answer in the statement. Most rows are template instantiations bound to one member, while three
 * ids have handwritten handlers because their answer depends on a parameter, a fallback or a
 * constant. The tables are built on first use and shared by all V2eUps objects, so they hold no
 * per-device state.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kelo/driver/statementcatalogue.h"
#include "system/lifelong.h"
#include "ups/complete/serialups/v2e_converse.h"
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

// ---- the cases ----

const OutletWordsRow<V2eUps> OUTLET_WORDS[] = {
    {91, &OutletWords<&V2eUps::m_outletSwitchable>},
    {92, &OutletWords<&V2eUps::m_outletTurnOffDelay>},
    {93, &OutletWords<&V2eUps::m_outletTurnOnDelay>},
    {94, &OutletWords<&V2eUps::m_outletThreshold>},
    {172, &OutletWords<&V2eUps::m_outletCriticalLoaded>},
    {329, &OutletWords<&V2eUps::m_outletListA>},
    {330, &OutletWords<&V2eUps::m_outletListB>},
    {374, &OutletWords<&V2eUps::m_outletRuntimeThreshold>},
};

// 166: the per-outlet groups answer one word per outlet; the cabinet
// amount falls back to the cabinet count (and to no word at all); any other
// id must be registered.
void PropertyAttributes(V2eUps& ups, Statement& statement)
{
    // Outlet groups go first because they need a word per outlet, not the single word appended
    // below for the cabinet id. A true result means the statement has been dealt with, so
    // returning here keeps a second answer from being added. With params[0] = 91, for example, the
    // row for m_outletSwitchable applies.
    if (AnswerOutletWords(OUTLET_WORDS, ups, statement)) {
        return;
    }
    // params[0] is the id being asked about, while 166 is the id of the statement itself. 167
    // needs its own branch because its value can come from either of two members, and the word has
    // to describe the one that ExtCabinetAmount would read. Both functions therefore test
    // m_extCabinetAmount first; change the order in one and the word may describe a different
    // source than the value.
    if (statement.params[0] == 167) {
        if (ups.m_extCabinetAmount.property.available) {
            AppendWord(ups.m_extCabinetAmount.property, statement);
        } else if (ups.m_extCabinetCount.property.available) {
            AppendWord(ups.m_extCabinetCount.property, statement);
        }
        // This return also covers the case where neither member is available: the statement then
        // gains no word, and 167 never reaches the lookup in m_properties.
        return;
    }
    // Reached for ids that are neither in OUTLET_WORDS nor 167.
    AnswerPropertyAttributes(ups.m_properties, statement);
}

// 167: the amount of the first cabinet reported (none: no value), else the
// cabinet count of the battery ratings.
void ExtCabinetAmount(V2eUps& ups, Statement& statement)
{
    // Availability, not the presence of data, picks the source. An amount that is available but
    // still empty gives no value and does not fall back to the count, so a caller can't mistake
    // one quantity for the other.
    if (ups.m_extCabinetAmount.property.available) {
        // front() on an empty container is undefined behaviour, hence the test. Entries are pairs
        // and the second half is the amount: with (1, 4) and (2, 6) stored, the answer is 4 and
        // the later entry is ignored.
        if (!ups.m_extCabinetAmount.value.empty()) {
            AppendValue(ups.m_extCabinetAmount.value.front().second, statement);
        }
        return;
    }
    // The whole cached member is handed over here, not just its value, so the handling of an
    // unavailable count is left to AnswerCached.
    AnswerCached(ups.m_extCabinetCount, statement);
}

// The ups parameter is unnamed because the answer is the same for every device and needs no cached
// data. It stays in the signature so that the function fits the same row type as the other
// handlers.
void ProtocolFamily(V2eUps&, Statement& statement)
{
    statement.values.push_back(V2E_FAMILY_CODE);
}

}  // namespace

// The queries answered from the cache, the attribute word, the cabinet
// amount and the family code.
const V2eCaseRows& QueryCases()
{
    // Built once, on the first call; C++ makes the initialisation of a local static thread-safe.
    // The member is fixed in each row at compile time and the object arrives with the call, so one
    // table serves every device. A new per-outlet group needs a row here for its values and one in
    // OUTLET_WORDS for its attribute words, as 91 to 94 and 172 have.
    static const system::Lifelong<V2eCaseRows> rows{V2eCaseRows{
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
    {75, &GetCase<&V2eUps::m_softDown>},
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
    // Outlets: the state bits of the status record, then the per-outlet groups.
    {86, &GetCase<&V2eUps::m_outletScheduleTurnOff>},
    {87, &GetCase<&V2eUps::m_outletScheduleTurnOn>},
    {88, &GetCase<&V2eUps::m_outletAutomaticTurnOff>},
    {89, &GetCase<&V2eUps::m_outletAutomaticTurnOn>},
    {90, &GetCase<&V2eUps::m_outletState>},
    {91, &OutletValuesCase<&V2eUps::m_outletSwitchable>},
    {92, &OutletValuesCase<&V2eUps::m_outletTurnOffDelay>},
    {93, &OutletValuesCase<&V2eUps::m_outletTurnOnDelay>},
    {94, &OutletValuesCase<&V2eUps::m_outletThreshold>},
    {158, &GetCase<&V2eUps::m_outputOff>},
    {166, &PropertyAttributes},
    {167, &ExtCabinetAmount},
    {168, &GetCase<&V2eUps::m_batteryRating7>},
    {169, &GetCase<&V2eUps::m_batteryRating8>},
    {170, &GetCase<&V2eUps::m_batteryRating9>},
    {172, &OutletValuesCase<&V2eUps::m_outletCriticalLoaded>},
    {173, &GetCase<&V2eUps::m_fullyCharged>},
    {174, &GetCase<&V2eUps::m_upsType>},
    {175, &GetCase<&V2eUps::m_voltageSensitivity>},
    {178, &GetCase<&V2eUps::m_turnOnDelay>},
    {181, &GetCase<&V2eUps::m_batteryReplacedDate>},
    // Plain gets of the date, three-phase and extension ranges.
    {224, &GetCase<&V2eUps::m_dateTimeSupported>},
    {226, &GetCase<&V2eUps::m_featureFlag226>},
    {227, &GetCase<&V2eUps::m_lcdFirmwareVersion>},
    {228, &GetCase<&V2eUps::m_usbFirmwareVersion>},
    {232, &GetCase<&V2eUps::m_bypassVoltage>},
    {233, &GetCase<&V2eUps::m_bypassFrequency>},
    {234, &GetCase<&V2eUps::m_bypassCurrent>},
    {320, &GetCase<&V2eUps::m_bypassFrequencyTolerance>},
    {322, &GetCase<&V2eUps::m_bypassFrequencyToleranceRange>},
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
    }};
    // Every call returns a reference to the same object. Cases() keeps its address, so the rows
    // must not become a temporary or a per-call copy.
    return *rows;
}

namespace {

// Joins the five row groups by address, without copying them. Fetching them through functions
// inside a local static means each group is built before it is used, whatever the initialisation
// order of the source files.
const CaseTable<V2eUps>& Cases()
{
    static const CaseTable<V2eUps> table{&QueryCases(), &SettingCases(), &ControlCases(), &ExtendedCases(),
                                         &ExtensionCases()};
    return table;
}

}  // namespace

// Entry point for a statement sent to this device. It returns nothing: results travel back in the
// statement object itself.
void V2eUps::OnHandleConverse(kelo::driver::Statement* statement)
{
    // The table is common to all devices, so *this is what ties the call to this one's cached
    // values. FAMILY_V2E is the family passed to Dispatch and is a separate constant from
    // V2E_FAMILY_CODE, which is the answer to 326.
    Dispatch(kelo::driver::FAMILY_V2E, Cases(), *this, statement);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
