#pragma once
// The proxy of a UPS that speaks the v3 packet protocol over a serial or
// USB-to-serial link. Its property cache holds one entry per value the
// agent reads (an attribute record and the value, as the reply decoders
// deliver it); m_properties leads from the eight registered property ids to
// their records.
//
// Everything but the constructor and the static Probe runs on the proxy
// thread (start-up reading, polls, the re-read of changed settings and the
// statements, one after the other), so the cache needs no lock. Every
// exchange goes through m_request.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ups/complete/extrainfo.h"
#include "ups/complete/proxybase.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/valueproperty.h"
#include "ups/protocol/v3.h"
#include "ups/protocol/v3_supportlist.h"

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

// The questions FeatureSupported answers.
enum FEATURE_SUPPORTED : int {
    FEATURE_BOOST = 0,
    FEATURE_BUCK = 1,
    FEATURE_OUTPUT_LOAD = 2,
    FEATURE_OUTPUT_STATUS = 3,
    FEATURE_TURN_OFF = 4,
    FEATURE_TURN_OFF_ON = 5,
    FEATURE_SCHEDULE = 6,
    FEATURE_TURN_ON_DELAY = 7,
    FEATURE_RESERVED_8 = 8,
    FEATURE_TEMPERATURE = 9,
    FEATURE_RESERVED_10 = 10,
    FEATURE_TRANSFER_RANGES = 11,
    FEATURE_CAPABILITY = 12,
    FEATURE_TEMPERATURE_2 = 13,
    FEATURE_ALWAYS = 14,
    FEATURE_OUTPUT_VOLTAGE_SETUP = 15,
    FEATURE_RESERVED_16 = 16,
    FEATURE_RESERVED_17 = 17,
    FEATURE_RUN_TIME = 18,
};

// The line speed of every v3 link.
constexpr int V3_BAUDRATE = 2400;

// A pair of transfer-voltage bounds: lowest, highest.
using IntPairValue = UPS_VALUE<std::pair<int, int>>;

class V3Ups : public ProxyBase {
public:
    // Builds the cache with its initial attributes; talks to no device. The
    // device is kept, not owned.
    V3Ups(device::Device* device, const ExtraInfo& info);
    ~V3Ups() override;

    // True when the device answers the v3 identification; the probe result
    // then holds the check method the UPS answered with, the port name, the
    // link's write expiry and the identity texts the UPS lists. Its own
    // link, released on every way out.
    static bool Probe(device::Device* device, ExtraInfo& info);

    // Nothing to do: the proxy learns of a lost UPS from its polls.
    void OnNotifyDeviceRemoved(device::Device* device) override;

protected:
    bool OnPolling() override;
    bool OnInit() override;
    void OnHandleConverse(kelo::driver::Statement* statement) override;

public:
    // ---- start-up reading (v3_fetchallstaticproperties.cpp) ----
    bool PrepareReady();

    // ---- status and change notices (v3_fetchstatus.cpp) ----
    bool FetchStatus();
    bool FetchNoticeItems();
    void ConfigChangedValueID();

    // The statement id stored under key (command x 1000), 0 without a row.
    unsigned int GetPropValueID(unsigned int key) const;
    bool FeatureSupported(int feature) const;
    // The lists answered by 59, 57/58 and 56; each a list of its own,
    // refilled by every call (proxy thread only) and never destroyed, since a
    // proxy thread may still read it while the process exits.
    static const std::vector<int>& GetBatteryThresholdRange();
    static const std::vector<int>& GetTransferVoltRange(int low, int high);
    static const std::vector<int>& GetOutputVoltRange(int nominal);
    // Whole minutes, rounded up; at least 1.
    static unsigned int ChangeToMinute(unsigned int seconds);
    // The same for a delay that may pass 32 bits (a sum of two delays).
    static std::uint64_t ChangeToMinute64(std::uint64_t seconds);
    // One exchange over m_spareRequest; nothing in the driver calls it.
    bool InvokeDeviceRequest(const protocol::v3::Requester& requester, protocol::v3::Responser& responser);

    // Takes the check method the probe found, when it found one.
    void UseProbedChecksum();
    // A failed write that loses the UPS: polling off, the proxy stopped once
    // the transaction has gone back.
    void StopAfterFailedWrite();
    // True when the UPS lists the command in its support lists.
    bool Listed(unsigned int command) const;
    // One exchange over m_request: a query, or a write without reply.
    bool Exchange(unsigned int command, protocol::v3::Responser& responser);
    bool WriteItem(unsigned int command, unsigned int value, int bytes);

    // ---- the cache (proxy thread only once the proxy runs) ----
    device::Device* m_device;
    std::unique_ptr<rs232::Comm> m_comm;
    std::unique_ptr<protocol::v3::Request> m_spareRequest;
    std::map<int, VALUE_PROPERTY*> m_properties;  // the 8 registered ids
    std::map<unsigned int, unsigned int> m_configValueIds;  // command x 1000 -> statement id
    StampMapValue m_changeStamps;  // 184: statement id -> change counter of its last re-read
    ExtraInfo m_extraInfo;
    protocol::v3::Request m_request;
    UIntValue m_changeCounter;  // 183
    protocol::v3::Cmd0To31SupportListResponser m_supportList0;
    protocol::v3::Cmd32To63SupportListResponser m_supportList1;
    protocol::v3::Cmd64To95SupportListResponser m_supportList2;
    protocol::v3::Cmd96To127SupportListResponser m_supportList3;
    protocol::v3::Cmd128To159SupportListResponser m_supportList4;
    protocol::v3::Cmd160To191SupportListResponser m_supportList5;
    protocol::v3::Cmd192To223SupportListResponser m_supportList6;
    protocol::v3::Cmd224To255SupportListResponser m_supportList7;
    // The eight support-list decoders, list k for commands 32k..32k+31.
    protocol::v3::CmdSupportListResponser* const m_supportLists[8];  // into the eight above
    protocol::v3::CmdSupportList m_supportList;
    protocol::v3::FeatureAvailableResponser m_featureAvailable;  // 0x0A: bit 0 boost, bit 1 buck
    protocol::v3::ChangedNoticeResponser m_changedNotice;        // 0x09

    StringValue m_modelName;        // 52
    StringValue m_firmwareVersion;  // 53
    StringValue m_serialNumber;     // 54
    UIntValue m_outputVoltSetting;  // 40, 56, 66
    UIntValue m_ratingBatteryVolt;  // 46
    UIntValue m_ratingVA;           // 38
    UIntValue m_ratingWatt;         // 39
    BoolValue m_capability;                 // FeatureSupported 12
    BoolValue m_alarmEnabled;               // 76, 109, 193
    UIntValue m_capacityLimit;      // 59, 70
    UIntValue m_runtimeLimit;       // 381
    UIntValue m_lowTransferVolt;    // 69
    UIntValue m_highTransferVolt;   // 68
    UIntValue m_startupDelay;
    UIntValue m_shutdownDelay;
    IntPairValue m_lowTransferRange;   // 58
    IntPairValue m_highTransferRange;  // 57
    UIntValue m_inputVolt;        // 0, thousandths of a volt
    UIntValue m_outputVolt;       // 1
    UIntValue m_batteryVolt;      // 4
    UIntValue m_batteryCapacity;  // 3, thousandths of a percent
    UIntValue m_outputLoad;       // 2
    UIntValue m_presentWatt;
    UIntValue m_avrLevel;  // 19: 0 none, 1 boost, 3 buck
    BoolValue m_overload;          // 34
    BoolValue m_utilityPresent;    // 11, negated
    BoolValue m_charging;          // 26
    BoolValue m_discharging;       // 27
    BoolValue m_batteryMissing;    // 29, never available
    BoolValue m_fullyCharged;      // 173
    BoolValue m_runtimeLimitExpired;  // 192
    BoolValue m_batteryLow;        // 12
    UIntValue m_runtime;   // 8
    UIntValue m_testResult;  // 15, 190; 5 = test in progress
    StringValue m_batteryReplaceDate;        // 181
    UIntValue m_batteryReplaceDateValue;  // 323
};

// The statement cases, one row per id the family carries out
// (v3_handleconverse.cpp).
const CaseRows<V3Ups>& V3Cases();

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
