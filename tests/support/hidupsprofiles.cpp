/*
 * Builds simulated UPS devices as plain data for the hiddev simulator, and offers thin wrappers
 * that read or change a device once it is attached. Two profiles are written out in full, one
 * general and one for vendor 0x051D; the remaining ones copy the general profile and alter a flag,
 * some usages or some texts. Each full profile lists its collections, then reports whose fields
 * carry limits, units and start values, then the string table that the index fields point into.
 * Report ids belong to one profile's layout, so the id passed to a wrapper must come from the
 * profile attached at that path.
 */
#include "support/hidupsprofiles.h"

#include <algorithm>
#include <cstddef>

namespace veltranova {
namespace test {

using namespace upsusage;

namespace {

// The collections a field belongs to.
constexpr HiddevFieldCollections SUMMARY{UPS, POWER_SUMMARY, 0};
// The three slots run from the outermost collection inward, and 0 means none at that level. This
// is the one entry that fills the third slot, since PRESENT_STATUS sits inside POWER_SUMMARY.
constexpr HiddevFieldCollections STATUS{UPS, POWER_SUMMARY, PRESENT_STATUS};
constexpr HiddevFieldCollections IN{UPS, INPUT, 0};
constexpr HiddevFieldCollections OUT{UPS, OUTPUT, 0};
// For fields placed directly in the UPS collection, with no inner collection around them.
constexpr HiddevFieldCollections TOP{UPS, 0, 0};
constexpr HiddevFieldCollections CELLS{UPS, BATTERY, 0};
constexpr HiddevFieldCollections CONVERTER{UPS, POWER_CONVERTER, 0};
constexpr HiddevFieldCollections VENDOR{UPS, VENDOR_COLLECTION, 0};

// Limits of fields without a unit, whose physical range the kernel hands out
// as 0..0.
constexpr HiddevLimits NONE{0, 0};
constexpr HiddevLimits FLAG{0, 1};
// Serves as the range of string indexes and also of small voltages: a nominal 230 V fits below
// 255, while measured input and output voltages use 0..300 instead.
constexpr HiddevLimits BYTE{0, 255};
constexpr HiddevLimits PERCENT{0, 100};
// The range starts at -1 because that is the resting value the profiles give to the delay fields;
// with a minimum of 0 their start values would be out of range.
constexpr HiddevLimits DELAY{-1, 32767};

// One field of one-bit flags, one usage each.
HiddevField Flags(std::vector<std::uint32_t> usages, HiddevFieldCollections collections,
                  std::vector<std::int32_t> values)
{
    // Value i is the state of usage i, so callers must pass two lists of equal length in the same
    // order. The parameters are taken by value, so moving from them leaves the caller's lists
    // intact, and one list can feed both a feature and an input report.
    return {std::move(usages), collections, FLAG, NONE, 0, 0, std::move(values)};
}

// Takes the usage out of the report of the kernel type and id, and drops
// fields left without usages.
void Drop(HiddevModel& model, std::uint32_t reportType, std::uint32_t reportId, std::uint32_t usage)
{
    for (HiddevReport& report : model.reports) {
        // Both type and id must match, so an input report that carries the same usage keeps it.
        // GetInputReportUpsProfile depends on this.
        if (report.type != reportType || report.id != reportId) {
            continue;
        }
        for (HiddevField& field : report.fields) {
            for (std::size_t u = 0; u < field.usages.size(); ++u) {
                if (field.usages[u] == usage) {
                    // Usages and values are parallel lists, so the same position has to go from
                    // both. Taking FULLY_CHARGED (position 6) out of the general status flags
                    // leaves six usages with the values 1, 0, 0, 1, 0, 0.
                    field.usages.erase(field.usages.begin() + static_cast<std::ptrdiff_t>(u));
                    // The value list may be shorter than the usage list; a usage without a stored
                    // value has nothing to erase here.
                    if (u < field.values.size()) {
                        field.values.erase(field.values.begin() + static_cast<std::ptrdiff_t>(u));
                    }
                    // Stops after one hit, because the erase has shifted the later entries down
                    // and u no longer names the next one. At most one occurrence per field is
                    // removed.
                    break;
                }
            }
        }
        // Emptied fields are removed after the loop over them has ended, since erasing inside it
        // would invalidate the iteration. The remaining fields keep their order but move down in
        // index, and the report itself stays even if no field is left.
        auto& fields = report.fields;
        fields.erase(std::remove_if(fields.begin(), fields.end(),
                                    [](const HiddevField& field) { return field.usages.empty(); }),
                     fields.end());
    }
}

// String-table indexes of the general profile.
enum : std::int32_t {
    // Numbering starts at 1 because USB reserves string index 0 and uses it for "no string". The
    // same constants are the values of the index fields and the keys of the string table, so the
    // two cannot drift apart; the last one is 8.
    PRODUCT_STRING = 1,
    SERIAL_STRING,
    CHEMISTRY_STRING,
    OEM_STRING,
    MANUFACTURER_STRING,
    FIRMWARE_STRING,
    USB_FIRMWARE_STRING,
    LCD_FIRMWARE_STRING,
};

}  // namespace

// Only the vendor, name, collections, reports and strings are set here; everything else, such as
// the product id and interrupt delivery, stays as HiddevModel::Ups() gives it. The derived
// profiles start from this model and rely on its report ids and string indexes.
HiddevModel GeneralUpsProfile(std::uint16_t vendor)
{
    HiddevModel model = HiddevModel::Ups();
    model.vendor = vendor;
    model.name = "SIM HID UPS";
    // Each entry is usage, HID collection type (0 physical, 1 application, 2 logical) and nesting
    // depth. Order matters: PRESENT_STATUS at depth 2 belongs to the POWER_SUMMARY listed just
    // before it.
    model.collections = {
        {UPS, 1, 0}, {POWER_SUMMARY, 0, 1}, {PRESENT_STATUS, 2, 2}, {INPUT, 0, 1}, {OUTPUT, 0, 1},
    };
    const std::vector<std::uint32_t> status = {AC_PRESENT,
                                               CHARGING,
                                               DISCHARGING,
                                               BATTERY_PRESENT,
                                               BELOW_REMAINING_CAPACITY_LIMIT,
                                               REMAINING_TIME_LIMIT_EXPIRED,
                                               FULLY_CHARGED};
    // Matches the list above by position: mains present, battery present and fully charged are
    // set, the other four are clear.
    const std::vector<std::int32_t> onLine = {1, 0, 0, 1, 0, 0, 1};
    // The same usage may occur in several collections, and only the collection tells the values
    // apart: VOLTAGE is 27 in SUMMARY, 232 in IN and 230 in OUT. Usages repeated in the input
    // reports start with the same values as in the feature reports, so a fresh device does not
    // contradict itself; keep both in step when changing one.
    model.reports = {
        //  usages                     collections  logical      physical     unit         exp values
        {HID_REPORT_TYPE_FEATURE, UPS_STRINGS_REPORT,
         {{{I_PRODUCT}, SUMMARY, BYTE, NONE, 0, 0, {PRODUCT_STRING}},
          {{I_SERIAL_NUMBER}, SUMMARY, BYTE, NONE, 0, 0, {SERIAL_STRING}},
          {{I_DEVICE_CHEMISTRY}, SUMMARY, BYTE, NONE, 0, 0, {CHEMISTRY_STRING}},
          {{I_OEM_INFORMATION}, SUMMARY, BYTE, NONE, 0, 0, {OEM_STRING}},
          {{I_MANUFACTURER}, SUMMARY, BYTE, NONE, 0, 0, {MANUFACTURER_STRING}},
          {{FIRMWARE_INDEX}, SUMMARY, BYTE, NONE, 0, 0, {FIRMWARE_STRING}},
          {{USB_FIRMWARE_INDEX}, SUMMARY, BYTE, NONE, 0, 0, {USB_FIRMWARE_STRING}},
          {{LCD_FIRMWARE_INDEX}, SUMMARY, BYTE, NONE, 0, 0, {LCD_FIRMWARE_STRING}}}},
        {HID_REPORT_TYPE_FEATURE, UPS_BATTERY_REPORT,
         {{{RECHARGEABLE}, SUMMARY, FLAG, NONE, 0, 0, {1}},
          {{CAPACITY_MODE}, SUMMARY, {0, 2}, NONE, 0, 0, {2}},  // 2: percent
          {{DESIGN_CAPACITY}, SUMMARY, PERCENT, NONE, 0, 0, {100}},
          {{CAPACITY_GRANULARITY_1, CAPACITY_GRANULARITY_2}, SUMMARY, PERCENT, NONE, 0, 0, {1, 1}},
          {{WARNING_CAPACITY_LIMIT}, SUMMARY, PERCENT, NONE, 0, 0, {50}},
          {{REMAINING_CAPACITY_LIMIT}, SUMMARY, {1, 100}, NONE, 0, 0, {10}},
          {{FULL_CHARGE_CAPACITY}, SUMMARY, PERCENT, NONE, 0, 0, {100}},
          {{REMAINING_TIME_LIMIT}, SUMMARY, {120, 1800}, {120, 1800}, UNIT_SECOND, 0, {150}},
          {{CONFIG_VOLTAGE}, SUMMARY, BYTE, BYTE, UNIT_VOLT, 7, {24}},
          {{VOLTAGE}, SUMMARY, BYTE, BYTE, UNIT_VOLT, 7, {27}},
          {{AUDIBLE_ALARM_CONTROL}, SUMMARY, {1, 3}, NONE, 0, 0, {2}}}},  // 1 disabled, 2 enabled, 3 muted
        {HID_REPORT_TYPE_FEATURE, UPS_CAPACITY_REPORT,
         {{{REMAINING_CAPACITY}, SUMMARY, PERCENT, NONE, 0, 0, {100}},
          {{RUN_TIME_TO_EMPTY}, SUMMARY, {0, 65535}, {0, 65535}, UNIT_SECOND, 0, {1800}}}},
        {HID_REPORT_TYPE_FEATURE, UPS_STATUS_REPORT, {Flags(status, STATUS, onLine)}},
        {HID_REPORT_TYPE_FEATURE, UPS_INPUT_REPORT,
         {{{CONFIG_VOLTAGE}, IN, BYTE, BYTE, UNIT_VOLT, 7, {230}},
          {{VOLTAGE}, IN, {0, 300}, {0, 300}, UNIT_VOLT, 7, {232}},
          {{CONFIG_FREQUENCY}, IN, {0, 100}, {0, 100}, UNIT_HERTZ, 0, {50}},
          {{FREQUENCY}, IN, {0, 100}, {0, 100}, UNIT_HERTZ, 0, {50}},
          {{LOW_VOLTAGE_TRANSFER}, IN, {160, 180}, {160, 180}, UNIT_VOLT, 7, {170}},
          {{HIGH_VOLTAGE_TRANSFER}, IN, {250, 270}, {250, 270}, UNIT_VOLT, 7, {260}}}},
        {HID_REPORT_TYPE_FEATURE, UPS_OUTPUT_REPORT,
         {{{VOLTAGE}, OUT, {0, 300}, {0, 300}, UNIT_VOLT, 7, {230}},
          {{PERCENT_LOAD}, OUT, PERCENT, NONE, 0, 0, {35}},
          {{TEST}, OUT, {0, 6}, NONE, 0, 0, {6}},  // 6: no test done
          {{DELAY_BEFORE_SHUTDOWN}, OUT, DELAY, DELAY, UNIT_SECOND, 0, {-1}},
          {{DELAY_BEFORE_STARTUP}, OUT, DELAY, DELAY, UNIT_SECOND, 0, {-1}},
          {{CONFIG_ACTIVE_POWER}, OUT, {0, 32767}, {0, 32767}, UNIT_WATT, 7, {900}},
          Flags({OVERLOAD, BOOST, BUCK}, OUT, {0, 0, 0}),
          {{LOW_VOLTAGE_TRANSFER}, OUT, {160, 180}, {160, 180}, UNIT_VOLT, 7, {170}},
          {{HIGH_VOLTAGE_TRANSFER}, OUT, {250, 270}, {250, 270}, UNIT_VOLT, 7, {260}},
          {{SENSITIVITY}, OUT, {0, 2}, NONE, 0, 0, {0}}}},  // 0 high, 1 medium, 2 low
        {HID_REPORT_TYPE_INPUT, UPS_CAPACITY_IN_REPORT,
         {{{REMAINING_CAPACITY}, SUMMARY, PERCENT, NONE, 0, 0, {100}},
          {{RUN_TIME_TO_EMPTY}, SUMMARY, {0, 65535}, {0, 65535}, UNIT_SECOND, 0, {1800}},
          {{AUDIBLE_ALARM_CONTROL}, SUMMARY, {1, 3}, NONE, 0, 0, {2}}}},
        {HID_REPORT_TYPE_INPUT, UPS_STATUS_IN_REPORT, {Flags(status, STATUS, onLine)}},
        {HID_REPORT_TYPE_INPUT, UPS_INPUT_IN_REPORT,
         {{{LOW_VOLTAGE_TRANSFER}, IN, {160, 180}, {160, 180}, UNIT_VOLT, 7, {170}},
          {{HIGH_VOLTAGE_TRANSFER}, IN, {250, 270}, {250, 270}, UNIT_VOLT, 7, {260}}}},
        {HID_REPORT_TYPE_INPUT, UPS_OUTPUT_IN_REPORT,
         {{{LOW_VOLTAGE_TRANSFER}, OUT, {160, 180}, {160, 180}, UNIT_VOLT, 7, {170}},
          {{HIGH_VOLTAGE_TRANSFER}, OUT, {250, 270}, {250, 270}, UNIT_VOLT, 7, {260}},
          {{SENSITIVITY}, OUT, {0, 2}, NONE, 0, 0, {0}},
          {{TEST}, OUT, {0, 6}, NONE, 0, 0, {6}}}},
    };
    // Every index stored in UPS_STRINGS_REPORT needs an entry here. OEM and manufacturer have
    // separate indexes although their text is the same, so a test can change one alone.
    model.strings = {
        {PRODUCT_STRING, UPS_PRODUCT_TEXT},  {SERIAL_STRING, UPS_SERIAL_TEXT},
        {CHEMISTRY_STRING, "PbAc"},          {OEM_STRING, "SIM Power"},
        {MANUFACTURER_STRING, "SIM Power"},  {FIRMWARE_STRING, "FW 02.10"},
        {USB_FIRMWARE_STRING, "USB 01.05"},  {LCD_FIRMWARE_STRING, "LCD 01.02"},
    };
    return model;
}

HiddevModel Vendor051DUpsProfile()
{
    HiddevModel model = HiddevModel::Ups();
    model.vendor = 0x051D;
    // This differs from the product id the device layer opens, so the profile cannot be attached
    // first; it has to replace an already opened general profile at the same path.
    model.product = 0x0002;
    model.name = "SIM 051D UPS";
    model.collections = {
        {UPS, 1, 0},   {POWER_SUMMARY, 0, 1},   {PRESENT_STATUS, 2, 2},    {BATTERY, 0, 1},
        {INPUT, 0, 1}, {OUTPUT, 0, 1},          {POWER_CONVERTER, 0, 1},   {VENDOR_COLLECTION, 0, 1},
    };
    // The order differs from the general profile, and OVERLOAD takes the place of FULLY_CHARGED,
    // so the values below cannot be shared with it.
    const std::vector<std::uint32_t> status = {AC_PRESENT,
                                               CHARGING,
                                               DISCHARGING,
                                               BELOW_REMAINING_CAPACITY_LIMIT,
                                               REMAINING_TIME_LIMIT_EXPIRED,
                                               BATTERY_PRESENT,
                                               OVERLOAD};
    const std::vector<std::int32_t> onLine = {1, 0, 0, 0, 0, 1, 0};
    // These four flags also appear in the status list above, with matching start states. A test
    // that simulates a power failure has to change them in each report that should show it.
    const std::vector<std::uint32_t> summaryFlags = {CHARGING, DISCHARGING, AC_PRESENT, BELOW_REMAINING_CAPACITY_LIMIT};
    const std::vector<std::int32_t> summaryOnLine = {0, 0, 1, 0};
    // Battery voltage lives in CELLS here, not in SUMMARY as in the general profile. Load, active
    // power and the shutdown delay each appear in two collections with equal start values (load is
    // 20 in both OUT and CONVERTER). Input reports cover only the summary, status and battery
    // data, so line voltages are found in feature reports alone.
    model.reports = {
        //  usages                     collections  logical      physical     unit         exp values
        {HID_REPORT_TYPE_FEATURE, V_UPS_REPORT,
         {{{V_BUZZER}, TOP, BYTE, NONE, 0, 0, {0}},
          {{V_FIRMWARE_INDEX}, TOP, BYTE, NONE, 0, 0, {3}}}},
        {HID_REPORT_TYPE_FEATURE, V_SUMMARY_REPORT,
         {{{I_PRODUCT}, SUMMARY, BYTE, NONE, 0, 0, {1}},
          {{I_SERIAL_NUMBER}, SUMMARY, BYTE, NONE, 0, 0, {2}},
          {{I_DEVICE_CHEMISTRY}, SUMMARY, BYTE, NONE, 0, 0, {4}},
          {{I_OEM_INFORMATION}, SUMMARY, BYTE, NONE, 0, 0, {5}},
          {{I_MANUFACTURER}, SUMMARY, BYTE, NONE, 0, 0, {5}},
          {{RECHARGEABLE}, SUMMARY, FLAG, NONE, 0, 0, {1}},
          Flags(summaryFlags, SUMMARY, summaryOnLine),
          {{CAPACITY_MODE}, SUMMARY, {0, 2}, NONE, 0, 0, {2}},
          {{DESIGN_CAPACITY}, SUMMARY, PERCENT, NONE, 0, 0, {100}},
          {{CAPACITY_GRANULARITY_1, CAPACITY_GRANULARITY_2}, SUMMARY, PERCENT, NONE, 0, 0, {1, 1}},
          {{WARNING_CAPACITY_LIMIT}, SUMMARY, PERCENT, NONE, 0, 0, {50}},
          {{REMAINING_CAPACITY_LIMIT}, SUMMARY, {1, 100}, NONE, 0, 0, {10}},
          {{FULL_CHARGE_CAPACITY}, SUMMARY, PERCENT, NONE, 0, 0, {100}},
          {{REMAINING_TIME_LIMIT}, SUMMARY, {120, 1800}, {120, 1800}, UNIT_SECOND, 0, {120}},
          {{AUDIBLE_ALARM_CONTROL}, SUMMARY, {1, 3}, NONE, 0, 0, {2}},
          {{RUN_TIME_TO_EMPTY}, SUMMARY, {0, 65535}, {0, 65535}, UNIT_SECOND, 0, {2400}},
          {{REMAINING_CAPACITY}, SUMMARY, PERCENT, NONE, 0, 0, {95}}}},
        {HID_REPORT_TYPE_FEATURE, V_STATUS_REPORT, {Flags(status, STATUS, onLine)}},
        {HID_REPORT_TYPE_FEATURE, V_BATTERY_REPORT,
         {{{TEST}, CELLS, {0, 6}, NONE, 0, 0, {6}},
          {{CONFIG_VOLTAGE}, CELLS, BYTE, BYTE, UNIT_VOLT, 7, {12}},
          {{VOLTAGE}, CELLS, BYTE, BYTE, UNIT_VOLT, 7, {13}},
          {{TEMPERATURE}, CELLS, {0, 500}, {0, 500}, UNIT_KELVIN, 0, {298}},
          {{V_RESTART_CAPACITY}, CELLS, PERCENT, NONE, 0, 0, {0}},
          {{V_REPLACE_DATE}, CELLS, {0, 0x7FFFFFFF}, NONE, 0, 0, {0x0620}}}},
        {HID_REPORT_TYPE_FEATURE, V_INPUT_REPORT,
         {{{CONFIG_VOLTAGE}, IN, BYTE, BYTE, UNIT_VOLT, 7, {230}},
          {{VOLTAGE}, IN, {0, 300}, {0, 300}, UNIT_VOLT, 7, {229}},
          {{LOW_VOLTAGE_TRANSFER}, IN, {160, 180}, {160, 180}, UNIT_VOLT, 7, {176}},
          {{HIGH_VOLTAGE_TRANSFER}, IN, {250, 270}, {250, 270}, UNIT_VOLT, 7, {266}},
          {{V_SENSITIVITY}, IN, {0, 2}, NONE, 0, 0, {1}},
          {{V_STATUS}, IN, BYTE, NONE, 0, 0, {0}}}},
        {HID_REPORT_TYPE_FEATURE, V_OUTPUT_REPORT,
         {{{CONFIG_VOLTAGE}, OUT, BYTE, BYTE, UNIT_VOLT, 7, {230}},
          {{VOLTAGE}, OUT, {0, 300}, {0, 300}, UNIT_VOLT, 7, {230}},
          {{FREQUENCY}, OUT, {0, 100}, {0, 100}, UNIT_HERTZ, 0, {50}},
          {{PERCENT_LOAD}, OUT, PERCENT, NONE, 0, 0, {20}},
          {{CONFIG_ACTIVE_POWER}, OUT, {0, 32767}, {0, 32767}, UNIT_WATT, 7, {405}},
          {{DELAY_BEFORE_SHUTDOWN}, OUT, DELAY, DELAY, UNIT_SECOND, 0, {-1}},
          {{DELAY_BEFORE_STARTUP}, OUT, DELAY, DELAY, UNIT_SECOND, 0, {-1}},
          {{DELAY_BEFORE_REBOOT}, OUT, DELAY, DELAY, UNIT_SECOND, 0, {-1}},
          {{V_7C}, OUT, DELAY, NONE, 0, 0, {-1}},
          {{V_7E}, OUT, BYTE, NONE, 0, 0, {0}},
          {{V_76}, OUT, BYTE, NONE, 0, 0, {0}}}},
        {HID_REPORT_TYPE_FEATURE, V_CONVERTER_REPORT,
         {{{PERCENT_LOAD}, CONVERTER, PERCENT, NONE, 0, 0, {20}},
          {{CONFIG_ACTIVE_POWER}, CONVERTER, {0, 32767}, {0, 32767}, UNIT_WATT, 7, {405}}}},
        {HID_REPORT_TYPE_FEATURE, V_VENDOR_REPORT,
         {{{DELAY_BEFORE_SHUTDOWN}, VENDOR, DELAY, DELAY, UNIT_SECOND, 0, {-1}},
          {{V_7C}, VENDOR, DELAY, NONE, 0, 0, {-1}},
          {{V_7D}, VENDOR, BYTE, NONE, 0, 0, {0}}}},
        {HID_REPORT_TYPE_INPUT, V_SUMMARY_IN_REPORT,
         {Flags(summaryFlags, SUMMARY, summaryOnLine),
          {{REMAINING_CAPACITY}, SUMMARY, PERCENT, NONE, 0, 0, {95}},
          {{RUN_TIME_TO_EMPTY}, SUMMARY, {0, 65535}, {0, 65535}, UNIT_SECOND, 0, {2400}},
          {{REMAINING_TIME_LIMIT}, SUMMARY, {120, 1800}, {120, 1800}, UNIT_SECOND, 0, {120}},
          {{AUDIBLE_ALARM_CONTROL}, SUMMARY, {1, 3}, NONE, 0, 0, {2}}}},
        {HID_REPORT_TYPE_INPUT, V_STATUS_IN_REPORT, {Flags(status, STATUS, onLine)}},
        {HID_REPORT_TYPE_INPUT, V_BATTERY_IN_REPORT,
         {{{TEST}, CELLS, {0, 6}, NONE, 0, 0, {6}},
          {{V_RESTART_CAPACITY}, CELLS, PERCENT, NONE, 0, 0, {0}}}},
    };
    // Keys are the literal indexes used in the reports above: firmware is 3, and OEM and
    // manufacturer both point to 5, so changing that text changes both.
    model.strings = {
        {1, "SIM UPS 700"}, {2, "4B1234P56789"}, {3, "871.O2 .I"}, {4, "PbAc"}, {5, "SIM Electric"},
    };
    return model;
}

HiddevModel NoInterruptUpsProfile()
{
    HiddevModel model = GeneralUpsProfile();
    // The input reports stay in the model; only their delivery is switched off. ReleaseFor reads
    // this same flag.
    model.interruptInput = false;
    return model;
}

HiddevModel GetInputReportUpsProfile()
{
    HiddevModel model = GeneralUpsProfile();
    // FULLY_CHARGED remains in UPS_STATUS_IN_REPORT and RUN_TIME_TO_EMPTY in
    // UPS_CAPACITY_IN_REPORT, with their start values 1 and 1800. The feature capacity report is
    // left with REMAINING_CAPACITY alone.
    Drop(model, HID_REPORT_TYPE_FEATURE, UPS_STATUS_REPORT, FULLY_CHARGED);
    Drop(model, HID_REPORT_TYPE_FEATURE, UPS_CAPACITY_REPORT, RUN_TIME_TO_EMPTY);
    return model;
}

HiddevModel ExcludedUpsProfile(const std::string& product, const std::string& serial)
{
    HiddevModel model = GeneralUpsProfile();
    // Replaces the table texts only; the index fields still hold 1 and 2 and lead to the new
    // texts.
    model.strings[PRODUCT_STRING] = product;
    model.strings[SERIAL_STRING] = serial;
    return model;
}

HiddevModel EmptyProductUpsProfile()
{
    // The product index and its table entry both still exist, so this is a device with a blank
    // name, not one lacking the string.
    return ExcludedUpsProfile(std::string(), UPS_SERIAL_TEXT);
}

KernelRelease ReleaseFor(const HiddevModel& model)
{
    // Interrupt delivery alone decides, so GetInputReportUpsProfile gets the same release as the
    // general profile.
    return model.interruptInput ? INTERRUPT_RELEASE : NO_INTERRUPT_RELEASE;
}

bool SetUpsFeature(HiddevSim& sim, const std::string& path, std::uint32_t reportId, std::uint32_t usage,
                   std::int32_t value)
{
    // The report type is fixed to feature, so an input report id such as UPS_CAPACITY_IN_REPORT
    // does not belong here; use SendUpsInput for those.
    return sim.SetReportValue(path, HID_REPORT_TYPE_FEATURE, reportId, usage, value);
}

std::int32_t UpsFeature(const HiddevSim& sim, const std::string& path, std::uint32_t reportId, std::uint32_t usage)
{
    // Reads the device's side, which lets a test check that an operator's write arrived. A result
    // of -1 is a real value for the delay fields, which is why a missing usage is reported as
    // INT32_MIN.
    return sim.ReportValue(path, HID_REPORT_TYPE_FEATURE, reportId, usage);
}

bool SendUpsInput(HiddevSim& sim, const std::string& path, std::uint32_t reportId,
                  const std::vector<std::pair<std::uint32_t, std::int32_t>>& changes)
{
    // Takes input report ids and pairs of usage and new value. For example, {AC_PRESENT, 0} and
    // {DISCHARGING, 1} on UPS_STATUS_IN_REPORT announce a mains failure on the general profile.
    return sim.Interrupt(path, reportId, changes);
}

}  // namespace test
}  // namespace veltranova
