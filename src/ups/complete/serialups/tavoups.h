#pragma once
// The proxy of the Tavo UPS: a three-phase, modular UPS that speaks Modbus
// (RTU or ASCII) at 9600 baud. Like every serial family's proxy it is above
// all a property cache: every value the agent can read has one entry (an
// attribute record and the cached value), named after the statement that
// reads it; m_properties leads from the registered property ids to their
// records.
//
// Everything but the constructor and the static Probe runs on the proxy
// thread (start-up reading, polls every 5000 ms, the configuration re-read
// every 300000 ms and the statements, one after the other), so the cache
// needs no lock. Every exchange with the UPS goes through
// InvokeDeviceRequest: one RegisterData through the register engine, tried
// twice.
//
// The library's probing sequence and proxy factory do not build this
// family; its caller builds it from a device its Probe recognised.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ups/complete/extrainfo.h"
#include "ups/complete/proxybase.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/valueproperty.h"
#include "ups/protocol/modbusimp.h"

namespace veltranova {
namespace device {
class Device;
}
namespace rs232 {
class Comm;
}
namespace ups {
namespace complete {
namespace serialups {

// The register keys of the status poll (183): R3 1-56, the status words
// I4 81-99, 101, 106-108, 110-112, the ten power modules' first ten input
// registers from I4 121 on (twelve per module) and u301.
constexpr std::size_t TAVO_STATUS_KEY_COUNT = 183;
extern const std::array<std::uint32_t, TAVO_STATUS_KEY_COUNT> g_StatusId;

// Register keys in the UPS's notation: R3 n, I4 n, un and hn.
constexpr std::uint32_t R3(std::uint32_t address) { return protocol::modbus::RegisterKey(protocol::modbus::KIND_HOLDING, address); }
constexpr std::uint32_t I4(std::uint32_t address) { return protocol::modbus::RegisterKey(protocol::modbus::KIND_INPUT, address); }
constexpr std::uint32_t U(std::uint32_t address) { return protocol::modbus::RegisterKey(protocol::modbus::KIND_SETTING, address); }
constexpr std::uint32_t H(std::uint32_t address) { return protocol::modbus::RegisterKey(protocol::modbus::KIND_COMMAND, address); }

constexpr std::size_t TAVO_MODULES = 10;
constexpr std::size_t TAVO_MODULE_COLUMNS = 10;

class TavoUps : public ProxyBase {
public:
    // Builds the cache and the registry; talks to no device. The device is
    // kept, not owned.
    TavoUps(device::Device* device, const ExtraInfo& info);
    ~TavoUps() override;

    // True when the device answers a read of three register triples in RTU
    // or else in ASCII; the probe result then gets EXTRA_MODBUS_MODE with
    // the mode (1 RTU, 2 ASCII). Its own link, released before it returns.
    static bool Probe(device::Device* device, ExtraInfo& info);

    void OnNotifyDeviceRemoved(device::Device* device) override;

    // The model texts of the three power classes (up to 60000, 60001 to
    // 120000, above); the maker's names, kept as placeholders here. Never
    // destroyed.
    static const std::string& s_modelClass1;
    static const std::string& s_modelClass2;
    static const std::string& s_modelClass3;

protected:
    bool OnPolling() override;
    bool OnInit() override;
    void OnHandleConverse(kelo::driver::Statement* statement) override;

public:
    // ---- the exchange ----
    // data through the engine, twice at most: 0 when a try succeeded, else
    // the first non-zero error entry in key order, or the engine's last
    // error when there is none.
    int InvokeDeviceRequest(protocol::modbus::RegisterData& data);
    // A read of the keys: each value 0, each error entry 0.
    static protocol::modbus::RegisterData ReadOf(const std::vector<std::uint32_t>& keys);

    // ---- start-up reading (tavo_fetchallstaticproperties.cpp) ----
    bool PrepareReady();
    bool FetchStatusProperty();
    bool FetchConfigProperty();
    bool FetchInformationProperty();
    void ConfigPropertyChange();

    // ---- status decoding (tavo_fetchstatus.cpp) ----
    void UpdateStatus(const protocol::modbus::RegisterData& data);
    // Marks every status entry available when all its registers are in data.
    void SetStatusAvailability(const protocol::modbus::RegisterData& data);

    // ---- the cache (proxy thread only once the proxy runs) ----
    device::Device* m_device;
    std::unique_ptr<rs232::Comm> m_comm;
    std::unique_ptr<protocol::modbus::ModbusImp> m_engine;
    std::map<int, VALUE_PROPERTY*> m_properties;  // the 80 registered ids

    // Three-phase and two-value lists of the R3 block (phase 1 first).
    UIntListValue m_inputVoltage;  // 0: R3 13-15
    UIntListValue m_outputVoltage;  // 1: R3 25-27
    UIntListValue m_outputLoad;  // 2: R3 46-48
    UIntListValue m_batteryVoltage;  // 4: R3 50-51
    UIntListValue m_inputFrequency;  // 6: R3 19-21
    UIntListValue m_outputFrequency;  // 7: R3 31-33
    UIntListValue m_outputCurrent;  // 10: R3 28-30
    UIntListValue m_bypassVoltage;  // 232: R3 1-3, not registered
    UIntListValue m_bypassCurrent;  // 234: R3 4-6, not registered
    UIntListValue m_bypassFrequency;  // 233: R3 7-9, not registered
    UIntListValue m_r3_10_12;  // 235, not registered
    UIntListValue m_inputCurrent;  // 230: R3 16-18, not registered
    UIntListValue m_r3_22_24;  // 231, not registered
    UIntListValue m_r3_34_36;  // 236, not registered
    UIntListValue m_r3_37_39;  // 238, not registered
    UIntListValue m_r3_40_42;  // 237, not registered
    UIntListValue m_r3_43_45;  // 239, not registered
    UIntListValue m_r3_52_53;  // 240, not registered
    // Numbers of the R3 block and of the status words.
    UIntValue m_batteryCapacity;  // 3: R3 56
    UIntValue m_temperature;  // 5: R3 49
    UIntValue m_runtime;  // 8: R3 55, seconds
    UIntValue m_r3_54;  // 245
    UIntValue m_i4_99;  // 314, not registered
    UIntValue m_i4_101;  // 315, not registered
    // Flags of the status words.
    BoolValue m_powerFailure;  // 11: I4 88
    BoolValue m_batteryLow;  // 12: I4 107
    BoolValue m_testInProgress;  // 15: I4 98
    BoolValue m_charging;  // 26: I4 82 is 1 or 2
    BoolValue m_discharging;  // 27: I4 82 is 3
    BoolValue m_batteryMissing;  // 29: I4 83 is 0
    BoolValue m_statusFlag46;  // 30: I4 92
    BoolValue m_statusFlag44;  // 32: I4 96
    BoolValue m_statusFlag43;  // 33: true whenever available
    BoolValue m_outputOff;  // 158: I4 81 is 0
    BoolValue m_fullyCharged;  // 173
    BoolValue m_statusFlag52;  // registered as 195, answered by 31: I4 81 is 2
    BoolValue m_statusFlag51;  // 196: I4 106
    BoolValue m_i4_84;  // 241, not registered
    BoolValue m_i4_91;  // 242
    BoolValue m_i4_111;  // 243
    BoolValue m_i4_97;  // 246
    BoolValue m_i4_108;  // 247
    BoolValue m_i4_82FlagA;  // 248: I4 82 is 1
    BoolValue m_i4_82FlagB;  // 249: I4 82 is 2
    BoolValue m_i4_110;  // 250
    BoolValue m_i4_87;  // 251
    BoolValue m_i4_94;  // 252
    BoolValue m_i4_85;  // 306
    BoolValue m_i4_112;  // 307
    BoolValue m_i4_86;  // 308
    BoolValue m_i4_95;  // 309
    BoolValue m_i4_93;  // registered under the key of I4 93, answered by 311
    BoolValue m_i4_89;  // registered under the key of I4 89, answered by 312
    BoolValue m_i4_90;  // registered under the key of I4 90, answered by 313
    // Power-module columns, flag m for module m: column c registered as
    // 254 + c (c 0-8) and 316 (c 9).
    std::array<FlagListValue, TAVO_MODULE_COLUMNS> m_moduleFlags;

    // Configuration registers.
    UIntValue m_batteryCount;  // 47: u311
    UIntValue m_testPeriod;  // 65: u320 x 3600
    UIntValue m_outputVoltageSetting;  // 66: u327
    UIntValue m_outputFrequencySetting;  // 67: u328
    UIntValue m_turnOnDelay;  // 178: u375 bits 8-9
    UIntValue m_bypassVoltageWindow1;  // 197: u375 bits 0-2
    UIntValue m_bypassVoltageWindow2;  // 198: u375 bits 3-5
    BoolValue m_manualBypassMode;  // 203: I4 106 not 0
    UIntValue m_u305;  // 265
    UIntValue m_u306;  // 266
    UIntValue m_u375Bits10_11;  // 267
    UIntValue m_u375Bits6_7;  // 268
    UIntValue m_u312;  // 269
    UIntValue m_u313;  // 270
    UIntValue m_u314;  // 271
    UIntValue m_u318;  // 272
    UIntValue m_u319;  // 273
    UIntValue m_u317;  // 274
    UIntValue m_u307;  // 275
    UIntValue m_u315;  // 276
    UIntValue m_u316;  // 277
    UIntValue m_u381;  // 278: x 3600
    UIntValue m_u382;  // 279: x 60
    UIntValue m_u383;  // 280: x 60
    UIntValue m_u373;  // 281: x 60
    UIntValue m_u374;  // 282
    UIntValue m_u303;  // 283
    UIntValue m_u301;  // 284: also refreshed by every poll
    UIntValue m_u304;  // 318
    BoolValue m_featureFlag63;  // 63

    // Identity, not registered.
    UIntValue m_ratedVa;  // 38, 253
    UIntValue m_ratingPerUnit;  // 317, 253: u323 x 1000
    UIntValue m_ratedVoltage;  // 40: u325
    UIntValue m_frequencyValue;  // 42, 45: u326 x 1000
    StringValue m_modelName;  // 52
    UIntValue m_upsType;  // 174

    std::uint16_t m_u375 = 0;  // the raw word the bit-field settings start from
    ExtraInfo m_extraInfo;
    UIntValue m_configChangeCount;  // 183
    StampMapValue m_configChangedIds;  // 184: statement id to the counter of its latest change
    std::vector<std::uint32_t> m_statusIds;
    std::int64_t m_configStamp = 0;  // wall clock (ms) of the latest configuration reading
};

// The statement cases of the family, by id (tavo_handleconverse.cpp).
const CaseTable<TavoUps>& TavoCases();

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
