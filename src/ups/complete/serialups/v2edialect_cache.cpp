/*
 * Builds the index that leads from a property id to the attribute record inside the matching cache
 * entry, and answers lookups in it. The entries differ in value type, but each has a
 * VALUE_PROPERTY part, so one map of pointers serves them all. The constructor fills the map with
 * the shared entries; a derived family then adds its own through AddRecords, and SetUpRecords sets
 * attributes and registers ids through the same map. Record reads that map and not m_properties,
 * so an id resolves whether or not it is registered.
 */
#include "ups/complete/serialups/v2edialect_cache.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

// Runs before the body of a derived constructor, so the shared records are already in place when
// the family calls AddRecords and SetUpRecords. It enters pointers only: no attribute is set and
// m_properties stays empty here.
V2eDialectCache::V2eDialectCache()
{
    // Each row must pair the id with the entry that carries it in the header; a wrong pairing
    // still compiles, since every pointer has the same type, and would set or report the
    // attributes of another entry. Row order is free because the map sorts by id: 232 stands
    // between 1 and 2 here. An entry left out gives null from Record, and SetUpRecords throws
    // std::out_of_range when asked to register its id. m_batteryPackTypeSupported has no id and
    // therefore no row.
    const std::pair<int, VALUE_PROPERTY*> records[] = {
        {0, &m_inputVoltage.property}, {1, &m_outputVoltage.property}, {232, &m_bypassVoltage.property},
        {2, &m_outputLoad.property}, {3, &m_batteryCapacity.property}, {4, &m_batteryVoltage.property},
        {5, &m_temperature.property}, {6, &m_inputFrequency.property}, {7, &m_outputFrequency.property},
        {233, &m_bypassFrequency.property}, {8, &m_runtime.property}, {9, &m_auxTime.property},
        {10, &m_outputCurrent.property}, {234, &m_bypassCurrent.property}, {11, &m_powerFailure.property},
        {12, &m_batteryLow.property}, {13, &m_capacityWarning.property}, {14, &m_alarmBeeping.property},
        {15, &m_testInProgress.property}, {16, &m_shutdownPending.property}, {17, &m_restorePending.property},
        {18, &m_upsFault.property}, {19, &m_avrLevel.property}, {20, &m_statusFlag24.property},
        {21, &m_statusFlag23.property}, {22, &m_statusFlag22.property}, {23, &m_statusFlag21.property},
        {24, &m_statusFlag20.property}, {25, &m_restoreThresholdPending.property}, {26, &m_charging.property},
        {27, &m_discharging.property}, {173, &m_fullyCharged.property}, {28, &m_statusFlag31.property},
        {29, &m_batteryMissing.property}, {30, &m_statusFlag46.property}, {31, &m_statusFlag45.property},
        {32, &m_statusFlag44.property}, {33, &m_statusFlag43.property}, {34, &m_overload.property},
        {35, &m_statusFlag41.property}, {36, &m_statusFlag40.property}, {158, &m_outputOff.property},
        {192, &m_runtimeLimitExpired.property}, {193, &m_alarmMuted.property}, {194, &m_statusFlag53.property},
        {195, &m_statusFlag52.property}, {196, &m_statusFlag51.property}, {183, &m_configChangeCount.property},
        {86, &m_outletScheduleTurnOff.property}, {87, &m_outletScheduleTurnOn.property},
        {88, &m_outletAutomaticTurnOff.property}, {89, &m_outletAutomaticTurnOn.property},
        {90, &m_outletState.property}, {38, &m_ratedVa.property}, {39, &m_ratedWatts.property},
        {40, &m_ratedVoltage.property}, {41, &m_ratedCurrent.property}, {42, &m_freqBound1.property},
        {43, &m_freqBound2.property}, {44, &m_freqBound3.property}, {45, &m_freqBound4.property},
        {46, &m_ratedBatteryVoltage.property}, {47, &m_batteryCount.property}, {48, &m_batteryRating3.property},
        {50, &m_batteryRating5.property}, {51, &m_batteryRating6.property}, {49, &m_extCabinetCount.property},
        {168, &m_batteryRating7.property}, {169, &m_batteryRating8.property}, {170, &m_batteryRating9.property},
        {52, &m_modelName.property}, {53, &m_firmwareVersion.property}, {54, &m_serialNumber.property},
        {55, &m_manufacturer.property}, {228, &m_usbFirmwareVersion.property}, {227, &m_lcdFirmwareVersion.property},
        {56, &m_outputVoltageRangeValues.property}, {57, &m_highTransferRangeValues.property},
        {58, &m_lowTransferRangeValues.property}, {59, &m_batteryThresholdRangeValues.property},
        {60, &m_settingRange60.property}, {199, &m_bypassVoltageWindow1Range.property},
        {200, &m_bypassVoltageWindow2Range.property}, {202, &m_ecoModeRange.property},
        {209, &m_screenSaverRange.property}, {211, &m_qualifyBypassRange.property},
        {213, &m_batteryToLineDelayRange.property}, {322, &m_bypassFrequencyToleranceRange.property},
        {327, &m_cabinetCountRange.property}, {61, &m_boostSupported.property}, {62, &m_buckSupported.property},
        {63, &m_featureFlag63.property}, {185, &m_buzzerTestSupported.property}, {186, &m_featureFlag186.property},
        {224, &m_dateTimeSupported.property}, {226, &m_featureFlag226.property},
        {187, &m_turnOnDelaySupported.property}, {174, &m_upsType.property}, {64, &m_faultCodes.property},
        {65, &m_testPeriod.property}, {66, &m_outputVoltageSetting.property}, {67, &m_outputFrequencySetting.property},
        {68, &m_highTransferVoltage.property}, {69, &m_lowTransferVoltage.property}, {70, &m_batteryThreshold.property},
        {73, &m_frequencyTolerance.property}, {175, &m_voltageSensitivity.property},
        {181, &m_batteryReplacedDate.property}, {323, &m_batteryReplacedDateValue.property},
        {178, &m_turnOnDelay.property}, {197, &m_bypassVoltageWindow1.property},
        {198, &m_bypassVoltageWindow2.property}, {201, &m_ecoMode.property}, {208, &m_screenSaver.property},
        {210, &m_qualifyBypass.property}, {212, &m_batteryToLineDelay.property},
        {320, &m_bypassFrequencyTolerance.property}, {75, &m_softDown.property}, {76, &m_alarmControl.property},
        {77, &m_reboot.property}, {78, &m_coldStart.property}, {79, &m_autoRestart.property},
        {80, &m_avoidExhaust.property}, {81, &m_energySave.property}, {82, &m_freqFollowup.property},
        {83, &m_shortedRestart.property}, {84, &m_overloadBypass.property}, {85, &m_forcedBypass.property},
        {203, &m_manualBypassMode.property}, {204, &m_wiringFaultDetect.property}, {207, &m_generatorMode.property},
        {324, &m_batteryPackType.property}, {382, &m_upsEventCodes.property}, {184, &m_configChangeStamps.property},
        {91, &m_outletSwitchable.property}, {92, &m_outletTurnOffDelay.property}, {329, &m_outletListA.property},
        {93, &m_outletTurnOnDelay.property}, {330, &m_outletListB.property}, {94, &m_outletThreshold.property},
        {172, &m_outletCriticalLoaded.property},
    };
    for (const auto& record : records) {
        // emplace keeps the first record of an id and silently drops a later one. The same holds
        // in AddRecords, so a family cannot replace a shared record by entering its id again.
        m_records.emplace(record.first, record.second);
    }
}

// The pointer refers to a member of this object, so it is valid as long as the cache lives and
// must not be deleted. Changes made through it act on the cache entry itself. It reaches the
// attributes only; the value has to be read from the typed member.
VALUE_PROPERTY* V2eDialectCache::Record(int id)
{
    // find leaves the map unchanged for an unknown id, where operator[] would insert a null record
    // that SetUpRecords could later register.
    const auto found = m_records.find(id);
    return found == m_records.end() ? nullptr : found->second;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
