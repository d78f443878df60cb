/*
 * Finds the values a HID UPS offers and files them under fixed slots, so that callers ask for a
 * slot instead of a vendor's report layout. Initialize picks a table by vendor id and fills the
 * plain slots, then, if the operator supports interrupt input, lets input values take over status
 * slots and builds proxies for settings and the test. Each step reads slots the earlier one
 * filled, so their order matters. Notices get addresses of slots and proxies and run on the
 * operator's threads; hence the slots are atomic, and the destructor needs the operator still
 * alive to unregister them.
 */
#include "ups/complete/hidups/usagemapping.h"

#include <cstddef>

#include "hid/capability.h"
#include "hid/hidoperator.h"
#include "hid/valuefunctions.h"
#include "system/lifelong.h"
#include "ups/complete/hidups/hidnotices.h"
#include "ups/complete/hidups/proxyusagevalue.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {

namespace {

using ENTRY = UsageMapping::ENTRY;
using NODES = UsageMapping::NODES;

constexpr hid::Usage U(std::uint16_t page, std::uint16_t id)
{
    return hid::Usage(page, id);
}

// The USB vendor whose UPSes lay their usages out in the second list.
constexpr int VENDOR_ID_051D = 0x051D;

// Collections.
constexpr hid::Usage UPS = U(0x84, 0x04);
constexpr hid::Usage POWER_SUMMARY = U(0x84, 0x24);
constexpr hid::Usage PRESENT_STATUS = U(0x84, 0x02);
constexpr hid::Usage INPUT = U(0x84, 0x1A);
constexpr hid::Usage OUTPUT = U(0x84, 0x1C);
constexpr hid::Usage BATTERY = U(0x84, 0x12);
constexpr hid::Usage POWER_CONVERTER = U(0x84, 0x16);
constexpr hid::Usage VENDOR_05 = U(0xFF86, 0x05);
// Closes a collection path. The paths below have four places, so the deepest one names three
// collections before it.
constexpr hid::Usage END = hid::Usage(hid::Usage::END);

constexpr int INPUT_REPORT = hid::REPORT_TYPE_INPUT;
constexpr int FEATURE_REPORT = hid::REPORT_TYPE_FEATURE;

// Takes the array by reference, so the row count follows the table by itself and a bare pointer
// does not compile.
template <std::size_t N>
constexpr int Count(const ENTRY (&)[N])
{
    return static_cast<int>(N);
}

// ---- the list for every vendor but 0x051D ----

constexpr ENTRY ANY_SUMMARY_FEATURE[] = {
    {U(0x84, 0xFE), SLOT_PowerSummary_iProduct},
    {U(0x84, 0xFF), SLOT_PowerSummary_iSerialNumber},
    {U(0x85, 0x89), SLOT_PowerSummary_iDeviceChemistry},
    {U(0x85, 0x8F), SLOT_PowerSummary_iOEMInformation},
    {U(0x84, 0xFD), SLOT_PowerSummary_iManufacturer},
    {U(0x85, 0x8B), SLOT_PowerSummary_Rechargeable},
    {U(0x85, 0x2C), SLOT_PowerSummary_CapacityMode},
    {U(0x85, 0x83), SLOT_PowerSummary_DesignCapacity},
    {U(0x85, 0x8D), SLOT_PowerSummary_CapacityGranularity1},
    {U(0x85, 0x8E), SLOT_PowerSummary_CapacityGranularity2},
    {U(0x85, 0x8C), SLOT_PowerSummary_WarningCapacityLimit},
    {U(0x85, 0x29), SLOT_PowerSummary_RemainingCapacityLimit},
    {U(0x85, 0x67), SLOT_PowerSummary_FullChargeCapacity},
    {U(0x85, 0x2A), SLOT_PowerSummary_RemainingTimeLimit},
    {U(0x84, 0x40), SLOT_PowerSummary_ConfigVoltage},
    {U(0x84, 0x30), SLOT_PowerSummary_Voltage},
    {U(0x84, 0x5A), SLOT_PowerSummary_AudibleAlarmControl},
    {U(0xFF01, 0xD0), SLOT_PowerSummary_0xFF01_0xD0},
    {U(0xFF01, 0xD1), SLOT_PowerSummary_0xFF01_0xD1},
    {U(0xFF01, 0xD2), SLOT_PowerSummary_0xFF01_0xD2},
};
constexpr ENTRY ANY_INPUT_FEATURE[] = {
    {U(0x84, 0x40), SLOT_Input_ConfigVoltage},
    {U(0x84, 0x30), SLOT_Input_Voltage},
    {U(0x84, 0x42), SLOT_Input_ConfigFrequency},
    {U(0x84, 0x32), SLOT_Input_Frequency},
    {U(0x84, 0x53), SLOT_Input_LowVoltageTransfer},
    {U(0x84, 0x54), SLOT_Input_HighVoltageTransfer},
};
constexpr ENTRY ANY_OUTPUT_FEATURE[] = {
    {U(0x84, 0x30), SLOT_Output_Voltage},
    {U(0x84, 0x35), SLOT_Output_PercentLoad},
    {U(0x84, 0x58), SLOT_Output_Test},
    {U(0x84, 0x57), SLOT_Output_DelayBeforeShutdown},
    {U(0x84, 0x56), SLOT_Output_DelayBeforeStartup},
    {U(0x84, 0x44), SLOT_Output_ConfigActivePower},
    {U(0x84, 0x65), SLOT_Output_Overload},
    {U(0x84, 0x6E), SLOT_Output_Boost},
    {U(0x84, 0x6F), SLOT_Output_Buck},
    {U(0x84, 0x53), SLOT_Output_LowVoltageTransfer},
    {U(0x84, 0x54), SLOT_Output_HighVoltageTransfer},
    {U(0xFF01, 0x43), SLOT_Output_0xFF01_0x43},
};
// Same collection and report type as the first list, but a node of its own gets its own anchor:
// RemainingCapacity is looked up by path and not as a sibling of iProduct.
constexpr ENTRY ANY_SUMMARY_CAPACITY_FEATURE[] = {
    {U(0x85, 0x66), SLOT_PowerSummary_RemainingCapacity},
    {U(0x85, 0x68), SLOT_PowerSummary_RunTimeToEmpty},
};
// Each of these slots is a target in REPLACEMENTS, so it may later point to the input value of the
// same usage.
constexpr ENTRY ANY_STATUS_FEATURE[] = {
    {U(0x85, 0xD0), SLOT_PowerSummary_PresentStatus_ACPresent},
    {U(0x85, 0x44), SLOT_PowerSummary_PresentStatus_Charging},
    {U(0x85, 0x45), SLOT_PowerSummary_PresentStatus_Discharging},
    {U(0x85, 0xD1), SLOT_PowerSummary_PresentStatus_BatteryPresent},
    {U(0x85, 0x42), SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit},
    {U(0x85, 0x43), SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired},
    {U(0x85, 0x46), SLOT_PowerSummary_PresentStatus_FullyCharged},
};
// The first two feed REPLACEMENTS; the alarm control is a setting and feeds a proxy pair instead.
constexpr ENTRY ANY_SUMMARY_INPUT[] = {
    {U(0x85, 0x66), SLOT_PowerSummary_RemainingCapacity_in},
    {U(0x85, 0x68), SLOT_PowerSummary_RunTimeToEmpty_in},
    {U(0x84, 0x5A), SLOT_PowerSummary_AudibleAlarmControl_in},
};
constexpr ENTRY ANY_STATUS_INPUT[] = {
    {U(0x85, 0xD0), SLOT_PowerSummary_PresentStatus_ACPresent_in},
    {U(0x85, 0x44), SLOT_PowerSummary_PresentStatus_Charging_in},
    {U(0x85, 0x45), SLOT_PowerSummary_PresentStatus_Discharging_in},
    {U(0x85, 0xD1), SLOT_PowerSummary_PresentStatus_BatteryPresent_in},
    {U(0x85, 0x42), SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit_in},
    {U(0x85, 0x43), SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired_in},
    {U(0x85, 0x46), SLOT_PowerSummary_PresentStatus_FullyCharged_in},
};
constexpr ENTRY ANY_INPUT_INPUT[] = {
    {U(0x84, 0x53), SLOT_Input_LowVoltageTransfer_in},
    {U(0x84, 0x54), SLOT_Input_HighVoltageTransfer_in},
};
// Three settings for proxy pairs, and the test result that goes to TEST_PAIR.
constexpr ENTRY ANY_OUTPUT_INPUT[] = {
    {U(0x84, 0x53), SLOT_Output_LowVoltageTransfer_in},
    {U(0x84, 0x54), SLOT_Output_HighVoltageTransfer_in},
    {U(0xFF01, 0x43), SLOT_Output_0xFF01_0x43_in},
    {U(0x84, 0x58), SLOT_Output_Test_in},
};

// One row per collection and report type: path, report type, entries and their count.
// FillupValueObjects works through them from top to bottom.
constexpr NODES ANY_VENDOR_NODES[] = {
    {{UPS, POWER_SUMMARY, END, 0}, FEATURE_REPORT, ANY_SUMMARY_FEATURE, Count(ANY_SUMMARY_FEATURE)},
    {{UPS, INPUT, END, 0}, FEATURE_REPORT, ANY_INPUT_FEATURE, Count(ANY_INPUT_FEATURE)},
    {{UPS, OUTPUT, END, 0}, FEATURE_REPORT, ANY_OUTPUT_FEATURE, Count(ANY_OUTPUT_FEATURE)},
    {{UPS, POWER_SUMMARY, END, 0}, FEATURE_REPORT, ANY_SUMMARY_CAPACITY_FEATURE, Count(ANY_SUMMARY_CAPACITY_FEATURE)},
    {{UPS, POWER_SUMMARY, PRESENT_STATUS, END}, FEATURE_REPORT, ANY_STATUS_FEATURE, Count(ANY_STATUS_FEATURE)},
    {{UPS, POWER_SUMMARY, END, 0}, INPUT_REPORT, ANY_SUMMARY_INPUT, Count(ANY_SUMMARY_INPUT)},
    {{UPS, POWER_SUMMARY, PRESENT_STATUS, END}, INPUT_REPORT, ANY_STATUS_INPUT, Count(ANY_STATUS_INPUT)},
    {{UPS, INPUT, END, 0}, INPUT_REPORT, ANY_INPUT_INPUT, Count(ANY_INPUT_INPUT)},
    {{UPS, OUTPUT, END, 0}, INPUT_REPORT, ANY_OUTPUT_INPUT, Count(ANY_OUTPUT_INPUT)},
};

// ---- the list for vendor 0x051D ----

constexpr ENTRY V051D_UPS_FEATURE[] = {
    {U(0xFF86, 0x72), SLOT_UPS_0xFF86_0x72},
    {U(0xFF86, 0x42), SLOT_PowerSummary_0xFF01_0xD0},
};
// This vendor may report status usages such as Charging directly under the power summary. They
// fill the PresentStatus slots first; V051D_STATUS_FEATURE then supplies only those still empty.
constexpr ENTRY V051D_SUMMARY_FEATURE[] = {
    {U(0x84, 0xFE), SLOT_PowerSummary_iProduct},
    {U(0x84, 0xFF), SLOT_PowerSummary_iSerialNumber},
    {U(0x85, 0x89), SLOT_PowerSummary_iDeviceChemistry},
    {U(0x85, 0x8F), SLOT_PowerSummary_iOEMInformation},
    {U(0x84, 0xFD), SLOT_PowerSummary_iManufacturer},
    {U(0x85, 0x8B), SLOT_PowerSummary_Rechargeable},
    {U(0x85, 0x44), SLOT_PowerSummary_PresentStatus_Charging},
    {U(0x85, 0x45), SLOT_PowerSummary_PresentStatus_Discharging},
    {U(0x85, 0xD0), SLOT_PowerSummary_PresentStatus_ACPresent},
    {U(0x85, 0x2C), SLOT_PowerSummary_CapacityMode},
    {U(0x85, 0x83), SLOT_PowerSummary_DesignCapacity},
    {U(0x85, 0x8D), SLOT_PowerSummary_CapacityGranularity1},
    {U(0x85, 0x8E), SLOT_PowerSummary_CapacityGranularity2},
    {U(0x85, 0x8C), SLOT_PowerSummary_WarningCapacityLimit},
    {U(0x85, 0x29), SLOT_PowerSummary_RemainingCapacityLimit},
    {U(0x85, 0x67), SLOT_PowerSummary_FullChargeCapacity},
    {U(0x85, 0x2A), SLOT_PowerSummary_RemainingTimeLimit},
    {U(0x85, 0x42), SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit},
    {U(0x84, 0x40), SLOT_PowerSummary_ConfigVoltage},
    {U(0x84, 0x30), SLOT_PowerSummary_Voltage},
    {U(0x84, 0x5A), SLOT_PowerSummary_AudibleAlarmControl},
    {U(0x85, 0x68), SLOT_PowerSummary_RunTimeToEmpty},
    {U(0x85, 0x66), SLOT_PowerSummary_RemainingCapacity},
    {U(0xFF86, 0x72), SLOT_UPS_0xFF86_0x72},
    {U(0xFF86, 0x16), SLOT_PowerSummary_0xFF86_0x16},
};
// A slot keeps its name whatever usage fills it: 0xFF86:0x61 of the input collection lands in the
// slot that the other list fills from 0xFF01:0x43 of the output collection, so callers need not
// know the vendor.
constexpr ENTRY V051D_INPUT_FEATURE[] = {
    {U(0x84, 0x40), SLOT_Input_ConfigVoltage},
    {U(0x84, 0x30), SLOT_Input_Voltage},
    {U(0x84, 0x53), SLOT_Input_LowVoltageTransfer},
    {U(0x84, 0x54), SLOT_Input_HighVoltageTransfer},
    {U(0xFF86, 0x61), SLOT_Output_0xFF01_0x43},
    {U(0xFF86, 0x52), SLOT_Input_0xFF86_0x52},
};
constexpr ENTRY V051D_OUTPUT_FEATURE[] = {
    {U(0x84, 0x40), SLOT_Output_ConfigVoltage},
    {U(0x84, 0x30), SLOT_Output_Voltage},
    {U(0x84, 0x32), SLOT_Output_Frequency},
    {U(0x84, 0x35), SLOT_Output_PercentLoad},
    {U(0x84, 0x44), SLOT_Output_ConfigActivePower},
    {U(0x84, 0x57), SLOT_Output_DelayBeforeShutdown},
    {U(0x84, 0x56), SLOT_Output_DelayBeforeStartup},
    {U(0x84, 0x55), SLOT_Output_DelayBeforeReboot},
    // The transfer voltages of the output only stand in for the input's.
    {U(0x84, 0x53), SLOT_Input_LowVoltageTransfer},
    {U(0x84, 0x54), SLOT_Input_HighVoltageTransfer},
    {U(0xFF86, 0x7C), SLOT_Output_0xFF86_0x7C},
    {U(0xFF86, 0x7E), SLOT_Output_0xFF86_0x7E},
    {U(0xFF86, 0x76), SLOT_Output_0xFF86_0x76},
};
// RemainingTimeLimit_in is in neither REPLACEMENTS nor PROXY_PAIRS, so the plain
// RemainingTimeLimit slot keeps its feature value.
constexpr ENTRY V051D_SUMMARY_INPUT[] = {
    {U(0x85, 0x44), SLOT_PowerSummary_PresentStatus_Charging_in},
    {U(0x85, 0x45), SLOT_PowerSummary_PresentStatus_Discharging_in},
    {U(0x85, 0xD0), SLOT_PowerSummary_PresentStatus_ACPresent_in},
    {U(0x85, 0x66), SLOT_PowerSummary_RemainingCapacity_in},
    {U(0x85, 0x68), SLOT_PowerSummary_RunTimeToEmpty_in},
    {U(0x85, 0x2A), SLOT_PowerSummary_RemainingTimeLimit_in},
    {U(0x85, 0x42), SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit_in},
    {U(0x84, 0x5A), SLOT_PowerSummary_AudibleAlarmControl_in},
};
constexpr ENTRY V051D_STATUS_INPUT[] = {
    {U(0x85, 0xD0), SLOT_PowerSummary_PresentStatus_ACPresent_in},
    {U(0x85, 0x44), SLOT_PowerSummary_PresentStatus_Charging_in},
    {U(0x85, 0x45), SLOT_PowerSummary_PresentStatus_Discharging_in},
    {U(0x85, 0x42), SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit_in},
    {U(0x85, 0x43), SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired_in},
    {U(0x85, 0xD1), SLOT_PowerSummary_PresentStatus_BatteryPresent_in},
    {U(0x84, 0x65), SLOT_PowerSummary_PresentStatus_Overload_in},
};
// Overload is read from the present status here but fills the output slot, the same one the other
// list fills from the output collection.
constexpr ENTRY V051D_STATUS_FEATURE[] = {
    {U(0x85, 0xD0), SLOT_PowerSummary_PresentStatus_ACPresent},
    {U(0x85, 0x44), SLOT_PowerSummary_PresentStatus_Charging},
    {U(0x85, 0x45), SLOT_PowerSummary_PresentStatus_Discharging},
    {U(0x85, 0x42), SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit},
    {U(0x85, 0x43), SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired},
    {U(0x85, 0xD1), SLOT_PowerSummary_PresentStatus_BatteryPresent},
    {U(0x84, 0x65), SLOT_Output_Overload},
};
// The test usage sits in the battery collection here and under the output in the other list; both
// fill SLOT_Output_Test. The two voltages and 0xFF86:0x16 are fallbacks for slots the power
// summary left empty.
constexpr ENTRY V051D_BATTERY_FEATURE[] = {
    {U(0x84, 0x58), SLOT_Output_Test},
    {U(0x84, 0x40), SLOT_PowerSummary_ConfigVoltage},
    {U(0x84, 0x30), SLOT_PowerSummary_Voltage},
    {U(0x84, 0x36), SLOT_Battery_Temperature},
    {U(0xFF86, 0x19), SLOT_Battery_0xFF86_0x19},
    {U(0xFF86, 0x16), SLOT_PowerSummary_0xFF86_0x16},
};
constexpr ENTRY V051D_BATTERY_INPUT[] = {
    {U(0x84, 0x58), SLOT_Output_Test_in},
    {U(0xFF86, 0x19), SLOT_Battery_0xFF86_0x19_in},
};
// Both slots are also in the output list, whose row comes earlier, so the converter's values count
// only where the output has none.
constexpr ENTRY V051D_CONVERTER_FEATURE[] = {
    {U(0x84, 0x35), SLOT_Output_PercentLoad},
    {U(0x84, 0x44), SLOT_Output_ConfigActivePower},
};
constexpr ENTRY V051D_VENDOR_05_FEATURE[] = {
    {U(0x84, 0x57), SLOT_Output_DelayBeforeShutdown},
    {U(0xFF86, 0x7C), SLOT_Output_0xFF86_0x7C},
    {U(0xFF86, 0x7D), SLOT_0xFF86_0x05_0xFF86_0x7D},
};

// The order of the rows is a priority, because a slot once filled is not looked up again. If both
// the output and the VENDOR_05 collection offer DelayBeforeShutdown, the output's value is kept;
// moving a row up can change which value a slot gets.
constexpr NODES VENDOR_051D_NODES[] = {
    {{UPS, END, 0, 0}, FEATURE_REPORT, V051D_UPS_FEATURE, Count(V051D_UPS_FEATURE)},
    {{UPS, POWER_SUMMARY, END, 0}, FEATURE_REPORT, V051D_SUMMARY_FEATURE, Count(V051D_SUMMARY_FEATURE)},
    {{UPS, INPUT, END, 0}, FEATURE_REPORT, V051D_INPUT_FEATURE, Count(V051D_INPUT_FEATURE)},
    {{UPS, OUTPUT, END, 0}, FEATURE_REPORT, V051D_OUTPUT_FEATURE, Count(V051D_OUTPUT_FEATURE)},
    {{UPS, POWER_SUMMARY, END, 0}, INPUT_REPORT, V051D_SUMMARY_INPUT, Count(V051D_SUMMARY_INPUT)},
    {{UPS, POWER_SUMMARY, PRESENT_STATUS, END}, INPUT_REPORT, V051D_STATUS_INPUT, Count(V051D_STATUS_INPUT)},
    {{UPS, POWER_SUMMARY, PRESENT_STATUS, END}, FEATURE_REPORT, V051D_STATUS_FEATURE, Count(V051D_STATUS_FEATURE)},
    {{UPS, BATTERY, END, 0}, FEATURE_REPORT, V051D_BATTERY_FEATURE, Count(V051D_BATTERY_FEATURE)},
    {{UPS, BATTERY, END, 0}, INPUT_REPORT, V051D_BATTERY_INPUT, Count(V051D_BATTERY_INPUT)},
    {{UPS, POWER_CONVERTER, END, 0}, FEATURE_REPORT, V051D_CONVERTER_FEATURE, Count(V051D_CONVERTER_FEATURE)},
    {{UPS, VENDOR_05, END, 0}, FEATURE_REPORT, V051D_VENDOR_05_FEATURE, Count(V051D_VENDOR_05_FEATURE)},
};

template <class T, std::size_t N>
constexpr int Length(const T (&)[N])
{
    return static_cast<int>(N);
}

// A usage-mapping slot that takes its input-report copy (target <- input).
struct REPLACEMENT {
    // The slot callers ask for; it holds the feature value until the input value takes over.
    UsageSlot target;
    // The slot whose value is copied into the target; it keeps that value itself.
    UsageSlot input;
};
// The position of a row is its bit in m_waitingReplacements. A slot listed as input here must not
// be an input in PROXY_PAIRS as well, since the operator holds one notice per value and both lists
// register one on the input.
constexpr REPLACEMENT REPLACEMENTS[] = {
    {SLOT_PowerSummary_RemainingCapacity, SLOT_PowerSummary_RemainingCapacity_in},
    {SLOT_PowerSummary_RunTimeToEmpty, SLOT_PowerSummary_RunTimeToEmpty_in},
    {SLOT_PowerSummary_PresentStatus_ACPresent, SLOT_PowerSummary_PresentStatus_ACPresent_in},
    {SLOT_PowerSummary_PresentStatus_Charging, SLOT_PowerSummary_PresentStatus_Charging_in},
    {SLOT_PowerSummary_PresentStatus_Discharging, SLOT_PowerSummary_PresentStatus_Discharging_in},
    {SLOT_PowerSummary_PresentStatus_BatteryPresent, SLOT_PowerSummary_PresentStatus_BatteryPresent_in},
    {SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit,
     SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit_in},
    {SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired,
     SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired_in},
    {SLOT_PowerSummary_PresentStatus_FullyCharged, SLOT_PowerSummary_PresentStatus_FullyCharged_in},
    {SLOT_Output_Overload, SLOT_PowerSummary_PresentStatus_Overload_in},
};
// A row at index 32 would shift 1u by its full width, which is undefined. The ten rows use bits 0
// to 9.
static_assert(Length(REPLACEMENTS) <= 32, "one bit per replacement pair");

// A value proxy made of an input and a feature slot.
struct PROXY_PAIR {
    // The slot under which Value answers the proxy; it lies at SLOT_FIRST_PROXY or above, outside
    // the plain slots.
    UsageSlot proxy;
    UsageSlot input;
    UsageSlot feature;
};
// The rows must stand in the order of the proxy slots, because Initialize stores the proxy of row
// n in m_proxies[n] and Value reads it back as slot minus SLOT_FIRST_PROXY. With the tables above,
// vendor 0x051D can complete only the alarm control and 0xFF86_0x19 pairs, as it has no input
// entries for the others; the other vendors can complete all but 0xFF86_0x19.
constexpr PROXY_PAIR PROXY_PAIRS[] = {
    {SLOT_Output_0xFF01_0x43_proxy, SLOT_Output_0xFF01_0x43_in, SLOT_Output_0xFF01_0x43},
    {SLOT_Input_LowVoltageTransfer_proxy, SLOT_Input_LowVoltageTransfer_in, SLOT_Input_LowVoltageTransfer},
    {SLOT_Input_HighVoltageTransfer_proxy, SLOT_Input_HighVoltageTransfer_in, SLOT_Input_HighVoltageTransfer},
    {SLOT_Output_LowVoltageTransfer_proxy, SLOT_Output_LowVoltageTransfer_in, SLOT_Output_LowVoltageTransfer},
    {SLOT_Output_HighVoltageTransfer_proxy, SLOT_Output_HighVoltageTransfer_in, SLOT_Output_HighVoltageTransfer},
    {SLOT_PowerSummary_AudibleAlarmControl_proxy, SLOT_PowerSummary_AudibleAlarmControl_in,
     SLOT_PowerSummary_AudibleAlarmControl},
    {SLOT_Battery_0xFF86_0x19_proxy, SLOT_Battery_0xFF86_0x19_in, SLOT_Battery_0xFF86_0x19},
};
// Catches a row added or left out, but not two rows swapped: Value would then answer the wrong
// proxy.
static_assert(Length(PROXY_PAIRS) == SLOT_Output_Test_detect - SLOT_FIRST_PROXY, "one pair per proxy slot");
// Kept apart from the list because it makes another kind of proxy and can be dropped by the
// exclusion list.
constexpr PROXY_PAIR TEST_PAIR = {SLOT_Output_Test_detect, SLOT_Output_Test_in, SLOT_Output_Test};

// ---- the test-input exclusion list ----

// UPS models and firmware versions whose test result must not be taken from
// input reports: two product names with any of four serial texts, three
// product names with one serial text.
struct EXCLUSION_ROW {
    const char* product;
    const char* serial;
};
constexpr EXCLUSION_ROW PRODUCTION_EXCLUSIONS[] = {
    {"HID-EX-01", "EXS-0001"}, {"HID-EX-01", "EXS-0002"}, {"HID-EX-01", "EXS-0003"}, {"HID-EX-01", "EXS-0004"},
    {"HID-EX-02", "EXS-0001"}, {"HID-EX-02", "EXS-0002"}, {"HID-EX-02", "EXS-0003"}, {"HID-EX-02", "EXS-0004"},
    {"HID-EX-03", "EXS-0100"}, {"HID-EX-04", "EXS-0100"}, {"HID-EX-05", "EXS-0100"},
};
static_assert(Length(PRODUCTION_EXCLUSIONS) == 11, "the exclusion list has 11 rows");

// Copies the literals into strings, the form in which the device's own texts are compared.
TestInputExclusionList MakeProductionExclusions()
{
    TestInputExclusionList list;
    for (const EXCLUSION_ROW& row : PRODUCTION_EXCLUSIONS) {
        list.push_back({row.product, row.serial});
    }
    return list;
}

// The list in use and the production one are never destroyed: a proxy
// thread may still read them while the process exits.
TestInputExclusionList& ActiveExclusions()
{
    // Starts as a copy of the production list, so a later SetTestInputExclusions leaves the
    // production list as it was. The static is built once, on the first call, even when several
    // threads arrive together.
    static system::Lifelong<TestInputExclusionList> active{ProductionTestInputExclusions()};
    return *active;
}

}  // namespace

// ---- exclusion list ----

const TestInputExclusionList& ProductionTestInputExclusions()
{
    static const system::Lifelong<TestInputExclusionList> production{MakeProductionExclusions()};
    return *production;
}

const TestInputExclusionList& TestInputExclusions()
{
    return ActiveExclusions();
}

// Replaces the whole list, and an empty one excludes nothing. Initialize consults the list once,
// so a mapping already initialized keeps its choice. The assignment takes no lock: call this while
// no mapping is being initialized.
void SetTestInputExclusions(const TestInputExclusionList& list)
{
    ActiveExclusions() = list;
}

// Both texts of one row must match exactly, case included. HID-EX-03 with EXS-0001 is not excluded
// by the production list: each text occurs there, but not in the same row.
bool IsTestInputExcluded(const TestInputExclusionList& list, const std::string& product, const std::string& serial)
{
    for (const TestInputExclusion& row : list) {
        if (row.product == product && row.serial == serial) {
            return true;
        }
    }
    return false;
}

// ---- UsageMapping ----

UsageMapping::UsageMapping()
{
    // Null means "not found yet" to FillupValueObjects, which skips a slot holding anything else,
    // so the slots need this start value.
    for (auto& slot : m_slots) {
        slot.store(nullptr);
    }
}

// Unregisters first and deletes afterwards, since the notices write into m_slots and the proxies
// from the operator's threads.
UsageMapping::~UsageMapping()
{
    // Null when Initialize was never given an operator; no notice was registered then.
    if (m_operator != nullptr) {
        // A replacement notice that has fired has switched its slot and
        // removed itself; the value may carry someone else's notice by now.
        for (int index = 0; index < Length(REPLACEMENTS); ++index) {
            if ((m_waitingReplacements & (1u << index)) == 0) {
                continue;
            }
            hid::UsageValue* input = m_slots[REPLACEMENTS[index].input].load();
            // A target that already equals its input shows that the notice has fired. Otherwise it
            // is still waiting and holds the address of a slot about to go away.
            if (m_slots[REPLACEMENTS[index].target].load() != input) {
                m_operator->UnregisterNotice(input);
            }
        }
        if (m_detect) {
            // Its own two notices go with it; the one keyed by it is ours to drop.
            m_operator->UnregisterNotice(m_detect.get());
        }
    }
    // Its destructor calls the operator to drop the notices of the test's feature and input
    // values, so the operator must still exist here.
    m_detect.reset();
    for (int index = Length(PROXY_PAIRS) - 1; index >= 0; --index) {
        ReleaseProxy(index);
    }
}

// Takes down one setting proxy together with the notices tied to it. It can be called for a row
// that has no proxy, and it leaves that place empty for a new one.
void UsageMapping::ReleaseProxy(int index)
{
    std::unique_ptr<ProxyUsageValue>& proxy = m_proxies[index];
    if (!proxy) {
        return;
    }
    if (m_operator != nullptr) {
        // Two notices go: the ConfigInputNotice on the input value, which points to the proxy, and
        // the one registered under the proxy itself, such as a change watch. Both must go while
        // the proxy still exists, as it is the key of the second.
        m_operator->UnregisterNotice(proxy->InputValue());
        m_operator->UnregisterNotice(proxy.get());
    }
    proxy.reset();
}

// Fills the empty plain slots from a table. In each node the first value found by path becomes the
// anchor, and the remaining entries are looked up as its siblings. Slots that are already filled
// are passed over, so earlier nodes win and a second run over the same table only retries what is
// still missing.
void UsageMapping::FillupValueObjects(hid::HidOperator* op, const NODES* nodes, int count)
{
    for (int node = 0; node < count; ++node) {
        const NODES& at = nodes[node];
        // Starts afresh for each node, because a sibling of the previous node's anchor would
        // belong to another collection or report type.
        hid::UsageValue* anchor = nullptr;
        for (int entry = 0; entry < at.count; ++entry) {
            const ENTRY& wanted = at.entries[entry];
            // Also keeps the index within m_slots, as the proxy slots have no place there.
            if (wanted.slot < 0 || wanted.slot >= SLOT_FIRST_PROXY) {
                continue;  // only plain slots are resolved from reports
            }
            std::atomic<hid::UsageValue*>& slot = m_slots[wanted.slot];
            // A filled slot does not become the anchor either: its value may come from another
            // collection. The next empty slot's usage is looked up by path instead.
            if (slot.load() != nullptr) {
                continue;
            }
            // While nothing has been found, each entry is tried by path: if iProduct is missing,
            // iSerialNumber is looked up the same way and may become the anchor.
            if (anchor == nullptr) {
                anchor = op->GetValueObject(at.reportType, wanted.usage, at.path);
                slot.store(anchor);
            } else {
                // A null result leaves the slot open for a later node that lists it too.
                slot.store(hid::GetSibling(*anchor, wanted.usage));
            }
        }
    }
}

// Resolves the slots and sets up the notices and proxies. A null operator changes nothing, so on a
// new mapping Value keeps answering null. The operator is not owned, and it must outlive the
// mapping.
void UsageMapping::Initialize(hid::HidOperator* op)
{
    if (op == nullptr) {
        return;
    }
    m_operator = op;
    if (op->GetIdentity().vendor == VENDOR_ID_051D) {
        FillupValueObjects(op, VENDOR_051D_NODES, Length(VENDOR_051D_NODES));
    } else {
        FillupValueObjects(op, ANY_VENDOR_NODES, Length(ANY_VENDOR_NODES));
    }

    bool excluded = false;
    hid::UsageValue* product = m_slots[SLOT_PowerSummary_iProduct].load();
    hid::UsageValue* serial = m_slots[SLOT_PowerSummary_iSerialNumber].load();
    // The exclusion needs both texts. If the UPS lacks either value, nothing is excluded and the
    // test input stays in use.
    if (product != nullptr && serial != nullptr) {
        excluded = IsTestInputExcluded(TestInputExclusions(), op->TranslateToString(*product),
                                       op->TranslateToString(*serial));
    }

    // Without interrupt input the plain slots keep their feature values and no proxy is made, so a
    // caller needs a plain slot to fall back on, for instance through First.
    if (!op->IsIntInSupported()) {
        return;
    }

    // With this support the input values take over at once. The target may even have been empty: a
    // usage offered only in an input report becomes reachable under its plain slot.
    if (op->IsGetInputReportSupported()) {
        for (const REPLACEMENT& pair : REPLACEMENTS) {
            hid::UsageValue* input = m_slots[pair.input].load();
            if (input != nullptr) {
                m_slots[pair.target].store(input);
            }
        }
    } else {
        for (int index = 0; index < Length(REPLACEMENTS); ++index) {
            const REPLACEMENT& pair = REPLACEMENTS[index];
            hid::UsageValue* input = m_slots[pair.input].load();
            // Here the feature value has to serve until the input value first reports, so a pair
            // without one is left alone.
            if (input == nullptr || m_slots[pair.target].load() == nullptr) {
                continue;
            }
            // The notice keeps the address of the slot and points it to the input value when it
            // fires.
            op->RegisterNotice(input, UsageValueReplaceInputNotice(&m_slots[pair.target], input, op));
            // Remembers the registration for the destructor. ACPresent is row 2, so it sets bit
            // value 4.
            m_waitingReplacements |= 1u << index;
        }
    }

    for (int index = 0; index < Length(PROXY_PAIRS); ++index) {
        const PROXY_PAIR& pair = PROXY_PAIRS[index];
        hid::UsageValue* input = m_slots[pair.input].load();
        hid::UsageValue* feature = m_slots[pair.feature].load();
        // A proxy needs both sides; with only one, the proxy slot answers null and the plain slots
        // stay as they are.
        if (input == nullptr || feature == nullptr) {
            continue;
        }
        // Matters on a repeated call: the old proxy's notice sits on the same input value, so
        // releasing it after the new registration would remove the new notice.
        ReleaseProxy(index);
        m_proxies[index] = std::make_unique<ProxyUsageValue>(
            input, feature, std::make_unique<InvokeFeatureChangedNoticeConcrete>(op));
        // Registered once the proxy exists and its cache is seeded, so a report that arrives now
        // updates a complete proxy.
        op->RegisterNotice(input, ConfigInputNotice(op, m_proxies[index].get()));
    }

    if (excluded) {
        // Only the input side is withdrawn. SLOT_Output_Test still answers the feature value, so
        // tests can be requested and read there.
        m_slots[TEST_PAIR.input].store(nullptr);
        return;
    }
    hid::UsageValue* input = m_slots[TEST_PAIR.input].load();
    hid::UsageValue* feature = m_slots[TEST_PAIR.feature].load();
    if (input != nullptr && feature != nullptr) {
        if (m_detect) {
            m_operator->UnregisterNotice(m_detect.get());
        }
        // The old proxy must be gone before the new one is made. Its destructor unregisters by
        // value, and assigning over it would run that destructor after the new constructor and
        // drop the new input notice.
        m_detect.reset();
        m_detect = std::make_unique<ProxyDetectUsageValue>(input, feature, op);
        // The proxy's constructor has registered the input side itself; this adds the feature
        // side, so results from either report reach the cache.
        op->RegisterNotice(feature, FeatureUpdateNotice(m_detect.get()));
    }
}

// Answers the value of a slot, or null if the UPS does not offer it. Ask again rather than keep
// the pointer: a plain slot can change from its feature to its input value when a replacement
// notice fires, and proxies are deleted with the mapping or replaced by a new Initialize.
hid::UsageValue* UsageMapping::Value(UsageSlot slot) const
{
    if (slot >= 0 && slot < SLOT_FIRST_PROXY) {
        return m_slots[slot].load();
    }
    if (slot >= SLOT_FIRST_PROXY && slot < SLOT_Output_Test_detect) {
        // The slot SLOT_FIRST_PROXY + 1 gives m_proxies[1], the second row of PROXY_PAIRS. It is
        // null if that pair was incomplete.
        return m_proxies[slot - SLOT_FIRST_PROXY].get();
    }
    if (slot == SLOT_Output_Test_detect) {
        return m_detect.get();
    }
    // Reached by a negative slot or one beyond the test proxy.
    return nullptr;
}

// The order of the list is the caller's preference. With SLOT_Output_Test_detect before
// SLOT_Output_Test, the proxy is answered where it exists and the feature value otherwise; an
// empty list gives null.
hid::UsageValue* UsageMapping::First(std::initializer_list<UsageSlot> slots) const
{
    for (const UsageSlot slot : slots) {
        if (hid::UsageValue* value = Value(slot)) {
            return value;
        }
    }
    return nullptr;
}

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
