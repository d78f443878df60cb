#pragma once
// The property cache both v2e dialects (v2e and v2eODM) hold: every entry
// the two proxies have alike, with its attribute record and its value, named
// after the statement that reads it, and the records of those entries by
// property id. V2eUps and V2eODMUps derive from it and add their own
// entries; each family's constructor enters its own records, then sets the
// initial attributes and registers its ids from its own tables (the
// initial attributes and the registered ids differ between the dialects).
//
// The number after each entry is its property id. Proxy thread only once
// the proxy runs; the records point into the cache itself, so it is never
// copied.
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ups/complete/serialups/serialfamily.h"
#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

struct V2eDialectCache {
    V2eDialectCache(const V2eDialectCache&) = delete;
    V2eDialectCache& operator=(const V2eDialectCache&) = delete;

    // The record of any cache entry by property id, registered or not
    // (per-outlet lists and a family's own entries included); null for an
    // id without entry.
    VALUE_PROPERTY* Record(int id);

    std::map<int, VALUE_PROPERTY*> m_properties;  // the family's registered ids

    // Measurements of the status record; the phase lists hold phase 1 first.
    UIntListValue m_inputVoltage;  // 0
    UIntValue m_outputVoltage;  // 1
    UIntListValue m_bypassVoltage;  // 232
    UIntValue m_outputLoad;  // 2
    UIntValue m_batteryCapacity;  // 3
    UIntValue m_batteryVoltage;  // 4
    UIntValue m_temperature;  // 5
    UIntListValue m_inputFrequency;  // 6
    UIntValue m_outputFrequency;  // 7
    UIntListValue m_bypassFrequency;  // 233
    UIntValue m_runtime;  // 8
    UIntValue m_auxTime;  // 9
    UIntValue m_outputCurrent;  // 10
    UIntListValue m_bypassCurrent;  // 234
    // Condition flags and the AVR level (0..3) of the status record.
    BoolValue m_powerFailure;  // 11
    BoolValue m_batteryLow;  // 12
    BoolValue m_capacityWarning;  // 13
    BoolValue m_alarmBeeping;  // 14
    BoolValue m_testInProgress;  // 15
    BoolValue m_shutdownPending;  // 16
    BoolValue m_restorePending;  // 17
    BoolValue m_upsFault;  // 18
    UIntValue m_avrLevel;  // 19
    BoolValue m_statusFlag24;  // 20
    BoolValue m_statusFlag23;  // 21
    BoolValue m_statusFlag22;  // 22
    BoolValue m_statusFlag21;  // 23
    BoolValue m_statusFlag20;  // 24
    BoolValue m_restoreThresholdPending;  // 25
    BoolValue m_charging;  // 26
    BoolValue m_discharging;  // 27
    BoolValue m_fullyCharged;  // 173
    BoolValue m_statusFlag31;  // 28
    BoolValue m_batteryMissing;  // 29
    BoolValue m_statusFlag46;  // 30
    BoolValue m_statusFlag45;  // 31
    BoolValue m_statusFlag44;  // 32
    BoolValue m_statusFlag43;  // 33
    BoolValue m_overload;  // 34
    BoolValue m_statusFlag41;  // 35
    BoolValue m_statusFlag40;  // 36
    BoolValue m_outputOff;  // 158
    BoolValue m_runtimeLimitExpired;  // 192
    BoolValue m_alarmMuted;  // 193
    BoolValue m_statusFlag53;  // 194
    BoolValue m_statusFlag52;  // 195
    BoolValue m_statusFlag51;  // 196
    // The change counter.
    UIntValue m_configChangeCount;  // 183
    // Outlet state bits of the status record, one flag per outlet (not registered).
    FlagListValue m_outletScheduleTurnOff;  // 86
    FlagListValue m_outletScheduleTurnOn;  // 87
    FlagListValue m_outletAutomaticTurnOff;  // 88
    FlagListValue m_outletAutomaticTurnOn;  // 89
    FlagListValue m_outletState;  // 90
    // Ratings.
    UIntValue m_ratedVa;  // 38
    UIntValue m_ratedWatts;  // 39
    UIntValue m_ratedVoltage;  // 40
    UIntValue m_ratedCurrent;  // 41
    UIntValue m_freqBound1;  // 42
    UIntValue m_freqBound2;  // 43
    UIntValue m_freqBound3;  // 44
    UIntValue m_freqBound4;  // 45
    UIntValue m_ratedBatteryVoltage;  // 46
    UIntValue m_batteryCount;  // 47
    UIntValue m_batteryRating3;  // 48
    UIntValue m_batteryRating5;  // 50
    UIntValue m_batteryRating6;  // 51
    UIntValue m_extCabinetCount;  // 49
    UIntValue m_batteryRating7;  // 168
    UIntValue m_batteryRating8;  // 169
    UIntValue m_batteryRating9;  // 170
    // Identity texts.
    StringValue m_modelName;  // 52
    StringValue m_firmwareVersion;  // 53
    StringValue m_serialNumber;  // 54
    StringValue m_manufacturer;  // 55
    StringValue m_usbFirmwareVersion;  // 228
    StringValue m_lcdFirmwareVersion;  // 227
    // Allowed setting values.
    IntListValue m_outputVoltageRangeValues;  // 56
    IntListValue m_highTransferRangeValues;  // 57
    IntListValue m_lowTransferRangeValues;  // 58
    IntListValue m_batteryThresholdRangeValues;  // 59
    IntListValue m_settingRange60;  // 60
    IntListValue m_bypassVoltageWindow1Range;  // 199
    IntListValue m_bypassVoltageWindow2Range;  // 200
    IntListValue m_ecoModeRange;  // 202
    IntListValue m_screenSaverRange;  // 209
    IntListValue m_qualifyBypassRange;  // 211
    IntListValue m_batteryToLineDelayRange;  // 213
    IntListValue m_bypassFrequencyToleranceRange;  // 322
    IntListValue m_cabinetCountRange;  // 327
    // Feature flags.
    BoolValue m_boostSupported;  // 61
    BoolValue m_buckSupported;  // 62
    BoolValue m_featureFlag63;  // 63
    BoolValue m_buzzerTestSupported;  // 185
    BoolValue m_featureFlag186;  // 186
    BoolValue m_dateTimeSupported;  // 224
    // Support flag that statement 324 requires (not registered).
    BoolValue m_batteryPackTypeSupported;
    BoolValue m_featureFlag226;  // 226
    BoolValue m_turnOnDelaySupported;  // 187
    // UPS class code (available from construction).
    UIntValue m_upsType;  // 174
    // Fault codes and the test period setting.
    UIntListValue m_faultCodes;  // 64
    UIntValue m_testPeriod;  // 65
    // Settings.
    UIntValue m_outputVoltageSetting;  // 66
    UIntValue m_outputFrequencySetting;  // 67
    UIntValue m_highTransferVoltage;  // 68
    UIntValue m_lowTransferVoltage;  // 69
    UIntValue m_batteryThreshold;  // 70
    UIntValue m_frequencyTolerance;  // 73
    UIntValue m_voltageSensitivity;  // 175
    StringValue m_batteryReplacedDate;  // 181
    StringValue m_batteryReplacedDateValue;  // 323 (not registered)
    UIntValue m_turnOnDelay;  // 178
    UIntValue m_bypassVoltageWindow1;  // 197
    UIntValue m_bypassVoltageWindow2;  // 198
    UIntValue m_ecoMode;  // 201
    UIntValue m_screenSaver;  // 208
    UIntValue m_qualifyBypass;  // 210
    UIntValue m_batteryToLineDelay;  // 212
    UIntValue m_bypassFrequencyTolerance;  // 320
    // Flag settings (75 is registered by neither dialect, 77 by v2e only).
    BoolValue m_softDown;  // 75
    BoolValue m_alarmControl;  // 76
    BoolValue m_reboot;  // 77
    BoolValue m_coldStart;  // 78
    BoolValue m_autoRestart;  // 79
    BoolValue m_avoidExhaust;  // 80
    BoolValue m_energySave;  // 81
    BoolValue m_freqFollowup;  // 82
    BoolValue m_shortedRestart;  // 83
    BoolValue m_overloadBypass;  // 84
    BoolValue m_forcedBypass;  // 85
    BoolValue m_manualBypassMode;  // 203
    BoolValue m_wiringFaultDetect;  // 204
    BoolValue m_generatorMode;  // 207
    BoolValue m_batteryPackType;  // 324
    StringListValue m_upsEventCodes;  // 382
    // Property id to the change counter of its last change (available from
    // construction).
    StampMapValue m_configChangeStamps;  // 184
    // Per-outlet settings and properties, one element per outlet (not registered).
    OutletBoolListValue m_outletSwitchable;  // 91
    OutletUIntListValue m_outletTurnOffDelay;  // 92
    OutletUIntListValue m_outletListA;  // 329
    OutletUIntListValue m_outletTurnOnDelay;  // 93
    OutletUIntListValue m_outletListB;  // 330
    OutletUIntListValue m_outletThreshold;  // 94
    OutletBoolListValue m_outletCriticalLoaded;  // 172

protected:
    // Enters the records of the entries above.
    V2eDialectCache();
    ~V2eDialectCache() = default;

    // Enters the records of a family's own entries.
    template <std::size_t N>
    void AddRecords(const std::pair<int, VALUE_PROPERTY*> (&own)[N])
    {
        for (const auto& record : own) {
            m_records.emplace(record.first, record.second);
        }
    }

    // Sets the initial attributes of the listed ids (every other record
    // stays all clear) and registers the given ids. Every id named must have
    // a record.
    template <std::size_t P, std::size_t I>
    void SetUpRecords(const AttributePattern (&patterns)[P], const int (&registered)[I])
    {
        ApplyAttributePatterns(patterns, m_records);
        for (int id : registered) {
            m_properties.emplace(id, m_records.at(id));
        }
    }

private:
    std::map<int, VALUE_PROPERTY*> m_records;  // every entry's record by id
};

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
