#pragma once
// The proxy of a UPS that speaks the v2eODM dialect over a serial or
// USB-to-serial link: a variant of the v2e proxy whose probe runs a
// challenge-response check of the device. Above all a property cache: every
// value the agent can read has one entry (an attribute record and the
// cached value), named after the statement that reads it; m_properties
// leads from the 126 registered property ids to their records.
//
// Everything but the constructor and the static Probe runs on the proxy
// thread (start-up reading, polls, the changed-settings re-read and the
// statements, one after the other), so the cache needs no lock. Every
// exchange with the UPS but the start-up's wake-up goes through
// InvokeDeviceRequest.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ups/complete/extrainfo.h"
#include "ups/complete/proxybase.h"
#include "ups/complete/serialups/serialfamily.h"
#include "ups/complete/serialups/v2edialect_records.h"
#include "ups/complete/valueproperty.h"
#include "ups/protocol/v2eODM.h"
#include "ups/protocol/v2eODM_status.h"
#include "ups/protocol/v2eODM_structured.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

class V2eODMUps : public ProxyBase {
public:
    // Bits of the quirk word (set once at start-up from the model and
    // firmware lists, v2eODM_quirks.h). The v2e family names some bits alike
    // and means other things by them.
    enum : std::uint32_t {
        QUIRK_OVERLOAD_FROM_LOAD = 0x1,
        QUIRK_RUNTIME_ZERO_FILTER = 0x2,
        QUIRK_SETUP_PAUSE = 0x4,
        QUIRK_TD_FIRMWARE_MARK = 0x8,  // read by no operation
        QUIRK_CLEAR_BATTERY_RATING_ITEM = 0x10,
        QUIRK_EMPTY_TEST_REPLY_OK = 0x20,  // read by no operation
        QUIRK_FULL_CONDITION_REQUIRED = 0x40,
        QUIRK_OUTLET_ON_DELAY_MIN = 0x80,
        QUIRK_OUTLET_ON_DELAY_MIN_B = 0x100,
        QUIRK_CLEAR_FOLLOWUP_FLAG2 = 0x200,
        QUIRK_CLEAR_TOLERANCE_FLAG2 = 0x400,
        QUIRK_NO_STATUS_ITEM_12 = 0x800,
        QUIRK_NO_FEATURE_FLAG_186 = 0x1000,
        QUIRK_VN_MODEL_MARK = 0x2000,  // read by no operation
        QUIRK_RETRY_ONCE = 0x4000,
        QUIRK_VERIFY_BATTERY_THRESHOLD = 0x8000,
    };

    // Builds the cache with its initial attributes and the error map; talks
    // to no device. The device is kept, not owned.
    V2eODMUps(device::Device* device, const ExtraInfo& info);
    ~V2eODMUps() override;

    // True when the device passes the handshake and answers the identity
    // query; the probe result then gets model, firmware, serial and the
    // send-word interval. Its own link, released before it returns; a failed
    // probe leaves the probe result as it was.
    static bool Probe(device::Device* device, ExtraInfo& info);
    // The handshake checksum: CRC-16, MSB first, no reflection, no final XOR.
    static std::uint16_t crc16(const char* data, unsigned int length, std::uint16_t polynomial, std::uint16_t initial);
    // The answer a UPS gives to a challenge, by the build's handshake values:
    // four parts in upper-case hexadecimal without leading zeros.
    static std::string ExpectedAnswer(const std::string& challenge);

    void OnNotifyDeviceRemoved(device::Device* device) override;

protected:
    bool OnPolling() override;
    bool OnInit() override;
    void OnHandleConverse(kelo::driver::Statement* statement) override;

public:
    // ---- the exchange ----
    // One exchange through m_request, repeated once at once when the decoder
    // refused the reply and the quirk word has QUIRK_RETRY_ONCE. 0 on
    // success, the requester's code when it could not be built (nothing
    // sent), SERIAL_ERR_NO_REPLY when no reply reached the decoder, else the
    // decoder's code.
    unsigned int InvokeDeviceRequest(const protocol::v2eODM::Requester& requester,
                                     protocol::v2eODM::Responser& responser);
    // The statement status of such a code (DRV_ERR_DEVICE_FAILURE for a code
    // without a row).
    unsigned int ConvertToDriverErrCode(unsigned int code) const;

    // ---- start-up reading (v2eODM_fetchallstaticproperties.cpp) ----
    bool PrepareReady();
    // True when text is "0.0." followed by the decimal form of a number from
    // low to high (no leading zeros); v2eODM_quirks.cpp.
    static bool compareListVersion(std::string text, int low, int high);

    // ---- status handling and change tracking (v2eODM_fetchstatus.cpp) ----
    void ParsingStatus(const protocol::v2eODM::StatusResponser& status);
    void FetchConfigChangeProperties(const protocol::v2eODM::StatusResponser& status);
    // Fills m_configValueIds.
    void ConfigChangedValueID();
    // The statement id of a change code, 0 for a code without a row.
    unsigned int GetPropValueID(unsigned int code) const;

    // The record of any cache entry by id, registered or not (per-outlet
    // lists included); null for an id without entry.
    VALUE_PROPERTY* Record(int id) { return m_records.Find(id); }

    // ---- the cache (proxy thread only once the proxy runs) ----
    std::uint32_t m_quirks = 0;
    device::Device* m_device;
    std::unique_ptr<rs232::Comm> m_comm;
    std::unique_ptr<protocol::v2eODM::Request> m_request;
    std::map<int, VALUE_PROPERTY*> m_properties;  // the 126 registered ids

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
    // Extended-status support, then support of "BI", "BF", "BY", "BG" and "BN"
    // (not registered).
    BoolValue m_extendedStatusSupported;
    BoolValue m_threePhaseInputVolt;
    BoolValue m_threePhaseInputFrequency;
    BoolValue m_threePhaseBypassVolt;
    BoolValue m_threePhaseBypassFrequency;
    BoolValue m_threePhaseBypassCurrent;
    // UPS class code (available from construction).
    UIntValue m_upsType;  // 174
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
    // Flag settings (75 and 77 are not registered).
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
    // Change code (query item x 1000 + sub-item) to statement id.
    std::map<unsigned int, unsigned int> m_configValueIds;
    // Statement id to the change counter of its last change (available from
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
    // The range replies of queries 28, 51, 60 and 15, kept from the start-up
    // reading for the settings that send their texts.
    protocol::v2eODM::RangeResponser m_outputVoltRange;
    protocol::v2eODM::RangeResponser m_highTransferRange;
    protocol::v2eODM::RangeResponser m_lowTransferRange;
    protocol::v2eODM::RangeResponser m_batteryThresholdRange;
    unsigned int m_zeroRuntimeCount = 0;  // consecutive zero runtimes (runtime filter)
    ExtraInfo m_extraInfo;                // the probe result
    std::map<unsigned int, unsigned int> m_errorMap;  // UPS error code to statement status

private:
    V2eDialectRecords m_records;  // every entry's record by id
};

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
