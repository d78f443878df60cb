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
#include "ups/complete/serialups/v2edialect_cache.h"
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

class V2eUps : public ProxyBase, public V2eDialectCache {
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
    // The entries both dialects have stand in V2eDialectCache; here only
    // v2e's own. The number after each entry is its property id.
    std::uint32_t m_quirks = 0;
    device::Device* m_device;
    std::unique_ptr<rs232::Comm> m_comm;
    std::unique_ptr<protocol::v2e::Request> m_request;
    unsigned int m_energyPollCount = 0;  // status records since the last energy read

    // The status tags J and E.
    UIntValue m_statusTagJ;  // 376
    UIntValue m_statusTagE;  // 377
    // Protocol version (major << 24 | minor << 16).
    UIntValue m_protocolVersion;  // 37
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
    // Allowed setting values and list-valued items.
    IntListValue m_runtimeThresholdRangeValues;  // 379
    IntListValue m_dryRelayFunctionRange;  // 206
    IntListValue m_outletInformation;  // 214
    // Extended-status support, then support of "DI", "DF", "DY", "DG" and "DN" (not registered).
    BoolValue m_extStatusSupported;
    BoolValue m_extStatusInput;
    BoolValue m_extStatusInputFrequency;
    BoolValue m_extStatusBypassVoltage;
    BoolValue m_extStatusBypassFrequency;
    BoolValue m_extStatusBypassCurrent;
    // Fault text.
    StringValue m_faultText;  // 334
    // Test period setting.
    UIntValue m_testPeriod2;  // 332
    // What statement 378 answers; written by the start-up reading, read by statement 97.
    unsigned int m_testPeriod3 = 0;
    // Settings.
    UIntValue m_restartCapacity;  // 71
    UIntValue m_restartDelay;  // 72
    UIntValue m_runtimeThreshold;  // 381
    UIntValue m_overloadThreshold;  // 74
    UIntValue m_multiDryRelay;  // 335
    StringListValue m_dryRelayFunction;  // 205
    // Cumulative energy text (available from construction).
    StringValue m_energyConsumption;  // 331
    // Changed-item key (item x 1000 + sub-item) to property id.
    std::map<unsigned int, unsigned int> m_configChangedValueID;
    // Per-outlet setting, one element per outlet (not registered).
    OutletUIntListValue m_outletRuntimeThreshold;  // 374
    // Decoded range replies of items 5, 6, 7, 8 and 46, kept from the
    // start-up reading; the setting statements check values against them.
    protocol::v2e::RangeResponser m_outputVoltageRange;
    protocol::v2e::RangeResponser m_highTransferRange;
    protocol::v2e::RangeResponser m_lowTransferRange;
    protocol::v2e::RangeResponser m_batteryThresholdRange;
    protocol::v2e::RangeResponser m_runtimeThresholdRange;
    unsigned int m_runtimeZeroCount = 0;  // consecutive zero runtimes
    ExtraInfo m_extraInfo;       // the probe result
    std::map<unsigned int, unsigned int> m_upsErrorMap;  // v2e error code to statement status

    // The protocol version counts as 2.0 or later.
    bool AtLeast20() const { return m_protocolVersion.value > 0x01FFFFFFu; }
};

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
