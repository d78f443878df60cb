/*
 * Builds the lookup from property id to attribute record for the cache of a dialect proxy.
 * EnterShared takes the addresses of records inside the proxy it is given and hands them to Enter,
 * which stores them in m_byId; Find later reads that map. A proxy adds its own rows with Enter and
 * calls SetUp last, since SetUp needs a row for every id it names. The map holds addresses only,
 * so a change made through a found record is a change in the proxy's cache.
 */
#include "ups/complete/serialups/v2edialect_records.h"

#include "ups/complete/serialups/v2eODMups.h"
#include "ups/complete/serialups/v2eups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

// Each row is resolved by member name against V2eUps and V2eODMUps separately, so renaming or
// removing one of these members in either class stops the build. Only addresses are taken here; no
// value is read.
template <typename Dialect>
void V2eDialectRecords::EnterShared(Dialect& ups)
{
    // Rows need not stand in id order (232 comes between 1 and 2), because m_byId sorts by id. A
    // wrong pairing still compiles, as all rows have the same type, and would make Find hand out
    // another entry's record. An entry that only one dialect has belongs in that proxy's own rows.
    const std::pair<int, VALUE_PROPERTY*> records[] = {
        {0, &ups.m_inputVoltage.property}, {1, &ups.m_outputVoltage.property}, {232, &ups.m_bypassVoltage.property},
        {2, &ups.m_outputLoad.property}, {3, &ups.m_batteryCapacity.property}, {4, &ups.m_batteryVoltage.property},
        {5, &ups.m_temperature.property}, {6, &ups.m_inputFrequency.property}, {7, &ups.m_outputFrequency.property},
        {233, &ups.m_bypassFrequency.property}, {8, &ups.m_runtime.property}, {9, &ups.m_auxTime.property},
        {10, &ups.m_outputCurrent.property}, {234, &ups.m_bypassCurrent.property}, {11, &ups.m_powerFailure.property},
        {12, &ups.m_batteryLow.property}, {13, &ups.m_capacityWarning.property}, {14, &ups.m_alarmBeeping.property},
        {15, &ups.m_testInProgress.property}, {16, &ups.m_shutdownPending.property},
        {17, &ups.m_restorePending.property}, {18, &ups.m_upsFault.property}, {19, &ups.m_avrLevel.property},
        {20, &ups.m_statusFlag24.property}, {21, &ups.m_statusFlag23.property}, {22, &ups.m_statusFlag22.property},
        {23, &ups.m_statusFlag21.property}, {24, &ups.m_statusFlag20.property},
        {25, &ups.m_restoreThresholdPending.property}, {26, &ups.m_charging.property},
        {27, &ups.m_discharging.property}, {173, &ups.m_fullyCharged.property}, {28, &ups.m_statusFlag31.property},
        {29, &ups.m_batteryMissing.property}, {30, &ups.m_statusFlag46.property}, {31, &ups.m_statusFlag45.property},
        {32, &ups.m_statusFlag44.property}, {33, &ups.m_statusFlag43.property}, {34, &ups.m_overload.property},
        {35, &ups.m_statusFlag41.property}, {36, &ups.m_statusFlag40.property}, {158, &ups.m_outputOff.property},
        {192, &ups.m_runtimeLimitExpired.property}, {193, &ups.m_alarmMuted.property},
        {194, &ups.m_statusFlag53.property}, {195, &ups.m_statusFlag52.property}, {196, &ups.m_statusFlag51.property},
        {183, &ups.m_configChangeCount.property}, {86, &ups.m_outletScheduleTurnOff.property},
        {87, &ups.m_outletScheduleTurnOn.property}, {88, &ups.m_outletAutomaticTurnOff.property},
        {89, &ups.m_outletAutomaticTurnOn.property}, {90, &ups.m_outletState.property}, {38, &ups.m_ratedVa.property},
        {39, &ups.m_ratedWatts.property}, {40, &ups.m_ratedVoltage.property}, {41, &ups.m_ratedCurrent.property},
        {42, &ups.m_freqBound1.property}, {43, &ups.m_freqBound2.property}, {44, &ups.m_freqBound3.property},
        {45, &ups.m_freqBound4.property}, {46, &ups.m_ratedBatteryVoltage.property}, {47, &ups.m_batteryCount.property},
        {48, &ups.m_batteryRating3.property}, {50, &ups.m_batteryRating5.property},
        {51, &ups.m_batteryRating6.property}, {49, &ups.m_extCabinetCount.property},
        {168, &ups.m_batteryRating7.property}, {169, &ups.m_batteryRating8.property},
        {170, &ups.m_batteryRating9.property}, {52, &ups.m_modelName.property}, {53, &ups.m_firmwareVersion.property},
        {54, &ups.m_serialNumber.property}, {55, &ups.m_manufacturer.property},
        {228, &ups.m_usbFirmwareVersion.property}, {227, &ups.m_lcdFirmwareVersion.property},
        {56, &ups.m_outputVoltageRangeValues.property}, {57, &ups.m_highTransferRangeValues.property},
        {58, &ups.m_lowTransferRangeValues.property}, {59, &ups.m_batteryThresholdRangeValues.property},
        {60, &ups.m_settingRange60.property}, {199, &ups.m_bypassVoltageWindow1Range.property},
        {200, &ups.m_bypassVoltageWindow2Range.property}, {202, &ups.m_ecoModeRange.property},
        {209, &ups.m_screenSaverRange.property}, {211, &ups.m_qualifyBypassRange.property},
        {213, &ups.m_batteryToLineDelayRange.property}, {322, &ups.m_bypassFrequencyToleranceRange.property},
        {327, &ups.m_cabinetCountRange.property}, {61, &ups.m_boostSupported.property},
        {62, &ups.m_buckSupported.property}, {63, &ups.m_featureFlag63.property},
        {185, &ups.m_buzzerTestSupported.property}, {186, &ups.m_featureFlag186.property},
        {224, &ups.m_dateTimeSupported.property}, {226, &ups.m_featureFlag226.property},
        {187, &ups.m_turnOnDelaySupported.property}, {174, &ups.m_upsType.property}, {64, &ups.m_faultCodes.property},
        {65, &ups.m_testPeriod.property}, {66, &ups.m_outputVoltageSetting.property},
        {67, &ups.m_outputFrequencySetting.property}, {68, &ups.m_highTransferVoltage.property},
        {69, &ups.m_lowTransferVoltage.property}, {70, &ups.m_batteryThreshold.property},
        {73, &ups.m_frequencyTolerance.property}, {175, &ups.m_voltageSensitivity.property},
        {181, &ups.m_batteryReplacedDate.property}, {323, &ups.m_batteryReplacedDateValue.property},
        {178, &ups.m_turnOnDelay.property}, {197, &ups.m_bypassVoltageWindow1.property},
        {198, &ups.m_bypassVoltageWindow2.property}, {201, &ups.m_ecoMode.property}, {208, &ups.m_screenSaver.property},
        {210, &ups.m_qualifyBypass.property}, {212, &ups.m_batteryToLineDelay.property},
        {320, &ups.m_bypassFrequencyTolerance.property}, {75, &ups.m_softDown.property},
        {76, &ups.m_alarmControl.property}, {77, &ups.m_reboot.property}, {78, &ups.m_coldStart.property},
        {79, &ups.m_autoRestart.property}, {80, &ups.m_avoidExhaust.property}, {81, &ups.m_energySave.property},
        {82, &ups.m_freqFollowup.property}, {83, &ups.m_shortedRestart.property}, {84, &ups.m_overloadBypass.property},
        {85, &ups.m_forcedBypass.property}, {203, &ups.m_manualBypassMode.property},
        {204, &ups.m_wiringFaultDetect.property}, {207, &ups.m_generatorMode.property},
        {324, &ups.m_batteryPackType.property}, {382, &ups.m_upsEventCodes.property},
        {184, &ups.m_configChangeStamps.property}, {91, &ups.m_outletSwitchable.property},
        {92, &ups.m_outletTurnOffDelay.property}, {329, &ups.m_outletListA.property},
        {93, &ups.m_outletTurnOnDelay.property}, {330, &ups.m_outletListB.property},
        {94, &ups.m_outletThreshold.property}, {172, &ups.m_outletCriticalLoaded.property},
    };
    // Enter deduces the row count from the array type, so records must stay a built-in array. It
    // uses emplace, which keeps the first record when an id comes twice and silently drops the
    // later one.
    Enter(records);
}

// The template body stands in this source file, so the proxies' sources see only its declaration.
// These instantiations emit the code their constructors link against; a further dialect class
// needs its own line here.
template void V2eDialectRecords::EnterShared<V2eUps>(V2eUps& ups);
template void V2eDialectRecords::EnterShared<V2eODMUps>(V2eODMUps& ups);

// The method is const, yet the record can be written through the result: the map is const here,
// not what its pointers lead to.
VALUE_PROPERTY* V2eDialectRecords::Find(int id) const
{
    // find adds nothing for an unknown id. In V2eUps, id 86 leads to a record although it is not
    // registered, while 371 has no row and gives null; SetUp uses at instead, which throws for
    // such an id.
    const auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : found->second;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
