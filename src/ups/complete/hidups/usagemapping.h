#pragma once
// The HID UPS's table of value handles: 86 slots, each the usage value of
// one HID power-device usage in one report of the UPS (slots 0 to 77), or a
// value proxy that pairs the input and the feature value of one usage
// (slots 78 to 85). Filled once at start-up by walking fixed usage paths
// through the UPS's collections; every HID UPS operation reads and writes the
// UPS through these slots, and an empty slot is a usage the UPS does not
// offer.
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "hid/usage.h"
#include "hid/usagevalue.h"

namespace veltranova {
namespace hid {
class HidOperator;
}
namespace ups {
namespace complete {
namespace hidups {

class ProxyUsageValue;
class ProxyDetectUsageValue;

// The slots, named by usage path below the application collection UPS; [in]
// slots hold an input-report value, [proxy] and [detect] slots a proxy, all
// others a feature-report value.
enum UsageSlot : int {
    SLOT_PowerSummary_iProduct = 0,  // PowerSummary.iProduct
    SLOT_PowerSummary_iSerialNumber = 1,  // PowerSummary.iSerialNumber
    SLOT_PowerSummary_0xFF01_0xD0 = 2,  // PowerSummary.0xFF01:0xD0
    SLOT_PowerSummary_iDeviceChemistry = 3,  // PowerSummary.iDeviceChemistry
    SLOT_PowerSummary_iOEMInformation = 4,  // PowerSummary.iOEMInformation
    SLOT_PowerSummary_iManufacturer = 5,  // PowerSummary.iManufacturer
    SLOT_PowerSummary_0xFF01_0xD1 = 6,  // PowerSummary.0xFF01:0xD1
    SLOT_PowerSummary_0xFF01_0xD2 = 7,  // PowerSummary.0xFF01:0xD2
    SLOT_PowerSummary_Rechargeable = 8,  // PowerSummary.Rechargeable
    SLOT_PowerSummary_CapacityMode = 9,  // PowerSummary.CapacityMode
    SLOT_PowerSummary_DesignCapacity = 10,  // PowerSummary.DesignCapacity
    SLOT_PowerSummary_CapacityGranularity1 = 11,  // PowerSummary.CapacityGranularity1
    SLOT_PowerSummary_CapacityGranularity2 = 12,  // PowerSummary.CapacityGranularity2
    SLOT_PowerSummary_WarningCapacityLimit = 13,  // PowerSummary.WarningCapacityLimit
    SLOT_PowerSummary_RemainingCapacityLimit = 14,  // PowerSummary.RemainingCapacityLimit
    SLOT_PowerSummary_RemainingTimeLimit = 15,  // PowerSummary.RemainingTimeLimit
    SLOT_PowerSummary_FullChargeCapacity = 16,  // PowerSummary.FullChargeCapacity
    SLOT_PowerSummary_ConfigVoltage = 17,  // PowerSummary.ConfigVoltage
    SLOT_PowerSummary_Voltage = 18,  // PowerSummary.Voltage
    SLOT_PowerSummary_RemainingCapacity = 19,  // PowerSummary.RemainingCapacity
    SLOT_PowerSummary_RunTimeToEmpty = 20,  // PowerSummary.RunTimeToEmpty
    SLOT_PowerSummary_AudibleAlarmControl = 21,  // PowerSummary.AudibleAlarmControl
    SLOT_UPS_0xFF86_0x72 = 22,  // UPS.0xFF86:0x72
    SLOT_PowerSummary_PresentStatus_ACPresent = 23,  // PowerSummary.PresentStatus.ACPresent
    SLOT_PowerSummary_PresentStatus_Charging = 24,  // PowerSummary.PresentStatus.Charging
    SLOT_PowerSummary_PresentStatus_Discharging = 25,  // PowerSummary.PresentStatus.Discharging
    SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit = 26,  // PowerSummary.PresentStatus.BelowRemainingCapacityLimit
    SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired = 27,  // PowerSummary.PresentStatus.RemainingTimeLimitExpired
    SLOT_PowerSummary_PresentStatus_FullyCharged = 28,  // PowerSummary.PresentStatus.FullyCharged
    SLOT_PowerSummary_PresentStatus_BatteryPresent = 29,  // PowerSummary.PresentStatus.BatteryPresent
    SLOT_Input_ConfigVoltage = 30,  // Input.ConfigVoltage
    SLOT_Input_Voltage = 31,  // Input.Voltage
    SLOT_Input_ConfigFrequency = 32,  // Input.ConfigFrequency
    SLOT_Input_Frequency = 33,  // Input.Frequency
    SLOT_Input_LowVoltageTransfer = 34,  // Input.LowVoltageTransfer
    SLOT_Input_HighVoltageTransfer = 35,  // Input.HighVoltageTransfer
    SLOT_Output_LowVoltageTransfer = 36,  // Output.LowVoltageTransfer
    SLOT_Output_HighVoltageTransfer = 37,  // Output.HighVoltageTransfer
    SLOT_Output_0xFF01_0x43 = 38,  // Output.0xFF01:0x43
    SLOT_Input_0xFF86_0x52 = 39,  // Input.0xFF86:0x52
    SLOT_Output_ConfigVoltage = 40,  // Output.ConfigVoltage
    SLOT_Output_Voltage = 41,  // Output.Voltage
    SLOT_Output_Frequency = 42,  // Output.Frequency
    SLOT_Output_PercentLoad = 43,  // Output.PercentLoad
    SLOT_Output_Test = 44,  // Output.Test
    SLOT_Output_DelayBeforeShutdown = 45,  // Output.DelayBeforeShutdown
    SLOT_0xFF86_0x05_0xFF86_0x7D = 46,  // 0xFF86:0x05.0xFF86:0x7D
    SLOT_Output_DelayBeforeStartup = 47,  // Output.DelayBeforeStartup
    SLOT_Output_0xFF86_0x7E = 48,  // Output.0xFF86:0x7E
    SLOT_Output_DelayBeforeReboot = 49,  // Output.DelayBeforeReboot
    SLOT_Output_0xFF86_0x76 = 50,  // Output.0xFF86:0x76
    SLOT_Output_0xFF86_0x7C = 51,  // Output.0xFF86:0x7C
    SLOT_Output_ConfigActivePower = 52,  // Output.ConfigActivePower
    SLOT_Battery_Temperature = 53,  // Battery.Temperature
    SLOT_Output_Overload = 54,  // Output.Overload
    SLOT_Output_Boost = 55,  // Output.Boost
    SLOT_Output_Buck = 56,  // Output.Buck
    SLOT_Battery_0xFF86_0x19 = 57,  // Battery.0xFF86:0x19
    SLOT_PowerSummary_0xFF86_0x16 = 58,  // PowerSummary.0xFF86:0x16
    SLOT_PowerSummary_RemainingCapacity_in = 59,  // PowerSummary.RemainingCapacity[in]
    SLOT_PowerSummary_RemainingTimeLimit_in = 60,  // PowerSummary.RemainingTimeLimit[in]
    SLOT_PowerSummary_RunTimeToEmpty_in = 61,  // PowerSummary.RunTimeToEmpty[in]
    SLOT_PowerSummary_PresentStatus_ACPresent_in = 62,  // PowerSummary.PresentStatus.ACPresent[in]
    SLOT_PowerSummary_PresentStatus_Charging_in = 63,  // PowerSummary.PresentStatus.Charging[in]
    SLOT_PowerSummary_PresentStatus_Discharging_in = 64,  // PowerSummary.PresentStatus.Discharging[in]
    SLOT_PowerSummary_PresentStatus_BatteryPresent_in = 65,  // PowerSummary.PresentStatus.BatteryPresent[in]
    SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit_in = 66,  // PowerSummary.PresentStatus.BelowRemainingCapacityLimit[in]
    SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired_in = 67,  // PowerSummary.PresentStatus.RemainingTimeLimitExpired[in]
    SLOT_PowerSummary_PresentStatus_FullyCharged_in = 68,  // PowerSummary.PresentStatus.FullyCharged[in]
    SLOT_PowerSummary_PresentStatus_Overload_in = 69,  // PowerSummary.PresentStatus.Overload[in]
    SLOT_Output_0xFF01_0x43_in = 70,  // Output.0xFF01:0x43[in]
    SLOT_Input_LowVoltageTransfer_in = 71,  // Input.LowVoltageTransfer[in]
    SLOT_Input_HighVoltageTransfer_in = 72,  // Input.HighVoltageTransfer[in]
    SLOT_Output_LowVoltageTransfer_in = 73,  // Output.LowVoltageTransfer[in]
    SLOT_Output_HighVoltageTransfer_in = 74,  // Output.HighVoltageTransfer[in]
    SLOT_Output_Test_in = 75,  // Output.Test[in]
    SLOT_PowerSummary_AudibleAlarmControl_in = 76,  // PowerSummary.AudibleAlarmControl[in]
    SLOT_Battery_0xFF86_0x19_in = 77,  // Battery.0xFF86:0x19[in]
    SLOT_Output_0xFF01_0x43_proxy = 78,  // Output.0xFF01:0x43[proxy]
    SLOT_Input_LowVoltageTransfer_proxy = 79,  // Input.LowVoltageTransfer[proxy]
    SLOT_Input_HighVoltageTransfer_proxy = 80,  // Input.HighVoltageTransfer[proxy]
    SLOT_Output_LowVoltageTransfer_proxy = 81,  // Output.LowVoltageTransfer[proxy]
    SLOT_Output_HighVoltageTransfer_proxy = 82,  // Output.HighVoltageTransfer[proxy]
    SLOT_PowerSummary_AudibleAlarmControl_proxy = 83,  // PowerSummary.AudibleAlarmControl[proxy]
    SLOT_Battery_0xFF86_0x19_proxy = 84,  // Battery.0xFF86:0x19[proxy]
    SLOT_Output_Test_detect = 85,  // Output.Test[detect]
    SLOT_COUNT = 86,
    SLOT_FIRST_PROXY = SLOT_Output_0xFF01_0x43_proxy,
};

class UsageMapping {
public:
    // One node of a node list: a collection path (the collections from the
    // application collection down, ended by 0xFFFFFFFF, then 0), a report
    // type (0 input, 2 feature) and the usages to resolve into slots.
    struct ENTRY {
        hid::Usage usage;
        UsageSlot slot;
    };
    struct NODES {
        hid::Usage path[4];
        int reportType;
        const ENTRY* entries;
        int count;
    };

    // All slots empty.
    UsageMapping();
    // Unregisters every notice it registered that refers to the mapping or
    // to a proxy, then deletes the proxies (slot 85 first, slot 78 last).
    virtual ~UsageMapping();
    UsageMapping(const UsageMapping&) = delete;
    UsageMapping& operator=(const UsageMapping&) = delete;

    // Fills the slots from the UPS's reports and registers the input
    // notices; called once, on the proxy thread. Errors of the operator
    // propagate.
    void Initialize(hid::HidOperator* op);
    // Resolves the nodes into their slots: the first node that resolves a
    // slot wins.
    void FillupValueObjects(hid::HidOperator* op, const NODES* nodes, int count);

    // The value of a slot (a proxy for slots 78 to 85); null when empty.
    hid::UsageValue* Value(UsageSlot slot) const;
    bool Has(UsageSlot slot) const { return Value(slot) != nullptr; }
    // The first filled slot of the list, or null.
    hid::UsageValue* First(std::initializer_list<UsageSlot> slots) const;

private:
    // Unregisters the notices that refer to the proxy of the slot (its
    // ConfigInputNotice and the change watch keyed by the proxy) and
    // deletes it.
    void ReleaseProxy(int index);

    // Plain slots; atomic, since a replacement notice switches a slot to its
    // input value on an operator thread while the proxy thread reads it.
    std::array<std::atomic<hid::UsageValue*>, SLOT_FIRST_PROXY> m_slots;
    std::unique_ptr<ProxyUsageValue> m_proxies[SLOT_Output_Test_detect - SLOT_FIRST_PROXY];
    std::unique_ptr<ProxyDetectUsageValue> m_detect;
    hid::HidOperator* m_operator = nullptr;  // the one Initialize was given
    // Replacement pairs (by index) whose notice Initialize registered; one
    // whose target slot already holds the input value has fired and removed
    // itself.
    std::uint32_t m_waitingReplacements = 0;
};

// One row of the test-input exclusion list: a UPS whose product-name and
// serial-number texts both equal the row's (exactly, case counts) gets no
// test proxy.
struct TestInputExclusion {
    std::string product;
    std::string serial;
};
using TestInputExclusionList = std::vector<TestInputExclusion>;

// The list in force: the production rows unless a test replaced them. The
// mapping reads it without a lock during Initialize.
const TestInputExclusionList& TestInputExclusions();
// Replaces the list in force (tests); not while a mapping is initialised.
void SetTestInputExclusions(const TestInputExclusionList& list);
// The production rows.
const TestInputExclusionList& ProductionTestInputExclusions();
// Whether the pair is one of the list's rows.
bool IsTestInputExcluded(const TestInputExclusionList& list, const std::string& product, const std::string& serial);

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
