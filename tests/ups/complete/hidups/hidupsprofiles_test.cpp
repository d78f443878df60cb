// The simulated HID UPS profiles, read through the real hiddev operator.
#include <linux/hiddev.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hid/usagevalue.h"
#include "support/hidupsprofiles.h"
#include "support/hidupsrig.h"

namespace veltranova {
namespace test {
namespace {

using namespace upsusage;
using namespace upspath;

constexpr const char* PATH = hidtest::HidRig::PATH;

// A value expected at a path; present false: the profile has none there.
struct Expected {
    // Part of the lookup, since a profile can carry a usage in one report type and lack it in the
    // other.
    int reportType;
    std::uint32_t usage;
    std::vector<hid::Usage> path;
    // When false, the lookup must answer null and the value field is not compared.
    bool present;
    int value;  // in engineering units: volts in thousandths
};

// Shared by the General, NoInterrupt, Excluded and EmptyProduct rows, so a change here affects
// four profiles. Voltages are in thousandths: 232000 stands for 232 volts. It has to stay above
// CASES, which copies it during initialisation; objects in one source file are initialised in the
// order of their definitions.
const std::vector<Expected> GENERAL = {
    {hid::REPORT_TYPE_FEATURE, RUN_TIME_TO_EMPTY, SUMMARY_PATH, true, 1800},
    {hid::REPORT_TYPE_FEATURE, REMAINING_TIME_LIMIT, SUMMARY_PATH, true, 150},
    {hid::REPORT_TYPE_FEATURE, AUDIBLE_ALARM_CONTROL, SUMMARY_PATH, true, 2},
    {hid::REPORT_TYPE_FEATURE, FULLY_CHARGED, STATUS_PATH, true, 1},
    {hid::REPORT_TYPE_INPUT, AC_PRESENT, STATUS_PATH, true, 1},
    {hid::REPORT_TYPE_FEATURE, VOLTAGE, INPUT_PATH, true, 232000},
    {hid::REPORT_TYPE_FEATURE, LOW_VOLTAGE_TRANSFER, INPUT_PATH, true, 170000},
    {hid::REPORT_TYPE_INPUT, HIGH_VOLTAGE_TRANSFER, OUTPUT_PATH, true, 260000},
    {hid::REPORT_TYPE_FEATURE, SENSITIVITY, OUTPUT_PATH, true, 0},
    {hid::REPORT_TYPE_INPUT, TEST, OUTPUT_PATH, true, 6},
    {hid::REPORT_TYPE_FEATURE, CONFIG_ACTIVE_POWER, OUTPUT_PATH, true, 900},
    {hid::REPORT_TYPE_FEATURE, TEMPERATURE, BATTERY_PATH, false, 0},
};

struct ProfileCase {
    const char* name;
    // A function instead of a finished model, so the model is built when the test runs and no test
    // works on another's copy.
    HiddevModel (*make)();
    int vendor;
    // Compared with IsIntInSupported; the NoInterrupt row is the one that expects false.
    bool interruptInput;
    const char* product;  // the text of PowerSummary.iProduct
    const char* serial;
    std::vector<Expected> values;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the profile's name for
// the parameter instead of a dump of its bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

HiddevModel General() { return GeneralUpsProfile(); }
// Wraps the call because make takes no arguments. The two texts must match the product and serial
// in the Excluded row.
HiddevModel Excluded() { return ExcludedUpsProfile("SIM UPS 3000", "EX0000000001"); }

// The GetInputReport row pairs absent feature values with input values of the same usage:
// FULLY_CHARGED and RUN_TIME_TO_EMPTY are found as input only, while REMAINING_CAPACITY is still a
// feature. The Vendor051D row does the same with paths: VOLTAGE is missing under SUMMARY_PATH but
// reads 13000, or 13 volts, under BATTERY_PATH. Its reboot delay of -1 also checks that the sign
// survives the read.
const ProfileCase CASES[] = {
    {"General", General, KELO_USB_VENDOR_ID, true, UPS_PRODUCT_TEXT, UPS_SERIAL_TEXT, GENERAL},
    {"NoInterrupt", NoInterruptUpsProfile, KELO_USB_VENDOR_ID, false, UPS_PRODUCT_TEXT, UPS_SERIAL_TEXT, GENERAL},
    {"GetInputReport", GetInputReportUpsProfile, KELO_USB_VENDOR_ID, true, UPS_PRODUCT_TEXT, UPS_SERIAL_TEXT,
     {{hid::REPORT_TYPE_FEATURE, FULLY_CHARGED, STATUS_PATH, false, 0},
      {hid::REPORT_TYPE_INPUT, FULLY_CHARGED, STATUS_PATH, true, 1},
      {hid::REPORT_TYPE_FEATURE, RUN_TIME_TO_EMPTY, SUMMARY_PATH, false, 0},
      {hid::REPORT_TYPE_INPUT, RUN_TIME_TO_EMPTY, SUMMARY_PATH, true, 1800},
      {hid::REPORT_TYPE_FEATURE, REMAINING_CAPACITY, SUMMARY_PATH, true, 100}}},
    {"Excluded", Excluded, KELO_USB_VENDOR_ID, true, "SIM UPS 3000", "EX0000000001", GENERAL},
    {"EmptyProduct", EmptyProductUpsProfile, KELO_USB_VENDOR_ID, true, "", UPS_SERIAL_TEXT, GENERAL},
    {"Vendor051D", Vendor051DUpsProfile, 0x051D, true, "SIM UPS 700", "4B1234P56789",
     {{hid::REPORT_TYPE_FEATURE, V_BUZZER, UPS_PATH, true, 0},
      {hid::REPORT_TYPE_FEATURE, AC_PRESENT, SUMMARY_PATH, true, 1},
      {hid::REPORT_TYPE_INPUT, CHARGING, SUMMARY_PATH, true, 0},
      {hid::REPORT_TYPE_FEATURE, OVERLOAD, STATUS_PATH, true, 0},
      {hid::REPORT_TYPE_FEATURE, VOLTAGE, SUMMARY_PATH, false, 0},
      {hid::REPORT_TYPE_FEATURE, VOLTAGE, BATTERY_PATH, true, 13000},
      {hid::REPORT_TYPE_FEATURE, TEMPERATURE, BATTERY_PATH, true, 298},
      {hid::REPORT_TYPE_INPUT, V_RESTART_CAPACITY, BATTERY_PATH, true, 0},
      {hid::REPORT_TYPE_FEATURE, LOW_VOLTAGE_TRANSFER, INPUT_PATH, true, 176000},
      {hid::REPORT_TYPE_FEATURE, LOW_VOLTAGE_TRANSFER, OUTPUT_PATH, false, 0},
      {hid::REPORT_TYPE_FEATURE, DELAY_BEFORE_REBOOT, OUTPUT_PATH, true, -1},
      {hid::REPORT_TYPE_FEATURE, PERCENT_LOAD, {UPS, POWER_CONVERTER}, true, 20},
      {hid::REPORT_TYPE_FEATURE, V_7D, VENDOR_PATH, true, 0}}},
};

class HidUpsProfilesTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(HidUpsProfilesTest, OperatorResolvesTheProfilesValues)
{
    const ProfileCase& c = GetParam();
    UpsOperatorRig rig(c.make());
    // Stops the test here, because the lines below dereference the operator.
    ASSERT_NE(rig.op, nullptr);
    EXPECT_EQ(rig.op->GetIdentity().vendor, c.vendor);
    EXPECT_EQ(rig.op->IsIntInSupported(), c.interruptInput);
    for (const Expected& e : c.values) {
        // Names the failing entry, since the assertions alone would not tell which one it was. The
        // hex format stays in force, so the report type is printed in hex too.
        SCOPED_TRACE(testing::Message() << "usage " << std::hex << e.usage << " type " << e.reportType);
        hid::UsageValue* value = rig.op->GetValueObject(e.reportType, e.usage, e.path);
        // Checks both directions: a missing value fails, and so does one found where the profile
        // should have none. A mismatch ends the test for this profile.
        ASSERT_EQ(value != nullptr, e.present);
        if (value != nullptr) {
            EXPECT_EQ(static_cast<int>(*value), e.value);
        }
    }
    // The HID value holds the index of a USB string and not the text, so TranslateToString has to
    // resolve it before the comparison.
    hid::UsageValue* product = rig.op->GetValueObject(hid::REPORT_TYPE_FEATURE, I_PRODUCT, SUMMARY_PATH);
    hid::UsageValue* serial = rig.op->GetValueObject(hid::REPORT_TYPE_FEATURE, I_SERIAL_NUMBER, SUMMARY_PATH);
    ASSERT_NE(product, nullptr);
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(rig.op->TranslateToString(*product), c.product);
    EXPECT_EQ(rig.op->TranslateToString(*serial), c.serial);
}

// The row name becomes the last part of the test name, so names must be unique and made of
// letters, digits or underscores; GoogleTest rejects others.
INSTANTIATE_TEST_SUITE_P(Profiles, HidUpsProfilesTest, ::testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

// A usage that two feature reports carry is changed in the named report only.
TEST(HidUpsProfileHelpers, SetUpsFeatureChangesTheNamedReportOnly)
{
    HiddevSim sim;
    sim.Attach(PATH, GeneralUpsProfile());
    // The helpers work in the device's own units: 165 and 170 here are whole volts, whereas the
    // operator reads the same 170 as 170000.
    EXPECT_TRUE(SetUpsFeature(sim, PATH, UPS_OUTPUT_REPORT, LOW_VOLTAGE_TRANSFER, 165));
    EXPECT_EQ(UpsFeature(sim, PATH, UPS_OUTPUT_REPORT, LOW_VOLTAGE_TRANSFER), 165);
    EXPECT_EQ(UpsFeature(sim, PATH, UPS_INPUT_REPORT, LOW_VOLTAGE_TRANSFER), 170);
    // The input report does not carry SENSITIVITY, so the helper refuses the write with false.
    EXPECT_FALSE(SetUpsFeature(sim, PATH, UPS_INPUT_REPORT, SENSITIVITY, 1));
    // An unknown report is answered with INT32_MIN, which cannot be confused with genuine readings
    // such as 0 or -1.
    EXPECT_EQ(UpsFeature(sim, PATH, 99, VOLTAGE), INT32_MIN);
}

// Input sent by the device reaches an open descriptor, except from a device
// whose interrupt input does not arrive; the values change either way.
TEST(HidUpsProfileHelpers, SendUpsInputDeliversOnlyWithInterruptInput)
{
    struct {
        HiddevModel model;
        // The answer expected from WaitReadable after one input report has been sent.
        int readable;
    } const cases[] = {{GeneralUpsProfile(), 1}, {NoInterruptUpsProfile(), 0}};
    for (const auto& c : cases) {
        // A new simulator for each profile, so neither queued input nor changed values carry over.
        HiddevSim sim;
        sim.Attach(PATH, c.model);
        // Opened before the report is sent, because the check is about delivery to a descriptor
        // that is already open.
        const int fd = sim.Open(PATH, 0);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(SendUpsInput(sim, PATH, UPS_STATUS_IN_REPORT, {{AC_PRESENT, 0}, {DISCHARGING, 1}}));
        EXPECT_EQ(sim.DeviceValue(PATH, HID_REPORT_TYPE_INPUT, DISCHARGING), 1);
        EXPECT_EQ(sim.WaitReadable(fd, 0), c.readable);
        // VOLTAGE is not part of the status report, so the helper answers false.
        EXPECT_FALSE(SendUpsInput(sim, PATH, UPS_STATUS_IN_REPORT, {{VOLTAGE, 1}}));
        EXPECT_EQ(sim.Close(fd), 0);
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
