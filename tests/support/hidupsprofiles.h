#pragma once
// Simulated USB HID power-device UPSes for the HID UPS family: profiles of
// test::HiddevSim as data, the usages and report ids they use, and small
// helpers that change a profile's values while an operator runs on it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/hiddevsim.h"

namespace veltranova {
namespace test {

// ---- usages (page in the high 16 bits) ----
namespace upsusage {
// Collections.
constexpr std::uint32_t UPS = 0x00840004;
constexpr std::uint32_t POWER_SUMMARY = 0x00840024;
constexpr std::uint32_t PRESENT_STATUS = 0x00840002;
constexpr std::uint32_t INPUT = 0x0084001A;
constexpr std::uint32_t OUTPUT = 0x0084001C;
constexpr std::uint32_t BATTERY = 0x00840012;
constexpr std::uint32_t POWER_CONVERTER = 0x00840016;
constexpr std::uint32_t VENDOR_COLLECTION = 0xFF860005;  // 0xFF86:0x05
// Power Device page.
constexpr std::uint32_t I_MANUFACTURER = 0x008400FD;
constexpr std::uint32_t I_PRODUCT = 0x008400FE;
constexpr std::uint32_t I_SERIAL_NUMBER = 0x008400FF;
constexpr std::uint32_t VOLTAGE = 0x00840030;
constexpr std::uint32_t FREQUENCY = 0x00840032;
constexpr std::uint32_t PERCENT_LOAD = 0x00840035;
constexpr std::uint32_t TEMPERATURE = 0x00840036;
constexpr std::uint32_t CONFIG_VOLTAGE = 0x00840040;
constexpr std::uint32_t CONFIG_FREQUENCY = 0x00840042;
constexpr std::uint32_t CONFIG_ACTIVE_POWER = 0x00840044;
constexpr std::uint32_t LOW_VOLTAGE_TRANSFER = 0x00840053;
constexpr std::uint32_t HIGH_VOLTAGE_TRANSFER = 0x00840054;
constexpr std::uint32_t DELAY_BEFORE_REBOOT = 0x00840055;
constexpr std::uint32_t DELAY_BEFORE_STARTUP = 0x00840056;
constexpr std::uint32_t DELAY_BEFORE_SHUTDOWN = 0x00840057;
constexpr std::uint32_t TEST = 0x00840058;
constexpr std::uint32_t AUDIBLE_ALARM_CONTROL = 0x0084005A;
constexpr std::uint32_t OVERLOAD = 0x00840065;
constexpr std::uint32_t BOOST = 0x0084006E;
constexpr std::uint32_t BUCK = 0x0084006F;
// Battery System page.
constexpr std::uint32_t REMAINING_CAPACITY_LIMIT = 0x00850029;
constexpr std::uint32_t REMAINING_TIME_LIMIT = 0x0085002A;
constexpr std::uint32_t CAPACITY_MODE = 0x0085002C;
constexpr std::uint32_t BELOW_REMAINING_CAPACITY_LIMIT = 0x00850042;
constexpr std::uint32_t REMAINING_TIME_LIMIT_EXPIRED = 0x00850043;
constexpr std::uint32_t CHARGING = 0x00850044;
constexpr std::uint32_t DISCHARGING = 0x00850045;
constexpr std::uint32_t FULLY_CHARGED = 0x00850046;
constexpr std::uint32_t REMAINING_CAPACITY = 0x00850066;
constexpr std::uint32_t FULL_CHARGE_CAPACITY = 0x00850067;
constexpr std::uint32_t RUN_TIME_TO_EMPTY = 0x00850068;
constexpr std::uint32_t DESIGN_CAPACITY = 0x00850083;
constexpr std::uint32_t I_DEVICE_CHEMISTRY = 0x00850089;
constexpr std::uint32_t RECHARGEABLE = 0x0085008B;
constexpr std::uint32_t WARNING_CAPACITY_LIMIT = 0x0085008C;
constexpr std::uint32_t CAPACITY_GRANULARITY_1 = 0x0085008D;
constexpr std::uint32_t CAPACITY_GRANULARITY_2 = 0x0085008E;
constexpr std::uint32_t I_OEM_INFORMATION = 0x0085008F;
constexpr std::uint32_t AC_PRESENT = 0x008500D0;
constexpr std::uint32_t BATTERY_PRESENT = 0x008500D1;
// The maker's page 0xFF01.
constexpr std::uint32_t FIRMWARE_INDEX = 0xFF0100D0;      // firmware text index
constexpr std::uint32_t USB_FIRMWARE_INDEX = 0xFF0100D1;  // USB firmware version text index
constexpr std::uint32_t LCD_FIRMWARE_INDEX = 0xFF0100D2;  // LCD firmware version text index
constexpr std::uint32_t SENSITIVITY = 0xFF010043;         // voltage sensitivity
// Vendor page 0xFF86.
constexpr std::uint32_t V_FIRMWARE_INDEX = 0xFF860042;
constexpr std::uint32_t V_REPLACE_DATE = 0xFF860016;
constexpr std::uint32_t V_RESTART_CAPACITY = 0xFF860019;
constexpr std::uint32_t V_STATUS = 0xFF860052;
constexpr std::uint32_t V_SENSITIVITY = 0xFF860061;
constexpr std::uint32_t V_BUZZER = 0xFF860072;
constexpr std::uint32_t V_76 = 0xFF860076;
constexpr std::uint32_t V_7C = 0xFF86007C;
constexpr std::uint32_t V_7D = 0xFF86007D;
constexpr std::uint32_t V_7E = 0xFF86007E;
}  // namespace upsusage

// ---- units, as the descriptor declares them ----
constexpr std::uint32_t UNIT_VOLT = 0x00F0D121;    // exponent 7: volts
constexpr std::uint32_t UNIT_WATT = 0x0000D121;    // exponent 7: watts
constexpr std::uint32_t UNIT_SECOND = 0x00001001;  // exponent 0: seconds
constexpr std::uint32_t UNIT_HERTZ = 0x0000F001;   // exponent 0: hertz
constexpr std::uint32_t UNIT_KELVIN = 0x00010001;  // exponent 0: kelvin

// ---- report ids of GeneralUpsProfile and its variants ----
// Feature reports.
constexpr std::uint32_t UPS_STRINGS_REPORT = 1;         // PowerSummary string indexes
constexpr std::uint32_t UPS_BATTERY_REPORT = 2;         // PowerSummary battery settings and limits
constexpr std::uint32_t UPS_CAPACITY_REPORT = 3;        // PowerSummary RemainingCapacity, RunTimeToEmpty
constexpr std::uint32_t UPS_STATUS_REPORT = 4;          // PowerSummary.PresentStatus flags
constexpr std::uint32_t UPS_INPUT_REPORT = 5;           // Input
constexpr std::uint32_t UPS_OUTPUT_REPORT = 6;          // Output
// Input reports.
constexpr std::uint32_t UPS_CAPACITY_IN_REPORT = 20;    // PowerSummary RemainingCapacity, RunTimeToEmpty, AudibleAlarmControl
constexpr std::uint32_t UPS_STATUS_IN_REPORT = 21;      // PowerSummary.PresentStatus flags
constexpr std::uint32_t UPS_INPUT_IN_REPORT = 22;       // Input Low/HighVoltageTransfer
constexpr std::uint32_t UPS_OUTPUT_IN_REPORT = 23;      // Output Low/HighVoltageTransfer, 0xFF01:0x43, Test

// ---- report ids of Vendor051DUpsProfile ----
// Feature reports.
constexpr std::uint32_t V_UPS_REPORT = 1;               // UPS 0xFF86:0x72, 0xFF86:0x42
constexpr std::uint32_t V_SUMMARY_REPORT = 2;           // PowerSummary values, status flags and limits
constexpr std::uint32_t V_STATUS_REPORT = 3;            // PowerSummary.PresentStatus flags
constexpr std::uint32_t V_BATTERY_REPORT = 4;           // Battery
constexpr std::uint32_t V_INPUT_REPORT = 5;             // Input
constexpr std::uint32_t V_OUTPUT_REPORT = 6;            // Output
constexpr std::uint32_t V_CONVERTER_REPORT = 7;         // PowerConverter
constexpr std::uint32_t V_VENDOR_REPORT = 8;            // 0xFF86:0x05
// Input reports.
constexpr std::uint32_t V_SUMMARY_IN_REPORT = 20;       // PowerSummary
constexpr std::uint32_t V_STATUS_IN_REPORT = 21;        // PowerSummary.PresentStatus
constexpr std::uint32_t V_BATTERY_IN_REPORT = 22;       // Battery Test, 0xFF86:0x19

// The texts of the general profile's string table.
constexpr const char* UPS_PRODUCT_TEXT = "SIM UPS 1500";
constexpr const char* UPS_SERIAL_TEXT = "QS1234567890";

// ---- profiles ----
// The device layer opens only the maker's UPS (its vendor id, product
// 0x0501): to run an operator over a profile of another vendor, attach
// GeneralUpsProfile() while the device opens and the profile at the same
// path afterwards (the simulator answers open descriptors from the node now
// at their path).

// A UPS of the given vendor, product 0x0501, with every usage the HID UPS maps for vendors other than 0x051D, in feature and input reports, with interrupt input.
HiddevModel GeneralUpsProfile(std::uint16_t vendor = KELO_USB_VENDOR_ID);
// A UPS of vendor 0x051D laid out the way that vendor's UPSes are (status flags directly in PowerSummary, Battery, PowerConverter and 0xFF86:0x05 collections).
HiddevModel Vendor051DUpsProfile();
// The general UPS on a host where its interrupt input does not arrive; an operator over it needs NO_INTERRUPT_RELEASE.
HiddevModel NoInterruptUpsProfile();
// The general UPS whose PresentStatus.FullyCharged and RunTimeToEmpty only its input reports carry (fetched on request by an operator with get-input-report support).
HiddevModel GetInputReportUpsProfile();
// The general UPS with the given product-name and serial-number texts.
HiddevModel ExcludedUpsProfile(const std::string& product, const std::string& serial);
// The general UPS with an empty product-name text.
HiddevModel EmptyProductUpsProfile();

// A kernel release, as system::Information hands out its three components.
struct KernelRelease {
    int first = 0;
    int second = 0;
    int third = 0;
};
// A release on which the hiddev operator uses interrupt input, and one on
// which it does not (and so answers IsIntInSupported false).
constexpr KernelRelease INTERRUPT_RELEASE{7, 3, 0};
constexpr KernelRelease NO_INTERRUPT_RELEASE{2, 6, 10};
// The release an operator over the model should see.
KernelRelease ReleaseFor(const HiddevModel& model);

// ---- changing a running profile ----

// The device now holds the value for the usage in its feature report (the
// kernel learns it at the next fetch of the report); false when the report
// has no such usage.
bool SetUpsFeature(HiddevSim& sim, const std::string& path, std::uint32_t reportId, std::uint32_t usage,
                   std::int32_t value);
// The device's value of the usage in its feature report; INT32_MIN when none.
std::int32_t UpsFeature(const HiddevSim& sim, const std::string& path, std::uint32_t reportId, std::uint32_t usage);
// The device sends its input report with the changed values (see
// HiddevSim::Interrupt); false when a usage is not in the report.
bool SendUpsInput(HiddevSim& sim, const std::string& path, std::uint32_t reportId,
                  const std::vector<std::pair<std::uint32_t, std::int32_t>>& changes);

}  // namespace test
}  // namespace veltranova
