#pragma once
// The proxy of a UPS that speaks the v2e protocol over a serial or
// USB-to-serial link. Above all a property cache: every value the agent can
// read has one entry (an attribute record and the cached value), named after
// the statement that reads it; m_properties leads from the registered
// property ids to their records.
//
// Everything but the constructor and the static Probe runs on the proxy
// thread (start-up reading, polls, the changed-settings re-read and the
// statements, one after the other), so the cache needs no lock. Every
// exchange with the UPS goes through InvokeDeviceRequest.
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ups/complete/extrainfo.h"
#include "ups/complete/proxybase.h"
#include "ups/complete/serialups/serialfamily.h"
#include "ups/complete/serialups/v2edialect_records.h"
#include "ups/complete/valueproperty.h"
#include "ups/protocol/v2e.h"
#include "ups/protocol/v2e_range.h"
#include "ups/protocol/v2e_status.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

// Bits of the quirk word (derived once at start-up from the model and
// firmware lists, see v2e_quirks.h).
enum : std::uint32_t {
    QUIRK_OVERLOAD_FROM_LOAD = 0x1,
    QUIRK_RUNTIME_ZERO_CONFIRM = 0x2,
    QUIRK_SETUP_PAUSE = 0x4,
    QUIRK_NO_CABINET_MODELS_QUERY = 0x8,
    QUIRK_CLEAR_BATTERY_RATING_ITEM = 0x10,
    QUIRK_EMPTY_TEST_REPLY_OK = 0x20,
    QUIRK_FULL_CONDITION_REQUIRED = 0x40,
    QUIRK_OUTLET_ON_DELAY_MIN = 0x80,
    QUIRK_OUTLET_ON_DELAY_MIN_B = 0x100,
    QUIRK_FREQ_FOLLOWUP_FIXED = 0x200,
    QUIRK_FREQ_TOLERANCE_FIXED = 0x400,
    QUIRK_NO_STATUS_ITEM_12 = 0x800,
    QUIRK_NO_FLAG_186 = 0x1000,
    QUIRK_RUNTIME_AVAILABILITY_FOLLOWS = 0x2000,
    QUIRK_RETRY_ONCE = 0x4000,
    QUIRK_VERIFY_BATTERY_THRESHOLD = 0x8000,
    QUIRK_BATTERY_DATE_2_FIXED = 0x10000,
};

// The v2e error code of an exchange that failed before any reply reached
// the reply decoder (the command was not written whole or the read failed).
constexpr unsigned int V2E_ERR_NO_REPLY = SERIAL_ERR_NO_REPLY;

// Protocol version thresholds of the value of entry 37 (major << 24 |
// minor << 16).
constexpr std::uint32_t V2E_PROTOCOL_DEFAULT = 0x01000000;  // not asked or no answer
constexpr std::uint32_t V2E_PROTOCOL_2_0 = 0x02000000;  // a word at least this is 2.0 or later
constexpr std::uint32_t V2E_PROTOCOL_2_4 = 0x02040000;
constexpr std::uint32_t V2E_PROTOCOL_2_6 = 0x02060000;
constexpr std::uint32_t V2E_PROTOCOL_2_7 = 0x02070000;

class V2eUps : public ProxyBase {
public:
    // Builds the cache with its initial attributes and the error map; talks
    // to no device. The device is kept, not owned.
    V2eUps(device::Device* device, const ExtraInfo& info);
    ~V2eUps() override;

    // True when the device answers the identity query; the probe result is
    // then filled (model, firmware, serial, send-word interval). Its own
    // link, released before it returns.
    static bool Probe(device::Device* device, ExtraInfo& info);

    void OnNotifyDeviceRemoved(device::Device* device) override;

protected:
    bool OnPolling() override;
    bool OnInit() override;
    void OnHandleConverse(kelo::driver::Statement* statement) override;

public:
    // ---- the exchange ----
    // One exchange through m_request, repeated once at once when the
    // decoder refused the reply and the quirk word has QUIRK_RETRY_ONCE.
    // 0 on success, the requester's code when it could not be built (nothing
    // sent), V2E_ERR_NO_REPLY when no reply reached the decoder, else the
    // decoder's code.
    unsigned int InvokeDeviceRequest(const protocol::v2e::Requester& requester, protocol::v2e::Responser& responser);
    // The statement status of a v2e error code (DRV_ERR_DEVICE_FAILURE for a
    // code without a row).
    unsigned int ConvertToDriverErrCode(unsigned int code) const;

    // ---- start-up reading (v2e_fetchallstaticproperties.cpp) ----
    bool PrepareReady();
    // True when text is "0.0." followed by the decimal form of a number
    // from lo to hi (no leading zeros); v2e_quirks.cpp.
    static bool compareListVersion(std::string text, int lo, int hi);

    // ---- status handling and change tracking (v2e_fetchstatus.cpp) ----
    void ParsingStatus(const protocol::v2e::StatusResponser& status);
    void FetchConfigChangeProperties(const protocol::v2e::StatusResponser& status);
    // Fills m_configChangedValueID.
    void ConfigChangedValueID();

    // ---- battery modules (v2e_batterymodules.cpp) ----
    void fetchInternalBatteryModuleStatus();
    void fetchExternalBatteryModuleStatus();
    void setInternalBatteryModuleStatusAvailable(bool available);
    void setExternalBatteryModuleStatusAvailable(bool available);

    // The property id a changed-item key leads to, 0 for a key without row.
    unsigned int GetPropValueID(unsigned int key) const;

    // ---- the cache (proxy thread only once the proxy runs) ----
    // The members stand in the declared order of the family's cache; the
    // number after each entry is its property id.
    std::uint32_t m_quirks = 0;
    device::Device* m_device;
    std::unique_ptr<rs232::Comm> m_comm;
    std::unique_ptr<protocol::v2e::Request> m_request;
    unsigned int m_energyPollCount = 0;  // status records since the last energy read
    std::map<int, VALUE_PROPERTY*> m_properties;  // the 145 registered ids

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
    // The change counter and the status tags J and E.
    UIntValue m_configChangeCount;  // 183
    UIntValue m_statusTagJ;  // 376
    UIntValue m_statusTagE;  // 377
    // Outlet state bits of the status record, one flag per outlet (not registered).
    FlagListValue m_outletScheduleTurnOff;  // 86
    FlagListValue m_outletScheduleTurnOn;  // 87
    FlagListValue m_outletAutomaticTurnOff;  // 88
    FlagListValue m_outletAutomaticTurnOn;  // 89
    FlagListValue m_outletState;  // 90
    // Protocol version (major << 24 | minor << 16) and ratings.
    UIntValue m_protocolVersion;  // 37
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
    // Battery pack quantities: mode and count.
    IntValue m_batteryPackQuantity1;  // 336
    IntValue m_batteryPackQuantity2;  // 337
    // Battery modules (not registered).
    IntListValue m_batteryPackQuantity3;  // 338
    UIntValue m_intModuleInfo1;  // 356
    UIntValue m_intModuleInfo2;  // 357
    StringListValue m_intModuleInfo3;  // 358
    StringListValue m_intModuleInfo4;  // 359
    FlagListValue m_intModuleEqualizing1;  // 360
    FlagListValue m_intModuleEqualizing2;  // 361
    FlagListValue m_intModuleEqualizing3;  // 362
    FlagListValue m_intModuleEqualizing4;  // 363
    FlagListValue m_intModuleEqualizing5;  // 364
    BoolValue m_intModulePack1;  // 365
    BoolValue m_intModulePack2;  // 366
    BoolValue m_intModulePack3;  // 367
    BoolValue m_intModulePack4;  // 368
    BoolValue m_intModulePack5;  // 369
    BoolValue m_intModulePack6;  // 370
    BoolValue m_moduleStatusValid;  // 355
    UIntValue m_extModuleCount;  // 339
    IntValue m_batteryModuleUpdateTime;  // 373
    UIntListValue m_extModuleInfo1;  // 340
    UIntListValue m_extModuleInfo2;  // 341
    StringListListValue m_extModuleInfo3;  // 342
    StringListListValue m_extModuleInfo4;  // 343
    FlagListListValue m_extModuleEqualizing1;  // 344
    FlagListListValue m_extModuleEqualizing2;  // 345
    FlagListListValue m_extModuleEqualizing3;  // 346
    FlagListListValue m_extModuleEqualizing4;  // 347
    FlagListListValue m_extModuleEqualizing5;  // 348
    FlagListValue m_extModulePack1;  // 349
    FlagListValue m_extModulePack2;  // 350
    FlagListValue m_extModulePack3;  // 351
    FlagListValue m_extModulePack4;  // 352
    FlagListValue m_extModulePack5;  // 353
    FlagListValue m_extModulePack6;  // 354
    // External battery cabinets: (model text, amount) in reply order.
    CabinetListValue m_extCabinetAmount;  // 167
    // Identity texts.
    StringValue m_modelName;  // 52
    StringValue m_firmwareVersion;  // 53
    StringValue m_serialNumber;  // 54
    StringValue m_manufacturer;  // 55
    StringValue m_usbFirmwareVersion;  // 228
    StringValue m_lcdFirmwareVersion;  // 227
    // Allowed setting values and list-valued items.
    IntListValue m_outputVoltageRangeValues;  // 56
    IntListValue m_highTransferRangeValues;  // 57
    IntListValue m_lowTransferRangeValues;  // 58
    IntListValue m_batteryThresholdRangeValues;  // 59
    IntListValue m_runtimeThresholdRangeValues;  // 379
    IntListValue m_settingRange60;  // 60
    IntListValue m_bypassVoltageWindow1Range;  // 199
    IntListValue m_bypassVoltageWindow2Range;  // 200
    IntListValue m_ecoModeRange;  // 202
    IntListValue m_dryRelayFunctionRange;  // 206
    IntListValue m_screenSaverRange;  // 209
    IntListValue m_qualifyBypassRange;  // 211
    IntListValue m_batteryToLineDelayRange;  // 213
    IntListValue m_outletInformation;  // 214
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
    // Feature flags.
    BoolValue m_featureFlag226;  // 226
    BoolValue m_turnOnDelaySupported;  // 187
    // Extended-status support, then support of "DI", "DF", "DY", "DG" and "DN" (not registered).
    BoolValue m_extStatusSupported;
    BoolValue m_extStatusInput;
    BoolValue m_extStatusInputFrequency;
    BoolValue m_extStatusBypassVoltage;
    BoolValue m_extStatusBypassFrequency;
    BoolValue m_extStatusBypassCurrent;
    // UPS class code (available from construction).
    UIntValue m_upsType;  // 174
    // Fault codes and fault text.
    UIntListValue m_faultCodes;  // 64
    StringValue m_faultText;  // 334
    // Test period settings.
    UIntValue m_testPeriod;  // 65
    UIntValue m_testPeriod2;  // 332
    // What statement 378 answers; written by the start-up reading, read by statement 97.
    unsigned int m_testPeriod3 = 0;
    // Settings.
    UIntValue m_outputVoltageSetting;  // 66
    UIntValue m_outputFrequencySetting;  // 67
    UIntValue m_highTransferVoltage;  // 68
    UIntValue m_lowTransferVoltage;  // 69
    UIntValue m_batteryThreshold;  // 70
    UIntValue m_restartCapacity;  // 71
    UIntValue m_restartDelay;  // 72
    UIntValue m_runtimeThreshold;  // 381
    UIntValue m_frequencyTolerance;  // 73
    UIntValue m_overloadThreshold;  // 74
    UIntValue m_voltageSensitivity;  // 175
    StringValue m_batteryReplacedDate;  // 181
    StringValue m_batteryReplacedDateValue;  // 323
    UIntValue m_turnOnDelay;  // 178
    UIntValue m_bypassVoltageWindow1;  // 197
    UIntValue m_bypassVoltageWindow2;  // 198
    UIntValue m_ecoMode;  // 201
    UIntValue m_multiDryRelay;  // 335
    StringListValue m_dryRelayFunction;  // 205
    UIntValue m_screenSaver;  // 208
    UIntValue m_qualifyBypass;  // 210
    UIntValue m_batteryToLineDelay;  // 212
    UIntValue m_bypassFrequencyTolerance;  // 320
    // Flag settings (75 is not registered).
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
    // Cumulative energy text (available from construction).
    StringValue m_energyConsumption;  // 331
    // UPS event codes.
    StringListValue m_upsEventCodes;  // 382
    // Changed-item key (item x 1000 + sub-item) to property id.
    std::map<unsigned int, unsigned int> m_configChangedValueID;
    // Property id to the change counter of its last change (available from construction).
    StampMapValue m_configChangeStamps;  // 184
    // Per-outlet settings and properties, one element per outlet (not registered).
    OutletBoolListValue m_outletSwitchable;  // 91
    OutletUIntListValue m_outletTurnOffDelay;  // 92
    OutletUIntListValue m_outletListA;  // 329
    OutletUIntListValue m_outletTurnOnDelay;  // 93
    OutletUIntListValue m_outletListB;  // 330
    OutletUIntListValue m_outletThreshold;  // 94
    OutletUIntListValue m_outletRuntimeThreshold;  // 374
    OutletBoolListValue m_outletCriticalLoaded;  // 172
    // Decoded range replies of items 5, 6, 7, 8 and 46, kept from the
    // start-up reading; the setting statements check values against them.
    protocol::v2e::RangeResponser m_outputVoltageRange;
    protocol::v2e::RangeResponser m_highTransferRange;
    protocol::v2e::RangeResponser m_lowTransferRange;
    protocol::v2e::RangeResponser m_batteryThresholdRange;
    protocol::v2e::RangeResponser m_runtimeThresholdRange;
    std::int32_t m_runtimeZeroCount = 0;  // consecutive zero runtimes
    ExtraInfo m_extraInfo;       // the probe result
    std::map<unsigned int, unsigned int> m_upsErrorMap;  // v2e error code to statement status

    // The record of any cache entry by property id, registered or not
    // (per-outlet lists and module entries included); null for an id
    // without entry.
    VALUE_PROPERTY* Record(int id) { return m_records.Find(id); }
    // The protocol version counts as 2.0 or later.
    bool AtLeast20() const { return m_protocolVersion.value > 0x01FFFFFFu; }

private:
    V2eDialectRecords m_records;  // every entry's record by id
};

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
